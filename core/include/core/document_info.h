// The six text entries of the document information dictionary as the
// properties command edits them, and the modification date stamped with
// them.
#pragma once

#include <optional>
#include <string>

#include "core/pdf_date.h"
#include "kestrum/object.h"
#include "kestrum/object_id.h"

namespace core {

// UTF-8 texts; an empty one removes its entry.
struct DocumentInfoFields {
    std::string title;
    std::string author;
    std::string subject;
    std::string keywords;
    std::string creator;
    std::string producer;
};

// A copy of a dictionary with the indirect object it came from (none when
// it was written directly in the trailer), so the rewritten dictionary can
// replace the same object.
struct ReferencedDictionary {
    std::optional<kestrum::ObjectId> id;
    kestrum::PdfDictionary dictionary;
};

ReferencedDictionary referenced_dictionary_copy(std::uint32_t number, std::uint16_t generation,
                                                const kestrum::PdfDictionary& dictionary);

// Printable ASCII as a literal string, anything else as UTF-16BE with a
// byte-order mark in hexadecimal form.
kestrum::PdfObject pdf_text_string_object(std::string_view text);

// Sets Title, Author, Subject, Keywords, Creator and Producer (an existing
// key keeps its place, a new one goes to the end; an empty value removes
// the key without reordering the rest), then ModDate. Other entries stay.
void write_document_info_fields(kestrum::PdfDictionary& info, const DocumentInfoFields& fields,
                                const PdfDate& modified);

}  // namespace core
