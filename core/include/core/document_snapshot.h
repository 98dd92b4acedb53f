// What a save or recovery job receives of a document record: a small record
// of its own, so the job never reads the live record. The library document
// is shared; the job writes it under the rendering-library lock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/document.h"

namespace core {

// The password a save protects the file with. Not given (distinct from an
// absent password) keeps the file's protection untouched.
struct ProtectionPassword {
    bool given = true;
    std::optional<std::string> password;
    friend bool operator==(const ProtectionPassword&, const ProtectionPassword&) = default;
};

struct DocumentSaveSnapshot {
    SignatureState signature_state;
    std::vector<LayerState> layer_states;
    std::vector<ReplacedImage> replaced_images;
    std::optional<std::string> password;
    ProtectionPassword protection_password;
    std::uint16_t protection_setting = 2;
    std::string protection_first;
    std::string protection_second;
    SharedLibraryDocument live;
    PdfiumLibrary library;
};

// Never fails, takes no lock; taken between changes of the record.
DocumentSaveSnapshot snapshot_document_record(const CoreDocument& doc);

}  // namespace core
