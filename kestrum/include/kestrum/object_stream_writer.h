// Saving a document compactly: most non-stream objects packed into
// compressed object streams (200 objects each, zlib level 9) and a
// cross-reference stream; encrypted first when an encryption state is given.
// Encrypted documents are written without object streams.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "kestrum/document.h"
#include "kestrum/encryption_state.h"
#include "kestrum/error.h"
#include "kestrum/object.h"
#include "kestrum/object_id.h"
#include "kestrum/object_stream.h"

namespace kestrum {

// Puts a copy of value into the stream under id (replacing). A Stream value
// or a full stream is an InvalidObjectStream failure.
PdfResult<void> object_stream_add(ObjectStreamContents& stream, ObjectId id, const PdfObject& value);

// The /Type /ObjStm stream object: header of "number offset" pairs, then the
// serialised objects; compressed when deflate_level is not 0.
PdfResult<PdfStream> object_stream_to_stream(const ObjectStreamContents& stream);

// Where a compact save failed: the engine shows encryption failures and
// writing failures under different headings.
struct CompactSaveError {
    enum class Stage : std::uint8_t { Encryption, Writing };
    Stage stage = Stage::Writing;
    std::string message;  // display text of the underlying failure
};

// The whole file, or the failure. The document is consumed; partial output
// is never returned.
std::expected<ByteString, CompactSaveError> save_with_object_streams(
    PdfObjectDocument document, const std::optional<PdfEncryptionState>& encryption = std::nullopt);

}  // namespace kestrum
