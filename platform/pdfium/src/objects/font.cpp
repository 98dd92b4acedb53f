// FPDF_FONT: fonts interned per document (one handle per font dictionary),
// with the descriptor facts and glyph widths callers ask for.

#include <cmath>
#include <cstring>

#include "document.h"
#include "objects/objects_internal.h"
#include "util/fz_helpers.h"
#include "util/text.h"

namespace fpdf {
namespace {

struct FontTable : Attachment {
    std::vector<std::unique_ptr<fpdf_font>> fonts;
};

bool same_object(fz_context* c, pdf_obj* a, pdf_obj* b) {
    if (a == b) return true;
    if (pdf_is_indirect(c, a) && pdf_is_indirect(c, b)) return pdf_to_num(c, a) == pdf_to_num(c, b);
    return pdf_resolve_indirect(c, a) == pdf_resolve_indirect(c, b);
}

bool guarded_load_font(fz_context* c, pdf_document* doc, pdf_obj* dict, pdf_font_desc** out) {
    int ok = 1;
    fz_try(c) { *out = pdf_load_font(c, doc, nullptr, dict); }
    fz_catch(c) { ok = 0; }
    return ok != 0;
}

// The font descriptor: the font's own, or its descendant's for Type0 fonts.
pdf_obj* font_descriptor(fz_context* c, pdf_obj* dict) {
    pdf_obj* volatile fd = nullptr;
    fz_try(c) {
        fd = pdf_dict_get(c, dict, PDF_NAME(FontDescriptor));
        if (!fd) {
            pdf_obj* desc = pdf_array_get(c, pdf_dict_get(c, dict, PDF_NAME(DescendantFonts)), 0);
            fd = pdf_dict_get(c, desc, PDF_NAME(FontDescriptor));
        }
    }
    fz_catch(c) { fd = nullptr; }
    return pdf_is_dict(c, fd) ? fd : nullptr;
}

fpdf_font* font_from_handle(FPDF_FONT font) {
    if (!ctx() || !is_live(font, Kind::Font)) return nullptr;
    return font;
}

int search_cid(pdf_font_desc* d, int ucs);

// The CID whose Unicode value is `ucs`, or -1.
int cid_for_unicode(fpdf_font* font, int ucs) {
    auto it = font->seen_cids.find(ucs);
    if (it != font->seen_cids.end()) return it->second;
    int cid = search_cid(font->desc, ucs);
    try {
        font->seen_cids.emplace(ucs, cid);  // misses too: the search is slow
    } catch (...) {
    }
    return cid;
}

int search_cid(pdf_font_desc* d, int ucs) {
    if (!d) return -1;
    if (d->to_unicode) {
        int out[PDF_MRANGE_CAP];
        for (int cid = 0; cid < 65536; ++cid) {
            int n = pdf_lookup_cmap_full(d->to_unicode, cid, out);
            if (n == 1 && out[0] == ucs) return cid;
        }
    }
    for (size_t cid = 0; cid < d->cid_to_ucs_len; ++cid)
        if (d->cid_to_ucs[cid] == ucs) return static_cast<int>(cid);
    return -1;
}

bool guarded_width(fz_context* c, pdf_font_desc* d, int cid, float* w) {
    int ok = 1;
    fz_try(c) { *w = pdf_lookup_hmtx(c, d, cid).w; }
    fz_catch(c) { ok = 0; }
    return ok != 0;
}

}  // namespace

fpdf_font* intern_font(fpdf_document* doc, pdf_obj* dict, pdf_font_desc* desc) {
    fz_context* c = ctx();
    if (!c || !doc || !dict) return nullptr;
    try {
        if (!doc->fonts) doc->fonts = std::make_unique<FontTable>();
        auto* table = static_cast<FontTable*>(doc->fonts.get());
        for (auto& f : table->fonts)
            if (same_object(c, f->dict, dict)) return f.get();
        pdf_font_desc* loaded = nullptr;
        if (desc)
            loaded = pdf_keep_font(c, desc);
        else if (!guarded_load_font(c, doc->pdf, dict, &loaded))
            return nullptr;
        auto rec = std::make_unique<fpdf_font>();
        rec->dict = pdf_keep_obj(c, dict);
        rec->desc = loaded;
        table->fonts.push_back(std::move(rec));
        return table->fonts.back().get();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace fpdf

using fpdf::ApiLock;

FPDF_EXPORT size_t FPDFFont_GetBaseFontName(FPDF_FONT handle, char* buffer, size_t length) {
    ApiLock lock;
    fpdf_font* font = fpdf::font_from_handle(handle);
    if (!font) return 0;
    fz_context* c = fpdf::ctx();
    const char* name = fpdf::dict_name(c, font->dict, "BaseFont");
    std::string bytes = name ? name : "";
    size_t need = bytes.size() + 1;
    if (buffer && length >= need) std::memcpy(buffer, bytes.c_str(), need);
    return need;
}

FPDF_EXPORT int FPDFFont_GetFlags(FPDF_FONT handle) {
    ApiLock lock;
    fpdf_font* font = fpdf::font_from_handle(handle);
    if (!font) return -1;
    fz_context* c = fpdf::ctx();
    pdf_obj* fd = fpdf::font_descriptor(c, font->dict);
    if (!fd) return -1;
    return fpdf::dict_int(c, fd, "Flags", -1);
}

FPDF_EXPORT int FPDFFont_GetWeight(FPDF_FONT handle) {
    ApiLock lock;
    fpdf_font* font = fpdf::font_from_handle(handle);
    if (!font) return -1;
    fz_context* c = fpdf::ctx();
    pdf_obj* fd = fpdf::font_descriptor(c, font->dict);
    if (!fd) return -1;
    float weight = fpdf::dict_real(c, fd, "FontWeight", -1);
    if (weight > 0) return static_cast<int>(std::lround(weight));
    float stemv = fpdf::dict_real(c, fd, "StemV", -1);
    if (stemv < 0) return -1;
    return static_cast<int>(std::lround(stemv < 140 ? stemv * 5 : stemv * 4 + 140));
}

FPDF_EXPORT int FPDFFont_GetIsEmbedded(FPDF_FONT handle) {
    ApiLock lock;
    fpdf_font* font = fpdf::font_from_handle(handle);
    if (!font) return -1;
    if (font->desc) return font->desc->is_embedded ? 1 : 0;
    fz_context* c = fpdf::ctx();
    pdf_obj* fd = fpdf::font_descriptor(c, font->dict);
    if (!fd) return 0;
    for (const char* key : {"FontFile", "FontFile2", "FontFile3"})
        if (pdf_dict_gets(c, fd, key)) return 1;
    return 0;
}

FPDF_EXPORT FPDF_BOOL FPDFFont_GetGlyphWidth(FPDF_FONT handle, uint32_t glyph, float font_size, float* width) {
    ApiLock lock;
    fpdf_font* font = fpdf::font_from_handle(handle);
    if (!font || !width || !font->desc || glyph > 0x10FFFF) return 0;
    int cid = fpdf::cid_for_unicode(font, static_cast<int>(glyph));
    if (cid < 0) return 0;
    float w = 0;
    if (!fpdf::guarded_width(fpdf::ctx(), font->desc, cid, &w)) return 0;
    *width = w * font_size / 1000.0f;
    return 1;
}
