// FPDF_TEXTPAGE: the page's characters in content order, built from the
// recorded text objects, with generated spaces and line breaks between them.

#include <cmath>
#include <vector>

#include "objects/objects_internal.h"
#include "page.h"

namespace {

struct TextChar {
    unsigned ucs = 0;
    bool generated = false;
    fpdf_pageobject* obj = nullptr;       // null for generated characters
    const fpdf::Glyph* glyph = nullptr;  // null for generated characters
    fz_rect box = {0, 0, 0, 0};          // normalised loose box
};

// Glyphs of objects inside forms, moved to page space, live here so that
// character records can point at them.
struct FormGlyphs {
    std::vector<std::unique_ptr<std::vector<fpdf::Glyph>>> lists;
};

}  // namespace

struct fpdf_textpage {
    fpdf_page* page = nullptr;  // holds a page reference (keeps the object tree alive)
    std::vector<TextChar> chars;
    FormGlyphs form_glyphs;
    fpdf_textpage() { fpdf::register_handle(this, fpdf::Kind::TextPage); }
    ~fpdf_textpage() { fpdf::unregister_handle(this); }
    fpdf_textpage(const fpdf_textpage&) = delete;
    fpdf_textpage& operator=(const fpdf_textpage&) = delete;
};

namespace {

constexpr unsigned kHyphenAtLineEnd = 2;

bool is_space(unsigned u) {
    return u == 0x20 || u == 0x09 || u == 0x0A || u == 0x0D || u == 0x0C || u == 0xA0 || u == 0x3000 ||
           (u >= 0x2000 && u <= 0x200B);
}

bool is_letter(unsigned u) {
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')) return true;
    return u >= 0xC0 && u != 0xD7 && u != 0xF7 && !is_space(u) && u != 0xFFFD;
}

fz_rect normalised(fz_rect r) {
    return fz_make_rect(std::fmin(r.x0, r.x1), std::fmin(r.y0, r.y1), std::fmax(r.x0, r.x1),
                        std::fmax(r.y0, r.y1));
}

struct Builder {
    std::vector<TextChar>& out;
    FormGlyphs& store;
    const fpdf::Glyph* prev = nullptr;
    size_t prev_index = 0;  // index of the last drawn character in `out`

    void generated(unsigned ucs, fz_rect anchor) {
        TextChar ch;
        ch.ucs = ucs;
        ch.generated = true;
        float y = (anchor.y0 + anchor.y1) / 2;
        ch.box = fz_make_rect(anchor.x1, y, anchor.x1, y);
        out.push_back(ch);
    }

    // What comes between the previous glyph and `g`.
    void separate(const fpdf::Glyph& g) {
        if (!prev) return;
        const fpdf::Glyph& p = *prev;
        // The writing direction: along x of the character matrix, or down its y for vertical text.
        float dx = p.vertical ? -p.m.c : p.m.a, dy = p.vertical ? -p.m.d : p.m.b;
        float len = std::hypot(dx, dy);
        if (len > 0) {
            dx /= len;
            dy /= len;
        } else {
            dx = 1;
            dy = 0;
        }
        float ox = g.origin.x - p.origin.x, oy = g.origin.y - p.origin.y;
        float across = std::fabs(dx * oy - dy * ox);
        float along = dx * ox + dy * oy;
        float h = std::fmin(p.font_height, g.font_height);
        if (!(h > 0)) h = std::fmax(p.font_height, g.font_height);
        fz_rect anchor = out[prev_index].box;
        unsigned pu = out[prev_index].ucs;
        unsigned cu = g.nucs > 0 ? static_cast<unsigned>(g.ucs[0]) : 0;
        if (h > 0 && (across > 0.5f * h || along < -h)) {
            if ((pu == 0x2D || pu == 0xAD) && is_letter(cu)) out[prev_index].ucs = kHyphenAtLineEnd;
            generated(0x0D, anchor);
            generated(0x0A, anchor);
            return;
        }
        float gap = dx * (g.origin.x - p.end.x) + dy * (g.origin.y - p.end.y);
        float limit = std::fmax(0.25f * p.font_height, 0.5f * p.space_width);
        if (gap > limit && !is_space(pu) && !is_space(cu)) generated(0x20, anchor);
    }

    // The characters of `glyphs`, drawn by `obj`.
    void add_glyphs(fpdf_pageobject* obj, const std::vector<fpdf::Glyph>& glyphs) {
        for (const fpdf::Glyph& g : glyphs) {
            separate(g);
            fz_rect box = normalised(g.loose);
            for (int i = 0; i < g.nucs; ++i) {
                TextChar ch;
                ch.ucs = static_cast<unsigned>(g.ucs[i]);
                ch.obj = obj;
                ch.glyph = &g;
                ch.box = box;
                out.push_back(ch);
            }
            if (g.nucs > 0) {
                prev = &g;
                prev_index = out.size() - 1;
            }
        }
    }

    void walk(const fpdf::ObjectList& list) {
        for (const auto& obj : list) {
            if (obj->type == fpdf::kObjText)
                add_glyphs(obj.get(), obj->glyphs);
            else if (obj->type == fpdf::kObjForm)
                walk_form(*obj);
        }
    }

    // Form children are in the form's space; the characters report page
    // space, so their glyphs are copied into `store` moved to the page.
    void walk_form(const fpdf_pageobject& form);
};

// The page matrix of a form's children: the chain of form matrices.
fz_matrix form_to_page(const fpdf_pageobject* form) {
    fz_matrix m = fz_identity;
    for (const fpdf_pageobject* f = form; f; f = f->parent) m = fz_concat(m, f->matrix);
    return m;
}

fpdf::Glyph glyph_to_page(const fpdf::Glyph& g, fz_matrix m) {
    fpdf::Glyph out = g;
    out.m = fz_concat(g.m, m);
    out.origin = fz_transform_point(g.origin, m);
    out.end = fz_transform_point(g.end, m);
    out.loose = fz_transform_rect(g.loose, m);
    if (!g.blank) out.tight = fz_transform_rect(g.local, out.m);
    float scale = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
    out.font_height = g.font_height * scale;
    out.space_width = g.space_width * scale;
    return out;
}

}  // namespace

void Builder::walk_form(const fpdf_pageobject& form) {
    fz_matrix m = form_to_page(&form);
    for (const auto& child : form.children) {
        if (child->type == fpdf::kObjForm) {
            walk_form(*child);
            continue;
        }
        if (child->type != fpdf::kObjText) continue;
        bool identity = m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.e == 0 && m.f == 0;
        if (identity) {
            add_glyphs(child.get(), child->glyphs);
            continue;
        }
        auto list = std::make_unique<std::vector<fpdf::Glyph>>();
        list->reserve(child->glyphs.size());
        for (const auto& g : child->glyphs) list->push_back(glyph_to_page(g, m));
        store.lists.push_back(std::move(list));
        add_glyphs(child.get(), *store.lists.back());
    }
}

namespace {

const TextChar* char_at(FPDF_TEXTPAGE tp, int index) {
    if (!fpdf::ctx() || !fpdf::is_live(tp, fpdf::Kind::TextPage)) return nullptr;
    if (index < 0 || static_cast<size_t>(index) >= tp->chars.size()) return nullptr;
    return &tp->chars[index];
}

}  // namespace

using fpdf::ApiLock;

FPDF_EXPORT FPDF_TEXTPAGE FPDFText_LoadPage(FPDF_PAGE page) {
    ApiLock lock;
    if (!fpdf::ctx() || !fpdf::page_valid(page)) return nullptr;
    fpdf::ObjectTree* tree = fpdf::page_objects(page);
    if (!tree) return nullptr;
    fpdf_textpage* tp = nullptr;
    try {
        tp = new fpdf_textpage();
        Builder b{tp->chars, tp->form_glyphs};
        b.walk(tree->objects);
    } catch (...) {
        delete tp;
        return nullptr;
    }
    tp->page = page;
    fpdf::page_retain(page);
    return tp;
}

FPDF_EXPORT void FPDFText_ClosePage(FPDF_TEXTPAGE text_page) {
    ApiLock lock;
    if (!fpdf::is_live(text_page, fpdf::Kind::TextPage)) return;
    fpdf_page* page = text_page->page;
    delete text_page;
    if (page) fpdf::page_release(page);
}

FPDF_EXPORT int FPDFText_CountChars(FPDF_TEXTPAGE text_page) {
    ApiLock lock;
    if (!fpdf::ctx() || !fpdf::is_live(text_page, fpdf::Kind::TextPage)) return -1;
    return static_cast<int>(text_page->chars.size());
}

FPDF_EXPORT unsigned int FPDFText_GetUnicode(FPDF_TEXTPAGE text_page, int index) {
    ApiLock lock;
    const TextChar* ch = char_at(text_page, index);
    return ch ? ch->ucs : 0;
}

FPDF_EXPORT int FPDFText_IsGenerated(FPDF_TEXTPAGE text_page, int index) {
    ApiLock lock;
    const TextChar* ch = char_at(text_page, index);
    if (!ch) return -1;
    return ch->generated ? 1 : 0;
}

FPDF_EXPORT FPDF_BOOL FPDFText_GetLooseCharBox(FPDF_TEXTPAGE text_page, int index, FS_RECTF* rect) {
    ApiLock lock;
    const TextChar* ch = char_at(text_page, index);
    if (!ch || !rect) return 0;
    rect->left = ch->box.x0;
    rect->right = ch->box.x1;
    rect->bottom = ch->box.y0;
    rect->top = ch->box.y1;
    return 1;
}

FPDF_EXPORT FPDF_BOOL FPDFText_GetCharOrigin(FPDF_TEXTPAGE text_page, int index, double* x, double* y) {
    ApiLock lock;
    const TextChar* ch = char_at(text_page, index);
    if (!ch || !ch->glyph || !x || !y) return 0;
    *x = ch->glyph->origin.x;
    *y = ch->glyph->origin.y;
    return 1;
}

FPDF_EXPORT float FPDFText_GetCharAngle(FPDF_TEXTPAGE text_page, int index) {
    ApiLock lock;
    const TextChar* ch = char_at(text_page, index);
    if (!ch) return -1;
    if (!ch->glyph) return 0;
    double angle = std::atan2(ch->glyph->m.b, ch->glyph->m.a);
    if (angle < 0) angle += 2 * M_PI;
    if (angle >= 2 * M_PI) angle -= 2 * M_PI;
    return static_cast<float>(angle);
}

FPDF_EXPORT double FPDFText_GetFontSize(FPDF_TEXTPAGE text_page, int index) {
    ApiLock lock;
    const TextChar* ch = char_at(text_page, index);
    if (!ch || !ch->obj) return 0;
    return ch->obj->font_size;
}

FPDF_EXPORT FPDF_BOOL FPDFText_GetMatrix(FPDF_TEXTPAGE text_page, int index, FS_MATRIX* matrix) {
    ApiLock lock;
    const TextChar* ch = char_at(text_page, index);
    if (!ch || !ch->glyph || !matrix) return 0;
    const fz_matrix& m = ch->glyph->m;
    *matrix = FS_MATRIX{m.a, m.b, m.c, m.d, m.e, m.f};
    return 1;
}

FPDF_EXPORT FPDF_PAGEOBJECT FPDFText_GetTextObject(FPDF_TEXTPAGE text_page, int index) {
    ApiLock lock;
    const TextChar* ch = char_at(text_page, index);
    if (!ch) return nullptr;
    return ch->obj;
}

FPDF_EXPORT int FPDFText_GetFontWeight(FPDF_TEXTPAGE text_page, int index) {
    ApiLock lock;
    const TextChar* ch = char_at(text_page, index);
    if (!ch || !ch->obj || !ch->obj->font) return -1;
    return FPDFFont_GetWeight(ch->obj->font);
}
