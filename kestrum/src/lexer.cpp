// Byte-level pieces of the object syntax: white space, comments, numbers,
// names and strings. They know nothing of the value model.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "kestrum/parser.h"

namespace kestrum {

bool is_pdf_whitespace(std::uint8_t b) {
    return b == 0x00 || b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20;
}

bool is_pdf_delimiter(std::uint8_t b) {
    switch (b) {
        case '(':
        case ')':
        case '<':
        case '>':
        case '[':
        case ']':
        case '{':
        case '}':
        case '/':
        case '%':
        case '#':
            return true;
        default:
            return is_pdf_whitespace(b);
    }
}

bool is_pdf_digit(std::uint8_t b) {
    return b >= '0' && b <= '9';
}

int pdf_hex_value(std::uint8_t b) {
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    return -1;
}

bool is_pdf_hex_digit(std::uint8_t b) {
    return pdf_hex_value(b) >= 0;
}

Parsed<ByteView> parse_eol(ByteView input) {
    if (input.size() >= 2 && input[0] == '\r' && input[1] == '\n') {
        return parse_ok(input.substr(0, 2), input.substr(2));
    }
    if (!input.empty() && (input[0] == '\n' || input[0] == '\r')) {
        return parse_ok(input.substr(0, 1), input.substr(1));
    }
    return parse_no_match<ByteView>();
}

Parsed<std::monostate> parse_comment(ByteView input) {
    if (input.empty() || input[0] != '%') return parse_no_match<std::monostate>();
    std::size_t i = 1;
    while (i < input.size() && input[i] != '\r' && input[i] != '\n') ++i;
    auto eol = parse_eol(input.substr(i));
    if (!eol.matched()) return parse_no_match<std::monostate>();
    return parse_ok(std::monostate{}, eol.rest);
}

ByteView skip_space(ByteView input) {
    for (;;) {
        std::size_t i = 0;
        while (i < input.size() && is_pdf_whitespace(input[i])) ++i;
        input = input.substr(i);
        auto comment = parse_comment(input);
        if (comment.matched()) {
            input = comment.rest;
            continue;
        }
        return input;
    }
}

namespace {

std::size_t digit_run(ByteView input, std::size_t from) {
    std::size_t i = from;
    while (i < input.size() && is_pdf_digit(input[i])) ++i;
    return i - from;
}

// Converts decimal text of the form [sign] digits [. digits] to the nearest
// float, saturating to infinity or zero like the parse of a literal would.
float decimal_to_float(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    float value = 0.0f;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) {
        // Too large when a non-zero digit precedes the point, else too small.
        bool large = false;
        for (char c : text) {
            if (c == '.') break;
            if (c != '0') {
                large = true;
                break;
            }
        }
        value = large ? std::numeric_limits<float>::infinity() : 0.0f;
    } else if (ec != std::errc() || ptr != text.data() + text.size()) {
        // The grammar has already checked the text; a leftover means the
        // library refused a form like "5." that it should accept.
        std::string padded(text);
        padded.push_back('0');
        std::from_chars(padded.data(), padded.data() + padded.size(), value, std::chars_format::fixed);
    }
    return negative ? -value : value;
}

}  // namespace

Parsed<std::int64_t> parse_integer(ByteView input) {
    std::size_t i = 0;
    bool negative = false;
    if (i < input.size() && (input[i] == '+' || input[i] == '-')) {
        negative = input[i] == '-';
        ++i;
    }
    std::size_t digits = digit_run(input, i);
    if (digits == 0) return parse_no_match<std::int64_t>();
    // Accumulate as a negative number so that the minimum is reachable.
    std::int64_t value = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (std::size_t k = i; k < i + digits; ++k) {
        int d = input[k] - '0';
        if (value < kMin / 10) return parse_no_match<std::int64_t>();
        value *= 10;
        if (value < kMin + d) return parse_no_match<std::int64_t>();
        value -= d;
    }
    if (!negative) {
        if (value == kMin) return parse_no_match<std::int64_t>();
        value = -value;
    }
    return parse_ok(value, input.substr(i + digits));
}

Parsed<float> parse_real(ByteView input) {
    std::size_t i = 0;
    if (i < input.size() && (input[i] == '+' || input[i] == '-')) ++i;
    std::size_t int_digits = digit_run(input, i);
    std::size_t j = i + int_digits;
    if (j >= input.size() || input[j] != '.') return parse_no_match<float>();
    std::size_t frac_digits = digit_run(input, j + 1);
    if (int_digits == 0 && frac_digits == 0) return parse_no_match<float>();
    std::size_t end = j + 1 + frac_digits;
    std::string_view text = input.substr(0, end);
    return parse_ok(decimal_to_float(text), input.substr(end));
}

Parsed<ByteString> parse_name(ByteView input) {
    if (input.empty() || input[0] != '/') return parse_no_match<ByteString>();
    ByteString name;
    std::size_t i = 1;
    while (i < input.size()) {
        std::uint8_t b = input[i];
        if (b == '#') {
            if (i + 2 < input.size() && is_pdf_hex_digit(input[i + 1]) && is_pdf_hex_digit(input[i + 2])) {
                name.push_back(static_cast<std::uint8_t>(pdf_hex_value(input[i + 1]) * 16 +
                                                         pdf_hex_value(input[i + 2])));
                i += 3;
                continue;
            }
            break;
        }
        if (is_pdf_delimiter(b)) break;
        name.push_back(b);
        ++i;
    }
    return parse_ok(std::move(name), input.substr(i));
}

Parsed<ByteString> parse_literal_string(ByteView input) {
    if (input.empty() || input[0] != '(') return parse_no_match<ByteString>();
    // Nested balanced parentheses are copied as they stand; the depth counts
    // how many are open inside the outer pair.
    constexpr int kParenBudget = 100;
    ByteString out;
    int depth = 0;
    std::size_t i = 1;
    const std::size_t n = input.size();
    while (i < n) {
        std::uint8_t b = input[i];
        if (b == ')') {
            if (depth == 0) return parse_ok(std::move(out), input.substr(i + 1));
            --depth;
            out.push_back(b);
            ++i;
        } else if (b == '(') {
            if (depth == kParenBudget) return parse_no_match<ByteString>();
            ++depth;
            out.push_back(b);
            ++i;
        } else if (b == '\\') {
            if (i + 1 >= n) return parse_no_match<ByteString>();
            std::uint8_t e = input[i + 1];
            if (e >= '0' && e <= '7') {
                unsigned value = 0;
                std::size_t k = i + 1;
                while (k < n && k < i + 4 && input[k] >= '0' && input[k] <= '7') {
                    value = value * 8 + (input[k] - '0');
                    ++k;
                }
                out.push_back(static_cast<std::uint8_t>(value & 0xFF));
                i = k;
            } else if (e == '\r') {
                i += (i + 2 < n && input[i + 2] == '\n') ? 3 : 2;
            } else if (e == '\n') {
                i += 2;
            } else {
                switch (e) {
                    case 'n':
                        out.push_back('\n');
                        break;
                    case 'r':
                        out.push_back('\r');
                        break;
                    case 't':
                        out.push_back('\t');
                        break;
                    case 'b':
                        out.push_back(0x08);
                        break;
                    case 'f':
                        out.push_back(0x0C);
                        break;
                    default:
                        out.push_back(e);
                        break;
                }
                i += 2;
            }
        } else {
            out.push_back(b);
            ++i;
        }
    }
    return parse_no_match<ByteString>();
}

Parsed<ByteString> parse_hex_string_bytes(ByteView input) {
    if (input.empty() || input[0] != '<') return parse_no_match<ByteString>();
    ByteString out;
    bool high = true;
    std::size_t i = 1;
    while (i < input.size()) {
        std::uint8_t b = input[i];
        if (is_pdf_whitespace(b)) {
            ++i;
            continue;
        }
        if (b == '>') return parse_ok(std::move(out), input.substr(i + 1));
        int v = pdf_hex_value(b);
        if (v < 0) return parse_no_match<ByteString>();
        if (high) {
            out.push_back(static_cast<std::uint8_t>(v << 4));
        } else {
            out.back() = static_cast<std::uint8_t>(out.back() | v);
        }
        high = !high;
        ++i;
    }
    return parse_no_match<ByteString>();
}

std::size_t read_unsigned(ByteView input, std::size_t max_digits, std::uint64_t max_value,
                          std::uint64_t* value) {
    std::size_t digits = digit_run(input, 0);
    if (digits == 0 || digits > max_digits) return 0;
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < digits; ++k) {
        std::uint64_t d = input[k] - '0';
        if (v > (max_value - d) / 10) return 0;
        v = v * 10 + d;
    }
    *value = v;
    return digits;
}

Parsed<ObjectId> parse_object_id(ByteView input) {
    std::uint64_t number = 0;
    std::size_t n = read_unsigned(input, SIZE_MAX, 0xFFFFFFFFu, &number);
    if (n == 0) return parse_no_match<ObjectId>();
    ByteView rest = skip_space(input.substr(n));
    std::uint64_t generation = 0;
    std::size_t g = read_unsigned(rest, SIZE_MAX, 0xFFFFu, &generation);
    if (g == 0) return parse_no_match<ObjectId>();
    rest = skip_space(rest.substr(g));
    return parse_ok(ObjectId{static_cast<std::uint32_t>(number), static_cast<std::uint16_t>(generation)},
                    rest);
}

}  // namespace kestrum
