#include "core/page_geometry.h"

#include <gtest/gtest.h>

#include "core/kestrum_io.h"
#include "pdf_bytes.h"

using namespace core;

namespace {

// The page (object 3) with its own entries under a /Pages node with its own.
PageFrame frame_of(const std::string& page_entries, const std::string& tree_entries = "") {
    const std::string pdf = test_support::pdf_from_objects({
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1" + tree_entries + ">>",
        "<</Type/Page/Parent 2 0 R" + page_entries + ">>",
        "90",
    });
    auto model = load_pdf_object_model(pdf, std::nullopt);
    EXPECT_TRUE(model);
    return model ? page_visible_box(model->document, {3, 0}) : PageFrame{};
}

std::array<float, 4> box(const PageFrame& f) {
    return {f.left, f.bottom, f.right, f.top};
}

}  // namespace

TEST(PageVisibleBox, Boxes) {
    const struct {
        std::string page, tree;
        std::array<float, 4> expected;
    } cases[] = {
        {"", "", {0, 0, 612, 792}},
        {"/MediaBox[612 792 0 0]", "", {0, 0, 612, 792}},
        {"/MediaBox[0 0 612]", "", {0, 0, 612, 792}},
        {"/MediaBox[0 0 (x) 612 792]", "", {0, 0, 612, 792}},
        {"", "/MediaBox[0 0 300 400]", {0, 0, 300, 400}},
        {"/MediaBox[0 0 612 792]/CropBox[700 0 800 100]", "", {0, 0, 0, 0}},
        {"/MediaBox[0 0 612 792]/CropBox[10 20 600 780]", "", {10, 20, 600, 780}},
        {"/MediaBox[0 0 612 792]/CropBox[612 0 700 792]", "", {612, 0, 612, 792}},
    };
    for (const auto& c : cases) EXPECT_EQ(box(frame_of(c.page, c.tree)), c.expected) << c.page << c.tree;
}

TEST(PageVisibleBox, RotationAndScale) {
    const struct {
        std::string page, tree;
        std::uint8_t rotation;
        float scale;
    } cases[] = {
        {"", "", 0, 1},
        {"", "/Rotate 270", 3, 1},
        {"/Rotate -90", "", 3, 1},
        {"/Rotate 100", "", 1, 1},
        {"/Rotate 450", "", 1, 1},
        {"/Rotate -45", "", 0, 1},
        {"/Rotate (90)", "", 0, 1},
        {"/Rotate 4 0 R", "", 1, 1},
        {"/UserUnit 2", "", 0, 2},
        {"", "/UserUnit 2", 0, 1},
        {"/UserUnit -1", "", 0, 1},
        {"/UserUnit 0", "", 0, 1},
        {"/UserUnit 1e300", "", 0, 1},
    };
    for (const auto& c : cases) {
        const PageFrame f = frame_of(c.page, c.tree);
        EXPECT_EQ(f.rotation, c.rotation) << c.page << c.tree;
        EXPECT_EQ(f.scale, c.scale) << c.page << c.tree;
    }
}

TEST(PageAnnotationRefs, OneEntryPerElement) {
    const std::string pdf = test_support::pdf_from_objects({
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/Annots[5 0 R null <</Subtype/Text>> 9 0 R]>>",
        "<</Type/Page/Parent 2 0 R/Annots 6 0 R>>",
        "<</Subtype/Link>>",
        "(not an array)",
    });
    auto model = load_pdf_object_model(pdf, std::nullopt);
    ASSERT_TRUE(model);
    const auto refs = page_annotation_refs(model->document, {3, 0});
    ASSERT_EQ(refs.size(), 4u);
    EXPECT_TRUE(refs[0].annotation && refs[0].annotation->find("Subtype"));
    EXPECT_EQ(refs[1].annotation, nullptr);
    EXPECT_TRUE(refs[2].annotation);
    EXPECT_EQ(refs[3].annotation, nullptr);  // a reference to no object
    EXPECT_EQ(refs[3].position, 3u);
    EXPECT_TRUE(page_annotation_refs(model->document, {4, 0}).empty());
    EXPECT_TRUE(page_annotation_refs(model->document, {40, 0}).empty());
}
