#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "core/page_tree_listing.h"

using namespace core;
using namespace kestrum;

namespace {

ObjectId id(std::uint32_t n) { return ObjectId{n, 0}; }
PdfObject ref(std::uint32_t n) { return PdfObject(id(n)); }
PdfObject name(const char* s) { return PdfObject::name(s); }
PdfObject refs(std::initializer_list<std::uint32_t> ns) {
    PdfArray a;
    for (auto n : ns) a.push_back(ref(n));
    return PdfObject(std::move(a));
}
PdfObject box(float w, float h) {
    return PdfObject(PdfArray{PdfObject::integer(0), PdfObject::integer(0), PdfObject::real(w), PdfObject::real(h)});
}

// A document built in memory: object 1 is the catalog, 2 the root node.
struct Doc {
    PdfObjectDocument doc = new_pdf_object_document();
    Doc() {
        PdfDictionary catalog;
        catalog.insert("Type", name("Catalog"));
        catalog.insert("Pages", ref(2));
        put(1, std::move(catalog));
        doc.trailer.insert("Root", ref(1));
    }
    void put(std::uint32_t n, PdfObject value) {
        doc.objects[id(n)] = std::move(value);
        doc.max_object_number = std::max(doc.max_object_number, n);
    }
    void node(std::uint32_t n, std::optional<std::uint32_t> parent, PdfObject kids, std::int64_t count,
              std::initializer_list<std::pair<const char*, PdfObject>> extra = {}) {
        PdfDictionary d;
        d.insert("Type", name("Pages"));
        if (parent) d.insert("Parent", ref(*parent));
        d.insert("Kids", std::move(kids));
        d.insert("Count", PdfObject::integer(count));
        for (auto& [k, v] : extra) d.insert(k, v);
        put(n, std::move(d));
    }
    void page(std::uint32_t n, std::uint32_t parent, std::initializer_list<std::pair<const char*, PdfObject>> extra = {}) {
        PdfDictionary d;
        d.insert("Type", name("Page"));
        d.insert("Parent", ref(parent));
        for (auto& [k, v] : extra) d.insert(k, v);
        put(n, std::move(d));
    }
    const PdfDictionary& dict(std::uint32_t n) { return *doc.objects.at(id(n)).if_dictionary(); }
};

}  // namespace

TEST(PageTree, InheritedMediaBoxIsListedAndWrittenByTheRebuild) {
    Doc d;
    d.node(2, std::nullopt, refs({3, 4}), 2, {{"MediaBox", box(612, 792)}});
    d.page(3, 2);
    d.page(4, 2, {{"MediaBox", box(100, 100)}});
    auto listing = list_page_tree_pages(d.doc);
    EXPECT_TRUE(listing.regular);
    EXPECT_TRUE(listing.inherits);
    ASSERT_EQ(listing.pages.size(), 2u);
    EXPECT_TRUE(listing.pages[0].inherited.contains("MediaBox"));
    EXPECT_TRUE(listing.pages[1].inherited.empty());

    ASSERT_TRUE(normalize_page_tree(d.doc, std::move(listing.pages), listing.nodes));
    EXPECT_EQ(*d.dict(3).find("MediaBox"), box(612, 792));
    EXPECT_EQ(*d.dict(4).find("MediaBox"), box(100, 100));
    EXPECT_FALSE(d.doc.objects.contains(id(2)));  // the old root is gone
    EXPECT_EQ(*d.dict(1).find("Pages"), ref(5));  // new root: highest + 1
    EXPECT_EQ(*d.dict(3).find("Parent"), ref(5));
    EXPECT_EQ(*d.dict(5).find("Count"), PdfObject::integer(2));
    EXPECT_TRUE(list_page_tree_pages(d.doc).regular);
}

TEST(PageTree, NodeOverridesWhatItsPagesInherit) {
    Doc d;
    d.node(2, std::nullopt, refs({3}), 1, {{"Rotate", PdfObject::integer(90)}});
    d.node(3, 2, refs({4}), 1, {{"Rotate", PdfObject::integer(180)}});
    d.page(4, 3);
    auto listing = list_page_tree_pages(d.doc);
    EXPECT_TRUE(listing.regular);
    EXPECT_EQ(*listing.pages[0].inherited.find("Rotate"), PdfObject::integer(180));
    EXPECT_EQ(listing.nodes, (std::vector<ObjectId>{id(2), id(3)}));
}

TEST(PageTree, IrregularTreesAreReportedNotRefused) {
    {  // a page reached twice is listed twice; the rebuild copies the second
        Doc d;
        d.node(2, std::nullopt, refs({3, 3}), 2);
        d.page(3, 2);
        auto listing = list_page_tree_pages(d.doc);
        EXPECT_FALSE(listing.regular);
        ASSERT_EQ(listing.pages.size(), 2u);
        ASSERT_TRUE(normalize_page_tree(d.doc, std::move(listing.pages), listing.nodes));
        EXPECT_EQ(*d.dict(1).find("Pages"), ref(4));
        EXPECT_EQ(*d.dict(4).find("Kids"), refs({3, 5}));
    }
    {  // wrong /Count, a direct-dictionary kid, a missing kid, the node itself
        Doc d;
        PdfArray kids{ref(3), PdfObject(PdfDictionary{}), ref(99), ref(2)};
        d.node(2, std::nullopt, PdfObject(std::move(kids)), 5);
        d.page(3, 2);
        auto listing = list_page_tree_pages(d.doc);
        EXPECT_FALSE(listing.regular);
        ASSERT_EQ(listing.pages.size(), 3u);
        EXPECT_FALSE(listing.pages[0].unresolved());
        EXPECT_TRUE(listing.pages[1].unresolved());
        EXPECT_TRUE(listing.pages[2].unresolved());
    }
    {  // a root without /Kids is its own only page
        Doc d;
        PdfDictionary root;
        root.insert("Type", name("Pages"));
        d.put(2, std::move(root));
        auto listing = list_page_tree_pages(d.doc);
        EXPECT_FALSE(listing.regular);
        ASSERT_EQ(listing.pages.size(), 1u);
        EXPECT_EQ(*listing.pages[0].id, id(2));
        EXPECT_TRUE(listing.nodes.empty());
    }
}

TEST(PageTree, DepthLimitHidesTheDeepestSubtree) {
    Doc d;
    const std::uint32_t first = 2, deepest = first + 1024;  // node at level 1024
    for (std::uint32_t n = first; n <= deepest; ++n) {
        std::optional<std::uint32_t> parent = n == first ? std::nullopt : std::optional<std::uint32_t>(n - 1);
        d.node(n, parent, n == deepest ? refs({deepest + 1}) : refs({n + 1}), 1);
    }
    d.page(deepest + 1, deepest);
    auto listing = list_page_tree_pages(d.doc);
    EXPECT_FALSE(listing.regular);
    EXPECT_TRUE(listing.pages.empty());
    EXPECT_EQ(listing.nodes.size(), 1024u);
}

TEST(PageTree, SharedAnnotsAreUnsharedIntoDirectArrays) {
    Doc d;
    d.node(2, std::nullopt, refs({3, 4, 5}), 3);
    d.page(3, 2, {{"Annots", ref(10)}});
    d.page(4, 2, {{"Annots", ref(10)}});
    d.page(5, 2, {{"Annots", ref(11)}});  // shared reference to a missing object...
    d.put(10, refs({20, 21}));
    d.put(6, PdfObject(PdfDictionary{}));
    d.page(7, 2, {{"Annots", ref(11)}});  // ...by a page outside the tree
    auto listing = list_page_tree_pages(d.doc);
    EXPECT_TRUE(listing.shared_annots);
    unshare_page_annots(d.doc, {id(3), id(4), id(5), id(7)});
    EXPECT_EQ(*d.dict(3).find("Annots"), refs({20, 21}));
    EXPECT_EQ(*d.dict(4).find("Annots"), refs({20, 21}));
    EXPECT_EQ(*d.dict(5).find("Annots"), PdfObject(PdfArray{}));
    EXPECT_TRUE(d.doc.objects.contains(id(10)));
}

TEST(PageTree, MissingPageEndsTheRebuildWithStructure) {
    Doc d;
    d.node(2, std::nullopt, refs({3}), 1);
    d.page(3, 2);
    std::vector<PageTreeEntry> entries{PageTreeEntry{id(3), {}}, PageTreeEntry{id(12), {}}};
    auto result = normalize_page_tree(d.doc, std::move(entries), {id(2)});
    ASSERT_FALSE(result);
    EXPECT_TRUE(display(result.error()).starts_with(
        "structure du document endommagée ou non prise en charge : page 12 illisible : "));
}
