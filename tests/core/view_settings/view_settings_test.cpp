#include "core/view_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/kestrum_io.h"
#include "core/open_normalisation.h"
#include "pdf_bytes.h"

using namespace core;
using kestrum::ObjectId;

namespace {

// Three pages (objects 3, 4, 5); `catalog` holds extra catalog entries and
// `extra` further objects numbered from 6.
std::string three_page_pdf(const std::string& catalog, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> objects = {
        "<</Type/Catalog/Pages 2 0 R" + catalog + ">>",
        "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 3>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>",
    };
    objects.insert(objects.end(), extra.begin(), extra.end());
    return test_support::pdf_from_objects(objects);
}

const std::vector<ObjectId> kPages = {{3, 0}, {4, 0}, {5, 0}};

ViewSettings settings_of(const std::string& catalog, const std::vector<std::string>& extra = {}) {
    auto model = load_pdf_object_model(three_page_pdf(catalog, extra), std::nullopt);
    EXPECT_TRUE(model) << (model ? "" : debug_string(model.error()));
    if (!model) return {};
    return view_settings_from_catalog(model->document, kPages);
}

struct Case {
    const char* name;
    std::string catalog;
    std::vector<std::string> extra;
    ViewSettings expected;
};

ViewSettings with(auto&& change) {
    ViewSettings s;
    change(s);
    return s;
}

constexpr std::uint16_t kind(OpenDestinationKind k) {
    return static_cast<std::uint16_t>(k);
}

}  // namespace

TEST(ViewSettings, CatalogEntriesReadAsTheirFields) {
    using K = OpenDestinationKind;
    const std::vector<Case> cases = {
        {"nothing", "", {}, ViewSettings{}},
        {"xyz without zoom", "/OpenAction[5 0 R/XYZ null null 0]", {}, with([](ViewSettings& s) {
             s.open_page = 2;
         })},
        {"xyz 1.25", "/OpenAction[5 0 R/XYZ 0 792 1.25]", {}, with([](ViewSettings& s) {
             s.open_page = 2, s.open_kind = kind(K::XyzZoom), s.open_zoom = 125;
         })},
        {"xyz small zoom", "/OpenAction[3 0 R/XYZ 0 792 0.05]", {}, with([](ViewSettings& s) {
             s.open_kind = kind(K::XyzZoom), s.open_zoom = 10;
         })},
        {"xyz huge zoom", "/OpenAction[3 0 R/XYZ 0 792 100]", {}, with([](ViewSettings& s) {
             s.open_kind = kind(K::XyzZoom), s.open_zoom = 6400;
         })},
        {"xyz integer zoom", "/OpenAction[3 0 R/XYZ 0 792 2]", {}, with([](ViewSettings& s) {
             s.open_kind = kind(K::XyzZoom), s.open_zoom = 200;
         })},
        {"xyz four elements", "/OpenAction[4 0 R/XYZ 0 792]", {}, with([](ViewSettings& s) {
             s.open_page = 1;
         })},
        {"no kind name reads as xyz", "/OpenAction[3 0 R null null null 1.5]", {}, with([](ViewSettings& s) {
             s.open_kind = kind(K::XyzZoom), s.open_zoom = 150;
         })},
        {"index beyond the last page", "/OpenAction[7/Fit]", {}, with([](ViewSettings& s) {
             s.open_page = 2, s.open_kind = kind(K::Fit);
         })},
        {"fitb", "/OpenAction[4 0 R/FitB]", {}, with([](ViewSettings& s) {
             s.open_page = 1, s.open_kind = kind(K::Fit);
         })},
        {"fith", "/OpenAction[4 0 R/FitH 700]", {}, with([](ViewSettings& s) {
             s.open_page = 1, s.open_kind = kind(K::FitH);
         })},
        {"fitbh", "/OpenAction[4 0 R/FitBH 700]", {}, with([](ViewSettings& s) {
             s.open_page = 1, s.open_kind = kind(K::FitBH);
         })},
        {"fitv", "/OpenAction[5 0 R/FitV 0]", {}, with([](ViewSettings& s) { s.open_page = 2; })},
        {"destination by reference", "/OpenAction 6 0 R", {"[4 0 R/Fit]"}, with([](ViewSettings& s) {
             s.open_page = 1, s.open_kind = kind(K::Fit);
         })},
        {"go-to action", "/OpenAction<</S/GoTo/D[5 0 R/FitH 0]>>", {}, with([](ViewSettings& s) {
             s.open_page = 2, s.open_kind = kind(K::FitH);
         })},
        {"script action", "/OpenAction<</S/JavaScript/JS(app.alert(1))>>", {}, with([](ViewSettings& s) {
             s.open_action_unsupported = true;
         })},
        {"go-to a named destination", "/OpenAction<</S/GoTo/D(chapter)>>", {}, with([](ViewSettings& s) {
             s.open_action_unsupported = true;
         })},
        {"go-to without destination", "/OpenAction<</S/GoTo>>", {}, with([](ViewSettings& s) {
             s.open_action_unsupported = true;
         })},
        {"layout and mode", "/PageLayout/TwoPageRight/PageMode/UseAttachments", {}, with([](ViewSettings& s) {
             s.page_layout = 6, s.page_mode = 4;
         })},
        {"full screen",
         "/PageMode/FullScreen/ViewerPreferences<</NonFullScreenPageMode/UseOutlines>>",
         {},
         with([](ViewSettings& s) { s.full_screen = true, s.page_mode = 2; })},
        {"every flag",
         "/ViewerPreferences 6 0 R",
         {"<</HideToolbar true/HideMenubar true/HideWindowUI true/FitWindow true/CenterWindow true"
          "/DisplayDocTitle 7 0 R>>",
          "true"},
         with([](ViewSettings& s) {
             s.hide_toolbar = s.hide_menubar = s.hide_window_ui = true;
             s.fit_window = s.center_window = s.display_doc_title = true;
         })},
    };
    for (const Case& c : cases) EXPECT_EQ(settings_of(c.catalog, c.extra), c.expected) << c.name;
}

// Odd content is never an error: each of these reads as the all-default record.
TEST(ViewSettings, OddContentReadsAsDefaults) {
    const std::vector<Case> cases = {
        {"negative index", "/OpenAction[-1/Fit]", {}, {}},
        {"reference to no page", "/OpenAction[2 0 R/Fit]", {}, {}},
        {"empty array", "/OpenAction[]", {}, {}},
        {"first element a name", "/OpenAction[/Fit]", {}, {}},
        {"named destination as a name", "/OpenAction/chapter", {}, {}},
        {"named destination as a string", "/OpenAction(chapter)", {}, {}},
        {"broken reference", "/OpenAction 40 0 R", {}, {}},
        {"number", "/OpenAction 3", {}, {}},
        {"layout with an extra letter", "/PageLayout/SinglePages", {}, {}},
        {"layout in other case", "/PageLayout/singlepage", {}, {}},
        {"layout as a string", "/PageLayout(SinglePage)", {}, {}},
        {"unknown mode", "/PageMode/UseNothing", {}, {}},
        {"mode shorter", "/PageMode/UseOC_", {}, {}},
        {"full screen without preferences restores no mode", "/PageMode(FullScreen)", {}, {}},
        {"preferences as a stream",
         "/ViewerPreferences 6 0 R",
         {test_support::pdf_stream("/HideToolbar true/FitWindow true", "")},
         {}},
        {"integer flag", "/ViewerPreferences<</HideToolbar 1/FitWindow/true/CenterWindow(true)>>", {}, {}},
        {"preferences as an array", "/ViewerPreferences[true]", {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(settings_of(c.catalog, c.extra), c.expected) << c.name;

    ViewSettings full_screen_only;
    full_screen_only.full_screen = true;
    EXPECT_EQ(settings_of("/PageMode/FullScreen"), full_screen_only);
}

TEST(ViewSettings, NoCatalogAndNoPages) {
    kestrum::PdfObjectDocument empty = kestrum::new_pdf_object_document();
    EXPECT_EQ(view_settings_from_catalog(empty, {}), ViewSettings{});

    auto model = load_pdf_object_model(three_page_pdf("/OpenAction[5/Fit]"), std::nullopt);
    ASSERT_TRUE(model);
    ViewSettings fit;
    fit.open_kind = kind(OpenDestinationKind::Fit);
    EXPECT_EQ(view_settings_from_catalog(model->document, {}), fit);  // page 0 without pages
}

TEST(ViewSettings, DestinationPageIsNotClampedByTheParser) {
    auto model = load_pdf_object_model(three_page_pdf(""), std::nullopt);
    ASSERT_TRUE(model);
    kestrum::PdfArray dest = {kestrum::PdfObject::integer(7), kestrum::PdfObject::name("Fit")};
    auto parsed = parse_open_destination(model->document, kPages, 3, kestrum::PdfObject(dest));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (OpenDestination{7, OpenDestinationKind::Fit, 0}));
}

TEST(ViewSettings, VersionNameAndCatalogError) {
    EXPECT_EQ(pdf_version_name({1, 7}), "1.7");
    EXPECT_EQ(pdf_version_name({2, 0}), "2.0");
    auto catalog = kestrum::pdf_document_catalog(kestrum::new_pdf_object_document());
    ASSERT_FALSE(catalog);
    EngineError error = catalog_structure_error(catalog.error());
    EXPECT_EQ(display(error),
              "structure du document endommagée ou non prise en charge : catalogue illisible : " +
                  catalog.error().display());
}

TEST(ViewSettings, ReadFromTheOpenDocument) {
    setenv("PDFIUM_DYNAMIC_LIB_PATH", (std::filesystem::path(VELTO_BINARY_DIR) / "bin").c_str(), 1);
    auto library = load_pdfium();
    if (!library) GTEST_SKIP() << "libpdfium.so not available";
    auto doc = normalize_document_on_open(
        *library, three_page_pdf("/OpenAction[4 0 R/XYZ 0 792 1.5]/PageLayout/OneColumn/PageMode/UseThumbs"),
        std::nullopt);
    ASSERT_TRUE(doc);
    auto settings = read_view_settings(**doc);
    ASSERT_TRUE(settings) << debug_string(settings.error());
    ViewSettings expected;
    expected.open_page = 1;
    expected.open_kind = kind(OpenDestinationKind::XyzZoom);
    expected.open_zoom = 150;
    expected.page_layout = 2;
    expected.page_mode = 3;
    EXPECT_EQ(*settings, expected);
}
