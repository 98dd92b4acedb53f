#include "core/pages/page_labels.h"

#include <gtest/gtest.h>

#include "core/kestrum_io.h"
#include "pdf_bytes.h"

using namespace core;

namespace {

using Map = std::vector<std::optional<std::uint64_t>>;

// A document of `pages` pages whose catalog carries the given /PageLabels.
kestrum::PdfObjectDocument labelled(int pages, const std::string& labels) {
    std::string bytes = test_support::pdf_with_pages(pages, "0 0 100 100", {""});
    if (!labels.empty()) {
        const std::string catalog = "<</Type/Catalog/Pages 2 0 R>>";
        bytes.replace(bytes.find(catalog), catalog.size(),
                      "<</Type/Catalog/Pages 2 0 R/PageLabels " + labels + ">>");
        // Offsets moved; the loader rebuilds the table.
    }
    auto model = load_pdf_object_model(bytes, std::nullopt);
    EXPECT_TRUE(model) << debug_string(model.error());
    return model ? std::move(model->document) : kestrum::PdfObjectDocument{};
}

// The /Nums array written, as text: "0 D 1|2 D 4" (start, style, first number).
std::string nums_of(const kestrum::PdfObjectDocument& doc) {
    auto catalog = kestrum::pdf_document_catalog(doc);
    if (!catalog) return "no catalog";
    const kestrum::PdfObject* tree = (*catalog)->find("PageLabels");
    if (tree == nullptr) return "none";
    const kestrum::PdfArray& nums = *tree->if_dictionary()->find("Nums")->if_array();
    std::string out;
    for (std::size_t k = 0; k + 1 < nums.size(); k += 2) {
        const kestrum::PdfDictionary& range = *nums[k + 1].if_dictionary();
        if (!out.empty()) out += "|";
        out += std::to_string(*nums[k].if_integer());
        if (const auto* s = range.find("S")) out += " " + s->if_name()->bytes;
        if (const auto* p = range.find("P")) out += " (" + p->if_string()->bytes + ")";
        if (const auto* st = range.find("St")) out += " " + std::to_string(*st->if_integer());
    }
    return out;
}

}  // namespace

TEST(PageLabels, CarriedOverAChange) {
    struct Case {
        int pages;
        std::string labels;
        Map map;
        bool changed;
        std::string nums;
    };
    const Case cases[] = {
        // Labels 1..5 lose page 2: the rest keep 1, 3, 4, 5.
        {5, "<</Nums[0<</S/D>>]>>", {0, 2, 3, 4}, true, "0 D|1 D 3"},
        // Losing the last page changes no range.
        {5, "<</Nums[0<</S/D>>]>>", {0, 1, 2, 3}, false, ""},
        // 1, 2, 3 with the third page moved to the front: 3, 1, 2.
        {3, "<</Nums[0<</S/D>>]>>", {2, 0, 1}, true, "0 D 3|1 D"},
        // A new page between labelled pages has no label of its own.
        {2, "<</Nums[0<</S/r/P(p-)>>]>>", {0, std::nullopt, 1}, true, "0 r (p-)|1|2 r (p-) 2"},
        // A tree with kids, the ranges out of order.
        {4, "<</Kids[<</Nums[2<</S/A>>]>> <</Nums[0<</S/R>>]>>]>>", {1, 0, 2, 3}, true, "0 R 2|1 R|2 A"},
        // No labels at all: nothing to write.
        {3, "", {2, 0, 1}, false, ""},
    };
    for (const Case& c : cases) {
        kestrum::PdfObjectDocument doc = labelled(c.pages, c.labels);
        auto changed = compute_page_labels(doc, static_cast<std::uint64_t>(c.pages), c.map);
        ASSERT_TRUE(changed) << debug_string(changed.error());
        EXPECT_EQ(*changed, c.changed) << c.labels;
        if (c.changed) {
            EXPECT_EQ(nums_of(doc), c.nums) << c.labels;
        }
    }
}
