// A calendar date and time as PDF files carry them ("D:YYYYMMDDHHmmSS+HH'mm'").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

struct PdfDate {
    std::uint16_t year = 0;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    // Offset from UTC in minutes, positive east of Greenwich; absent when the
    // date gave no zone.
    std::optional<std::int16_t> offset_minutes;

    friend bool operator==(const PdfDate&, const PdfDate&) = default;
};

// Display form: "17/12/2026 09:05:00", followed by " (UTC)" or
// " (UTC+01:30)" when the date has a zone.
std::string display_pdf_date(const PdfDate& date);

// "D:20240131235959", then "Z" for a zero offset or "+01'00'" / "-05'30'";
// nothing after the seconds when the date has no zone.
std::string format_pdf_date(const PdfDate& date);

// "2024-01-31T23:59:59", then "+01:00" for a non-zero offset, else "Z" (a
// date without zone is written as UTC, since XMP dates need a designator
// here).
std::string format_xmp_date(const PdfDate& date);

// Reads a PDF date ("D:" optional, a four-digit year, then optional month,
// day, hour, minute, second and zone), white space trimmed at both ends.
// Anything malformed or out of range (29 February of a common year, second
// 60, zone hour 24) gives none.
std::optional<PdfDate> parse_pdf_date(std::string_view text);

}  // namespace core
