// Pieces shared by the reader of plain files and that of encrypted files.
#pragma once

#include <cstdint>
#include <optional>

#include "kestrum/reader.h"

namespace kestrum::detail {

inline constexpr std::string_view kReaderTarget = "kestrum::reader";

// The end of the window of the object at `offset`: the next normal entry
// offset, xref_start when it lies beyond, or the file length, whichever is
// smallest. Smaller than the offset for an offset beyond the file.
std::uint64_t window_end(const PdfReader& reader, std::uint64_t offset);

// Parses the object at `offset` of the file within its window. A stream's
// recorded content start is made absolute.
PdfResult<IndirectObject> parse_at_offset(const PdfReader& reader, std::uint64_t offset,
                                          std::optional<ObjectId> expected, SeenObjects& seen);

// Cap for decoding object streams and cross-reference streams of this file.
std::size_t decode_limit(const PdfReader& reader);

enum class EncryptedLoad { Loaded, NeedsPassword };

// Loads every object of an encrypted file (raw bytes, security handler,
// decryption, object streams). `failed_entries` counts the normal entries
// whose bytes could not be collected.
PdfResult<EncryptedLoad> load_encrypted_objects(PdfReader& reader, std::size_t* failed_entries);

}  // namespace kestrum::detail
