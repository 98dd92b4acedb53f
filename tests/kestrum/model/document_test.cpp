#include "kestrum/document.h"

#include <gtest/gtest.h>

namespace kestrum {
namespace {

PdfObjectDocument chain(std::uint32_t length) {
    // Object k refers to k + 1; the last one holds an integer.
    PdfObjectDocument doc;
    for (std::uint32_t k = 1; k < length; ++k) doc.objects[{k, 0}] = PdfObject::reference(k + 1, 0);
    doc.objects[{length, 0}] = PdfObject::integer(7);
    return doc;
}

TEST(PdfObjectDocumentTest, NewDocument) {
    PdfObjectDocument doc = new_pdf_object_document();
    EXPECT_EQ(doc.version, "1.4");
    EXPECT_EQ(doc.binary_mark, "\xBB\xAD\xC0\xDE");
    EXPECT_TRUE(doc.trailer.empty());
    EXPECT_TRUE(doc.objects.empty());
    EXPECT_EQ(doc.reference_table.kind, kXrefKindStream);
    EXPECT_EQ(doc.reference_table.size, 0u);
    EXPECT_EQ(pdf_document_catalog(doc).error().display(), "missing required dictionary key \"Root\"");
    EXPECT_FALSE(pdf_document_is_encrypted(doc));
}

TEST(PdfObjectDocumentTest, FollowsReferences) {
    PdfObjectDocument doc;
    doc.objects[{5, 0}] = PdfObject::reference(6, 0);
    doc.objects[{6, 0}] = PdfObject::integer(7);
    EXPECT_EQ(**get_pdf_object_by_id(doc, {5, 0}), PdfObject::integer(7));
    EXPECT_EQ(*get_pdf_object_by_id_mut(doc, {5, 0}), (&doc.objects[{6, 0}]));
    EXPECT_EQ(*get_pdf_object_by_id_mut(doc, {6, 0}), (&doc.objects[{6, 0}]));
    auto [last, value] = *dereference_pdf_object(doc, PdfObject::reference(5, 0));
    EXPECT_EQ(last, (ObjectId{6, 0}));
    EXPECT_EQ(*value, PdfObject::integer(7));
    const PdfObject three = PdfObject::integer(3);
    auto [none, same] = *dereference_pdf_object(doc, three);
    EXPECT_FALSE(none.has_value());
    EXPECT_EQ(same, &three);
}

TEST(PdfObjectDocumentTest, ChainLimitAndCycles) {
    PdfObjectDocument doc = chain(129);
    EXPECT_EQ(dereference_pdf_object(doc, PdfObject::reference(1, 0)).error().kind(),
              PdfObjectErrorKind::ReferenceLimit);
    EXPECT_EQ(**get_pdf_object_by_id(doc, {1, 0}), PdfObject::integer(7));  // first lookup is free

    PdfObjectDocument shorter = chain(128);
    EXPECT_TRUE(dereference_pdf_object(shorter, PdfObject::reference(1, 0)).has_value());
    EXPECT_TRUE(get_pdf_object_by_id(shorter, {1, 0}).has_value());

    PdfObjectDocument self;
    self.objects[{5, 0}] = PdfObject::reference(5, 0);
    EXPECT_EQ(get_pdf_object_by_id(self, {5, 0}).error().kind(), PdfObjectErrorKind::ReferenceLimit);
    EXPECT_EQ(get_pdf_object_by_id_mut(self, {5, 0}).error().kind(), PdfObjectErrorKind::ReferenceLimit);
}

TEST(PdfObjectDocumentTest, MissingObjects) {
    PdfObjectDocument doc;
    doc.objects[{9, 1}] = PdfObject::integer(1);
    EXPECT_EQ(dereference_pdf_object(doc, PdfObject::reference(9, 0)).error().display(),
              "object ID 9 0 not found");
    doc.objects[{1, 0}] = PdfObject(new_pdf_stream({}, ""));
    EXPECT_EQ(get_pdf_dictionary_by_id(doc, {1, 0}).error().display(),
              "object has wrong type; expected type Dictionary but found type Stream");
    doc.trailer.insert("Root", PdfObject::reference(3, 0));
    EXPECT_EQ(pdf_document_catalog(doc).error().display(), "object ID 3 0 not found");
    doc.trailer.insert("Root", PdfObject(PdfDictionary{}));
    EXPECT_EQ(pdf_document_catalog_mut(doc).error().display(),
              "object has wrong type; expected type Reference but found type Dictionary");
}

TEST(PdfObjectDocumentTest, CatalogAndEncryption) {
    PdfObjectDocument doc;
    PdfDictionary catalog;
    catalog.insert("Type", PdfObject::name("Catalog"));
    doc.objects[{1, 0}] = PdfObject(catalog);
    doc.objects[{2, 0}] = PdfObject::reference(1, 0);
    doc.trailer.insert("Root", PdfObject::reference(2, 0));
    EXPECT_TRUE(pdf_dict_has_type(**pdf_document_catalog(doc), "Catalog"));
    (*pdf_document_catalog_mut(doc))->insert("Pages", PdfObject::reference(3, 0));
    EXPECT_TRUE((doc.objects[{1, 0}].if_dictionary()->contains("Pages")));

    doc.trailer.insert("Encrypt", PdfObject(PdfDictionary{}));
    EXPECT_FALSE(pdf_document_is_encrypted(doc));
    EXPECT_EQ(pdf_encrypt_dictionary(doc).error().kind(), PdfObjectErrorKind::ObjectType);
    doc.objects[{4, 0}] = PdfObject(PdfDictionary{});
    doc.trailer.insert("Encrypt", PdfObject::reference(4, 0));
    EXPECT_TRUE(pdf_document_is_encrypted(doc));
}

TEST(PdfXrefTableTest, InsertAndMerge) {
    PdfXrefTable table;
    pdf_xref_insert(table, 4294967295u, PdfXrefEntry::normal(1, 0));
    EXPECT_EQ(table.size, 4294967295u);

    PdfXrefTable sized;
    sized.size = 20;
    pdf_xref_insert(sized, 10, PdfXrefEntry::normal(1, 0));
    EXPECT_EQ(sized.size, 20u);

    PdfXrefTable newer, older;
    pdf_xref_insert(newer, 2, PdfXrefEntry::normal(200, 0));
    pdf_xref_insert(newer, 3, PdfXrefEntry::normal(300, 0));
    pdf_xref_insert(older, 1, PdfXrefEntry::normal(10, 0));
    pdf_xref_insert(older, 2, PdfXrefEntry::normal(20, 0));
    pdf_xref_insert(older, 9, PdfXrefEntry::compressed(4, 1));
    newer.size = 4;
    pdf_xref_merge(newer, std::move(older));
    EXPECT_EQ(newer.size, 4u);
    ASSERT_EQ(newer.entries.size(), 4u);
    EXPECT_EQ(newer.entries[1].offset(), 10u);
    EXPECT_EQ(newer.entries[2].offset(), 200u);
    EXPECT_EQ(newer.entries[3].offset(), 300u);
    EXPECT_EQ(newer.entries[9], PdfXrefEntry::compressed(4, 1));
}

}  // namespace
}  // namespace kestrum
