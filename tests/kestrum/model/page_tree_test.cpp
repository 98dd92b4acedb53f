#include "kestrum/page_tree.h"

#include <gtest/gtest.h>

namespace kestrum {
namespace {

// A small document builder: object 1 is the catalog, object 2 the page-tree root.
class PageTreeTest : public testing::Test {
protected:
    void SetUp() override {
        PdfDictionary catalog;
        catalog.insert("Type", PdfObject::name("Catalog"));
        catalog.insert("Pages", PdfObject::reference(2, 0));
        doc.objects[{1, 0}] = PdfObject(std::move(catalog));
        doc.trailer.insert("Root", PdfObject::reference(1, 0));
    }

    ObjectId page(std::uint32_t n) {
        PdfDictionary d;
        d.insert("Type", PdfObject::name("Page"));
        doc.objects[{n, 0}] = PdfObject(std::move(d));
        return {n, 0};
    }

    void node(std::uint32_t n, std::vector<std::uint32_t> kids, std::int64_t count = 0) {
        PdfArray array;
        for (auto k : kids) array.push_back(PdfObject::reference(k, 0));
        PdfDictionary d;
        d.insert("Type", PdfObject::name("Pages"));
        d.insert("Kids", PdfObject(std::move(array)));
        d.insert("Count", PdfObject::integer(count));
        doc.objects[{n, 0}] = PdfObject(std::move(d));
    }

    std::vector<std::uint32_t> numbers() {
        std::vector<std::uint32_t> out;
        for (ObjectId id : pdf_page_map(doc).pages) out.push_back(id.number);
        return out;
    }

    PdfObjectDocument doc;
};

TEST_F(PageTreeTest, NestedNodesInReadingOrder) {
    page(10), page(11), page(12), page(13);
    node(3, {11, 12});
    node(2, {10, 3, 13});
    EXPECT_EQ(numbers(), (std::vector<std::uint32_t>{10, 11, 12, 13}));
    PdfPageMap map = pdf_page_map(doc);
    EXPECT_EQ(map.page(1), (ObjectId{10, 0}));
    EXPECT_EQ(map.page(4), (ObjectId{13, 0}));
    EXPECT_FALSE(map.page(0).has_value());
    EXPECT_FALSE(map.page(5).has_value());
}

TEST_F(PageTreeTest, UnusableTreesGiveNoPages) {
    EXPECT_TRUE(numbers().empty());  // "Pages" target missing
    doc.objects[{2, 0}] = PdfObject(PdfDictionary{});
    EXPECT_TRUE(numbers().empty());  // no "Kids"
    doc.objects[{2, 0}].if_dictionary()->insert("Kids", PdfObject::integer(3));
    EXPECT_TRUE(numbers().empty());  // "Kids" not an array
    doc.objects[{1, 0}].if_dictionary()->insert("Pages", PdfObject(PdfDictionary{}));
    EXPECT_TRUE(numbers().empty());  // inline "Pages"
    doc.trailer.remove("Root");
    EXPECT_TRUE(numbers().empty());  // no catalog
}

TEST_F(PageTreeTest, OddKids) {
    page(10), page(11);
    PdfDictionary untyped;  // page content without a "Type" is not a page
    untyped.insert("Contents", PdfObject::reference(99, 0));
    doc.objects[{12, 0}] = PdfObject(std::move(untyped));
    PdfDictionary other;
    other.insert("Type", PdfObject::name("Annot"));
    doc.objects[{13, 0}] = PdfObject(std::move(other));
    doc.objects[{4, 0}] = PdfObject(PdfArray{PdfObject::reference(10, 0), PdfObject::reference(12, 0),
                                             PdfObject(PdfDictionary{}), PdfObject::reference(13, 0),
                                             PdfObject::reference(11, 0), PdfObject::reference(10, 0),
                                             PdfObject::reference(77, 0)});
    PdfDictionary root;
    root.insert("Kids", PdfObject::reference(4, 0));  // "Kids" through a reference
    doc.objects[{2, 0}] = PdfObject(std::move(root));
    EXPECT_EQ(numbers(), (std::vector<std::uint32_t>{10, 11, 10}));
}

TEST_F(PageTreeTest, SelfReferenceEndsWithVisitBudget) {
    page(10), page(11);
    node(2, {10, 2, 11});
    // Four objects, so four kids are visited: 10, 2 (the rest [11] is pushed),
    // then 10 and 2 again; the budget is spent before 11 is reached.
    EXPECT_EQ(numbers(), (std::vector<std::uint32_t>{10, 10}));
}

TEST_F(PageTreeTest, VisitBudgetIsObjectCount) {
    page(3), page(4);
    node(2, {3, 4, 3, 4, 3, 4});
    EXPECT_EQ(numbers(), (std::vector<std::uint32_t>{3, 4, 3, 4}));
}

TEST_F(PageTreeTest, DeepChainSkipsTheNodePastTheDepthLimit) {
    // Node k (k = 0..299) has the next node as first kid and a page as second.
    constexpr std::uint32_t kNodes = 300;
    auto node_no = [](std::uint32_t k) { return k == 0 ? 2u : 1000 + k; };
    for (std::uint32_t k = 0; k < kNodes; ++k) {
        std::vector<std::uint32_t> kids;
        if (k + 1 < kNodes) kids.push_back(node_no(k + 1));
        kids.push_back(5000 + k);
        node(node_no(k), kids);
        page(5000 + k);
    }
    const auto pages = numbers();
    // The node met with 256 lists pending (node 257) is skipped with its subtree.
    std::vector<std::uint32_t> expected;
    for (std::uint32_t k = 256; k + 1 > 0; --k) expected.push_back(5000 + k);
    EXPECT_EQ(pages, expected);
}

TEST_F(PageTreeTest, LastKidChainsNeedNoPendingRoom) {
    constexpr std::uint32_t kNodes = 1000;
    for (std::uint32_t k = 0; k < kNodes; ++k)
        node(k == 0 ? 2 : 1000 + k, {k + 1 < kNodes ? 1000 + k + 1 : 5000});
    page(5000);
    EXPECT_EQ(numbers(), (std::vector<std::uint32_t>{5000}));
}

TEST_F(PageTreeTest, HostileCountsSaturateAndReservationIsCapped) {
    page(10);
    node(3, {}, INT64_MAX);
    node(4, {}, INT64_MAX);
    node(5, {}, -5);
    node(2, {10, 3, 4, 5, 3, 4});
    PdfPageTreeWalk walk = pdf_page_tree_walk_start(doc);
    ASSERT_EQ(pdf_page_tree_walk_next(walk), (ObjectId{10, 0}));
    EXPECT_EQ(pdf_page_tree_expected_pages(walk), doc.objects.size());
    PdfPageMap map = pdf_page_map(doc);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_LE(map.pages.capacity(), doc.objects.size() + 1);
}

}  // namespace
}  // namespace kestrum
