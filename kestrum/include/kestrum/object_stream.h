// Object streams (/Type /ObjStm): the objects one stream holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "kestrum/error.h"
#include "kestrum/object.h"
#include "kestrum/object_id.h"

namespace kestrum {

struct ObjectStreamContents {
    std::map<ObjectId, PdfObject> objects;  // every id with generation 0 when parsed
    // Settings used by the writer when it builds object streams of its own;
    // parsing sets them to 100 and 6 and never reads them.
    std::size_t objects_per_stream_limit = 100;
    std::uint32_t deflate_level = 6;
};

// Parses an object stream. `decode_limit` caps the decoded content (a decode
// beyond it fails with MemoryLimitExceeded); none decodes without a cap.
PdfResult<ObjectStreamContents> new_object_stream(const PdfStream& stream,
                                                  std::optional<std::size_t> decode_limit = std::nullopt);

}  // namespace kestrum
