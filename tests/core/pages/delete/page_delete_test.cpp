#include "core/pages/page_delete.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "../pages_fixture.h"
#include "core/document/rotation.h"
#include "core/kestrum_io.h"
#include "core/pages/document_state.h"
#include "velto/log_capture.h"

using namespace core;
using kestrum::PdfObject;

namespace {

class PageDelete : public pages_test::LiveDocument {
protected:
    // The live document written and parsed again.
    static kestrum::PdfObjectDocument model_of(const CoreDocument& doc, std::string* bytes_out = nullptr) {
        PdfiumLock lock;
        auto bytes = pdfium_save_to_bytes(doc.live->functions(), doc.live->document());
        EXPECT_TRUE(bytes);
        if (!bytes) return {};
        if (bytes_out) *bytes_out = *bytes;
        auto model = load_pdf_object_model(*bytes, std::nullopt);
        EXPECT_TRUE(model);
        return model ? std::move(model->document) : kestrum::PdfObjectDocument{};
    }
    static const kestrum::PdfDictionary& dict(const kestrum::PdfObjectDocument& doc, const PdfObject* value) {
        static const kestrum::PdfDictionary empty;
        if (value == nullptr) return empty;
        auto target = kestrum::dereference_pdf_object(doc, *value);
        return target && target->second->if_dictionary() ? *target->second->if_dictionary() : empty;
    }
    static const kestrum::PdfArray& array(const kestrum::PdfObjectDocument& doc, const PdfObject* value) {
        static const kestrum::PdfArray empty;
        if (value == nullptr) return empty;
        auto target = kestrum::dereference_pdf_object(doc, *value);
        return target && target->second->if_array() ? *target->second->if_array() : empty;
    }
    static std::vector<std::string> subtypes_on_first_page(const kestrum::PdfObjectDocument& doc) {
        auto catalog = kestrum::pdf_document_catalog(doc);
        const auto& kids = array(doc, dict(doc, (*catalog)->find("Pages")).find("Kids"));
        std::vector<std::string> out;
        if (kids.empty()) return out;
        for (const PdfObject& annot : array(doc, dict(doc, &kids[0]).find("Annots"))) {
            const PdfObject* subtype = dict(doc, &annot).find("Subtype");
            std::string text = subtype && subtype->if_name() ? subtype->if_name()->bytes : "?";
            const PdfObject* a = dict(doc, &annot).find("A");
            if (const PdfObject* s = a ? dict(doc, a).find("S") : nullptr) text += "/" + s->if_name()->bytes;
            out.push_back(text);
        }
        return out;
    }
};

// Five pages (objects 3 to 7, widths 101 to 105), links and named
// destinations, several naming page index 1 (object 4); with `labelled`
// also labels 1 to 5 and bookmarks (which make the repair run without the
// link check).
std::string linked_document(bool labelled) {
    return pages_test::pages_pdf(
        5,
        std::string(labelled ? "/PageLabels<</Nums[0<</S/D>>]>>/Outlines 8 0 R" : "") +
            "/Names<</Dests 11 0 R>>/Dests 13 0 R",
        {
            "<</Type/Outlines/First 9 0 R/Last 9 0 R/Count 1>>",
            "<</Title(A)/Parent 8 0 R/Dest[4 0 R/Fit]/First 10 0 R/Last 10 0 R/Count 1>>",
            "<</Title(B)/Parent 9 0 R/Dest[5 0 R/Fit]>>",
            "<</Kids[12 0 R]>>",
            "<</Limits[(a)(z)]/Names[(a)[3 0 R/Fit](m)[5 0 R/Fit](z)[4 0 R/Fit]]>>",
            "<</chap1[4 0 R/Fit]/keep[6 0 R/Fit]>>",
            "<</Type/Annot/Subtype/Link/Rect[0 0 10 10]/Dest[4 0 R/XYZ 0 792 0]>>",
            "<</Type/Annot/Subtype/Link/Rect[0 0 10 10]/A<</S/URI/URI(http://example.org)>>>>",
            "<</Type/Annot/Subtype/Link/Rect[0 0 10 10]/A<</S/GoTo/D(z)>>>>",
            "<</Type/Annot/Subtype/Text/Rect[0 0 10 10]/Contents(x)>>",
        },
        "");
}

std::string with_first_page_annots(std::string bytes) {
    // Page object 3 carries the four annotations (objects 14 to 17).
    const std::string page = "3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 101 200]";
    bytes.replace(bytes.find(page), page.size(), page + "/Annots[14 0 R 15 0 R 16 0 R 17 0 R]");
    return bytes;  // offsets moved: the opening rebuilds the table
}

bool qpdf_accepts(const std::string& bytes) {
    const std::string path = testing::TempDir() + "/velto-ig-delete-" + std::to_string(getpid()) + ".pdf";
    std::ofstream(path, std::ios::binary) << bytes;
    const int status = std::system(("qpdf --check '" + path + "' >/dev/null 2>&1").c_str());
    std::remove(path.c_str());
    return status == 0;
}

}  // namespace

TEST_F(PageDelete, RemovesFromTheHighestIndexOrNothing) {
    auto doc = open(pages_test::pages_pdf(5));
    ASSERT_TRUE(doc);
    ASSERT_TRUE(delete_pages(*doc, {}));
    EXPECT_FALSE(doc->modified);
    const auto refused = delete_pages(*doc, {1, 7});
    ASSERT_FALSE(refused);
    const auto* range = refused.error().as<EngineError::PageOutOfRange>();
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->index, 7u);
    EXPECT_EQ(range->count, 5u);
    EXPECT_EQ(widths(*doc), (std::vector<int>{101, 102, 103, 104, 105}));
    EXPECT_FALSE(doc->modified);

    doc->user_units = std::vector<float>{1, 2, 3, 4, 5};
    ASSERT_TRUE(delete_pages(*doc, {2, 0, 2}));
    EXPECT_EQ(widths(*doc), (std::vector<int>{102, 104, 105}));
    EXPECT_EQ(doc->user_units, (std::vector<float>{2, 4, 5}));
    EXPECT_TRUE(doc->modified);
}

TEST_F(PageDelete, RepairsWhatNamedTheRemovedPage) {
    for (bool with_labels : {true, false}) {
        SCOPED_TRACE(with_labels ? "labels" : "link check");
        auto doc = open(with_first_page_annots(linked_document(with_labels)));
        ASSERT_TRUE(doc);
        ASSERT_TRUE(delete_pages(*doc, {1}));
        EXPECT_EQ(widths(*doc), (std::vector<int>{101, 103, 104, 105}));
        if (with_labels) {
            EXPECT_EQ(page_labels_locked(*doc), (std::vector<std::string>{"1", "3", "4", "5"}));
        }
        std::string bytes;
        const kestrum::PdfObjectDocument model = model_of(*doc, &bytes);
        auto catalog = kestrum::pdf_document_catalog(model);
        ASSERT_TRUE(catalog);

        // Links to the removed page, directly or through a name, are gone.
        EXPECT_EQ(subtypes_on_first_page(model), (std::vector<std::string>{"Link/URI", "Text"}));

        if (with_labels) {
            // The bookmark keeps its place and child but loses its destination.
            const auto& outlines = dict(model, (*catalog)->find("Outlines"));
            const auto& item = dict(model, outlines.find("First"));
            EXPECT_NE(item.find("Title"), nullptr);
            EXPECT_EQ(item.find("Dest"), nullptr);
            EXPECT_NE(dict(model, item.find("First")).find("Dest"), nullptr);
        }

        // Named destinations.
        const auto& dests = dict(model, (*catalog)->find("Dests"));
        EXPECT_FALSE(dests.contains("chap1"));
        EXPECT_TRUE(dests.contains("keep"));
        const auto& root = dict(model, dict(model, (*catalog)->find("Names")).find("Dests"));
        const auto& leaf = dict(model, &array(model, root.find("Kids"))[0]);
        const auto& names = array(model, leaf.find("Names"));
        ASSERT_EQ(names.size(), 4u);
        EXPECT_EQ(names[2].if_string()->bytes, "m");
        const auto& limits = array(model, leaf.find("Limits"));
        ASSERT_EQ(limits.size(), 2u);
        EXPECT_EQ(limits[1].if_string()->bytes, "m");

        EXPECT_TRUE(qpdf_accepts(bytes));
    }
}

TEST_F(PageDelete, ADocumentWithoutLinksIsCheckedOncePerLibraryDocument) {
    auto doc = open(pages_test::pages_pdf(5));
    ASSERT_TRUE(doc);
    ASSERT_TRUE(delete_pages(*doc, {4}));
    ASSERT_TRUE(doc->linkless_at.has_value());
    EXPECT_EQ(*doc->linkless_at, doc->live->reload_count.load());
    ASSERT_TRUE(delete_pages(*doc, {3}));
    EXPECT_EQ(*doc->linkless_at, doc->live->reload_count.load());

    // New bytes swapped in: the mark is stale until a check finds no link again.
    std::string bytes;
    model_of(*doc, &bytes);
    ASSERT_TRUE(commit_pdfium_document_change(*doc, bytes, 3, false));
    EXPECT_NE(*doc->linkless_at, doc->live->reload_count.load());
    ASSERT_TRUE(delete_pages(*doc, {0}));
    EXPECT_EQ(*doc->linkless_at, doc->live->reload_count.load());
    EXPECT_EQ(widths(*doc), (std::vector<int>{102, 103}));
}

TEST_F(PageDelete, LinksToRemainingPagesAreLeftAlone) {
    std::string bytes =
        pages_test::pages_pdf(3, "", {"<</Type/Annot/Subtype/Link/Rect[0 0 10 10]/Dest[5 0 R/Fit]>>"});
    const std::string page = "3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 101 200]";
    bytes.replace(bytes.find(page), page.size(), page + "/Annots[6 0 R]");
    auto doc = open(bytes);
    ASSERT_TRUE(doc);
    velto::log::CaptureSink capture;
    ASSERT_TRUE(delete_pages(*doc, {1}));
    EXPECT_FALSE(doc->linkless_at.has_value());
    EXPECT_EQ(subtypes_on_first_page(model_of(*doc)), (std::vector<std::string>{"Link"}));
    EXPECT_FALSE(capture.contains(velto::log::Level::Warn, "zezividi_core::document", ""));
}

TEST_F(PageDelete, ATaggedDocumentGoesStraightToTheRepair) {
    auto plain = open(pages_test::pages_pdf(2));
    auto tagged = open(pages_test::pages_pdf(2, "/StructTreeRoot 5 0 R", {"<</Type/StructTreeRoot>>"}));
    ASSERT_TRUE(plain && tagged);
    EXPECT_FALSE(query_pdfium_document_state(*plain));
    EXPECT_TRUE(query_pdfium_document_state(*tagged));
    velto::log::CaptureSink capture;
    ASSERT_TRUE(delete_pages(*tagged, {0}));
    EXPECT_EQ(widths(*tagged), (std::vector<int>{102}));
    EXPECT_FALSE(capture.contains(velto::log::Level::Warn, "zezividi_core::document", ""));
}
