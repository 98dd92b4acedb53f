#include "core/pages/page_moves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "../pages_fixture.h"
#include "core/document/rotation.h"

using namespace core;

namespace {

class PageMoves : public pages_test::LiveDocument {};

bool out_of_range(const EngineResult<void>& r, std::uint64_t index, std::uint64_t count) {
    if (r) return false;
    const auto* e = r.error().as<EngineError::PageOutOfRange>();
    return e != nullptr && e->index == index && e->count == count;
}

}  // namespace

TEST_F(PageMoves, ReordersPagesAndCountsTheChange) {
    struct Case {
        std::vector<std::uint64_t> pages;
        std::uint64_t destination;
        std::vector<int> order;  // page widths after the move
    };
    const Case cases[] = {
        {{3, 1}, 0, {104, 102, 101, 103}},
        {{1}, 3, {101, 103, 104, 102}},
        {{0, 2}, 1, {102, 101, 103, 104}},
    };
    for (const Case& c : cases) {
        auto doc = open(pages_test::pages_pdf(4));
        ASSERT_TRUE(doc);
        doc->user_units = std::vector<float>{1, 2, 3, 4};
        const std::uint64_t edits = doc->edit_count;
        ASSERT_TRUE(move_pages(*doc, c.pages, c.destination));
        EXPECT_EQ(widths(*doc), c.order);
        EXPECT_TRUE(doc->modified);
        EXPECT_EQ(doc->edit_count, edits + 1);
        ASSERT_TRUE(doc->user_units);
        std::vector<int> units;
        for (float u : *doc->user_units) units.push_back(static_cast<int>(u) + 100);
        EXPECT_EQ(units, c.order);  // the cached factors followed their pages
    }
}

TEST_F(PageMoves, MovesThatChangeNothingOrDoNotFit) {
    auto doc = open(pages_test::pages_pdf(4));
    ASSERT_TRUE(doc);
    EXPECT_TRUE(move_pages(*doc, {0}, 0));
    EXPECT_TRUE(move_pages(*doc, {2, 3}, 2));
    EXPECT_TRUE(move_pages(*doc, {}, 4));
    EXPECT_FALSE(doc->modified);
    EXPECT_TRUE(out_of_range(move_pages(*doc, {1}, 4), 4, 4));
    EXPECT_TRUE(out_of_range(move_pages(*doc, {}, 5), 5, 4));
    EXPECT_TRUE(out_of_range(move_pages(*doc, {0, 9}, 0), 9, 4));
    EXPECT_TRUE(out_of_range(move_pages(*doc, {0}, ~std::uint64_t{0}), ~std::uint64_t{0}, 4));
    const auto twice = move_pages(*doc, {1, 1}, 0);
    ASSERT_FALSE(twice);
    EXPECT_TRUE(twice.error().is<EngineError::Pdfium>());
    EXPECT_EQ(widths(*doc), (std::vector<int>{101, 102, 103, 104}));
    EXPECT_FALSE(doc->modified);
}

TEST_F(PageMoves, LabelsStayWithTheirPages) {
    auto doc = open(pages_test::pages_pdf(3, "/PageLabels<</Nums[0<</S/D>>]>>"));
    ASSERT_TRUE(doc);
    ASSERT_TRUE(move_pages(*doc, {2}, 0));
    EXPECT_EQ(widths(*doc), (std::vector<int>{103, 101, 102}));
    EXPECT_EQ(page_labels_locked(*doc), (std::vector<std::string>{"3", "1", "2"}));
}

TEST_F(PageMoves, BlankPages) {
    auto doc = open(pages_test::pages_pdf(2, "/PageLabels<</Nums[0<</S/D>>]>>"));
    ASSERT_TRUE(doc);
    ASSERT_TRUE(insert_blank_page(*doc, 1, 3, 14400));
    ASSERT_TRUE(insert_blank_page(*doc, 3, 250, 300));  // the page count appends
    EXPECT_EQ(widths(*doc), (std::vector<int>{101, 3, 102, 250}));
    const std::vector<std::string> labels = page_labels_locked(*doc);
    ASSERT_EQ(labels.size(), 4u);
    EXPECT_EQ(labels[0], "1");
    EXPECT_EQ(labels[2], "2");

    const std::uint64_t edits = doc->edit_count;
    const std::vector<std::pair<float, float>> refused_sizes{
        {2.99f, 100.0f}, {100.0f, 14400.5f}, {NAN, 100.0f}};
    for (auto [w, h] : refused_sizes) {
        const auto refused = insert_blank_page(*doc, 0, w, h);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().is<EngineError::InvalidPageSize>());
    }
    EXPECT_TRUE(out_of_range(insert_blank_page(*doc, 5, 100, 100), 5, 4));
    EXPECT_EQ(doc->edit_count, edits);
}

TEST(PageCrop, FromBoxes) {
    struct Case {
        PageBoxes boxes;
        PageCrop crop;
    };
    const Case cases[] = {
        {{{0, 0, 600, 800}, {50, 100, 550, 700}, 1, 1}, {true, 100, 50, 700, 550}},
        {{{0, 0, 600, 800}, {50, 100, 550, 700}, 1, 0}, {true, 50, 100, 550, 700}},
        {{{0, 0, 600, 800}, {50, 100, 550, 700}, 2, 2}, {true, 100, 200, 1100, 1400}},
        {{{0, 0, 600, 800}, {0.005f, 0.005f, 599.995f, 799.995f}, 1, 0}, {false, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const PageCrop crop = page_crop_from_boxes(c.boxes);
        EXPECT_EQ(crop.cropped, c.crop.cropped);
        if (!c.crop.cropped) continue;
        EXPECT_FLOAT_EQ(crop.x0, c.crop.x0);
        EXPECT_FLOAT_EQ(crop.y0, c.crop.y0);
        EXPECT_FLOAT_EQ(crop.x1, c.crop.x1);
        EXPECT_FLOAT_EQ(crop.y1, c.crop.y1);
    }
}

TEST_F(PageMoves, CropOfALivePage) {
    auto doc = open(test_support::pdf_from_objects(
        {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 600 800]/CropBox[50 100 550 700]/Rotate 90>>"}));
    ASSERT_TRUE(doc);
    auto crop = page_crop_in_view_locked(*doc, 0);
    ASSERT_TRUE(crop) << debug_string(crop.error());
    EXPECT_TRUE(crop->cropped);
    EXPECT_FLOAT_EQ(crop->x0, 100);
    EXPECT_FLOAT_EQ(crop->y0, 50);
    EXPECT_FLOAT_EQ(crop->x1, 700);
    EXPECT_FLOAT_EQ(crop->y1, 550);
    EXPECT_FALSE(page_crop_in_view_locked(*doc, 1));
    EXPECT_FALSE(computed_page_ids(*doc).has_value() && computed_page_ids(*doc)->size() != 1);
}
