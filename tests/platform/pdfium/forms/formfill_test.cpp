// The form-fill environment: focus, typing, toggles, choice selections,
// commits with regenerated appearances, widget drawing and field getters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../annot/pdf_fixture.h"
#include "pdfium_api.h"

using pdf_fixture::Builder;
using pdf_fixture::Doc;
using pdf_fixture::read_text;
using pdf_fixture::ref;
using pdf_fixture::ws;

namespace {

constexpr int kCombo = 1 << 17, kEdit = 1 << 18, kRadio = 1 << 15, kNoToggleOff = 1 << 14, kMulti = 1 << 21;
constexpr int kMultiline = 1 << 12;

// Annotation indices on the fixture page.
enum Widget { kName, kCode, kColor, kAgree, kRadioA, kRadioB, kFruits, kBlank, kNote, kMemo, kCount };

// One 200 x 200 page with a text field holding "Hello", a text field limited
// to 4 characters, an editable combo, a check box, a two-button radio group
// (A on), a multi-select list, a text field without appearance, a plain
// note, and a multi-line text field.
std::string form_pdf(int radio_flags = kRadio | kNoToggleOff) {
    Builder b;
    int catalog = b.reserve();
    int pages = b.reserve();
    int page = b.reserve();
    int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    int on = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 g 0 0 10 10 re f");
    int off = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "");
    int text_ap = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20]", "");
    const std::string pg = " /P " + ref(page);
    const std::string da = " /DA (/Helv 10 Tf 0 g)";
    std::vector<int> annots(kCount);
    annots[kName] = b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /TU (Your name) /V (Hello) "
                          "/Rect [10 170 110 190] /F 4 /AP << /N " + ref(text_ap) + " >>" + da + pg + " >>");
    annots[kCode] = b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (code) /MaxLen 4 /Rect [120 170 190 190]" +
                          da + pg + " >>");
    annots[kColor] = b.add("<< /Type /Annot /Subtype /Widget /FT /Ch /T (color) /Ff " +
                           std::to_string(kCombo | kEdit) +
                           " /Opt [(Red) (Green) [(b) (Blue)]] /V (Red) /Rect [10 140 110 160]" + da + pg + " >>");
    annots[kAgree] = b.add("<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Off /AS /Off "
                           "/AP << /N << /Yes " + ref(on) + " /Off " + ref(off) + " >> >> /Rect [10 110 20 120]" +
                           pg + " >>");
    int group = b.reserve();
    annots[kRadioA] = b.add("<< /Type /Annot /Subtype /Widget /Parent " + ref(group) + " /AS /A /AP << /N << /A " +
                            ref(on) + " /Off " + ref(off) + " >> >> /Rect [10 90 20 100]" + pg + " >>");
    annots[kRadioB] = b.add("<< /Type /Annot /Subtype /Widget /Parent " + ref(group) + " /AS /Off /AP << /N << /B " +
                            ref(on) + " /Off " + ref(off) + " >> >> /Rect [30 90 40 100]" + pg + " >>");
    b.set(group, "<< /FT /Btn /T (choice) /Ff " + std::to_string(radio_flags) + " /V /A /Kids [" +
                     ref(annots[kRadioA]) + " " + ref(annots[kRadioB]) + "] >>");
    annots[kFruits] = b.add("<< /Type /Annot /Subtype /Widget /FT /Ch /T (fruits) /Ff " + std::to_string(kMulti) +
                            " /Opt [(Apple) (Pear) (Plum)] /V (Pear) /Rect [120 100 190 160]" + da + pg + " >>");
    annots[kBlank] = b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (blank) /V (WWWW) /F 4 "
                           "/Rect [10 10 190 60] /DA (/Helv 40 Tf 0 g)" + pg + " >>");
    annots[kNote] = b.add("<< /Type /Annot /Subtype /Text /Rect [60 95 80 115] >>");
    annots[kMemo] = b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (memo) /Ff " + std::to_string(kMultiline) +
                          " /Rect [120 60 190 90]" + da + pg + " >>");
    std::string list, fields;
    for (int i = 0; i < kCount; ++i) list += ref(annots[static_cast<size_t>(i)]) + " ";
    for (int i : {kName, kCode, kColor, kAgree, kFruits, kBlank, kMemo}) fields += ref(annots[static_cast<size_t>(i)]) + " ";
    fields += ref(group);
    b.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " /AcroForm << /Fields [" + fields +
                       "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv " + ref(font) + " >> >> >> >>");
    b.set(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    b.set(page, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 200 200] /Annots [" + list + "] >>");
    return b.build(catalog);
}

// A document with its form environment and one handle per annotation.
struct Form : Doc {
    FPDF_FORMFILLINFO info{2, 1};
    FPDF_FORMHANDLE form = nullptr;
    std::vector<FPDF_ANNOTATION> a;

    explicit Form(std::string bytes) : Doc(std::move(bytes)) {
        form = FPDFDOC_InitFormFillEnvironment(doc, &info);
        if (!page) return;
        FORM_OnAfterLoadPage(page, form);
        for (int i = 0; i < FPDFPage_GetAnnotCount(page); ++i) a.push_back(FPDFPage_GetAnnot(page, i));
    }
    ~Form() {
        for (FPDF_ANNOTATION h : a) FPDFPage_CloseAnnot(h);
        if (page) FORM_OnBeforeClosePage(page, form);
        FPDFDOC_ExitFormFillEnvironment(form);
    }

    std::u16string value(int i) {
        return read_text([&](FPDF_WCHAR* b, unsigned long n) { return FPDFAnnot_GetFormFieldValue(form, a[static_cast<size_t>(i)], b, n); });
    }
    std::u16string ap(int i) {
        return read_text([&](FPDF_WCHAR* b, unsigned long n) {
            return FPDFAnnot_GetAP(a[static_cast<size_t>(i)], FPDF_ANNOT_APPEARANCEMODE_NORMAL, b, n);
        });
    }
    void type(const std::u16string& text) {
        for (char16_t c : text) FORM_OnChar(form, page, c, 0);
    }
    FPDF_ANNOTATION at(int i) { return a[static_cast<size_t>(i)]; }
};

TEST(PdfiumForms, TypingIntoATextFieldCommitsAndRedrawsItsAppearance) {
    std::string saved;
    {
        Form f(form_pdf());
        ASSERT_NE(f.form, nullptr);
        ASSERT_EQ(f.a.size(), static_cast<size_t>(kCount));
        EXPECT_EQ(f.value(kName), u"Hello");
        ASSERT_TRUE(FORM_SetFocusedAnnot(f.form, f.at(kName)));
        f.type(u"!!");  // caret starts at the end
        ASSERT_TRUE(FORM_SelectAllText(f.form, f.page));
        f.type(u"Bobx");
        EXPECT_TRUE(FORM_OnChar(f.form, f.page, 8, 0));  // backspace
        EXPECT_EQ(f.value(kName), u"Hello");              // nothing committed yet
        ASSERT_TRUE(FORM_ForceToKillFocus(f.form));
        EXPECT_EQ(f.value(kName), u"Bob");
        EXPECT_NE(f.ap(kName).find(u"Bob"), std::u16string::npos) << "appearance was not regenerated";
        EXPECT_FALSE(FORM_ForceToKillFocus(f.form));  // no focus left
        saved = pdf_fixture::save(f.doc);
    }
    ASSERT_FALSE(saved.empty());
    EXPECT_TRUE(pdf_fixture::qpdf_accepts(saved, testing::TempDir() + "pdfium_forms_typing.pdf"));
    Form again(saved);
    EXPECT_EQ(again.value(kName), u"Bob");
    EXPECT_NE(again.ap(kName).find(u"Bob"), std::u16string::npos);
}

TEST(PdfiumForms, ReplacedTextKeepsToMaxLenAndDropsLineBreaksInSingleLineFields) {
    Form f(form_pdf());
    ASSERT_TRUE(FORM_SetFocusedAnnot(f.form, f.at(kCode)));
    FORM_ReplaceSelection(f.form, f.page, ws(u"AB\r\nCDEF"));
    f.type(u"G");  // full: dropped
    ASSERT_TRUE(FORM_ForceToKillFocus(f.form));
    EXPECT_EQ(f.value(kCode), u"ABCD");
    ASSERT_TRUE(FORM_SetFocusedAnnot(f.form, f.at(kCode)));
    ASSERT_TRUE(FORM_SelectAllText(f.form, f.page));
    FORM_ReplaceSelection(f.form, f.page, ws(u"ABC\U0001F600"));  // the pair would not fit whole
    ASSERT_TRUE(FORM_ForceToKillFocus(f.form));
    EXPECT_EQ(f.value(kCode), u"ABC");

    ASSERT_TRUE(FORM_SetFocusedAnnot(f.form, f.at(kMemo)));
    FORM_ReplaceSelection(f.form, f.page, ws(u"one\ntwo \u00e9\u4e2d"));
    ASSERT_TRUE(FORM_ForceToKillFocus(f.form));
    EXPECT_EQ(f.value(kMemo), u"one\ntwo \u00e9\u4e2d");
}

TEST(PdfiumForms, EditableComboTakesTypingBackspaceAndOptions) {
    Form f(form_pdf());
    ASSERT_TRUE(FORM_SetFocusedAnnot(f.form, f.at(kColor)));
    ASSERT_TRUE(FORM_SelectAllText(f.form, f.page));
    f.type(u"Pinkk");
    EXPECT_TRUE(FORM_OnChar(f.form, f.page, 8, 0));
    ASSERT_TRUE(FORM_ForceToKillFocus(f.form));
    EXPECT_EQ(f.value(kColor), u"Pink");

    // Choosing an option stores its export value.
    ASSERT_TRUE(FORM_SetFocusedAnnot(f.form, f.at(kColor)));
    EXPECT_FALSE(FORM_SetIndexSelected(f.form, f.page, 3, 1));
    ASSERT_TRUE(FORM_SetIndexSelected(f.form, f.page, 2, 1));
    ASSERT_TRUE(FORM_ForceToKillFocus(f.form));
    EXPECT_EQ(f.value(kColor), u"b");
    EXPECT_TRUE(FPDFAnnot_IsOptionSelected(f.form, f.at(kColor), 2));
    EXPECT_FALSE(FPDFAnnot_IsOptionSelected(f.form, f.at(kColor), 0));
}

TEST(PdfiumForms, SpaceTogglesCheckBoxesAndTurnsRadiosOn) {
    Form f(form_pdf());
    EXPECT_EQ(f.value(kAgree), u"Off");
    ASSERT_TRUE(FORM_SetFocusedAnnot(f.form, f.at(kAgree)));
    ASSERT_TRUE(FORM_OnChar(f.form, f.page, ' ', 0));
    EXPECT_TRUE(FPDFAnnot_IsChecked(f.form, f.at(kAgree)));
    EXPECT_EQ(f.value(kAgree), u"Yes");
    EXPECT_FALSE(FORM_OnChar(f.form, f.page, 'x', 0));
    ASSERT_TRUE(FORM_OnChar(f.form, f.page, ' ', 0));
    EXPECT_FALSE(FPDFAnnot_IsChecked(f.form, f.at(kAgree)));
    EXPECT_EQ(f.value(kAgree), u"Off");

    EXPECT_EQ(f.value(kRadioB), u"A");
    ASSERT_TRUE(FORM_SetFocusedAnnot(f.form, f.at(kRadioB)));
    ASSERT_TRUE(FORM_OnChar(f.form, f.page, ' ', 0));
    EXPECT_TRUE(FPDFAnnot_IsChecked(f.form, f.at(kRadioB)));
    EXPECT_FALSE(FPDFAnnot_IsChecked(f.form, f.at(kRadioA)));
    EXPECT_EQ(f.value(kRadioA), u"B");
    ASSERT_TRUE(FORM_OnChar(f.form, f.page, ' ', 0));  // stays on
    EXPECT_TRUE(FPDFAnnot_IsChecked(f.form, f.at(kRadioB)));

    // A group that allows it lets the button go off again.
    Form loose(form_pdf(kRadio));
    ASSERT_TRUE(FORM_SetFocusedAnnot(loose.form, loose.at(kRadioA)));
    ASSERT_TRUE(FORM_OnChar(loose.form, loose.page, ' ', 0));
    EXPECT_FALSE(FPDFAnnot_IsChecked(loose.form, loose.at(kRadioA)));
    EXPECT_EQ(loose.value(kRadioA), u"Off");
}

TEST(PdfiumForms, ListBoxSelectsSeveralOptions) {
    Form f(form_pdf());
    EXPECT_TRUE(FPDFAnnot_IsOptionSelected(f.form, f.at(kFruits), 1));
    ASSERT_TRUE(FORM_SetFocusedAnnot(f.form, f.at(kFruits)));
    ASSERT_TRUE(FORM_SetIndexSelected(f.form, f.page, 0, 1));
    ASSERT_TRUE(FORM_SetIndexSelected(f.form, f.page, 2, 1));
    ASSERT_TRUE(FORM_SetIndexSelected(f.form, f.page, 1, 0));
    EXPECT_FALSE(FORM_SetIndexSelected(f.form, f.page, -1, 1));
    ASSERT_TRUE(FORM_ForceToKillFocus(f.form));
    const bool expected[] = {true, false, true};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(FPDFAnnot_IsOptionSelected(f.form, f.at(kFruits), i), expected[i]) << i;
    EXPECT_EQ(f.value(kFruits), u"Apple");  // first of the selected values

    // Deselecting everything leaves the list without a value.
    ASSERT_TRUE(FORM_SetFocusedAnnot(f.form, f.at(kFruits)));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(FORM_SetIndexSelected(f.form, f.page, i, 0));
    ASSERT_TRUE(FORM_ForceToKillFocus(f.form));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(FPDFAnnot_IsOptionSelected(f.form, f.at(kFruits), i)) << i;
    EXPECT_EQ(f.value(kFruits), u"");
}

TEST(PdfiumForms, FieldGetters) {
    Form f(form_pdf());
    struct Case {
        int index;
        int type;
        const char16_t* name;
    } cases[] = {
        {kName, FPDF_FORMFIELD_TEXTFIELD, u"name"},   {kColor, FPDF_FORMFIELD_COMBOBOX, u"color"},
        {kAgree, FPDF_FORMFIELD_CHECKBOX, u"agree"},  {kRadioA, FPDF_FORMFIELD_RADIOBUTTON, u"choice"},
        {kFruits, FPDF_FORMFIELD_LISTBOX, u"fruits"},
    };
    for (const Case& c : cases) {
        FPDF_ANNOTATION h = f.at(c.index);
        EXPECT_EQ(FPDFAnnot_GetFormFieldType(f.form, h), c.type) << c.index;
        EXPECT_EQ(read_text([&](FPDF_WCHAR* b, unsigned long n) { return FPDFAnnot_GetFormFieldName(f.form, h, b, n); }),
                  c.name);
    }
    EXPECT_EQ(read_text([&](FPDF_WCHAR* b, unsigned long n) {
                  return FPDFAnnot_GetFormFieldAlternateName(f.form, f.at(kName), b, n);
              }),
              u"Your name");
    EXPECT_EQ(FPDFAnnot_GetFormFieldFlags(f.form, f.at(kColor)), kCombo | kEdit);
    EXPECT_EQ(FPDFAnnot_GetFormFieldFlags(f.form, f.at(kRadioB)), kRadio | kNoToggleOff);  // inherited
    EXPECT_EQ(read_text([&](FPDF_WCHAR* b, unsigned long n) {
                  return FPDFAnnot_GetFormFieldExportValue(f.form, f.at(kRadioB), b, n);
              }),
              u"B");
    EXPECT_EQ(FPDFAnnot_GetFormFieldExportValue(f.form, f.at(kName), nullptr, 0), 0u);
    EXPECT_EQ(FPDFAnnot_GetOptionCount(f.form, f.at(kColor)), 3);
    EXPECT_EQ(FPDFAnnot_GetOptionCount(f.form, f.at(kName)), -1);
    EXPECT_EQ(read_text([&](FPDF_WCHAR* b, unsigned long n) { return FPDFAnnot_GetOptionLabel(f.form, f.at(kColor), 2, b, n); }),
              u"Blue");
    EXPECT_EQ(FPDFAnnot_GetOptionLabel(f.form, f.at(kColor), 3, nullptr, 0), 0u);

    // A plain annotation is not a field.
    EXPECT_EQ(FPDFAnnot_GetFormFieldType(f.form, f.at(kNote)), FPDF_FORMFIELD_UNKNOWN);
    EXPECT_EQ(FPDFAnnot_GetFormFieldFlags(f.form, f.at(kNote)), -1);
    EXPECT_EQ(FPDFAnnot_GetFormFieldName(f.form, f.at(kNote), nullptr, 0), 0u);
    EXPECT_FALSE(FORM_SetFocusedAnnot(f.form, f.at(kNote)));
}

TEST(PdfiumForms, WidgetDrawingShowsAFieldWithoutAppearance) {
    Form f(form_pdf());
    FPDF_BITMAP bmp = FPDFBitmap_Create(200, 200, 0);
    FPDFBitmap_FillRect(bmp, 0, 0, 200, 200, 0xFFFFFFFF);
    FPDF_RenderPageBitmap(bmp, f.page, 0, 0, 200, 200, 0, FPDF_ANNOT);
    auto dark_in_blank = [&] {
        int dark = 0;
        for (int y = 10; y < 60; ++y)
            for (int x = 10; x < 190; ++x)
                if (pdf_fixture::pixel_at(bmp, x, y).r < 128) ++dark;
        return dark;
    };
    EXPECT_EQ(dark_in_blank(), 0);  // widgets are not drawn by the page renderer
    FPDF_FFLDraw(f.form, bmp, f.page, 0, 0, 200, 200, 0, FPDF_ANNOT);
    EXPECT_GT(dark_in_blank(), 50);
    EXPECT_EQ(pdf_fixture::pixel_at(bmp, 100, 100).r, 255);  // nothing drawn outside the widgets

    // A widget taken out of /Annots is no longer drawn.
    ASSERT_TRUE(FPDFPage_RemoveAnnot(f.page, kBlank));
    FPDFBitmap_FillRect(bmp, 0, 0, 200, 200, 0xFFFFFFFF);
    FPDF_FFLDraw(f.form, bmp, f.page, 0, 0, 200, 200, 0, FPDF_ANNOT);
    EXPECT_EQ(dark_in_blank(), 0);
    FPDFBitmap_Destroy(bmp);
}

TEST(PdfiumForms, ExitCommitsThePendingEdit) {
    Doc d(form_pdf());
    FPDF_FORMFILLINFO info{1, 0};
    FPDF_FORMHANDLE form = FPDFDOC_InitFormFillEnvironment(d.doc, &info);
    FPDF_ANNOTATION name = FPDFPage_GetAnnot(d.page, kName);
    ASSERT_TRUE(FORM_SetFocusedAnnot(form, name));
    FORM_ReplaceSelection(form, d.page, ws(u" there"));
    FPDFDOC_ExitFormFillEnvironment(form);

    FPDF_FORMHANDLE other = FPDFDOC_InitFormFillEnvironment(d.doc, &info);
    EXPECT_EQ(read_text([&](FPDF_WCHAR* b, unsigned long n) { return FPDFAnnot_GetFormFieldValue(other, name, b, n); }),
              u"Hello there");
    FPDFPage_CloseAnnot(name);
    FPDFDOC_ExitFormFillEnvironment(other);
}

TEST(PdfiumForms, BadInputFails) {
    Form f(form_pdf());
    FPDF_FORMFILLINFO bad{3, 0};
    EXPECT_EQ(FPDFDOC_InitFormFillEnvironment(f.doc, &bad), nullptr);
    EXPECT_EQ(FPDFDOC_InitFormFillEnvironment(f.doc, nullptr), nullptr);
    EXPECT_EQ(FPDFDOC_InitFormFillEnvironment(nullptr, &f.info), nullptr);
    FPDFDOC_ExitFormFillEnvironment(nullptr);
    FORM_OnAfterLoadPage(nullptr, f.form);
    FORM_OnBeforeClosePage(f.page, nullptr);

    // Nothing focused.
    EXPECT_FALSE(FORM_OnChar(f.form, f.page, 'a', 0));
    EXPECT_FALSE(FORM_SelectAllText(f.form, f.page));
    EXPECT_FALSE(FORM_SetIndexSelected(f.form, f.page, 0, 1));
    FORM_ReplaceSelection(f.form, f.page, ws(u"x"));
    EXPECT_FALSE(FORM_SetFocusedAnnot(f.form, nullptr));
    EXPECT_FALSE(FORM_SetFocusedAnnot(nullptr, f.at(kName)));

    // Choice calls on a text field, text calls on a check box.
    ASSERT_TRUE(FORM_SetFocusedAnnot(f.form, f.at(kName)));
    EXPECT_FALSE(FORM_SetIndexSelected(f.form, f.page, 0, 1));
    EXPECT_FALSE(FORM_OnChar(f.form, nullptr, 'a', 0));
    ASSERT_TRUE(FORM_SetFocusedAnnot(f.form, f.at(kAgree)));
    EXPECT_FALSE(FORM_SelectAllText(f.form, f.page));
    EXPECT_FALSE(FORM_OnChar(f.form, f.page, 8, 0));

    EXPECT_EQ(FPDFAnnot_GetFormFieldType(nullptr, f.at(kName)), FPDF_FORMFIELD_UNKNOWN);
    EXPECT_EQ(FPDFAnnot_GetFormFieldFlags(f.form, nullptr), -1);
    EXPECT_EQ(FPDFAnnot_GetFormFieldValue(nullptr, f.at(kName), nullptr, 0), 0u);
    EXPECT_FALSE(FPDFAnnot_IsChecked(f.form, nullptr));
    EXPECT_EQ(FPDFAnnot_GetOptionCount(nullptr, f.at(kColor)), -1);
    EXPECT_FALSE(FPDFAnnot_IsOptionSelected(f.form, f.at(kColor), -1));
    FPDF_FFLDraw(f.form, nullptr, f.page, 0, 0, 10, 10, 0, 0);

    // Handles of another document are refused.
    Form other(form_pdf());
    EXPECT_FALSE(FORM_SetFocusedAnnot(f.form, other.at(kName)));
    EXPECT_EQ(FPDFAnnot_GetFormFieldType(f.form, other.at(kName)), FPDF_FORMFIELD_UNKNOWN);

    // A closed environment is refused rather than used.
    FPDF_FORMHANDLE gone = FPDFDOC_InitFormFillEnvironment(f.doc, &f.info);
    FPDFDOC_ExitFormFillEnvironment(gone);
    EXPECT_FALSE(FORM_ForceToKillFocus(gone));
}

TEST(PdfiumForms, LoopingFieldTreesStayBounded) {
    Builder b;
    int catalog = b.reserve();
    int pages = b.reserve();
    int page = b.reserve();
    int field = b.reserve();
    int widget = b.add("<< /Type /Annot /Subtype /Widget /Parent " + ref(field) +
                       " /Rect [10 10 90 30] /DA (/Helv 10 Tf 0 g) >>");
    // The field lists itself and its widget many times over.
    std::string kids = ref(field);
    for (int i = 0; i < 64; ++i) kids.append(" ").append(ref(widget));
    b.set(field, "<< /FT /Tx /T (loop) /V (a) /Kids [" + kids + "] >>");
    int good = b.reserve();
    int good_widget = b.add("<< /Type /Annot /Subtype /Widget /Parent " + ref(good) +
                            " /Rect [10 70 90 90] /DA (/Helv 10 Tf 0 g) >>");
    // Shared kids (the same widget listed many times) are allowed.
    std::string good_kids;
    for (int i = 0; i < 64; ++i) good_kids.append(" ").append(ref(good_widget));
    b.set(good, "<< /FT /Tx /T (shared) /V (a) /Kids [" + good_kids + "] >>");
    // A parent cycle: MuPDF refuses the inheritance, so this is no field.
    int a = b.reserve();
    int c = b.reserve();
    b.set(a, "<< /Type /Annot /Subtype /Widget /FT /Tx /Parent " + ref(c) + " /Rect [10 40 90 60] >>");
    b.set(c, "<< /Parent " + ref(a) + " /Kids [" + ref(a) + " " + ref(c) + "] >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " /AcroForm << /Fields [" + ref(field) + " " + ref(c) +
                       "] /DA (/Helv 0 Tf 0 g) >> >>");
    b.set(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    b.set(page, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 100 100] /Annots [" + ref(widget) + " " +
                    ref(a) + " " + ref(good_widget) + "] >>");
    Form f(b.build(catalog));
    ASSERT_EQ(f.a.size(), 3u);
    for (FPDF_ANNOTATION h : f.a) {
        FPDFAnnot_GetFormFieldType(f.form, h);
        FPDFAnnot_GetFormFieldFlags(f.form, h);
        FPDFAnnot_GetFormFieldName(f.form, h, nullptr, 0);
        FPDFAnnot_GetFormFieldAlternateName(f.form, h, nullptr, 0);
        FPDFAnnot_GetFormFieldValue(f.form, h, nullptr, 0);
        if (FORM_SetFocusedAnnot(f.form, h)) {
            f.type(u"bc");
            FORM_ForceToKillFocus(f.form);
        }
    }
    EXPECT_EQ(f.value(0), u"a");  // a field listing itself among its kids is never edited
    EXPECT_EQ(FPDFAnnot_GetFormFieldType(f.form, f.at(1)), FPDF_FORMFIELD_UNKNOWN);
    EXPECT_EQ(f.value(2), u"abc");
    FPDF_BITMAP bmp = FPDFBitmap_Create(100, 100, 1);
    FPDF_FFLDraw(f.form, bmp, f.page, 0, 0, 100, 100, 0, 0);
    FPDFBitmap_Destroy(bmp);
}

TEST(PdfiumForms, DamagedFieldEntriesGiveFailureValues) {
    Builder b;
    int catalog = b.reserve();
    int pages = b.reserve();
    int page = b.reserve();
    const std::string w = "/Type /Annot /Subtype /Widget /Rect [10 10 90 30] /DA (/Helv 10 Tf 0 g) ";
    std::string list;
    for (const std::string& body : {
             w + "/FT /Tx /T (dictvalue) /V << /A 1 >> /MaxLen -5",
             w + "/FT /Tx /T (huge) /MaxLen 99999999999",
             w + "/FT /Ch /T (opts) /Ff 131072 /Opt [[1 2] /x [] (ok)] /I (no) /V [/x 3]",
             w + "/FT /Ch /T (noopts) /Opt 7",
             w + "/FT /Btn /T (box) /V /Yes",  // no appearance states
             w + "/FT /Btn /Ff 32768 /T (radio) /Kids 5",
             w + "/T (notype) /V (x)",
             w + "/FT /Sig /T (sig)",
         })
        list += ref(b.add("<< " + body + " >>")) + " ";
    b.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " /AcroForm << /Fields (bad) >> >>");
    b.set(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    b.set(page, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 100 100] /Annots [" + list + "] >>");
    Form f(b.build(catalog));
    ASSERT_EQ(f.a.size(), 8u);
    for (size_t i = 0; i < f.a.size(); ++i) {
        FPDF_ANNOTATION h = f.a[i];
        FPDF_WCHAR buf[64];
        FPDFAnnot_GetFormFieldValue(f.form, h, buf, sizeof buf);
        FPDFAnnot_GetFormFieldExportValue(f.form, h, buf, sizeof buf);
        FPDFAnnot_IsChecked(f.form, h);
        int n = FPDFAnnot_GetOptionCount(f.form, h);
        for (int k = 0; k < n; ++k) {
            FPDFAnnot_GetOptionLabel(f.form, h, k, buf, sizeof buf);
            FPDFAnnot_IsOptionSelected(f.form, h, k);
        }
        if (FORM_SetFocusedAnnot(f.form, h)) {
            FORM_SelectAllText(f.form, f.page);
            f.type(u"zz");
            FORM_OnChar(f.form, f.page, ' ', 0);
            FORM_SetIndexSelected(f.form, f.page, 0, 1);
            FORM_ForceToKillFocus(f.form);
        }
    }
    EXPECT_EQ(f.value(0), u"zz ");  // a dictionary value is replaced by the typed text
    EXPECT_EQ(f.value(1), u"zz ");  // an absurd /MaxLen limits nothing
    EXPECT_EQ(FPDFAnnot_GetOptionCount(f.form, f.at(3)), 0);
    EXPECT_FALSE(FORM_SetFocusedAnnot(f.form, f.at(7)));  // signatures take no focus
    FPDF_BITMAP bmp = FPDFBitmap_Create(100, 100, 1);
    FPDF_FFLDraw(f.form, bmp, f.page, 0, 0, 100, 100, 0, FPDF_PRINTING);
    FPDFBitmap_Destroy(bmp);
}

}  // namespace
