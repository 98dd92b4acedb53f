// The byte-level decoders behind the stream filters. They know nothing of
// PDF values: the filter chain reads the parameters, calls these and turns
// their failures into the library's error values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrum::codec {

// Raw bytes are held in std::string, as everywhere in the library.
using ByteView = std::string_view;
using ByteVec = std::string;

// The most output bytes a decoder may hold: limit + 1 (so that going past the
// limit is seen), or no bound at all.
std::size_t output_cap(std::optional<std::size_t> limit);

// Resizes `out` to `size` bytes, growing its capacity geometrically but never
// past `cap`, so that a decode stopped by its limit holds about the limit.
void grow_output(ByteVec& out, std::size_t size, std::size_t cap);

// Lenient decoders: they append what they can decode to `out` (never more
// than `cap` bytes in all) and return the failure text when the data is
// damaged. Reaching the cap is not a failure for Deflate.
std::optional<std::string> inflate(ByteView in, bool raw, std::size_t cap, ByteVec& out);
std::optional<std::string> lzw_decode(ByteView in, bool early_change, std::size_t cap, ByteVec& out);

// Strict decoders: they fail with a reason or with the limit.
struct Failure {
    enum class Kind { Limit, Ascii85, AsciiHex, Brotli } kind;
    const char* reason = "";  // static text for the text filters
    std::string message;      // the decoder's own text (Brotli)
};

struct Result {
    ByteVec bytes;
    std::optional<Failure> failure;
    bool missing_eod = false;  // ASCII85 data without its "~>" marker
};

Result brotli_decode(ByteView in, std::optional<std::size_t> limit);
Result ascii85_decode(ByteView in, std::optional<std::size_t> limit);
Result asciihex_decode(ByteView in, std::optional<std::size_t> limit);
Result runlength_decode(ByteView in, std::optional<std::size_t> limit);

// zlib format at the strongest level; nothing when the encoder fails.
std::optional<ByteVec> deflate_zlib(ByteView in);

}  // namespace kestrum::codec
