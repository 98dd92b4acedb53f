#include "core/pdf_date.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using core::PdfDate;

TEST(PdfDate, FormatsPdfAndXmpText) {
    struct Case {
        PdfDate date;
        const char* pdf;
        const char* xmp;
    };
    const std::vector<Case> cases = {
        {{2024, 1, 31, 23, 59, 59, 0}, "D:20240131235959Z", "2024-01-31T23:59:59Z"},
        {{2024, 1, 31, 23, 59, 59, 60}, "D:20240131235959+01'00'", "2024-01-31T23:59:59+01:00"},
        {{2024, 1, 31, 23, 59, 59, -330}, "D:20240131235959-05'30'", "2024-01-31T23:59:59-05:30"},
        // No zone: nothing after the seconds in PDF, UTC in XMP.
        {{987, 2, 3, 4, 5, 6, std::nullopt}, "D:09870203040506", "0987-02-03T04:05:06Z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::format_pdf_date(c.date), c.pdf);
        EXPECT_EQ(core::format_xmp_date(c.date), c.xmp);
    }
}

TEST(PdfDate, ParsesPdfDateText) {
    struct Case {
        const char* text;
        std::optional<PdfDate> expected;
    };
    const std::vector<Case> cases = {
        {"D:20240229123000+01'30'", PdfDate{2024, 2, 29, 12, 30, 0, 90}},
        {"D:21000229", std::nullopt},
        {"D:20000229", PdfDate{2000, 2, 29, 0, 0, 0, std::nullopt}},
        {"D:20230229", std::nullopt},
        {"D:2024", PdfDate{2024, 1, 1, 0, 0, 0, std::nullopt}},
        {"2024", PdfDate{2024, 1, 1, 0, 0, 0, std::nullopt}},
        {"  D:2024 \n", PdfDate{2024, 1, 1, 0, 0, 0, std::nullopt}},
        {"D:20240101000060", std::nullopt},
        {"D:2024010", std::nullopt},
        {"D:20240115Z", PdfDate{2024, 1, 15, 0, 0, 0, 0}},
        {"D:20240115+05", PdfDate{2024, 1, 15, 0, 0, 0, 300}},
        {"D:20240115-05'30", PdfDate{2024, 1, 15, 0, 0, 0, -330}},
        {"D:20240115+05'30'x", std::nullopt},
        {"D:20240115+5", std::nullopt},
        {"D:20240115+24", std::nullopt},
        {"D:20240115+05'60'", std::nullopt},
        {"D:2024-01", PdfDate{2024, 1, 1, 0, 0, 0, -60}},
        {"D:20241301", std::nullopt},
        {"D:20240431", std::nullopt},
        {"D:2024011524", std::nullopt},
        {"D:2024x", std::nullopt},
        {"D:202", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(core::parse_pdf_date(c.text), c.expected) << c.text;
}

TEST(PdfDate, FormattedTextParsesBack) {
    for (const PdfDate& d : {PdfDate{2024, 1, 31, 23, 59, 59, 0}, PdfDate{1999, 12, 1, 0, 0, 1, -720},
                             PdfDate{2026, 6, 30, 8, 0, 0, std::nullopt}}) {
        EXPECT_EQ(core::parse_pdf_date(core::format_pdf_date(d)), d);
    }
}

}  // namespace
