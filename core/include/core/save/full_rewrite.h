// The finishing steps of a full save, each on the bytes left by the one
// before: the layer visibility the user chose, and the modification dates,
// written as a small appended section when the last revision allows it and
// otherwise by rewriting the file. A step that fails logs a warning and
// gives the bytes back as they were; none fails the save.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/document.h"
#include "core/pdf_date.h"
#include "kestrum/object.h"

namespace core {

// What the last revision of the bytes says about the document's properties,
// read straight from the bytes without parsing the whole file.
struct RevisionProperties {
    kestrum::PdfDictionary trailer;
    std::optional<std::pair<kestrum::ObjectId, kestrum::PdfDictionary>> info;
    struct Absent {};
    struct Unusable {};
    struct Present {
        kestrum::ObjectId id;
        kestrum::PdfDictionary dictionary;
        std::string packet;  // the stored content, unfiltered
    };
    std::variant<Absent, Unusable, Present> metadata;
    std::uint32_t max_object_number = 0;
};

// None for an unreadable trailer, an encrypted file, an /Info or /Root that
// does not lead to a dictionary, or a metadata stream outside the bytes.
std::optional<RevisionProperties> read_revision_properties(const Bytes& bytes);

// Appends one section holding the changed objects; false (the bytes as they
// were, a warning logged) when it cannot be written.
bool append_properties_update(const RevisionProperties& properties, Bytes& bytes,
                              const std::vector<std::pair<kestrum::ObjectId, kestrum::PdfObject>>& changed);

// Not available until the layer settings can be applied to an object
// document: logs "visibilité des calques non rétablie : {}" and gives the
// bytes back.
Bytes restore_layer_visibility(Bytes bytes, const std::optional<std::string>& password,
                               const std::vector<LayerState>& layers);

// Writes /ModDate (where the Info dictionary has one) and the XMP dates
// (where the packet has them).
Bytes write_modification_dates(Bytes bytes, const std::optional<std::string>& password, const PdfDate& date);

}  // namespace core
