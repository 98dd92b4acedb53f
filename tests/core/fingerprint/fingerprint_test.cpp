#include "core/fingerprint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../load/pdf_fixture.h"
#include "kestrum/reader.h"

namespace {

using kestrum::ObjectId;
using kestrum::PdfObject;

kestrum::PdfObjectDocument parse(const std::string& bytes) {
    auto doc = kestrum::parse_pdf_file(kestrum::new_pdf_reader(bytes));
    EXPECT_TRUE(doc);
    return doc ? std::move(*doc) : kestrum::new_pdf_object_document();
}

// Fingerprint of page `number` (from 1) of a document given as objects
// (object 1 the catalog, 2 the page tree).
std::uint64_t page_print(const std::vector<std::string>& objects, std::uint32_t number,
                         bool content_only = false) {
    const auto doc = parse(fixture::make_pdf(objects));
    const auto pages = kestrum::pdf_page_map(doc);
    auto ctx = core::new_fingerprint_context(doc, pages);
    auto hasher = core::new_fingerprint_hasher();
    const auto id = pages.page(number);
    EXPECT_TRUE(id);
    core::hash_page(ctx, id.value_or(ObjectId{999, 0}), hasher, content_only);
    EXPECT_TRUE(ctx.stack.empty());
    return hasher.finish();
}

std::vector<std::string> one_page(const std::string& page, const std::string& pages_extra = "",
                                  std::vector<std::string> more = {}) {
    std::vector<std::string> objects = {"<</Type/Catalog/Pages 2 0 R>>",
                                        "<</Type/Pages/Kids[3 0 R]/Count 1" + pages_extra + ">>", page};
    objects.insert(objects.end(), more.begin(), more.end());
    return objects;
}

TEST(SipHasher, MatchesReferenceVectorsOfSipHash24) {
    // The reference key 00..0f; messages 00.. of length 0 and 15, fed in pieces.
    const std::uint64_t k0 = 0x0706050403020100ULL;
    const std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;
    core::SipHasher empty(2, 4, k0, k1);
    EXPECT_EQ(empty.finish(), 0x726fdb47dd0e0e31ULL);
    core::SipHasher fifteen(2, 4, k0, k1);
    std::uint8_t message[15];
    for (int i = 0; i < 15; ++i) message[i] = static_cast<std::uint8_t>(i);
    fifteen.write(message, 3);
    fifteen.write(message + 3, 12);
    EXPECT_EQ(fifteen.finish(), 0xa129ca6149be45e5ULL);
}

TEST(PageFingerprint, BookkeepingIgnored) {
    const auto base = page_print(
        one_page("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</Font<</F1 4 0 R>>>>/Contents 5 "
                 "0 R>>",
                 "",
                 {"<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", "<</Length 3>>stream\nq Q\nendstream"}),
        1);
    // Keys reordered, thumbnails and stamps added, objects renumbered.
    EXPECT_EQ(
        base,
        page_print(one_page("<</Contents 4 0 R/Thumb 6 0 R/LastModified(D:2024)/StructParents 3/PieceInfo<<>>"
                            "/Resources<</Font<</F1 5 0 R>>>>/MediaBox[0 0 612 792]/Parent 2 0 R/Type/Page>>",
                            "",
                            {"<</Length 3>>stream\nq Q\nendstream",
                             "<</BaseFont/Helvetica/Subtype/Type1/Type/Font>>", "<<>>"}),
                   1));
    // MediaBox inherited from the page tree.
    EXPECT_EQ(base, page_print(
                        one_page("<</Type/Page/Parent 2 0 R/Resources<</Font<</F1 4 0 R>>>>/Contents 5 0 R>>",
                                 "/MediaBox[0 0 612 792]",
                                 {"<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
                                  "<</Length 3>>stream\nq Q\nendstream"}),
                        1));
    // A real change is seen: other content, another font.
    EXPECT_NE(
        base,
        page_print(one_page("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</Font<</F1 4 0 R>>>>"
                            "/Contents 5 0 R>>",
                            "",
                            {"<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
                             "<</Length 3>>stream\nq q\nendstream"}),
                   1));
    EXPECT_NE(
        base,
        page_print(
            one_page(
                "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</Font<</F1 4 0 R>>>>"
                "/Contents 5 0 R>>",
                "", {"<</Type/Font/Subtype/Type1/BaseFont/Courier>>", "<</Length 3>>stream\nq Q\nendstream"}),
            1));
}

TEST(PageFingerprint, ContentOnlyIgnoresRotationAndAnnotations) {
    const auto plain = one_page("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>");
    const auto turned = one_page("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Rotate 90/Annots[4 0 R]>>",
                                 "", {"<</Type/Annot/Subtype/Text/Rect[0 0 1 1]/P 3 0 R>>"});
    EXPECT_EQ(page_print(plain, 1, true), page_print(turned, 1, true));
    EXPECT_NE(page_print(plain, 1, false), page_print(turned, 1, false));
}

TEST(PageFingerprint, PagesReachedAreNamedByNumber) {
    // A link from page 1 to page 2: page 2's own content does not matter.
    auto doc_with = [](const std::string& second_page_content) {
        return std::vector<std::string>{
            "<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Annots[<</Subtype/Link/Dest[4 0 R/Fit]>>]>>",
            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 5 0 R>>",
            "<</Length 3>>stream\n" + second_page_content + "\nendstream"};
    };
    EXPECT_EQ(page_print(doc_with("q Q"), 1), page_print(doc_with("Q q"), 1));
    EXPECT_NE(page_print(doc_with("q Q"), 2), page_print(doc_with("Q q"), 2));
}

TEST(ObjectFingerprint, CyclesDepthAndMissingObjects) {
    // 3 -> 4 -> 3, and 5 refers to itself: hashed without endless recursion,
    // equal in two documents that number them differently.
    const auto a = parse(fixture::make_pdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[]/Count 0>>",
                                            "<</Next 4 0 R/V 1>>", "<</Next 3 0 R/V 2>>", "[5 0 R]"}));
    const auto b = parse(fixture::make_pdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[]/Count 0>>",
                                            "[3 0 R]", "<</Next 5 0 R/V 1>>", "<</Next 4 0 R/V 2>>"}));
    auto print = [](const kestrum::PdfObjectDocument& doc, ObjectId id) {
        auto ctx = core::new_fingerprint_context(doc, kestrum::pdf_page_map(doc));
        auto h = core::new_fingerprint_hasher();
        core::hash_object(ctx, PdfObject(id), h, 0);
        EXPECT_TRUE(ctx.stack.empty());
        return h.finish();
    };
    EXPECT_EQ(print(a, {3, 0}), print(b, {4, 0}));
    EXPECT_EQ(print(a, {5, 0}), print(b, {3, 0}));
    EXPECT_NE(print(a, {3, 0}), print(a, {4, 0}));

    // A missing object counts as minus 1 and is not remembered.
    auto ctx = core::new_fingerprint_context(a, {});
    auto missing = core::new_fingerprint_hasher();
    core::hash_object(ctx, PdfObject::reference(77, 0), missing, 0);
    EXPECT_FALSE(ctx.memo.contains(ObjectId{77, 0}));
    auto minus_one = core::new_fingerprint_hasher();
    minus_one.write_u8(0x09);
    minus_one.write_u64(~std::uint64_t{0});
    EXPECT_EQ(missing.finish(), minus_one.finish());

    // Past 65 levels only "!" is fed: values that differ deeper hash the same.
    auto nest = [](int depth, std::int64_t leaf) {
        PdfObject value = PdfObject::integer(leaf);
        for (int i = 0; i < depth; ++i) value = PdfObject(kestrum::PdfArray{std::move(value)});
        return value;
    };
    auto value_print = [&](const PdfObject& value) {
        auto h = core::new_fingerprint_hasher();
        core::hash_object(ctx, value, h, 0);
        return h.finish();
    };
    EXPECT_EQ(value_print(nest(70, 1)), value_print(nest(70, 2)));
    EXPECT_NE(value_print(nest(60, 1)), value_print(nest(60, 2)));
}

}  // namespace
