#include "core/link_edit.h"

#include <gtest/gtest.h>

#include "core/kestrum_io.h"
#include "kestrum/writer.h"
#include "pdf_bytes.h"

using namespace core;
using kestrum::PdfObject;

namespace {

struct Fixture {
    LoadedObjectModel model;
    const kestrum::PdfArray* annots = nullptr;
};

// Page 3 with /Annots: a widget (4), a link (5) and the given further entries.
Fixture page_with(const std::string& more) {
    const std::string pdf = test_support::pdf_from_objects({
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R 6 0 R]/Count 2>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 600 800]/Annots[4 0 R 5 0 R " + more + "]>>",
        "<</Subtype/Widget/Rect[0 0 10 10]>>",
        "<</Subtype/Link/Rect[100 200 50 20]/F 4/Dest[3 0 R/Fit]/Border[0 0 0]>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[10 20 300 400]>>",
    });
    Fixture f;
    auto model = load_pdf_object_model(pdf, std::nullopt);
    EXPECT_TRUE(model);
    f.model = std::move(*model);
    auto page = kestrum::get_pdf_dictionary_by_id(f.model.document, {3, 0});
    f.annots = (*page)->find("Annots")->if_array();
    return f;
}

std::vector<LinkEntry> walk_all(const Fixture& f) {
    LinkAnnotationWalk walk(f.model.document, *f.annots);
    std::vector<LinkEntry> out;
    while (auto link = walk.next_link_annotation()) out.push_back(*link);
    return out;
}

}  // namespace

TEST(LinkWalk, SlotsCountLinksPositionsCountEntries) {
    const Fixture f = page_with(
        "<</Subtype/Link/Rect[1 2 3]>> <</Subtype/Link/Rect[0 0 1 (x) 5]>> "
        "<</Subtype/Link/Rect[0 0 10 20]>>");
    const auto links = walk_all(f);
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].position, 1u);
    EXPECT_EQ((std::array<float, 4>{links[0].rect[0], links[0].rect[1], links[0].rect[2], links[0].rect[3]}),
              (std::array<float, 4>{50, 20, 100, 200}));
    EXPECT_EQ(links[1].position, 3u);  // the string is skipped, four numbers remain
    EXPECT_EQ(links[2].position, 4u);
}

TEST(LinkSlot, CheckedAgainstWhatTheUserSaw) {
    const Fixture f = page_with("<</Subtype/Link/Rect[0 0 10 20]>>");
    const PageFrame turned{0, 0, 600, 800, 1.0f, 1};
    auto second = find_link_slot(f.model.document, *f.annots, turned, 1, PageRect{0, 0, 20, 10});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->position, 2u);
    EXPECT_TRUE(find_link_slot(f.model.document, *f.annots, turned, 1, PageRect{0.75f, 0, 20, 10}));

    auto moved = find_link_slot(f.model.document, *f.annots, turned, 1, PageRect{0.76f, 0, 20, 10});
    ASSERT_FALSE(moved);
    EXPECT_EQ(
        moved.error().as<EngineError::InvalidArgument>()->text,
        "le lien 1 n'est plus à sa place (PageRect { left: 0, top: 0, right: 20, bottom: 10 } au lieu de "
        "PageRect { left: 0.76, top: 0, right: 20, bottom: 10 })");
    auto missing = find_link_slot(f.model.document, *f.annots, turned, 2, PageRect{});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().as<EngineError::InvalidArgument>()->text, "lien 2 introuvable");
}

TEST(LinkTarget, PageOrAddressReplacesTheOldTarget) {
    Fixture f = page_with("");
    const std::vector<kestrum::ObjectId> pages{{3, 0}, {6, 0}};
    auto link = kestrum::get_pdf_dictionary_by_id_mut(f.model.document, {5, 0});
    ASSERT_TRUE(link);
    kestrum::PdfDictionary& dict = **link;

    auto refused = set_link_target(f.model.document, pages, dict, LinkTarget{std::uint64_t{2}});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is<EngineError::PageOutOfRange>());
    EXPECT_TRUE(dict.find("Dest"));

    ASSERT_TRUE(set_link_target(f.model.document, pages, dict,
                                LinkTarget{std::string("  http://a.org/x y\xC3\xA9%20 ")}));
    EXPECT_FALSE(dict.find("Dest"));
    std::vector<std::string> keys;
    for (const auto& [key, value] : dict) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"Subtype", "Rect", "F", "Border", "A"}));
    const kestrum::PdfDictionary* action = dict.find("A")->if_dictionary();
    ASSERT_TRUE(action);
    EXPECT_EQ(action->find("S")->if_name()->bytes, "URI");
    EXPECT_EQ(action->find("URI")->if_string()->bytes, "http://a.org/x%20y%C3%A9%20");

    ASSERT_TRUE(set_link_target(f.model.document, pages, dict, LinkTarget{std::uint64_t{1}}));
    EXPECT_FALSE(dict.find("A"));
    const kestrum::PdfArray* dest = dict.find("Dest")->if_array();
    ASSERT_TRUE(dest);
    ASSERT_EQ(dest->size(), 5u);
    EXPECT_EQ(*(*dest)[0].if_reference(), (kestrum::ObjectId{6, 0}));
    EXPECT_EQ((*dest)[1].if_name()->bytes, "XYZ");
    EXPECT_EQ(std::get<float>((*dest)[2].value), 10);
    EXPECT_EQ(std::get<float>((*dest)[3].value), 400);
    EXPECT_TRUE((*dest)[4].is_null());
}
