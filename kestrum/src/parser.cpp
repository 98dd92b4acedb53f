// Values, containers and indirect objects of the object syntax.
#include "kestrum/parser.h"

#include <cstring>
#include <limits>
#include <string>

#include "velto/log.h"

namespace kestrum {

namespace {

constexpr std::string_view kTarget = "kestrum::parser";

bool has_prefix(ByteView input, std::string_view prefix) {
    return input.substr(0, prefix.size()) == prefix;
}

}  // namespace

Parsed<PdfObject> parse_hex_string(ByteView input) {
    auto bytes = parse_hex_string_bytes(input);
    if (!bytes.matched()) return parse_no_match<PdfObject>();
    return parse_ok(PdfObject::string(std::move(bytes.value), PdfStringFormat::Hexadecimal), bytes.rest);
}

Parsed<PdfArray> parse_array(ByteView input, int budget) {
    if (input.empty() || input[0] != '[') return parse_no_match<PdfArray>();
    ByteView rest = skip_space(input.substr(1));
    PdfArray items;
    for (;;) {
        auto item = parse_direct_object(rest, budget);
        if (item.fatal()) return parse_fatal<PdfArray>();
        if (!item.matched()) break;
        items.push_back(std::move(item.value));
        rest = item.rest;
    }
    if (rest.empty() || rest[0] != ']') return parse_no_match<PdfArray>();
    return parse_ok(std::move(items), rest.substr(1));
}

Parsed<PdfDictionary> parse_dictionary(ByteView input, int budget) {
    if (!has_prefix(input, "<<")) return parse_no_match<PdfDictionary>();
    ByteView rest = skip_space(input.substr(2));
    PdfDictionary dict;
    for (;;) {
        auto key = parse_name(rest);
        if (!key.matched()) break;
        auto value = parse_direct_object(skip_space(key.rest), budget);
        if (value.fatal()) return parse_fatal<PdfDictionary>();
        if (!value.matched()) break;
        pdf_dict_insert(dict, std::move(key.value), std::move(value.value));
        rest = value.rest;
    }
    if (!has_prefix(rest, ">>")) return parse_no_match<PdfDictionary>();
    return parse_ok(std::move(dict), rest.substr(2));
}

Parsed<PdfObject> parse_value(ByteView input, int budget) {
    if (has_prefix(input, "null")) return parse_ok(PdfObject::null(), input.substr(4));
    if (has_prefix(input, "true")) return parse_ok(PdfObject::boolean(true), input.substr(4));
    if (has_prefix(input, "false")) return parse_ok(PdfObject::boolean(false), input.substr(5));
    if (input.empty()) return parse_no_match<PdfObject>();
    const char c = input[0];
    if (is_pdf_digit(static_cast<std::uint8_t>(c))) {
        auto id = parse_object_id(input);
        if (id.matched() && !id.rest.empty() && id.rest[0] == 'R') {
            return parse_ok(PdfObject(id.value), id.rest.substr(1));
        }
    }
    if (is_pdf_digit(static_cast<std::uint8_t>(c)) || c == '+' || c == '-' || c == '.') {
        auto real = parse_real(input);
        if (real.matched()) return parse_ok(PdfObject::real(real.value), real.rest);
        auto integer = parse_integer(input);
        if (integer.matched()) return parse_ok(PdfObject::integer(integer.value), integer.rest);
        return parse_no_match<PdfObject>();
    }
    switch (c) {
        case '/': {
            auto name = parse_name(input);
            if (!name.matched()) return parse_no_match<PdfObject>();
            return parse_ok(PdfObject::name(std::move(name.value)), name.rest);
        }
        case '(': {
            auto str = parse_literal_string(input);
            if (!str.matched()) return parse_no_match<PdfObject>();
            return parse_ok(PdfObject::string(std::move(str.value), PdfStringFormat::Literal), str.rest);
        }
        case '<': {
            auto hex = parse_hex_string(input);
            if (hex.matched()) return hex;
            auto dict = parse_dictionary(input, budget);
            if (dict.fatal()) return parse_fatal<PdfObject>();
            if (!dict.matched()) return parse_no_match<PdfObject>();
            return parse_ok(PdfObject(std::move(dict.value)), dict.rest);
        }
        case '[': {
            auto array = parse_array(input, budget);
            if (array.fatal()) return parse_fatal<PdfObject>();
            if (!array.matched()) return parse_no_match<PdfObject>();
            return parse_ok(PdfObject(std::move(array.value)), array.rest);
        }
        default:
            return parse_no_match<PdfObject>();
    }
}

Parsed<PdfObject> parse_direct_object(ByteView input, int budget) {
    if (budget <= 0) return parse_fatal<PdfObject>();
    auto value = parse_value(input, budget - 1);
    if (!value.matched()) return value;
    value.rest = skip_space(value.rest);
    return value;
}

namespace {

enum class StreamBody { Read, NotStream, Fatal };

struct StreamOutcome {
    StreamBody kind = StreamBody::NotStream;
    PdfObject object;
    ByteView rest;
};

// The stream's length from its dictionary; nothing when it cannot be
// determined (missing, wrong variant, unresolved reference).
std::optional<std::int64_t> stream_length(const PdfDictionary& dict, const IndirectObjectOptions& options) {
    const PdfObject* length = dict.find("Length");
    if (length == nullptr) return std::nullopt;
    if (const auto* value = length->if_integer()) return *value;
    const ObjectId* ref = length->if_reference();
    if (ref == nullptr || options.lookup == nullptr || !*options.lookup) return std::nullopt;
    SeenObjects local;
    SeenObjects& seen = options.seen != nullptr ? *options.seen : local;
    auto resolved = (*options.lookup)(*ref, seen);
    if (!resolved) return std::nullopt;
    if (const auto* value = resolved->if_integer()) return *value;
    return std::nullopt;
}

// Finds the data end by the object boundary: exactly one "endstream" after
// an end of line and followed by "endobj" inside the search range.
std::optional<std::pair<std::size_t, std::size_t>> find_stream_boundary(ByteView data) {
    constexpr std::string_view kEnd = "endstream";
    if (data.size() < kEnd.size()) return std::nullopt;
    std::optional<std::pair<std::size_t, std::size_t>> found;
    std::size_t from = 0;
    while (from + kEnd.size() <= data.size()) {
        std::size_t p = data.find(kEnd, from);
        if (p == ByteView::npos) break;
        from = p + 1;
        std::size_t end;
        if (p >= 2 && data[p - 2] == '\r' && data[p - 1] == '\n') {
            end = p - 2;
        } else if (p >= 1 && (data[p - 1] == '\r' || data[p - 1] == '\n')) {
            end = p - 1;
        } else {
            continue;
        }
        ByteView after = skip_space(data.substr(p + kEnd.size()));
        if (!has_prefix(after, "endobj")) continue;
        after = after.substr(6);
        if (!after.empty() && !is_pdf_whitespace(static_cast<std::uint8_t>(after[0]))) continue;
        if (found) return std::nullopt;  // two boundaries: ambiguous
        found = std::make_pair(end, p + kEnd.size());
    }
    return found;
}

StreamOutcome parse_stream_body(ByteView input, ByteView body, const IndirectObjectOptions& options) {
    StreamOutcome out;
    auto dict = parse_dictionary(body, kNestingBudget);
    if (dict.fatal()) {
        out.kind = StreamBody::Fatal;
        return out;
    }
    if (!dict.matched()) return out;
    ByteView rest = skip_space(dict.rest);
    if (!has_prefix(rest, "stream")) return out;
    rest = rest.substr(6);
    while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest = rest.substr(1);
    auto eol = parse_eol(rest);
    if (!eol.matched()) return out;
    ByteView data = eol.rest;

    PdfDictionary dictionary = std::move(dict.value);
    std::optional<std::int64_t> length = stream_length(dictionary, options);
    if (!length) {
        PdfStream stream;
        stream.dictionary = std::move(dictionary);
        stream.content_start = input.size() - data.size();
        out.kind = StreamBody::Read;
        out.object = PdfObject(std::move(stream));
        out.rest = data;
        return out;
    }
    if (*length < 0) {
        out.kind = StreamBody::Fatal;
        return out;
    }
    // Data that would run past the object's window (into the next object)
    // is taken as a wrong length: that keeps hostile files whose objects
    // overlap from copying the same bytes once per object.
    std::size_t range = data.size();
    if (options.window) range = *options.window > range ? 0 : range - *options.window;
    const auto wanted = static_cast<std::uint64_t>(*length);
    if (wanted <= range) {
        ByteView after = data.substr(static_cast<std::size_t>(wanted));
        auto tail_eol = parse_eol(after);
        if (tail_eol.matched()) after = tail_eol.rest;
        if (has_prefix(after, "endstream")) {
            PdfStream stream;
            stream.content.assign(data.substr(0, static_cast<std::size_t>(wanted)));
            stream.dictionary = std::move(dictionary);
            pdf_dict_insert(stream.dictionary, "Length", PdfObject::integer(*length));
            out.kind = StreamBody::Read;
            out.object = PdfObject(std::move(stream));
            out.rest = after.substr(9);
            return out;
        }
    }
    if (!options.recovery_allowed) {
        out.kind = StreamBody::Fatal;
        return out;
    }
    auto boundary = find_stream_boundary(data.substr(0, range));
    if (!boundary) {
        out.kind = StreamBody::Fatal;
        return out;
    }
    velto::log::warn(kTarget,
                     "Stream Length is {}, but the unambiguous object boundary gives {} bytes; using the "
                     "recovered length.",
                     *length, boundary->first);
    PdfStream stream;
    stream.content.assign(data.substr(0, boundary->first));
    stream.dictionary = std::move(dictionary);
    pdf_dict_insert(stream.dictionary, "Length",
                    PdfObject::integer(static_cast<std::int64_t>(boundary->first)));
    out.kind = StreamBody::Read;
    out.object = PdfObject(std::move(stream));
    out.rest = data.substr(boundary->second);
    return out;
}

}  // namespace

PdfResult<IndirectObject> parse_indirect_object(ByteView input, const IndirectObjectOptions& options) {
    auto failure = [&] {
        return std::unexpected(PdfObjectError{PdfObjectError::IndirectObject{options.offset}});
    };
    ByteView rest = skip_space(input);
    auto id = parse_object_id(rest);
    if (!id.matched() || !has_prefix(id.rest, "obj")) return failure();
    if (options.expected_id && *options.expected_id != id.value) {
        return std::unexpected(PdfObjectError{PdfObjectError::ObjectIdMismatch{}});
    }
    ByteView body = skip_space(id.rest.substr(3));

    PdfObject object;
    auto stream = parse_stream_body(input, body, options);
    if (stream.kind == StreamBody::Fatal) return failure();
    if (stream.kind == StreamBody::Read) {
        object = std::move(stream.object);
        rest = stream.rest;
    } else {
        auto value = parse_value(body, kNestingBudget);
        if (!value.matched()) return failure();
        object = std::move(value.value);
        rest = value.rest;
    }
    // The tail ("endobj" is optional) is read but never checked beyond it.
    rest = skip_space(rest);
    if (has_prefix(rest, "endobj")) rest = skip_space(rest.substr(6));
    return IndirectObject{id.value, std::move(object)};
}

}  // namespace kestrum
