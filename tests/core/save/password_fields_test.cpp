#include "core/save/password_fields.h"

#include <gtest/gtest.h>

#include "save_bytes.h"
#include "velto/log_capture.h"

using namespace core;
using save_test::append_update;
using save_test::stream;

namespace {

const std::string kAppearance =
    stream("/Type/XObject/Subtype/Form/BBox[0 0 80 20]",
           "/Tx BMC q 1 0 0 rg 0 0 80 20 re f Q BT /Helv 12 Tf 2 5 Td (hunter2) Tj ET EMC");

// A password field (object 4, widget of its own) and a plain text field (5).
std::string form_pdf(const std::string& password_field) {
    return fixture::make_pdf(
        {"<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[4 0 R 5 0 R]>>>>",
         "<</Type/Pages/Kids[3 0 R]/Count 1>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Annots[4 0 R 5 0 R]>>", password_field,
         "<</Subtype/Widget/FT/Tx/T(name)/V(visible)/Rect[0 0 80 20]/P 3 0 R>>", kAppearance});
}

const std::string kPasswordField =
    "<</Subtype/Widget/FT/Tx/Ff 8192/T(pw)/V(hunter2)/Rect[0 100 80 120]/P 3 0 R/AP<</N 6 0 R>>>>";

}  // namespace

TEST(PasswordFields, BytesWithoutThePasswordFlagAreNotParsed) {
    for (const std::string& bytes :
         {std::string("garbage /Ff 4096 and /Ff  2 more"), std::string("/Ff /Ff")}) {
        auto out = strip_password_field_values(bytes, std::nullopt, std::nullopt);
        ASSERT_TRUE(out);
        EXPECT_EQ(*out, bytes);
    }
    EXPECT_TRUE(bytes_may_hold_password_fields("/Ff\r\n 8194"));
    EXPECT_FALSE(bytes_may_hold_password_fields("/Ff 1234567890123456"));  // 12 digits at most
    // Flagged bytes are parsed: unreadable ones fail the step.
    EXPECT_FALSE(strip_password_field_values("/Ff 8192 not a pdf", std::nullopt, std::nullopt));
}

TEST(PasswordFields, FullSaveDropsTheValueAndTheShownText) {
    const std::string pdf = form_pdf(kPasswordField);
    auto out = strip_password_field_values(pdf, std::nullopt, std::nullopt);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->find("hunter2"), std::string::npos);
    EXPECT_NE(out->find("visible"), std::string::npos);
    EXPECT_NE(out->find("re\nf"), std::string::npos);  // the drawing outside the text stays
    EXPECT_TRUE(save_test::qpdf_checks(*out));

    // An empty value and a non-password field keep everything.
    const std::string empty =
        form_pdf("<</Subtype/Widget/FT/Tx/Ff 8192/T(pw)/V()/Rect[0 100 80 120]/P 3 0 R/AP<</N 6 0 R>>>>");
    auto kept = strip_password_field_values(empty, std::nullopt, std::nullopt);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, empty);
}

TEST(PasswordFields, InheritedValueIsRemovedFromTheParent) {
    const std::string pdf = fixture::make_pdf(
        {"<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[4 0 R]>>>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Annots[5 0 R]>>",
         "<</FT/Tx/Ff 8192/T(pw)/V(hunter2)/Kids[5 0 R]>>",
         "<</Subtype/Widget/Parent 4 0 R/Rect[0 0 80 20]/P 3 0 R/AP<</N 6 0 R>>>>", kAppearance});
    auto out = strip_password_field_values(pdf, std::nullopt, std::nullopt);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->find("hunter2"), std::string::npos);
    EXPECT_TRUE(save_test::qpdf_checks(*out));
}

// The base is linearized: its last "startxref" names the first-page section
// near the start of the file, so a section found from /Prev would begin
// inside the opened bytes. The rebuilt section starts at their end.
TEST(PasswordFields, IncrementalSaveKeepsEveryOpenedByte) {
    if (!fixture::have_tool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    auto base = fixture::qpdf(form_pdf("<</Subtype/Widget/FT/Tx/Ff 8192/T(pw)/Rect[0 100 80 120]/P 3 0 R>>"),
                              "--linearize --object-streams=disable");
    ASSERT_TRUE(base);
    // The library's section: the field with its value and a new appearance.
    const auto doc = [&] {
        // The field keeps its object number in the linearized file: find it by its name.
        const std::size_t at =
            base->find("/T (pw)") != std::string::npos ? base->find("/T (pw)") : base->find("/T(pw)");
        const std::size_t obj = base->rfind(" 0 obj", at);
        const std::size_t line = base->rfind('\n', obj) + 1;
        return std::stoi(base->substr(line, obj - line));
    }();
    const std::string field =
        "<</Subtype/Widget/FT/Tx/Ff 8192/T(pw)/V(hunter2)/Rect[0 100 80 120]/AP<</N 40 0 R>>>>";
    const std::string output = append_update(*base, {{doc, field}, {40, kAppearance}}, 41);
    ASSERT_NE(output.find("hunter2"), std::string::npos);

    auto out = strip_password_field_values(output, std::nullopt, base->size());
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->starts_with(*base));
    EXPECT_EQ(out->substr(base->size()).find("hunter2"), std::string::npos);
    EXPECT_NE(out->substr(base->size()).find("40 0 obj"), std::string::npos);
    EXPECT_TRUE(save_test::qpdf_checks(*out));
}

TEST(PasswordFields, IncrementalSectionNotFoundLeavesTheBytes) {
    velto::log::CaptureSink capture;
    const std::string pdf = form_pdf(kPasswordField);
    // The opened length reaches past the last cross-reference section.
    auto out = strip_password_field_values(pdf, std::nullopt, pdf.size() - 5);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, pdf);
    EXPECT_TRUE(capture.contains(velto::log::Level::Warn, "zezividi_core::form_password",
                                 "valeur de champ mot de passe laissée : section incrémentale introuvable"));
}
