#include <gtest/gtest.h>

#include "core/document_scans.h"
#include "core/kestrum_io.h"
#include "pdf_bytes.h"

using namespace core;

namespace {

// Page 1: Highlight, Link, Ink; page 2: two Redact marks and a Text whose
// subtype lies behind `chain` objects of references (chain + 1 references
// from the annotation); page 3: a widget only.
kestrum::PdfObjectDocument scanned_document(int chain) {
    std::vector<std::string> objects = {
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 3>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]/Annots[<</Subtype/Highlight>> <</Subtype/Link>> "
        "<</Subtype/Ink>>]>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]/Annots[<</Subtype/Redact>> <</Subtype 7 0 R>> "
        "<</Subtype/Redact>>]>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]/Annots[<</Subtype/Widget>>]>>",
        "/Text",
    };
    for (int i = 0; i < chain; ++i) objects.push_back(i + 1 < chain ? std::to_string(8 + i) + " 0 R" : "6 0 R");
    auto model = load_pdf_object_model(test_support::pdf_from_objects(objects), std::nullopt);
    EXPECT_TRUE(model) << (model ? "" : display(model.error()));
    return std::move(model->document);
}

}  // namespace

TEST(DocumentScans, CommentsAndRedactionMarksByPage) {
    const auto doc = scanned_document(1);
    EXPECT_EQ(pages_with_comment_annotations(doc), (std::vector<std::uint64_t>{0, 0, 1, 1, 1}));
    EXPECT_EQ(pages_with_redaction_annotations(doc), (std::vector<std::uint64_t>{1}));
}

TEST(DocumentScans, SubtypeBehindTooManyReferencesDoesNotCount) {
    const auto doc = scanned_document(128);  // 129 references from the annotation
    EXPECT_EQ(pages_with_comment_annotations(doc), (std::vector<std::uint64_t>{0, 0, 1, 1}));
}

TEST(DocumentScans, FormDataKinds) {
    EXPECT_EQ(form_data_kind_of_extension("XFDF"), FormDataKind::Xfdf);
    EXPECT_EQ(form_data_kind_of_extension("Json"), FormDataKind::Json);
    EXPECT_EQ(form_data_kind_of_extension("fdf"), FormDataKind::Fdf);
    EXPECT_EQ(form_data_kind_of_extension("fdfx"), std::nullopt);
    EXPECT_EQ(form_data_kind_of_extension("pdf"), std::nullopt);
}
