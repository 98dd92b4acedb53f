// FPDF_SetSystemFontInfo and MuPDF's system-font hooks: fonts that a file
// does not embed are asked from the program's font record first, and MuPDF's
// built-in substitutes are used when it has none.
#include <mupdf/ucdn.h>

#include <atomic>
#include <cstring>

#include "lib.h"

namespace {

// Read by the hooks on the calling thread; written by FPDF_SetSystemFontInfo.
std::atomic<FPDF_SYSFONTINFO *> g_info{nullptr};

constexpr int kCharsetAnsi = 0;
constexpr int kCharsetDefault = 1;
constexpr int kCharsetShiftJis = 128;
constexpr int kCharsetHangeul = 129;
constexpr int kCharsetGb2312 = 134;
constexpr int kCharsetBig5 = 136;
constexpr int kCharsetGreek = 161;
constexpr int kCharsetHebrew = 177;
constexpr int kCharsetArabic = 178;
constexpr int kCharsetCyrillic = 204;
constexpr int kCharsetThai = 222;
constexpr int kPitchRoman = 0x10;

// Asks the record for a font and turns its bytes into a MuPDF font. Null
// whenever anything is missing; never raises.
fz_font *load_from_record(fz_context *ctx, const char *face, int bold, int italic, int charset,
                          int pitch_family) noexcept {
    FPDF_SYSFONTINFO *info = g_info.load();
    if (!info || !info->MapFont || !info->GetFontData) return nullptr;
    FPDF_BOOL exact = 0;
    void *handle = info->MapFont(info, bold ? 700 : 400, italic ? 1 : 0, charset, pitch_family,
                                 face ? face : "", &exact);
    if (!handle) return nullptr;

    fz_font *font = nullptr;
    fz_buffer *buffer = nullptr;
    unsigned long size = info->GetFontData(info, handle, 0, nullptr, 0);
    if (size > 0 && size <= 0x7fffffffUL) {
        fz_var(buffer);
        fz_var(font);
        fz_try(ctx) {
            buffer = fz_new_buffer(ctx, size);
            unsigned long got = info->GetFontData(info, handle, 0, buffer->data, size);
            if (got != size) fz_throw(ctx, FZ_ERROR_GENERIC, "font data size changed");
            buffer->len = size;
            font = fz_new_font_from_buffer(ctx, face, buffer, 0, 0);
        }
        fz_always(ctx) fz_drop_buffer(ctx, buffer);
        fz_catch(ctx) font = nullptr;
    }
    if (info->DeleteFont) info->DeleteFont(info, handle);
    return font;
}

fz_font *load_font_hook(fz_context *ctx, const char *name, int bold, int italic, int) {
    // MuPDF asks for the standard fonts by name without style flags
    // ("Helvetica-Bold", bold 0); the mapper expects the style in the weight.
    if (name && std::strstr(name, "Bold")) bold = 1;
    if (name && (std::strstr(name, "Italic") || std::strstr(name, "Oblique"))) italic = 1;
    return load_from_record(ctx, name, bold, italic, kCharsetAnsi, 0);
}

fz_font *load_cjk_hook(fz_context *ctx, const char *name, int ordering, int serif) {
    int charset = kCharsetDefault;
    switch (ordering) {
        case FZ_ADOBE_JAPAN: charset = kCharsetShiftJis; break;
        case FZ_ADOBE_KOREA: charset = kCharsetHangeul; break;
        case FZ_ADOBE_GB: charset = kCharsetGb2312; break;
        case FZ_ADOBE_CNS: charset = kCharsetBig5; break;
        default: break;
    }
    return load_from_record(ctx, name, 0, 0, charset, serif ? kPitchRoman : 0);
}

int script_charset(int script, int language) noexcept {
    switch (script) {
        case UCDN_SCRIPT_HAN:
            if (language == FZ_LANG_zh_Hant) return kCharsetBig5;
            if (language == FZ_LANG_zh || language == FZ_LANG_zh_Hans) return kCharsetGb2312;
            return kCharsetShiftJis;
        case UCDN_SCRIPT_HIRAGANA:
        case UCDN_SCRIPT_KATAKANA: return kCharsetShiftJis;
        case UCDN_SCRIPT_HANGUL: return kCharsetHangeul;
        case UCDN_SCRIPT_GREEK: return kCharsetGreek;
        case UCDN_SCRIPT_HEBREW: return kCharsetHebrew;
        case UCDN_SCRIPT_ARABIC: return kCharsetArabic;
        case UCDN_SCRIPT_CYRILLIC: return kCharsetCyrillic;
        case UCDN_SCRIPT_THAI: return kCharsetThai;
        default: return kCharsetDefault;
    }
}

fz_font *load_fallback_hook(fz_context *ctx, int script, int language, int serif, int bold, int italic) {
    // An empty face, never a null one: the program's mapper answers null to a null name.
    return load_from_record(ctx, "", bold, italic, script_charset(script, language), serif ? kPitchRoman : 0);
}

}  // namespace

namespace fpdf {

void install_font_hooks(fz_context *ctx) noexcept {
    fz_install_load_system_font_funcs(ctx, load_font_hook, load_cjk_hook, load_fallback_hook);
}

FPDF_SYSFONTINFO *system_font_info() noexcept { return g_info.load(); }

}  // namespace fpdf

extern "C" FPDF_EXPORT void FPDF_SetSystemFontInfo(FPDF_SYSFONTINFO *font_info) {
    fpdf::ApiLock lock;
    g_info.store(font_info);
}
