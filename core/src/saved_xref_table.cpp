#include "core/saved_xref_table.h"

#include <string>

#include "core/pades/incremental.h"
#include "core/pades/raw.h"

namespace core {
namespace {

constexpr int kMaxLookups = 32;

bool is_white(unsigned char c) {
    return c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

// Skips white space; false when only white space remains.
bool skip_white(std::string_view bytes, std::size_t& at) {
    while (at < bytes.size() && is_white(static_cast<unsigned char>(bytes[at]))) ++at;
    return at < bytes.size();
}

// A run of bytes up to white space, "<" or the end.
std::string_view read_token(std::string_view bytes, std::size_t& at) {
    const std::size_t start = at;
    while (at < bytes.size() && !is_white(static_cast<unsigned char>(bytes[at])) && bytes[at] != '<') ++at;
    return bytes.substr(start, at - start);
}

// Digits after an optional "+", within `limit`.
std::optional<std::uint64_t> parse_unsigned(std::string_view token, std::uint64_t limit) {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    if (token.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint64_t> next_number(std::string_view bytes, std::size_t& at, std::uint64_t limit) {
    if (!skip_white(bytes, at)) return std::nullopt;
    return parse_unsigned(read_token(bytes, at), limit);
}

// White space here includes NUL; a comment runs to the end of its line.
void skip_white_and_comments(std::string_view bytes, std::size_t& at) {
    while (at < bytes.size()) {
        const unsigned char c = static_cast<unsigned char>(bytes[at]);
        if (c == 0 || is_white(c)) {
            ++at;
        } else if (c == '%') {
            while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r') ++at;
        } else {
            break;
        }
    }
}

}  // namespace

std::optional<SavedObjects> read_saved_objects(std::string_view bytes) {
    const std::uint64_t length = bytes.size();
    const std::optional<std::uint64_t> start = pades::last_startxref_offset(bytes);
    if (!start || *start >= length) return std::nullopt;
    std::size_t at = static_cast<std::size_t>(*start);
    if (!skip_white(bytes, at) || read_token(bytes, at) != "xref") return std::nullopt;

    SavedObjects record;
    record.bytes = bytes;
    const std::uint64_t bound = length / 18;
    for (;;) {
        if (!skip_white(bytes, at)) return std::nullopt;
        const std::string_view token = read_token(bytes, at);
        if (token == "trailer") break;
        const auto first = parse_unsigned(token, 0xFFFFFFFFu);
        const auto count = first ? next_number(bytes, at, 0xFFFFFFFFu) : std::nullopt;
        if (!count || *count > bound || *first + *count > 0xFFFFFFFFu) return std::nullopt;
        for (std::uint64_t n = *first; n < *first + *count; ++n) {
            const auto offset = next_number(bytes, at, ~std::uint64_t{0});
            // The head of the free list is written with generation 65536 by
            // some writers; only the generation of an object in use must fit
            // 16 bits.
            const auto generation = offset ? next_number(bytes, at, 0xFFFFFFFFu) : std::nullopt;
            if (!generation || !skip_white(bytes, at)) return std::nullopt;
            const std::string_view kind = read_token(bytes, at);
            if (kind == "n" && *generation > 0xFFFF) return std::nullopt;
            if (kind == "n") {
                record.entries[static_cast<std::uint32_t>(n)] =
                    SavedObjectEntry{static_cast<std::uint16_t>(*generation), *offset};
            }
        }
    }
    FdfCursor cursor{bytes, at};
    auto trailer = parse_fdf_object(cursor);
    if (!trailer) return std::nullopt;
    record.trailer = std::move(*trailer);
    if (fdf_dict_lookup(record.trailer, "Prev") != nullptr ||
        fdf_dict_lookup(record.trailer, "XRefStm") != nullptr) {
        return std::nullopt;
    }
    return record;
}

std::optional<FdfValue> saved_object(const SavedObjects& record, std::uint32_t number,
                                     std::uint16_t generation) {
    auto it = record.entries.find(number);
    if (it == record.entries.end() || it->second.generation != generation) return std::nullopt;
    if (it->second.offset >= record.bytes.size()) return std::nullopt;
    FdfCursor cursor{record.bytes, static_cast<std::size_t>(it->second.offset)};
    const auto read_number = fdf_skip_whitespace_and_comments(cursor);
    if (!read_number || *read_number >= (std::uint64_t{1} << 32)) return std::nullopt;
    const auto read_generation = fdf_skip_whitespace_and_comments(cursor);
    if (!read_generation || *read_generation >= (std::uint64_t{1} << 16)) return std::nullopt;
    std::size_t& at = cursor.position;
    skip_white_and_comments(record.bytes, at);
    const std::string_view rest = record.bytes.substr(std::min(at, record.bytes.size()));
    if (!rest.starts_with("obj")) return std::nullopt;
    if (rest.size() > 3) {
        const unsigned char after = static_cast<unsigned char>(rest[3]);
        if (!(after == 0 || is_white(after) || pades::is_pdf_delimiter(after))) return std::nullopt;
    }
    at += 3;
    auto value = parse_fdf_object(cursor);
    if (!value) return std::nullopt;
    if (*read_number != number || *read_generation != generation) return std::nullopt;
    return std::move(*value);
}

std::optional<FdfValue> resolve_saved_value(const SavedObjects& record, const FdfValue& value) {
    FdfValue current = value;
    int lookups = 0;
    while (const auto* ref = std::get_if<FdfValue::Reference>(&current.value)) {
        if (lookups >= kMaxLookups) return std::nullopt;
        auto next = saved_object(record, ref->number, ref->generation);
        if (!next) return std::nullopt;
        current = std::move(*next);
        if (++lookups >= kMaxLookups) return std::nullopt;
    }
    return current;
}

const FdfValue* fdf_dict_lookup(const FdfValue& value, std::string_view key) {
    const auto* dict = std::get_if<FdfValue::Dictionary>(&value.value);
    if (dict == nullptr) return nullptr;
    for (auto it = dict->rbegin(); it != dict->rend(); ++it) {
        if (it->first == key) return &it->second;
    }
    return nullptr;
}

}  // namespace core
