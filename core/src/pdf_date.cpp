#include "core/pdf_date.h"

#include <cstdlib>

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

}  // namespace core
