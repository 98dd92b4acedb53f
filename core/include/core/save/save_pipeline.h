// Saving an open document: the rendering library writes the document (as
// an update appended to the bytes it was opened from, or whole), the engine
// reworks those bytes (password-field values, a minimal update of its own,
// the finishing steps of a full save), and the result replaces the target
// file atomically. A failed save never touches the target.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/document.h"
#include "core/document_snapshot.h"
#include "core/engine_error.h"
#include "core/pdf_date.h"

namespace core {

// A modification date to write into the saved file. Without `date` the
// current time (UTC) is used. `password` is the one a rewrite for the dates
// loads the bytes with (the save's own password is not used there).
struct DateRequest {
    std::optional<std::string> password;
    std::optional<PdfDate> date;
};

struct SaveRequest {
    // Present: an incremental save over the first `incremental_base` bytes
    // (the length of the bytes the library document was opened from).
    std::optional<std::uint64_t> incremental_base;
    std::optional<std::string> password;  // reloads of the saved bytes use it
    std::optional<DateRequest> date;
    std::vector<LayerState> layer_states;
    std::vector<ReplacedImage> replaced_images;
};

struct SavedBytes {
    Bytes bytes;
    std::optional<PdfDate> date;  // the settled date; none when no date was asked
};

// The date a save writes: none without a request, the request's date, or
// the current time in UTC read once.
std::optional<PdfDate> settle_modification_date(const std::optional<DateRequest>& request);

// A UTC date from seconds since 1970 (negative counts as 0; the year is held
// to 0..9999).
PdfDate utc_pdf_date_from_unix_seconds(std::int64_t seconds);

// The saved bytes and the settled date. Holds the rendering-library lock only
// while the library writes the document.
EngineResult<SavedBytes> build_saved_bytes(const LibraryDocument& document, const SaveRequest& request);

// The same, written atomically to `target` (a symbolic link stays a link and
// the file it names is replaced). A target whose mode gives nobody write
// access is refused with Io "le fichier est en lecture seule" before the
// library is asked to write anything.
EngineResult<std::optional<PdfDate>> save_document_to_path(const LibraryDocument& document,
                                                           const SaveRequest& request,
                                                           const std::filesystem::path& target);

// The request of a save job from the snapshot it took of the record: its
// password and lists, and, with `incremental`, an update of the bytes the
// library document was opened from (a whole save when those are unknown).
SaveRequest save_request_from_snapshot(const DocumentSaveSnapshot& snapshot, bool incremental,
                                       std::optional<DateRequest> date);

// The save of a snapshot. A snapshot that asks for another protection than
// the file's own is refused (InvalidArgument) until protection can be
// applied on save: the file is never written without the protection asked.
EngineResult<std::optional<PdfDate>> save_document_to_path(const DocumentSaveSnapshot& snapshot,
                                                           bool incremental, std::optional<DateRequest> date,
                                                           const std::filesystem::path& target);

}  // namespace core
