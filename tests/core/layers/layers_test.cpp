#include "core/layers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/kestrum_io.h"
#include "core/open_normalisation.h"
#include "pdf_bytes.h"

using namespace core;
using kestrum::ObjectId;

namespace {

// Groups A, B, C, D are objects 4 to 7; `properties` is the catalog's
// /OCProperties; `usage` the extra entries of group A.
std::string layered_pdf(const std::string& properties, const std::string& usage = "") {
    return test_support::pdf_from_objects({
        "<</Type/Catalog/Pages 2 0 R" + (properties.empty() ? "" : "/OCProperties" + properties) + ">>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>",
        "<</Type/OCG/Name(A)" + usage + ">>",
        "<</Type/OCG/Name(B)>>",
        "<</Type/OCG/Name(C)>>",
        "<</Type/OCG/Name(D)>>",
    });
}

const std::string kGroups = "/OCGs[4 0 R 5 0 R 6 0 R 7 0 R]";
const ObjectId A{4, 0}, B{5, 0}, C{6, 0}, D{7, 0};

OptionalContentLayers layers_of(const std::string& pdf) {
    auto model = load_pdf_object_model(pdf, std::nullopt);
    EXPECT_TRUE(model);
    return model ? read_optional_content_layers(model->document) : OptionalContentLayers{};
}

const LayerInfo& layer(const OptionalContentLayers& l, ObjectId id) {
    static const LayerInfo none;
    for (const LayerInfo& info : l.layers)
        if (info.id == id) return info;
    ADD_FAILURE() << "no layer " << id.number;
    return none;
}

// The order tree as text: layers by name letter, groups as "(label ...)",
// children in brackets.
std::string shape(const std::vector<LayerOrderNode>& nodes) {
    std::string out;
    for (const LayerOrderNode& n : nodes) {
        if (!out.empty()) out += ' ';
        if (n.is_layer()) {
            out += static_cast<char>('A' + (n.id->number - 4));
            if (!n.children.empty()) out += "[" + shape(n.children) + "]";
        } else {
            out += "(" + n.label + (n.children.empty() ? "" : " " + shape(n.children)) + ")";
        }
    }
    return out;
}

}  // namespace

TEST(Layers, NoUsableGroupsGiveNothing) {
    EXPECT_TRUE(layers_of(layered_pdf("")).empty());
    EXPECT_TRUE(layers_of(layered_pdf("<</D<<>>>>")).empty());
    EXPECT_TRUE(layers_of(layered_pdf("<</OCGs 4 0 R>>")).empty());
    const auto dup = layers_of(layered_pdf("<</OCGs[4 0 R 4 0 R <</Type/OCG/Name(X)>>]>>"));
    ASSERT_EQ(dup.layers.size(), 1u);
    EXPECT_EQ(dup.layers[0].name, "A");
    EXPECT_EQ(shape(dup.order), "A");
}

TEST(Layers, ViewAndPrintStates) {
    struct Case {
        const char* what;
        std::string properties;
        std::string usage;
        bool a_visible, b_visible, a_printed;
    };
    const std::string as_view = "/AS[<</Event/View/Category[/View]/OCGs[4 0 R]>>]";
    const Case cases[] = {
        {"no base state", "<<" + kGroups + "/D<<>>>>", "", true, true, true},
        {"base state Unchanged", "<<" + kGroups + "/D<</BaseState/Unchanged>>>>", "", true, true, true},
        {"base state OFF", "<<" + kGroups + "/D<</BaseState/OFF>>>>", "", false, false, false},
        {"in ON and OFF", "<<" + kGroups + "/D<</ON[4 0 R]/OFF[4 0 R]>>>>", "", false, true, false},
        {"usage of the view event", "<<" + kGroups + "/D<<" + as_view + ">>>>",
         "/Usage<</View<</ViewState/OFF>>>>", false, true, true},
        {"another category", "<<" + kGroups + "/D<</AS[<</Event/View/Category[/Zoom]/OCGs[4 0 R]>>]>>>>",
         "/Usage<</View<</ViewState/OFF>>>>", true, true, true},
    };
    for (const Case& c : cases) {
        const auto l = layers_of(layered_pdf(c.properties, c.usage));
        EXPECT_EQ(layer(l, A).default_visible, c.a_visible) << c.what;
        EXPECT_EQ(layer(l, A).visible, c.a_visible) << c.what;
        EXPECT_EQ(layer(l, B).visible, c.b_visible) << c.what;
        EXPECT_EQ(layer(l, A).printed, c.a_printed) << c.what;
    }
}

TEST(Layers, PrintStateLocksAndRadioGroups) {
    const std::string properties = "<<" + kGroups + "/D<</Locked[5 0 R]/RBGroups[[6 0 R 7 0 R] 5]>>>>";
    EXPECT_EQ(layer(layers_of(layered_pdf(properties, "/Usage<</Print<</PrintState/ON>>>>")), A).print_state,
              true);
    EXPECT_EQ(
        layer(layers_of(layered_pdf(properties, "/Usage<</Print<</PrintState/Maybe>>>>")), A).print_state,
        false);
    const auto l = layers_of(layered_pdf(properties));
    EXPECT_FALSE(layer(l, A).print_state);
    EXPECT_TRUE(layer(l, B).locked);
    EXPECT_FALSE(layer(l, A).locked);
    EXPECT_TRUE(layer(l, C).in_radio_group && layer(l, D).in_radio_group);
    EXPECT_FALSE(layer(l, B).in_radio_group);
}

TEST(Layers, OrderTree) {
    std::string deep = "4 0 R";
    for (int i = 0; i < 40; ++i) deep = "[" + deep + "]";
    const struct {
        std::string order;
        const char* expected;
    } cases[] = {
        {"", "A B C D"},
        {"/Order[4 0 R [5 0 R 6 0 R] 7 0 R]", "A[B C] D"},
        {"/Order[[4 0 R 5 0 R] 6 0 R]", "A B C D"},
        {"/Order[4 0 R [5 0 R] [6 0 R]]", "A[B] C D"},
        {"/Order[[(Plans) 4 0 R 5 0 R]]", "(Plans A B) C D"},
        {"/Order[5 0 R 5 0 R 4 0 R]", "B A C D"},
        {"/Order[7 0 R " + deep + "]", "D A B C"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shape(layers_of(layered_pdf("<<" + kGroups + "/D<<" + c.order + ">>>>")).order), c.expected)
            << c.order;
    }
}

TEST(Layers, HiddenNamesNeedEveryLayerOfTheNameHidden) {
    OptionalContentLayers l;
    auto info = [](const char* name, ObjectId id, bool visible) {
        LayerInfo layer;
        layer.name = name;
        layer.id = id;
        layer.default_visible = visible;
        return layer;
    };
    l.layers = {info("x", A, false), info("x", B, true), info("y", C, false)};
    EXPECT_EQ(hidden_layer_names(l), (std::unordered_set<std::string>{"y"}));
}

TEST(Layers, OverridesOfTheOpenDocument) {
    setenv("PDFIUM_DYNAMIC_LIB_PATH", (std::filesystem::path(VELTO_BINARY_DIR) / "bin").c_str(), 1);
    auto library = load_pdfium();
    if (!library) GTEST_SKIP() << "libpdfium.so not available";
    auto doc = normalize_document_on_open(
        *library, layered_pdf("<<" + kGroups + "/D<<>>>>", "/Usage<</Print<</PrintState/ON>>>>"),
        std::nullopt);
    ASSERT_TRUE(doc);
    (*doc)->layer_states = {LayerState{A, false}, LayerState{B, false}};
    auto l = document_layers_locked(**doc);
    ASSERT_TRUE(l);
    EXPECT_FALSE(layer(*l, A).visible);
    EXPECT_TRUE(layer(*l, A).printed);  // explicit print state
    EXPECT_FALSE(layer(*l, B).visible);
    EXPECT_FALSE(layer(*l, B).printed);
    EXPECT_TRUE(layer(*l, B).default_visible);
    EXPECT_TRUE(layer(*l, C).visible);
}

TEST(Layers, SharedArraysDoNotMultiplyTheWork) {
    // Object 8 lists object 9 a thousand times, object 9 lists itself a
    // thousand times: read blindly, 32 levels of it would never end. /AS
    // names one entry a thousand times, whose groups are object 9.
    std::string many_9, many_self, many_as;
    for (int i = 0; i < 1000; ++i) many_9 += "9 0 R ", many_self += "9 0 R ", many_as += "11 0 R ";
    const std::string pdf = test_support::pdf_from_objects({
        "<</Type/Catalog/Pages 2 0 R/OCProperties<<" + kGroups +
            "/D<</Order 8 0 R/RBGroups 8 0 R/AS 10 0 R>>>>>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>",
        "<</Type/OCG/Name(A)>>",
        "<</Type/OCG/Name(B)>>",
        "<</Type/OCG/Name(C)>>",
        "<</Type/OCG/Name(D)>>",
        "[" + many_9 + "]",
        "[4 0 R " + many_self + "]",
        "[" + many_as + "]",
        "<</Event/View/Category[/View]/OCGs 9 0 R>>",
    });
    const auto l = layers_of(pdf);
    ASSERT_EQ(l.layers.size(), 4u);
    EXPECT_EQ(shape(l.order).substr(0, 1), "A");
    EXPECT_TRUE(layer(l, A).in_radio_group);
}
