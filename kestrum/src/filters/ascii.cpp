// The two text filters (base-85 and hexadecimal) and run-length bytes.
#include "filters/codecs.h"

namespace kestrum::codec {
namespace {

bool is_white(std::uint8_t b) {
    return b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20;
}

bool over(const ByteVec& out, std::optional<std::size_t> limit) {
    return limit && out.size() > *limit;
}

Result fail(Failure::Kind kind, const char* reason) {
    return Result{{}, Failure{kind, reason, {}}, false};
}

Result limit_failure() {
    return fail(Failure::Kind::Limit, "");
}

}  // namespace

Result ascii85_decode(ByteView in, std::optional<std::size_t> limit) {
    Result result;
    if (in.ends_with("~>")) {
        in.remove_suffix(2);
    } else {
        result.missing_eod = true;
    }
    ByteVec& out = result.bytes;
    std::uint64_t value = 0;
    int count = 0;
    auto push_group = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (24 - 8 * i)));
    };
    for (std::uint8_t b : in) {
        if (over(out, limit)) return limit_failure();
        if (is_white(b)) continue;
        if (b == 'z') {
            if (count != 0)
                return fail(Failure::Kind::Ascii85, "z character is not allowed in the middle of a group");
            push_group(0, 4);
            continue;
        }
        if (b < '!' || b > 'u') break;  // anything else ends the data
        value = value * 85 + static_cast<std::uint64_t>(b - '!');
        if (value > 0xFFFFFFFFull) return fail(Failure::Kind::Ascii85, "group value out of range");
        if (++count == 5) {
            push_group(static_cast<std::uint32_t>(value), 4);
            value = 0;
            count = 0;
        }
    }
    if (count > 0) {
        for (int i = count; i < 5; ++i) value = value * 85 + 84;
        if (value > 0xFFFFFFFFull) return fail(Failure::Kind::Ascii85, "group value out of range");
        push_group(static_cast<std::uint32_t>(value), count - 1);
    }
    return result;
}

Result asciihex_decode(ByteView in, std::optional<std::size_t> limit) {
    Result result;
    ByteVec& out = result.bytes;
    int high = -1;
    for (std::uint8_t b : in) {
        if (over(out, limit)) return limit_failure();
        if (is_white(b)) continue;
        if (b == '>') break;
        int digit;
        if (b >= '0' && b <= '9') {
            digit = b - '0';
        } else if (b >= 'A' && b <= 'F') {
            digit = b - 'A' + 10;
        } else if (b >= 'a' && b <= 'f') {
            digit = b - 'a' + 10;
        } else {
            return fail(Failure::Kind::AsciiHex, "invalid hexadecimal character");
        }
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<char>(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0) out.push_back(static_cast<char>(high << 4));
    return result;
}

Result runlength_decode(ByteView in, std::optional<std::size_t> limit) {
    Result result;
    ByteVec& out = result.bytes;
    std::size_t pos = 0;
    while (pos < in.size()) {
        if (over(out, limit)) return limit_failure();
        std::uint8_t length = in[pos];
        if (length == 128) break;
        if (length < 128) {
            std::size_t take = std::min<std::size_t>(length + 1u, in.size() - pos - 1);
            out.append(in.substr(pos + 1, take));
            pos += 1 + take;
        } else {
            if (pos + 1 >= in.size()) break;
            out.append(257u - length, in[pos + 1]);
            pos += 2;
        }
    }
    return result;
}

}  // namespace kestrum::codec
