// Parsing an object stream: a header of (object number, offset) pairs, then
// the objects themselves, each parsed from its offset past /First.
#include "kestrum/object_stream.h"

#include <algorithm>
#include <string>
#include <vector>

#include "kestrum/filters.h"
#include "kestrum/parser.h"
#include "velto/log.h"

namespace kestrum {

namespace {

constexpr std::string_view kTarget = "kestrum::object_stream";

bool is_continuation(std::uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// Validates UTF-8 the strict way; on failure gives the text of the error:
// the index where the valid prefix ends and, unless the input just stops,
// the length of the invalid sequence.
std::optional<std::string> utf8_error(std::string_view s) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    while (i < n) {
        const std::uint8_t b = byte(i);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t width = 0;
        std::uint8_t lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            width = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            width = 3;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            width = 4;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        }
        auto invalid = [&](std::size_t len) {
            return "invalid utf-8 sequence of " + std::to_string(len) + " bytes from index " +
                   std::to_string(i);
        };
        auto incomplete = [&] { return "incomplete utf-8 byte sequence from index " + std::to_string(i); };
        if (width == 0) return invalid(1);
        if (i + 1 >= n) return incomplete();
        if (byte(i + 1) < lo || byte(i + 1) > hi) return invalid(1);
        for (std::size_t k = 2; k < width; ++k) {
            if (i + k >= n) return incomplete();
            if (!is_continuation(byte(i + k))) return invalid(k);
        }
        i += width;
    }
    return std::nullopt;
}

// Decodes one code point of valid UTF-8 at i and advances i.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    const std::size_t width = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
    char32_t cp = b0 & (width == 2 ? 0x1F : width == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < width; ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(s[i + k]) & 0x3F);
    i += width;
    return cp;
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// A header token as a 32-bit unsigned number: ASCII digits with an optional
// leading "+".
std::optional<std::uint32_t> token_number(std::string_view token) {
    if (!token.empty() && token[0] == '+') token.remove_prefix(1);
    if (token.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::vector<std::string_view> split_tokens(std::string_view header) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    std::size_t start = std::string_view::npos;
    while (i < header.size()) {
        const std::size_t at = i;
        const char32_t cp = next_code_point(header, i);
        if (is_unicode_white_space(cp)) {
            if (start != std::string_view::npos) tokens.push_back(header.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    if (start != std::string_view::npos) tokens.push_back(header.substr(start));
    return tokens;
}

bool is_stream_space(char c) {
    return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

}  // namespace

PdfResult<ObjectStreamContents> new_object_stream(const PdfStream& stream,
                                                  std::optional<std::size_t> decode_limit) {
    auto decoded =
        decode_limit ? decode_pdf_stream_limited(stream, *decode_limit) : decode_pdf_stream(stream);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    const std::string_view content = *decoded;
    ObjectStreamContents result;
    if (content.empty()) return result;

    const PdfDictionary& dict = stream.dictionary;
    const PdfObject* first_value = dict.find("First");
    if (first_value == nullptr) return std::unexpected(PdfObjectError{PdfObjectError::DictKey{"First"}});
    const std::int64_t* first = first_value->if_integer();
    if (first == nullptr) return pdf_type_error("Integer", pdf_object_type_name(*first_value));
    if (*first < 0) {
        return std::unexpected(
            PdfObjectError{PdfObjectError::NumericCast{"number too small to fit in target type"}});
    }
    if (static_cast<std::uint64_t>(*first) > content.size()) {
        return std::unexpected(
            PdfObjectError{PdfObjectError::InvalidOffset{static_cast<std::uint64_t>(*first)}});
    }
    const auto first_pos = static_cast<std::size_t>(*first);
    const std::string_view header = content.substr(0, first_pos);
    if (auto bad = utf8_error(header)) {
        return std::unexpected(PdfObjectError{PdfObjectError::InvalidObjectStream{std::move(*bad)}});
    }
    const std::vector<std::string_view> tokens = split_tokens(header);

    const PdfObject* n_value = dict.find("N");
    if (n_value == nullptr) return std::unexpected(PdfObjectError{PdfObjectError::DictKey{"N"}});
    const std::int64_t* n = n_value->if_integer();
    if (n == nullptr) return pdf_type_error("Integer", pdf_object_type_name(*n_value));
    const bool n_matches =
        *n >= 0 && *n <= INT64_MAX / 2 && static_cast<std::uint64_t>(*n) * 2 == tokens.size();
    if (!n_matches) {
        velto::log::warn(kTarget,
                         "object stream: the object stream dictionary specifies a wrong number of objects");
    }

    // A hostile header can point many entries at one large object; past this
    // many parsed bytes the remaining entries are left out.
    const std::size_t parse_budget = content.size() * 8 + (std::size_t{1} << 20);
    std::size_t parsed_bytes = 0;
    bool budget_logged = false;

    std::vector<std::pair<ObjectId, PdfObject>> entries;
    for (std::size_t t = 0; t + 1 < tokens.size(); t += 2) {
        auto number = token_number(tokens[t]);
        auto offset = token_number(tokens[t + 1]);
        if (!number || !offset) continue;
        const std::uint64_t pos = static_cast<std::uint64_t>(first_pos) + *offset;
        if (pos >= content.size()) {
            velto::log::warn(kTarget, "out-of-bounds offset in object stream");
            continue;
        }
        std::size_t p = static_cast<std::size_t>(pos);
        while (p < content.size() && is_stream_space(content[p])) ++p;
        if (p == content.size()) {
            velto::log::warn(kTarget, "only whitespace after offset in object stream");
            continue;
        }
        if (parsed_bytes > parse_budget) {
            if (!budget_logged) {
                velto::log::warn(kTarget,
                                 "object stream: entries overlap beyond the parse budget; skipping the rest");
                budget_logged = true;
            }
            continue;
        }
        // Comments before an object (qpdf's QDF files have "%% Page 1") are
        // skipped too; a strict reading would lose those objects.
        ByteView input = skip_space(content.substr(p));
        auto value = parse_direct_object(input, kNestingBudget);
        if (!value.matched()) continue;
        parsed_bytes += input.size() - value.rest.size();
        entries.emplace_back(ObjectId{*number, 0}, std::move(value.value));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [id, object] : entries) result.objects.insert_or_assign(id, std::move(object));
    result.objects_per_stream_limit = 100;
    result.deflate_level = 6;
    return result;
}

}  // namespace kestrum
