// A calendar date and time as PDF files carry them ("D:YYYYMMDDHHmmSS+HH'mm'").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

}  // namespace core
