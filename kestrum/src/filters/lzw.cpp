// LZW as the PDF LZWDecode filter defines it: 9- to 12-bit codes, most
// significant bit first, 256 clears the table and 257 ends the data.
//
// The table keeps for each code its prefix code, last byte and length, so a
// code's string is written straight into the output by walking the prefix
// chain backwards. The output grows as needed; there is no scratch buffer.
#include <array>

#include "filters/codecs.h"

namespace kestrum::codec {
namespace {

constexpr int kClear = 256;
constexpr int kEnd = 257;
constexpr int kFirstFree = 258;
constexpr int kTableSize = 4096;

struct Entry {
    std::uint16_t prefix;
    std::uint8_t last;
    std::uint8_t first;
    std::uint32_t length;
};

class BitReader {
public:
    explicit BitReader(ByteView in) : in_(in) {}
    // The next `width` bits, or -1 when the input is exhausted.
    int read(int width) {
        while (bits_ < width) {
            if (pos_ >= in_.size()) return -1;
            buffer_ = (buffer_ << 8) | static_cast<std::uint8_t>(in_[pos_++]);
            bits_ += 8;
        }
        bits_ -= width;
        return static_cast<int>((buffer_ >> bits_) & ((1u << width) - 1));
    }

private:
    ByteView in_;
    std::size_t pos_ = 0;
    std::uint32_t buffer_ = 0;
    int bits_ = 0;
};

}  // namespace

std::optional<std::string> lzw_decode(ByteView in, bool early_change, std::size_t cap, ByteVec& out) {
    std::array<Entry, kTableSize> table{};
    for (int i = 0; i < 256; ++i) {
        table[static_cast<std::size_t>(i)] =
            Entry{0, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), 1};
    }
    int next = kFirstFree;
    int width = 9;
    int previous = -1;
    const int early = early_change ? 1 : 0;
    BitReader reader(in);

    for (;;) {
        int code = reader.read(width);
        if (code < 0) return std::string("LZW data ends before its end code");
        if (code == kEnd) return std::nullopt;
        if (code == kClear) {
            next = kFirstFree;
            width = 9;
            previous = -1;
            continue;
        }
        if (code > next || (code == next && previous < 0) || code == kTableSize) {
            return std::string("invalid LZW code");
        }

        // The string of `code`; for the one code not yet in the table it is
        // the previous string followed by that string's first byte.
        const bool pending = code == next;
        const Entry& prev_entry = table[static_cast<std::size_t>(previous < 0 ? 0 : previous)];
        std::uint32_t length = pending ? prev_entry.length + 1 : table[static_cast<std::size_t>(code)].length;
        std::uint8_t first = pending ? prev_entry.first : table[static_cast<std::size_t>(code)].first;

        if (previous >= 0 && next < kTableSize) {
            table[static_cast<std::size_t>(next)] =
                Entry{static_cast<std::uint16_t>(previous), first, prev_entry.first, prev_entry.length + 1};
            ++next;
            if (next + early >= (1 << width) && width < 12) ++width;
        }

        // Append the string, cut at the cap.
        std::size_t room = cap - out.size();
        bool truncated = length > room;
        std::size_t keep = truncated ? room : length;
        std::size_t base = out.size();
        grow_output(out, base + keep, cap);
        int c = code;
        for (std::uint32_t i = length; i-- > 0;) {
            const Entry& e = table[static_cast<std::size_t>(c)];
            if (i < keep) out[base + i] = static_cast<char>(e.last);
            c = e.prefix;
        }
        if (truncated) return std::string("decompression output exceeded limit");
        previous = code;
    }
}

}  // namespace kestrum::codec
