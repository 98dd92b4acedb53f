// The object document: reference following, catalog and encryption
// dictionary lookup, cross-reference table operations.
#include "kestrum/document.h"

namespace kestrum {
namespace {

PdfObjectError not_found(ObjectId id) {
    return PdfObjectError{PdfObjectError::ObjectNotFound{id}};
}

// Follows references from value; `last` receives the last identifier followed.
PdfResult<const PdfObject*> follow(const PdfObjectDocument& doc, const PdfObject* value,
                                   std::optional<ObjectId>& last) {
    int lookups = 0;
    while (const ObjectId* ref = value->if_reference()) {
        auto it = doc.objects.find(*ref);
        if (it == doc.objects.end()) return std::unexpected(not_found(*ref));
        if (lookups == kMaxReferenceChain)
            return std::unexpected(PdfObjectError{PdfObjectError::ReferenceLimit{}});
        ++lookups;
        last = *ref;
        value = &it->second;
    }
    return value;
}

}  // namespace

void pdf_xref_insert(PdfXrefTable& table, std::uint32_t number, PdfXrefEntry entry) {
    table.entries.insert_or_assign(number, entry);
    const std::uint32_t needed = number == UINT32_MAX ? UINT32_MAX : number + 1;
    if (needed > table.size) table.size = needed;
}

void pdf_xref_merge(PdfXrefTable& table, PdfXrefTable&& older) {
    for (auto& [number, entry] : older.entries) table.entries.try_emplace(number, entry);
    older.entries.clear();
}

PdfObjectDocument new_pdf_object_document() {
    return PdfObjectDocument();
}

PdfResult<std::pair<std::optional<ObjectId>, const PdfObject*>> dereference_pdf_object(
    const PdfObjectDocument& doc, const PdfObject& value) {
    std::optional<ObjectId> last;
    auto final_value = follow(doc, &value, last);
    if (!final_value) return std::unexpected(std::move(final_value.error()));
    return std::pair{last, *final_value};
}

PdfResult<const PdfObject*> get_pdf_object_by_id(const PdfObjectDocument& doc, ObjectId id) {
    auto it = doc.objects.find(id);
    if (it == doc.objects.end()) return std::unexpected(not_found(id));
    std::optional<ObjectId> last;
    return follow(doc, &it->second, last);
}

PdfResult<PdfObject*> get_pdf_object_by_id_mut(PdfObjectDocument& doc, ObjectId id) {
    auto it = doc.objects.find(id);
    if (it == doc.objects.end()) return std::unexpected(not_found(id));
    std::optional<ObjectId> last;
    auto final_value = follow(doc, &it->second, last);
    if (!final_value) return std::unexpected(std::move(final_value.error()));
    if (!last) return &it->second;
    return &doc.objects.find(*last)->second;
}

PdfResult<const PdfDictionary*> get_pdf_dictionary_by_id(const PdfObjectDocument& doc, ObjectId id) {
    auto object = get_pdf_object_by_id(doc, id);
    if (!object) return std::unexpected(std::move(object.error()));
    return pdf_object_as_dict(**object);
}

PdfResult<PdfDictionary*> get_pdf_dictionary_by_id_mut(PdfObjectDocument& doc, ObjectId id) {
    auto object = get_pdf_object_by_id_mut(doc, id);
    if (!object) return std::unexpected(std::move(object.error()));
    return pdf_object_as_dict_mut(**object);
}

namespace {

PdfResult<ObjectId> trailer_reference(const PdfObjectDocument& doc, std::string_view key) {
    auto value = pdf_dict_get(doc.trailer, key);
    if (!value) return std::unexpected(std::move(value.error()));
    return pdf_object_as_reference(**value);
}

}  // namespace

PdfResult<const PdfDictionary*> pdf_document_catalog(const PdfObjectDocument& doc) {
    auto root = trailer_reference(doc, "Root");
    if (!root) return std::unexpected(std::move(root.error()));
    return get_pdf_dictionary_by_id(doc, *root);
}

PdfResult<PdfDictionary*> pdf_document_catalog_mut(PdfObjectDocument& doc) {
    auto root = trailer_reference(doc, "Root");
    if (!root) return std::unexpected(std::move(root.error()));
    return get_pdf_dictionary_by_id_mut(doc, *root);
}

PdfResult<const PdfDictionary*> pdf_encrypt_dictionary(const PdfObjectDocument& doc) {
    auto id = trailer_reference(doc, "Encrypt");
    if (!id) return std::unexpected(std::move(id.error()));
    return get_pdf_dictionary_by_id(doc, *id);
}

bool pdf_document_is_encrypted(const PdfObjectDocument& doc) {
    return pdf_encrypt_dictionary(doc).has_value();
}

}  // namespace kestrum
