#include "core/pdf_date.h"

#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

namespace core {

std::string display_pdf_date(const PdfDate& d) {
    std::string text = fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:{:02}", d.day, d.month, d.year, d.hour,
                                   d.minute, d.second);
    if (d.offset_minutes) {
        const int offset = *d.offset_minutes;
        if (offset == 0) {
            text += " (UTC)";
        } else {
            const int magnitude = std::abs(offset);
            text += fmt::format(" (UTC{}{:02}:{:02})", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
        }
    }
    return text;
}

namespace {

// Zone suffix pieces: sign, hours and minutes of a non-zero offset.
struct ZoneParts {
    char sign;
    int hours;
    int minutes;
};

ZoneParts zone_parts(int offset) {
    const int magnitude = std::abs(offset);
    return {offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60};
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

int days_in_month(int year, int month) {
    switch (month) {
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        case 2: {
            const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
            return leap ? 29 : 28;
        }
        default:
            return 31;
    }
}

// Two digits at pos, or none (a lone digit included).
std::optional<int> two_digits(std::string_view text, std::size_t pos) {
    if (pos + 1 >= text.size() || !is_digit(text[pos]) || !is_digit(text[pos + 1])) return std::nullopt;
    return (text[pos] - '0') * 10 + (text[pos + 1] - '0');
}

}  // namespace

std::string format_pdf_date(const PdfDate& d) {
    std::string text =
        fmt::format("D:{:04}{:02}{:02}{:02}{:02}{:02}", d.year, d.month, d.day, d.hour, d.minute, d.second);
    if (d.offset_minutes) {
        if (*d.offset_minutes == 0) {
            text += 'Z';
        } else {
            const ZoneParts z = zone_parts(*d.offset_minutes);
            text += fmt::format("{}{:02}'{:02}'", z.sign, z.hours, z.minutes);
        }
    }
    return text;
}

std::string format_xmp_date(const PdfDate& d) {
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", d.year, d.month, d.day, d.hour,
                                   d.minute, d.second);
    if (d.offset_minutes && *d.offset_minutes != 0) {
        const ZoneParts z = zone_parts(*d.offset_minutes);
        text += fmt::format("{}{:02}:{:02}", z.sign, z.hours, z.minutes);
    } else {
        text += 'Z';
    }
    return text;
}

std::optional<PdfDate> parse_pdf_date(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    if (text.starts_with("D:")) text.remove_prefix(2);

    if (text.size() < 4) return std::nullopt;
    int year = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!is_digit(text[i])) return std::nullopt;
        year = year * 10 + (text[i] - '0');
    }
    std::size_t pos = 4;

    // Month, day, hour, minute, second: each two digits, stopping at the end
    // or at the first position that does not start with a digit.
    int fields[5] = {1, 1, 0, 0, 0};
    for (int& field : fields) {
        if (pos >= text.size() || !is_digit(text[pos])) break;
        const auto value = two_digits(text, pos);
        if (!value) return std::nullopt;
        field = *value;
        pos += 2;
    }

    std::optional<std::int16_t> offset;
    if (pos < text.size()) {
        const char sign_char = text[pos++];
        int sign = 0;
        if (sign_char == '+') {
            sign = 1;
        } else if (sign_char == '-') {
            sign = -1;
        } else if (sign_char != 'Z') {
            return std::nullopt;
        }
        int hours = 0;
        int minutes = 0;
        if (pos < text.size() && is_digit(text[pos])) {
            const auto value = two_digits(text, pos);
            if (!value) return std::nullopt;
            hours = *value;
            pos += 2;
        }
        if (pos < text.size() && text[pos] == '\'') ++pos;
        if (pos < text.size() && is_digit(text[pos])) {
            const auto value = two_digits(text, pos);
            if (!value) return std::nullopt;
            minutes = *value;
            pos += 2;
        }
        if (pos < text.size() && text[pos] == '\'') ++pos;
        if (pos != text.size()) return std::nullopt;
        if (hours > 23 || minutes > 59) return std::nullopt;
        offset = static_cast<std::int16_t>(sign * (hours * 60 + minutes));
    }

    const auto [month, day, hour, minute, second] = fields;
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return PdfDate{static_cast<std::uint16_t>(year),
                   static_cast<std::uint8_t>(month),
                   static_cast<std::uint8_t>(day),
                   static_cast<std::uint8_t>(hour),
                   static_cast<std::uint8_t>(minute),
                   static_cast<std::uint8_t>(second),
                   offset};
}

}  // namespace core
