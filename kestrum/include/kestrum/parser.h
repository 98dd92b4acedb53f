// The PDF object syntax: small parsers over byte slices. Each parser takes
// the remaining input and answers with a match (the value and the input left
// after it), no match (a choice may try its next alternative), or a fatal
// failure (nothing else is tried; every enclosing parser fails in turn).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "kestrum/object.h"

namespace kestrum {

// Input bytes are viewed, never copied, until a value is built.
using ByteView = std::string_view;

enum class ParseStatus : std::uint8_t { Matched, NoMatch, Fatal };

template <typename T>
struct Parsed {
    ParseStatus status = ParseStatus::NoMatch;
    T value{};
    ByteView rest{};

    bool matched() const { return status == ParseStatus::Matched; }
    bool fatal() const { return status == ParseStatus::Fatal; }
};

template <typename T>
Parsed<T> parse_ok(T value, ByteView rest) {
    return Parsed<T>{ParseStatus::Matched, std::move(value), rest};
}
template <typename T>
Parsed<T> parse_no_match() {
    return Parsed<T>{};
}
template <typename T>
Parsed<T> parse_fatal() {
    return Parsed<T>{ParseStatus::Fatal, T{}, ByteView{}};
}

// Byte classes of the object syntax.
bool is_pdf_whitespace(std::uint8_t b);
bool is_pdf_delimiter(std::uint8_t b);  // name terminators: white space and ()<>[]{}/%#
bool is_pdf_digit(std::uint8_t b);
bool is_pdf_hex_digit(std::uint8_t b);
int pdf_hex_value(std::uint8_t b);  // -1 for a byte that is no hexadecimal digit

// CR LF, LF or CR.
Parsed<ByteView> parse_eol(ByteView input);
// "%", every byte up to the next CR or LF, then an end of line.
Parsed<std::monostate> parse_comment(ByteView input);
// Any run of white-space bytes and comments; never fails.
ByteView skip_space(ByteView input);

// Optional sign and digits, as a 64-bit signed value; out of range is no match.
Parsed<std::int64_t> parse_integer(ByteView input);
// Optional sign, then digits "." digits* or "." digits+; nearest 32-bit float.
Parsed<float> parse_real(ByteView input);
// "/" and the name's bytes with #xx escapes decoded; the solidus is dropped.
Parsed<ByteString> parse_name(ByteView input);
// A literal string in parentheses, escapes decoded, at most 100 nested levels.
Parsed<ByteString> parse_literal_string(ByteView input);
// A hexadecimal string in angle brackets; an odd last digit is the high half.
Parsed<ByteString> parse_hex_string_bytes(ByteView input);

// Reads an unsigned decimal run of at most `max_digits` digits whose value
// does not exceed `max_value`; returns the digit count (0 on failure).
std::size_t read_unsigned(ByteView input, std::size_t max_digits, std::uint64_t max_value,
                          std::uint64_t* value);

// ---- Values ------------------------------------------------------------------

// Starting nesting budget of every entry point.
inline constexpr int kNestingBudget = 100;

// A hexadecimal string as a String value in hexadecimal form.
Parsed<PdfObject> parse_hex_string(ByteView input);
// "[", elements read with parse_direct_object(budget), "]".
Parsed<PdfArray> parse_array(ByteView input, int budget);
// "<<", entries of a name and parse_direct_object(budget), ">>"; a repeated
// key keeps its first position and its last value.
Parsed<PdfDictionary> parse_dictionary(ByteView input, int budget);
// Object number and generation, each followed by optional space.
Parsed<ObjectId> parse_object_id(ByteView input);
// The choice between every value form, in the order null, booleans,
// reference, real, integer, name, literal string, hexadecimal string, array,
// dictionary.
Parsed<PdfObject> parse_value(ByteView input, int budget);
// Fatal when the budget is used up; else parse_value(budget - 1) and space.
Parsed<PdfObject> parse_direct_object(ByteView input, int budget);

// ---- Indirect objects ----------------------------------------------------------

struct ObjectIdHash {
    std::size_t operator()(const ObjectId& id) const {
        return std::hash<std::uint64_t>()((std::uint64_t{id.number} << 16) | id.generation);
    }
};
// Objects being resolved in one top-level read; meeting one again is a cycle.
using SeenObjects = std::unordered_set<ObjectId, ObjectIdHash>;

// Resolves an indirect "/Length": the object an identifier designates.
using ObjectLookup = std::function<PdfResult<PdfObject>(ObjectId, SeenObjects&)>;

struct IndirectObjectOptions {
    std::uint64_t offset = 0;              // reported in errors only
    std::optional<ObjectId> expected_id;   // the header must carry it
    const ObjectLookup* lookup = nullptr;  // none: an indirect length is unresolved
    SeenObjects* seen = nullptr;           // passed on to the lookup
    bool recovery_allowed = false;         // a wrong /Length may be searched for
    std::optional<std::size_t> window;     // bytes of the input past the object's window
};

struct IndirectObject {
    ObjectId id;
    PdfObject object;
};

// One indirect object: header, body (a stream or a value), optional
// "endobj". A stream whose length cannot be determined comes back empty with
// its content start (relative to `input`) recorded.
PdfResult<IndirectObject> parse_indirect_object(ByteView input, const IndirectObjectOptions& options);

}  // namespace kestrum
