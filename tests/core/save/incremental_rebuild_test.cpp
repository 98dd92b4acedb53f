#include "core/save/incremental_rebuild.h"

#include <gtest/gtest.h>

#include "save_bytes.h"
#include "velto/log_capture.h"

using namespace core;
using save_test::append_update;
using save_test::stream;

namespace {

const std::string kWidget = "<</Type/Annot/Subtype/Widget/FT/Tx/T(f)/Rect[0 0 50 20]/P 3 0 R";

std::string base_pdf(const std::string& trailer_extra = "", const std::string& info = "<</Title(t)>>") {
    return fixture::make_pdf(
        {"<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[5 0 R]>>>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Annots[4 0 R 5 0 R]>>",
         "<</Type/Annot/Subtype/Square/Rect[0 0 10 10]/C[0.3 0 0]/Contents(a)>>",
         kWidget + "/V(x)/AP<</N 6 0 R>>>>",
         stream("/Type/XObject/Subtype/Form/BBox[0 0 50 20]", "BT (x) Tj ET"), info},
        trailer_extra);
}

std::string section_of(const std::string& saved, const std::string& base) {
    return saved.substr(base.size());
}

}  // namespace

TEST(IncrementalRebuild, KeepsOnlyChangesInSubstance) {
    const std::string base = base_pdf();
    struct Case {
        const char* what;
        std::map<int, std::string> update;
        std::vector<std::string> written;  // empty: the base alone
    };
    const std::string new_appearance =
        stream("/Type/XObject/Subtype/Form/BBox[0 0 50 20]", "BT (x) Tj ET q Q");
    const Case cases[] = {
        {"same values, other order and rounding",
         {{4, "<</Subtype/Square/Type/Annot/Contents<61>/C[0.3000004 0 0.0]/Rect[0 0 10.0 10]>>"}},
         {}},
        {"a real that moved",
         {{4, "<</Type/Annot/Subtype/Square/Rect[0 0 10 10]/C[0.300002 0 0]/Contents(a)>>"}},
         {"4 0 obj"}},
        {"regenerated appearance only", {{5, kWidget + "/V(x)/AP<</N 8 0 R>>>>"}, {8, new_appearance}}, {}},
        {"changed value with its appearance",
         {{5, kWidget + "/V(y)/AP<</N 8 0 R>>>>"}, {8, new_appearance}},
         {"5 0 obj", "8 0 obj"}},
        {"appearance rewritten in place", {{6, new_appearance}}, {"6 0 obj"}},
    };
    for (const Case& c : cases) {
        const std::string output = append_update(base, c.update, 9);
        const Bytes saved = rebuild_incremental_update(output, base.size(), std::nullopt, std::nullopt);
        ASSERT_TRUE(saved.starts_with(base)) << c.what;
        if (c.written.empty()) {
            EXPECT_EQ(saved, base) << c.what;
            continue;
        }
        const std::string section = section_of(saved, base);
        for (const std::string& object : c.written)
            EXPECT_NE(section.find(object), std::string::npos) << c.what;
        for (const char* absent : {"1 0 obj", "2 0 obj", "3 0 obj"})
            EXPECT_EQ(section.find(absent), std::string::npos) << c.what;
        EXPECT_TRUE(save_test::qpdf_checks(saved)) << c.what;
    }
}

TEST(IncrementalRebuild, SizeNeverFallsAndDatesJoinTheSection) {
    const std::string base = base_pdf("/Info 7 0 R", "<</Title(t)/ModDate(D:20000101000000Z)>>");
    const std::string output = append_update(
        base, {{4, "<</Type/Annot/Subtype/Square/Rect[0 0 10 10]/C[1 0 0]/Contents(a)>>"}}, 5, "/Info 7 0 R");
    PdfDate date;
    date.year = 2024;
    date.month = 1;
    date.day = 31;
    date.hour = 23;
    date.minute = 59;
    date.second = 59;
    date.offset_minutes = 60;
    const Bytes saved = rebuild_incremental_update(output, base.size(), std::nullopt, date);
    ASSERT_TRUE(saved.starts_with(base));
    const std::string section = section_of(saved, base);
    EXPECT_NE(section.find("4 0 obj"), std::string::npos);
    EXPECT_NE(section.find("7 0 obj"), std::string::npos);
    EXPECT_NE(section.find("/Size 8"), std::string::npos) << section;
    EXPECT_TRUE(save_test::qpdf_checks(saved));

    // No change and no date: the file as it was opened.
    EXPECT_EQ(rebuild_incremental_update(
                  append_update(base, {{7, "<</ModDate(D:20000101000000Z)/Title(t)>>"}}, 8, "/Info 7 0 R"),
                  base.size(), std::nullopt, std::nullopt),
              base);
}

TEST(IncrementalRebuild, UnreadableBaseKeepsTheLibraryOutput) {
    velto::log::CaptureSink capture;
    const std::string output = "not a pdf at all\n" + base_pdf();
    EXPECT_EQ(rebuild_incremental_update(output, 10, std::nullopt, std::nullopt), output);
    EXPECT_TRUE(capture.contains(velto::log::Level::Warn, "zezividi_core::document::signatures",
                                 "mise à jour incrémentale de PDFium gardée telle quelle"));
}
