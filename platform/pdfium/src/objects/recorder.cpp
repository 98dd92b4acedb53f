// The content recorder: a MuPDF content processor that, instead of drawing,
// builds the page-object tree (text, path, image, shading and form objects
// with their geometry, colours, marks and clips).
//
// MuPDF calls our operator callbacks from inside its own fz_try. A MuPDF
// error raised in a callback unwinds with longjmp, which would skip C++
// destructors, so every MuPDF call that can raise is made through a small
// guard below (plain locals only), and every callback catches C++
// exceptions (out of memory) itself and marks the recording as failed.

#include <cmath>
#include <cstring>

#include "document.h"
#include "objects/objects_internal.h"

namespace fpdf {
namespace {

constexpr int kMaxFormDepth = 32;
// Hostile content could nest q or BDC, or stack clips, without end; every
// recorded object copies its marks and shares its clip, so these bound the
// memory one object can cost. Deeper levels are counted, not recorded.
constexpr size_t kMaxGStateDepth = 1024;
constexpr size_t kMaxMarkDepth = 256;
constexpr size_t kMaxClipPaths = 256;
// Forms drawn many times inside forms drawn many times multiply: a small
// file could ask for billions of objects. Past this budget the recording
// stops (what was recorded stays) and no further form is entered.
constexpr size_t kMaxRecordedObjects = 250'000;
constexpr size_t kMaxRecordedGlyphs = 2'500'000;

// ---- rectangles --------------------------------------------------------------------------------

bool rect_is_set(fz_rect r) { return r.x0 <= r.x1 && r.y0 <= r.y1; }

fz_rect rect_union(fz_rect a, fz_rect b) {
    if (!rect_is_set(a)) return b;
    if (!rect_is_set(b)) return a;
    return fz_make_rect(std::fmin(a.x0, b.x0), std::fmin(a.y0, b.y0), std::fmax(a.x1, b.x1), std::fmax(a.y1, b.y1));
}

fz_rect point_rect(fz_point p) { return fz_make_rect(p.x, p.y, p.x, p.y); }

// ---- guarded MuPDF calls (no C++ objects live in these frames) -------------------------------

bool guarded_make_trm(fz_context* ctx, pdf_text_object_state* tos, pdf_text_state* ts, pdf_font_desc* font, int cid,
                      fz_matrix* trm, int* gid) {
    int ok = 1;
    fz_try(ctx) { *gid = pdf_tos_make_trm(ctx, tos, ts, font, cid, trm); }
    fz_catch(ctx) { ok = 0; }
    return ok != 0;
}

bool guarded_bound_glyph(fz_context* ctx, fz_font* font, int gid, fz_matrix trm, fz_rect* out) {
    int ok = 1;
    fz_try(ctx) { *out = fz_bound_glyph(ctx, font, gid, trm); }
    fz_catch(ctx) { ok = 0; }
    return ok != 0;
}

bool guarded_to_rgb(fz_context* ctx, fz_colorspace* cs, const float* comps, float rgb[3]) {
    int ok = 1;
    fz_try(ctx) { fz_convert_color(ctx, cs, comps, fz_device_rgb(ctx), rgb, nullptr, fz_default_color_params); }
    fz_catch(ctx) { ok = 0; }
    return ok != 0;
}

pdf_obj* guarded_resource(fz_context* ctx, pdf_obj* resources, pdf_obj* kind, const char* name) {
    pdf_obj* volatile found = nullptr;
    fz_try(ctx) { found = pdf_dict_gets(ctx, pdf_dict_get(ctx, resources, kind), name); }
    fz_catch(ctx) { found = nullptr; }
    return found;
}

bool guarded_bound_shade(fz_context* ctx, fz_shade* shade, fz_matrix ctm, fz_rect* out) {
    int ok = 1;
    fz_try(ctx) { *out = fz_bound_shade(ctx, shade, ctm); }
    fz_catch(ctx) { ok = 0; }
    return ok != 0;
}

bool guarded_vmtx(fz_context* ctx, pdf_font_desc* font, int cid, float* w) {
    int ok = 1;
    fz_try(ctx) { *w = pdf_lookup_vmtx(ctx, font, cid).w * 0.001f; }
    fz_catch(ctx) { ok = 0; }
    return ok != 0;
}

bool guarded_hmtx(fz_context* ctx, pdf_font_desc* font, int cid, float* w) {
    int ok = 1;
    fz_try(ctx) { *w = pdf_lookup_hmtx(ctx, font, cid).w * 0.001f; }
    fz_catch(ctx) { ok = 0; }
    return ok != 0;
}

// ---- recorder state ----------------------------------------------------------------------------

struct ColorSpaceRef {
    fz_colorspace* cs = nullptr;
    ColorSpaceRef() = default;
    explicit ColorSpaceRef(fz_colorspace* c) : cs(fz_keep_colorspace(fpdf::ctx(), c)) {}
    ColorSpaceRef(const ColorSpaceRef& o) : cs(fz_keep_colorspace(fpdf::ctx(), o.cs)) {}
    ColorSpaceRef& operator=(const ColorSpaceRef& o) {
        if (this != &o) {
            fz_colorspace* old = cs;
            cs = fz_keep_colorspace(fpdf::ctx(), o.cs);
            fz_drop_colorspace(fpdf::ctx(), old);
        }
        return *this;
    }
    ~ColorSpaceRef() { fz_drop_colorspace(fpdf::ctx(), cs); }
};

struct FontRef {
    pdf_font_desc* font = nullptr;
    FontRef() = default;
    FontRef(const FontRef& o) : font(pdf_keep_font(fpdf::ctx(), o.font)) {}
    FontRef& operator=(const FontRef& o) {
        if (this != &o) set(o.font);
        return *this;
    }
    void set(pdf_font_desc* f) {
        pdf_font_desc* old = font;
        font = pdf_keep_font(fpdf::ctx(), f);
        pdf_drop_font(fpdf::ctx(), old);
    }
    ~FontRef() { pdf_drop_font(fpdf::ctx(), font); }
};

struct Paint {
    ColorSpaceRef cs;
    bool plain = true;  // false for pattern and shading colours
    float rgb[3] = {0, 0, 0};
};

struct GState {
    fz_matrix ctm = fz_identity;
    Paint fill, stroke;
    float fill_alpha = 1, stroke_alpha = 1;
    float line_width = 1;
    int line_cap = 0, line_join = 0;
    float miter_limit = 10;
    std::shared_ptr<ClipPath> clip;
    // Text state.
    FontRef font;
    FontRecord* font_record = nullptr;
    float char_space = 0, word_space = 0, scale = 1, leading = 0, size = 0, rise = 0;
    int render = 0;
};

// One content stream being recorded (the page, or a form inside it).
struct Level {
    ObjectList* out = nullptr;
    PageObject* form = nullptr;  // the form object whose children these are
    pdf_obj* resources = nullptr;
    std::vector<GState> gstack;
    std::vector<std::shared_ptr<Mark>> marks;
    pdf_text_object_state tos;
    PathSegments path;
    int clip_pending = 0;     // 0 none, 1 non-zero, 2 even-odd
    size_t q_overflow = 0;    // q operators beyond kMaxGStateDepth
    size_t mark_overflow = 0;  // BMC/BDC beyond kMaxMarkDepth
};

struct Recorder {
    fz_context* ctx = nullptr;
    pdf_document* doc = nullptr;
    fpdf_document* owner = nullptr;  // keeps the objects the nodes point at
    std::vector<std::unique_ptr<Level>> levels;
    std::vector<pdf_obj*> form_chain;  // form streams being recorded (cycle guard)
    bool failed = false;
    size_t objects = 0, glyphs = 0;  // recorded so far
    bool exhausted = false;          // a budget ran out

    void count_object() {
        if (++objects >= kMaxRecordedObjects) exhausted = true;
    }
    void count_glyph() {
        if (++glyphs >= kMaxRecordedGlyphs) exhausted = true;
    }

    Level& top() { return *levels.back(); }
    GState& gs() { return levels.back()->gstack.back(); }
};

struct RecorderProcessor {
    pdf_processor super;
    Recorder* rec;
};

Recorder* rec_of(pdf_processor* proc) { return reinterpret_cast<RecorderProcessor*>(proc)->rec; }

// Runs `body` on the recorder unless a previous step failed, turning a C++
// exception into a failed recording.
template <typename F>
void guarded(pdf_processor* proc, F&& body) noexcept {
    Recorder* r = rec_of(proc);
    if (r->failed || r->exhausted || r->levels.empty()) return;
    try {
        body(*r);
    } catch (...) {
        r->failed = true;
    }
}

// ---- objects -----------------------------------------------------------------------------------

PageObject* emit(Recorder& r, int type) {
    Level& lv = r.top();
    GState& g = r.gs();
    auto obj = std::make_unique<PageObject>();
    r.count_object();
    obj->type = type;
    obj->parent = lv.form;
    obj->matrix = g.ctm;
    obj->has_fill = g.fill.plain;
    obj->has_stroke = g.stroke.plain;
    std::memcpy(obj->fill_rgb, g.fill.rgb, sizeof obj->fill_rgb);
    std::memcpy(obj->stroke_rgb, g.stroke.rgb, sizeof obj->stroke_rgb);
    obj->fill_alpha = g.fill_alpha;
    obj->stroke_alpha = g.stroke_alpha;
    obj->line_width = g.line_width;
    obj->line_cap = g.line_cap;
    obj->line_join = g.line_join;
    obj->miter_limit = g.miter_limit;
    obj->marks = lv.marks;
    obj->clip = g.clip;
    PageObject* raw = obj.get();
    lv.out->push_back(std::move(obj));
    return raw;
}

void set_paint(fz_context* ctx, Paint& paint, fz_colorspace* cs, const float* comps) {
    paint.cs = ColorSpaceRef(cs);
    paint.plain = cs != nullptr;
    if (!cs) return;
    float rgb[3] = {0, 0, 0};
    if (guarded_to_rgb(ctx, cs, comps, rgb)) std::memcpy(paint.rgb, rgb, sizeof rgb);
}

// The initial colour of a colour space selected with CS/cs.
void set_paint_space(fz_context* ctx, Paint& paint, fz_colorspace* cs) {
    float comps[FZ_MAX_COLORS] = {};
    if (cs) {
        enum fz_colorspace_type t = fz_colorspace_type(ctx, cs);
        if (t == FZ_COLORSPACE_SEPARATION) {
            int n = fz_colorspace_n(ctx, cs);
            for (int i = 0; i < n && i < FZ_MAX_COLORS; ++i) comps[i] = 1;
        }
    }
    set_paint(ctx, paint, cs, comps);
}

void set_paint_components(fz_context* ctx, Paint& paint, int n, const float* color) {
    if (!paint.cs.cs) return;  // components without a colour space: ignored like MuPDF does
    float comps[FZ_MAX_COLORS] = {};
    int want = fz_colorspace_n(ctx, paint.cs.cs);
    for (int i = 0; i < n && i < want && i < FZ_MAX_COLORS; ++i) comps[i] = color[i];
    paint.plain = true;
    float rgb[3] = {0, 0, 0};
    if (guarded_to_rgb(ctx, paint.cs.cs, comps, rgb)) std::memcpy(paint.rgb, rgb, sizeof rgb);
}

PathSegments transform_segments(const PathSegments& segs, fz_matrix m) {
    PathSegments out = segs;
    for (auto& s : out) {
        fz_point p = fz_transform_point(fz_make_point(s.x, s.y), m);
        s.x = p.x;
        s.y = p.y;
    }
    return out;
}

// Ends the current path: a painting operator records it, and a pending W/W*
// narrows the clip for what follows.
void finish_path(Recorder& r, int fill_mode, bool stroke, bool paint) {
    Level& lv = r.top();
    if (paint && !lv.path.empty()) {
        PageObject* obj = emit(r, kObjPath);
        obj->segments = lv.path;
        obj->fill_mode = fill_mode;
        obj->stroke = stroke;
        update_object_bounds(r.ctx, *obj);
    }
    GState& g = r.gs();
    if (lv.clip_pending && !lv.path.empty() && (!g.clip || g.clip->paths.size() < kMaxClipPaths)) {
        auto clip = g.clip ? std::make_shared<ClipPath>(*g.clip) : std::make_shared<ClipPath>();
        clip->paths.push_back(transform_segments(lv.path, g.ctm));
        g.clip = std::move(clip);
    }
    lv.clip_pending = 0;
    lv.path.clear();
}

void add_point(Recorder& r, float x, float y, SegmentKind kind) {
    PathSegment s;
    s.x = x;
    s.y = y;
    s.kind = kind;
    r.top().path.push_back(s);
}

fz_point current_point(Recorder& r) {
    const PathSegments& p = r.top().path;
    if (p.empty()) return fz_make_point(0, 0);
    return fz_make_point(p.back().x, p.back().y);
}

// ---- text --------------------------------------------------------------------------------------

void show_space(Recorder& r, float tadj) {
    GState& g = r.gs();
    pdf_font_desc* font = g.font.font;
    Level& lv = r.top();
    if (font && font->wmode == 1)
        lv.tos.tm = fz_pre_translate(lv.tos.tm, 0, tadj);
    else
        lv.tos.tm = fz_pre_translate(lv.tos.tm, tadj * g.scale, 0);
}

// Width of the font's space in text-space units (before size), 0 if unknown.
float font_space_width(fz_context* ctx, pdf_font_desc* font) {
    if (!font->encoding) return 0;
    int cid = pdf_lookup_cmap(font->encoding, 32);
    if (cid < 0) return 0;
    float w = 0;
    if (!guarded_hmtx(ctx, font, cid, &w)) return 0;
    return w;
}

bool is_blank_unicode(int u) {
    return u == 0x20 || u == 0x09 || u == 0x0A || u == 0x0D || u == 0xA0 || u == 0x3000 ||
           (u >= 0x2000 && u <= 0x200B);
}

void glyph_unicode(pdf_font_desc* font, int cid, Glyph& g) {
    int n = 0;
    if (font->to_unicode) n = pdf_lookup_cmap_full(font->to_unicode, cid, g.ucs);
    if (n == 0 && cid >= 0 && static_cast<size_t>(cid) < font->cid_to_ucs_len) {
        g.ucs[0] = font->cid_to_ucs[cid];
        n = 1;
    }
    if (n <= 0 || (n == 1 && g.ucs[0] == 0)) {
        g.ucs[0] = 0xFFFD;
        n = 1;
    }
    g.nucs = n;
}

void font_extents(fz_context* ctx, pdf_font_desc* font, float* ascent, float* descent) {
    float a = font->ascent * 0.001f, d = font->descent * 0.001f;
    if (a == 0 && d == 0 && font->font) {
        a = fz_font_ascender(ctx, font->font);
        d = fz_font_descender(ctx, font->font);
    }
    if (a <= d) {
        a = 0.8f;
        d = -0.2f;
    }
    *ascent = a;
    *descent = d;
}

// Adds the glyphs of one string to `obj`.
void show_string(Recorder& r, PageObject* obj, const unsigned char* buf, size_t len) {
    GState& g = r.gs();
    Level& lv = r.top();
    pdf_font_desc* font = g.font.font;
    if (!font || !font->encoding) return;
    pdf_text_state ts;
    ts.char_space = g.char_space;
    ts.word_space = g.word_space;
    ts.scale = g.scale;
    ts.leading = g.leading;
    ts.font = font;
    ts.size = g.size;
    ts.render = g.render;
    ts.rise = g.rise;
    float ascent = 0, descent = 0;
    font_extents(r.ctx, font, &ascent, &descent);
    float space_w = font_space_width(r.ctx, font);

    const unsigned char* end = buf + len;
    while (buf < end) {
        unsigned int cpt = 0;
        int w = pdf_decode_cmap(font->encoding, const_cast<unsigned char*>(buf), const_cast<unsigned char*>(end), &cpt);
        if (w <= 0) w = 1;
        buf += w;
        int cid = pdf_lookup_cmap(font->encoding, cpt);
        if (cid >= 0) {
            fz_matrix trm;
            int gid = 0;
            if (!guarded_make_trm(r.ctx, &lv.tos, &ts, font, cid, &trm, &gid)) {
                r.failed = true;
                return;
            }
            Glyph gl;
            gl.code = cpt;
            gl.cid = cid;
            gl.gid = gid;
            glyph_unicode(font, cid, gl);
            // Character matrix without the size: [scale 0 0 1 0 rise] x Tm x CTM.
            fz_matrix base = fz_concat(fz_make_matrix(g.scale, 0, 0, 1, 0, g.rise), fz_concat(lv.tos.tm, g.ctm));
            gl.m = base;
            fz_matrix trm_c = fz_concat(trm, g.ctm);
            gl.origin = fz_make_point(trm_c.e, trm_c.f);
            float adv = 0;
            if (font->wmode == 0) {
                guarded_hmtx(r.ctx, font, cid, &adv);
                gl.end = fz_transform_point(fz_make_point(adv, 0), trm_c);
                gl.loose = fz_transform_rect(fz_make_rect(0, descent, adv, ascent), trm_c);
            } else {
                // Vertical writing: the advance runs down (vmtx widths are negative).
                guarded_vmtx(r.ctx, font, cid, &adv);
                gl.vertical = true;
                gl.end = fz_transform_point(fz_make_point(0, adv), trm_c);
                gl.loose = fz_transform_rect(fz_make_rect(0, adv, 1, 0), trm_c);
            }
            fz_rect local = fz_empty_rect;
            if (guarded_bound_glyph(r.ctx, font->font, gid, fz_scale(g.size, g.size), &local) &&
                !fz_is_empty_rect(local) && !fz_is_infinite_rect(local)) {
                gl.local = local;
                gl.tight = fz_transform_rect(local, base);
                gl.blank = false;
            }
            // Whitespace counts as blank even when the font gives its glyph a box.
            if (gl.nucs == 1 && is_blank_unicode(gl.ucs[0])) gl.blank = true;
            gl.font_height = std::fabs(g.size) * std::hypot(base.c, base.d);
            gl.space_width = space_w * g.size * std::hypot(base.a, base.b);
            obj->glyphs.push_back(gl);
            r.count_glyph();
            if (g.font_record && gl.nucs == 1) {
                auto seen = g.font_record->seen_cids.emplace(gl.ucs[0], gl.cid);
                if (!seen.second && seen.first->second < 0) seen.first->second = gl.cid;
            }
            pdf_tos_move_after_char(r.ctx, &lv.tos);
        }
        if (cpt == 32 && w == 1) show_space(r, g.word_space);
    }
}

PageObject* begin_text_object(Recorder& r) {
    GState& g = r.gs();
    PageObject* obj = emit(r, kObjText);
    obj->font = g.font_record;
    obj->font_size = g.size;
    obj->render_mode = g.render;
    return obj;
}

// Fixes matrix, bounds and text-space box of a finished text object; drops
// it when it holds no glyph.
void end_text_object(Recorder& r, PageObject* obj) {
    ObjectList& out = *r.top().out;
    if (obj->glyphs.empty()) {
        if (!out.empty() && out.back().get() == obj) out.pop_back();
        return;
    }
    obj->matrix = obj->glyphs.front().m;
    update_object_bounds(r.ctx, *obj);
}

void show_text(pdf_processor* proc, const char* str, size_t len) {
    guarded(proc, [&](Recorder& r) {
        PageObject* obj = begin_text_object(r);
        show_string(r, obj, reinterpret_cast<const unsigned char*>(str), len);
        end_text_object(r, obj);
    });
}

// ---- callbacks ---------------------------------------------------------------------------------

void op_w(fz_context*, pdf_processor* p, float v) { guarded(p, [&](Recorder& r) { r.gs().line_width = v; }); }
void op_j(fz_context*, pdf_processor* p, int v) { guarded(p, [&](Recorder& r) { r.gs().line_join = v; }); }
void op_J(fz_context*, pdf_processor* p, int v) { guarded(p, [&](Recorder& r) { r.gs().line_cap = v; }); }
void op_M(fz_context*, pdf_processor* p, float v) { guarded(p, [&](Recorder& r) { r.gs().miter_limit = v; }); }
void op_gs_ca(fz_context*, pdf_processor* p, float v) { guarded(p, [&](Recorder& r) { r.gs().fill_alpha = v; }); }
void op_gs_CA(fz_context*, pdf_processor* p, float v) { guarded(p, [&](Recorder& r) { r.gs().stroke_alpha = v; }); }

void op_q(fz_context*, pdf_processor* p) {
    guarded(p, [&](Recorder& r) {
        auto& st = r.top().gstack;
        if (st.size() >= kMaxGStateDepth) {
            ++r.top().q_overflow;
            return;
        }
        GState copy = st.back();
        st.push_back(std::move(copy));
    });
}

void op_Q(fz_context*, pdf_processor* p) {
    guarded(p, [&](Recorder& r) {
        auto& st = r.top().gstack;
        if (r.top().q_overflow > 0)
            --r.top().q_overflow;
        else if (st.size() > 1)
            st.pop_back();
    });
}

void op_cm(fz_context*, pdf_processor* p, float a, float b, float c, float d, float e, float f) {
    guarded(p, [&](Recorder& r) {
        GState& g = r.gs();
        g.ctm = fz_concat(fz_make_matrix(a, b, c, d, e, f), g.ctm);
    });
}

void op_m(fz_context*, pdf_processor* p, float x, float y) {
    guarded(p, [&](Recorder& r) { add_point(r, x, y, kSegMove); });
}
void op_l(fz_context*, pdf_processor* p, float x, float y) {
    guarded(p, [&](Recorder& r) { add_point(r, x, y, kSegLine); });
}
void op_c(fz_context*, pdf_processor* p, float x1, float y1, float x2, float y2, float x3, float y3) {
    guarded(p, [&](Recorder& r) {
        add_point(r, x1, y1, kSegBezier);
        add_point(r, x2, y2, kSegBezier);
        add_point(r, x3, y3, kSegBezier);
    });
}
void op_v(fz_context*, pdf_processor* p, float x2, float y2, float x3, float y3) {
    guarded(p, [&](Recorder& r) {
        fz_point cur = current_point(r);
        add_point(r, cur.x, cur.y, kSegBezier);
        add_point(r, x2, y2, kSegBezier);
        add_point(r, x3, y3, kSegBezier);
    });
}
void op_y(fz_context*, pdf_processor* p, float x1, float y1, float x3, float y3) {
    guarded(p, [&](Recorder& r) {
        add_point(r, x1, y1, kSegBezier);
        add_point(r, x3, y3, kSegBezier);
        add_point(r, x3, y3, kSegBezier);
    });
}
void op_h(fz_context*, pdf_processor* p) {
    guarded(p, [&](Recorder& r) {
        if (!r.top().path.empty()) r.top().path.back().close = true;
    });
}
void op_re(fz_context*, pdf_processor* p, float x, float y, float w, float h) {
    guarded(p, [&](Recorder& r) {
        add_point(r, x, y, kSegMove);
        add_point(r, x + w, y, kSegLine);
        add_point(r, x + w, y + h, kSegLine);
        add_point(r, x, y + h, kSegLine);
        r.top().path.back().close = true;
    });
}

void paint(pdf_processor* p, int fill_mode, bool stroke, bool close) {
    guarded(p, [&](Recorder& r) {
        if (close && !r.top().path.empty()) r.top().path.back().close = true;
        finish_path(r, fill_mode, stroke, true);
    });
}
void op_S(fz_context*, pdf_processor* p) { paint(p, 0, true, false); }
void op_s(fz_context*, pdf_processor* p) { paint(p, 0, true, true); }
void op_f(fz_context*, pdf_processor* p) { paint(p, 2, false, false); }
void op_fstar(fz_context*, pdf_processor* p) { paint(p, 1, false, false); }
void op_B(fz_context*, pdf_processor* p) { paint(p, 2, true, false); }
void op_Bstar(fz_context*, pdf_processor* p) { paint(p, 1, true, false); }
void op_b(fz_context*, pdf_processor* p) { paint(p, 2, true, true); }
void op_bstar(fz_context*, pdf_processor* p) { paint(p, 1, true, true); }
void op_n(fz_context*, pdf_processor* p) {
    guarded(p, [&](Recorder& r) { finish_path(r, 0, false, false); });
}
void op_W(fz_context*, pdf_processor* p) { guarded(p, [&](Recorder& r) { r.top().clip_pending = 1; }); }
void op_Wstar(fz_context*, pdf_processor* p) { guarded(p, [&](Recorder& r) { r.top().clip_pending = 2; }); }

void op_BT(fz_context*, pdf_processor* p) {
    guarded(p, [&](Recorder& r) {
        r.top().tos.tm = fz_identity;
        r.top().tos.tlm = fz_identity;
    });
}
void op_ET(fz_context*, pdf_processor*) {}

void op_Tc(fz_context*, pdf_processor* p, float v) { guarded(p, [&](Recorder& r) { r.gs().char_space = v; }); }
void op_Tw(fz_context*, pdf_processor* p, float v) { guarded(p, [&](Recorder& r) { r.gs().word_space = v; }); }
void op_Tz(fz_context*, pdf_processor* p, float v) { guarded(p, [&](Recorder& r) { r.gs().scale = v / 100; }); }
void op_TL(fz_context*, pdf_processor* p, float v) { guarded(p, [&](Recorder& r) { r.gs().leading = v; }); }
void op_Tr(fz_context*, pdf_processor* p, int v) { guarded(p, [&](Recorder& r) { r.gs().render = v; }); }
void op_Ts(fz_context*, pdf_processor* p, float v) { guarded(p, [&](Recorder& r) { r.gs().rise = v; }); }

void op_Tf(fz_context* ctx, pdf_processor* p, const char* name, pdf_font_desc* font, float size) {
    guarded(p, [&](Recorder& r) {
        GState& g = r.gs();
        g.font.set(font);
        g.size = size;
        g.font_record = nullptr;
        pdf_obj* dict = guarded_resource(ctx, r.top().resources, PDF_NAME(Font), name);
        if (dict) g.font_record = intern_font(r.owner, dict, font);
    });
}

void op_Td(fz_context*, pdf_processor* p, float tx, float ty) {
    guarded(p, [&](Recorder& r) { pdf_tos_translate(&r.top().tos, tx, ty); });
}
void op_TD(fz_context*, pdf_processor* p, float tx, float ty) {
    guarded(p, [&](Recorder& r) {
        r.gs().leading = -ty;
        pdf_tos_translate(&r.top().tos, tx, ty);
    });
}
void op_Tm(fz_context*, pdf_processor* p, float a, float b, float c, float d, float e, float f) {
    guarded(p, [&](Recorder& r) { pdf_tos_set_matrix(&r.top().tos, a, b, c, d, e, f); });
}
void op_Tstar(fz_context*, pdf_processor* p) {
    guarded(p, [&](Recorder& r) { pdf_tos_newline(&r.top().tos, r.gs().leading); });
}

void op_Tj(fz_context*, pdf_processor* p, char* str, size_t len) { show_text(p, str, len); }
void op_squote(fz_context*, pdf_processor* p, char* str, size_t len) {
    guarded(p, [&](Recorder& r) { pdf_tos_newline(&r.top().tos, r.gs().leading); });
    show_text(p, str, len);
}
void op_dquote(fz_context*, pdf_processor* p, float aw, float ac, char* str, size_t len) {
    guarded(p, [&](Recorder& r) {
        r.gs().word_space = aw;
        r.gs().char_space = ac;
        pdf_tos_newline(&r.top().tos, r.gs().leading);
    });
    show_text(p, str, len);
}

void op_TJ(fz_context* ctx, pdf_processor* p, pdf_obj* array) {
    guarded(p, [&](Recorder& r) {
        PageObject* obj = begin_text_object(r);
        int n = pdf_array_len(ctx, array);
        for (int i = 0; i < n && !r.failed; ++i) {
            pdf_obj* item = pdf_array_get(ctx, array, i);
            if (pdf_is_string(ctx, item)) {
                show_string(r, obj, reinterpret_cast<const unsigned char*>(pdf_to_str_buf(ctx, item)),
                            pdf_to_str_len(ctx, item));
            } else if (pdf_is_number(ctx, item)) {
                show_space(r, -pdf_to_real(ctx, item) * r.gs().size * 0.001f);
            }
        }
        end_text_object(r, obj);
    });
}

void op_CS(fz_context* ctx, pdf_processor* p, const char*, fz_colorspace* cs) {
    guarded(p, [&](Recorder& r) { set_paint_space(ctx, r.gs().stroke, cs); });
}
void op_cs(fz_context* ctx, pdf_processor* p, const char*, fz_colorspace* cs) {
    guarded(p, [&](Recorder& r) { set_paint_space(ctx, r.gs().fill, cs); });
}
void op_SC_color(fz_context* ctx, pdf_processor* p, int n, float* color) {
    guarded(p, [&](Recorder& r) { set_paint_components(ctx, r.gs().stroke, n, color); });
}
void op_sc_color(fz_context* ctx, pdf_processor* p, int n, float* color) {
    guarded(p, [&](Recorder& r) { set_paint_components(ctx, r.gs().fill, n, color); });
}
void op_SC_pattern(fz_context*, pdf_processor* p, const char*, pdf_pattern*, int, float*) {
    guarded(p, [&](Recorder& r) { r.gs().stroke.plain = false; });
}
void op_sc_pattern(fz_context*, pdf_processor* p, const char*, pdf_pattern*, int, float*) {
    guarded(p, [&](Recorder& r) { r.gs().fill.plain = false; });
}
void op_SC_shade(fz_context*, pdf_processor* p, const char*, fz_shade*) {
    guarded(p, [&](Recorder& r) { r.gs().stroke.plain = false; });
}
void op_sc_shade(fz_context*, pdf_processor* p, const char*, fz_shade*) {
    guarded(p, [&](Recorder& r) { r.gs().fill.plain = false; });
}
void op_G(fz_context* ctx, pdf_processor* p, float v) {
    guarded(p, [&](Recorder& r) { set_paint(ctx, r.gs().stroke, fz_device_gray(ctx), &v); });
}
void op_g(fz_context* ctx, pdf_processor* p, float v) {
    guarded(p, [&](Recorder& r) { set_paint(ctx, r.gs().fill, fz_device_gray(ctx), &v); });
}
void op_RG(fz_context* ctx, pdf_processor* p, float a, float b, float c) {
    float v[3] = {a, b, c};
    guarded(p, [&](Recorder& r) { set_paint(ctx, r.gs().stroke, fz_device_rgb(ctx), v); });
}
void op_rg(fz_context* ctx, pdf_processor* p, float a, float b, float c) {
    float v[3] = {a, b, c};
    guarded(p, [&](Recorder& r) { set_paint(ctx, r.gs().fill, fz_device_rgb(ctx), v); });
}
void op_K(fz_context* ctx, pdf_processor* p, float c, float m, float y, float k) {
    float v[4] = {c, m, y, k};
    guarded(p, [&](Recorder& r) { set_paint(ctx, r.gs().stroke, fz_device_cmyk(ctx), v); });
}
void op_k(fz_context* ctx, pdf_processor* p, float c, float m, float y, float k) {
    float v[4] = {c, m, y, k};
    guarded(p, [&](Recorder& r) { set_paint(ctx, r.gs().fill, fz_device_cmyk(ctx), v); });
}

void op_BI(fz_context* ctx, pdf_processor* p, fz_image* image, const char*) {
    guarded(p, [&](Recorder& r) {
        PageObject* obj = emit(r, kObjImage);
        obj->image = fz_keep_image(ctx, image);
        update_object_bounds(ctx, *obj);
    });
}

void op_Do_image(fz_context* ctx, pdf_processor* p, const char* name, fz_image* image) {
    guarded(p, [&](Recorder& r) {
        PageObject* obj = emit(r, kObjImage);
        obj->image = fz_keep_image(ctx, image);
        obj->image_stream = doc_borrow(r.owner, guarded_resource(ctx, r.top().resources, PDF_NAME(XObject), name));
        update_object_bounds(ctx, *obj);
    });
}

void op_sh(fz_context* ctx, pdf_processor* p, const char*, fz_shade* shade) {
    guarded(p, [&](Recorder& r) {
        // A shading fills the clip: its bounds are the clip's (the shading's
        // own extent when nothing clips it).
        PageObject* obj = emit(r, kObjShading);
        fz_rect b = fz_empty_rect;
        if (obj->clip) {
            // Each clip path narrows the area: intersect their boxes.
            bool first = true;
            for (const auto& path : obj->clip->paths) {
                fz_rect pb = fz_empty_rect;
                for (const auto& s : path) pb = rect_union(pb, point_rect(fz_make_point(s.x, s.y)));
                b = first ? pb : fz_intersect_rect(b, pb);
                first = false;
            }
        } else if (!guarded_bound_shade(ctx, shade, obj->matrix, &b) || fz_is_infinite_rect(b)) {
            b = fz_empty_rect;
        }
        obj->bounds = b;
    });
}

bool same_stream(fz_context* ctx, pdf_obj* a, pdf_obj* b) {
    if (a == b) return true;
    int na = pdf_to_num(ctx, a), nb = pdf_to_num(ctx, b);
    return na > 0 && na == nb;
}

bool form_in_chain(const Recorder& r, pdf_obj* form) {
    for (pdf_obj* f : r.form_chain)
        if (same_stream(r.ctx, f, form)) return true;
    return false;
}

// Runs the content of a form inside the current recording. Only plain
// locals here: pdf_process_contents may raise.
bool process_nested(fz_context* ctx, pdf_processor* proc, pdf_document* doc, pdf_obj* resources, pdf_obj* form) {
    int ok = 1;
    fz_try(ctx) { pdf_process_contents(ctx, proc, doc, resources, form, nullptr); }
    fz_catch(ctx) { ok = fz_caught(ctx) != FZ_ERROR_MEMORY; }  // a damaged form ends early
    return ok != 0;
}

// Pushes a level for the children of `form_obj`; returns false when the
// form must not be entered (depth, cycle).
bool enter_form(Recorder& r, PageObject* form_obj, pdf_obj* form, pdf_obj* page_resources) {
    fz_context* ctx = r.ctx;
    if (static_cast<int>(r.form_chain.size()) >= kMaxFormDepth || form_in_chain(r, form)) return false;
    pdf_obj* resources = nullptr;
    fz_matrix matrix = fz_identity;
    {
        int ok = 1;
        fz_try(ctx) {
            resources = pdf_dict_get(ctx, form, PDF_NAME(Resources));
            matrix = pdf_dict_get_matrix(ctx, form, PDF_NAME(Matrix));
        }
        fz_catch(ctx) { ok = 0; }
        if (!ok) return false;
    }
    if (!resources) resources = page_resources;
    auto lv = std::make_unique<Level>();
    lv->out = &form_obj->children;
    lv->form = form_obj;
    lv->resources = resources;
    GState g = r.gs();
    g.ctm = matrix;
    g.clip.reset();
    lv->gstack.push_back(std::move(g));
    lv->tos = r.top().tos;
    r.form_chain.push_back(form);
    r.levels.push_back(std::move(lv));
    return true;
}

void leave_form(Recorder& r) {
    r.levels.pop_back();
    r.form_chain.pop_back();
}

void op_Do_form(fz_context* ctx, pdf_processor* p, const char*, pdf_obj* form, pdf_obj* page_resources) {
    Recorder* rp = rec_of(p);
    PageObject* obj = nullptr;
    bool entered = false;
    guarded(p, [&](Recorder& r) {
        obj = emit(r, kObjForm);
        obj->form_stream = doc_borrow(r.owner, form);
        entered = enter_form(r, obj, form, page_resources);
    });
    if (!entered) {
        if (obj) update_object_bounds(ctx, *obj);
        return;
    }
    if (!process_nested(ctx, p, rp->doc, rp->top().resources, form)) rp->failed = true;
    guarded(p, [&](Recorder& r) {
        leave_form(r);
        update_object_bounds(r.ctx, *obj);
    });
    // A failure or the end of the budget skips guarded(): pop the level here.
    if ((rp->failed || rp->exhausted) && rp->levels.size() > 1 && rp->top().form == obj) {
        leave_form(*rp);
        update_object_bounds(ctx, *obj);
    }
}

void push_mark(Recorder& r, const char* tag, pdf_obj* props) {
    if (r.top().marks.size() >= kMaxMarkDepth) {
        ++r.top().mark_overflow;
        return;
    }
    auto mark = std::make_shared<Mark>();
    mark->name = tag ? tag : "";
    if (pdf_is_dict(r.ctx, props)) {
        // Dictionaries of the file are kept once by the document (a page can
        // name the same one thousands of times); inline ones by the mark.
        if (pdf_obj_parent_num(r.ctx, props) > 0) {
            mark->params = doc_borrow(r.owner, props);
        } else {
            mark->params = pdf_keep_obj(r.ctx, props);
            mark->owns_params = true;
        }
        pdf_obj* mcid = pdf_dict_get(r.ctx, props, PDF_NAME(MCID));
        if (pdf_is_int(r.ctx, mcid)) mark->mcid = pdf_to_int(r.ctx, mcid);
    }
    r.top().marks.push_back(std::move(mark));
}

void op_BMC(fz_context*, pdf_processor* p, const char* tag) {
    guarded(p, [&](Recorder& r) { push_mark(r, tag, nullptr); });
}
void op_BDC(fz_context* ctx, pdf_processor* p, const char* tag, pdf_obj* raw, pdf_obj* cooked) {
    guarded(p, [&](Recorder& r) {
        pdf_obj* props = pdf_is_dict(ctx, cooked) ? cooked : raw;
        push_mark(r, tag, props);
    });
}
void op_EMC(fz_context*, pdf_processor* p) {
    guarded(p, [&](Recorder& r) {
        if (r.top().mark_overflow > 0)
            --r.top().mark_overflow;
        else if (!r.top().marks.empty())
            r.top().marks.pop_back();
    });
}

// Creates the processor; plain locals only.
pdf_processor* new_recorder_processor(fz_context* ctx, Recorder* rec) {
    RecorderProcessor* volatile proc = nullptr;
    fz_try(ctx) { proc = static_cast<RecorderProcessor*>(pdf_new_processor(ctx, sizeof(RecorderProcessor))); }
    fz_catch(ctx) { return nullptr; }
    proc->rec = rec;
    pdf_processor* s = &proc->super;
    s->op_w = op_w;
    s->op_j = op_j;
    s->op_J = op_J;
    s->op_M = op_M;
    s->op_gs_ca = op_gs_ca;
    s->op_gs_CA = op_gs_CA;
    s->op_q = op_q;
    s->op_Q = op_Q;
    s->op_cm = op_cm;
    s->op_m = op_m;
    s->op_l = op_l;
    s->op_c = op_c;
    s->op_v = op_v;
    s->op_y = op_y;
    s->op_h = op_h;
    s->op_re = op_re;
    s->op_S = op_S;
    s->op_s = op_s;
    s->op_F = op_f;
    s->op_f = op_f;
    s->op_fstar = op_fstar;
    s->op_B = op_B;
    s->op_Bstar = op_Bstar;
    s->op_b = op_b;
    s->op_bstar = op_bstar;
    s->op_n = op_n;
    s->op_W = op_W;
    s->op_Wstar = op_Wstar;
    s->op_BT = op_BT;
    s->op_ET = op_ET;
    s->op_Tc = op_Tc;
    s->op_Tw = op_Tw;
    s->op_Tz = op_Tz;
    s->op_TL = op_TL;
    s->op_Tf = op_Tf;
    s->op_Tr = op_Tr;
    s->op_Ts = op_Ts;
    s->op_Td = op_Td;
    s->op_TD = op_TD;
    s->op_Tm = op_Tm;
    s->op_Tstar = op_Tstar;
    s->op_TJ = op_TJ;
    s->op_Tj = op_Tj;
    s->op_squote = op_squote;
    s->op_dquote = op_dquote;
    s->op_CS = op_CS;
    s->op_cs = op_cs;
    s->op_SC_pattern = op_SC_pattern;
    s->op_sc_pattern = op_sc_pattern;
    s->op_SC_shade = op_SC_shade;
    s->op_sc_shade = op_sc_shade;
    s->op_SC_color = op_SC_color;
    s->op_sc_color = op_sc_color;
    s->op_G = op_G;
    s->op_g = op_g;
    s->op_RG = op_RG;
    s->op_rg = op_rg;
    s->op_K = op_K;
    s->op_k = op_k;
    s->op_BI = op_BI;
    s->op_sh = op_sh;
    s->op_Do_image = op_Do_image;
    s->op_Do_form = op_Do_form;
    s->op_BMC = op_BMC;
    s->op_BDC = op_BDC;
    s->op_EMC = op_EMC;
    return s;
}

// Runs the processor over the content; plain locals only. False only when
// memory ran out: damaged content ends the recording where it breaks.
bool run_recorder(fz_context* ctx, pdf_processor* proc, pdf_document* doc, pdf_obj* resources, pdf_obj* contents) {
    int ok = 1;
    fz_try(ctx) {
        pdf_process_contents(ctx, proc, doc, resources, contents, nullptr);
        pdf_close_processor(ctx, proc);
    }
    fz_always(ctx) { pdf_drop_processor(ctx, proc); }
    fz_catch(ctx) { ok = fz_caught(ctx) != FZ_ERROR_MEMORY; }
    return ok != 0;
}

}  // namespace

fz_path* build_fz_path(fz_context* ctx, const PathSegments& segs) {
    fz_path* path = fz_new_path(ctx);
    fz_try(ctx) {
        for (size_t i = 0; i < segs.size(); ++i) {
            const PathSegment& s = segs[i];
            if (s.kind == kSegBezier && i + 2 < segs.size() && segs[i + 1].kind == kSegBezier &&
                segs[i + 2].kind == kSegBezier && i > 0) {
                fz_curveto(ctx, path, s.x, s.y, segs[i + 1].x, segs[i + 1].y, segs[i + 2].x, segs[i + 2].y);
                i += 2;
            } else if (s.kind == kSegMove || i == 0) {
                fz_moveto(ctx, path, s.x, s.y);
            } else {
                fz_lineto(ctx, path, s.x, s.y);
            }
            if (segs[i].close) fz_closepath(ctx, path);
        }
    }
    fz_catch(ctx) {
        fz_drop_path(ctx, path);
        fz_rethrow(ctx);
    }
    return path;
}

namespace {

bool guarded_path_bounds(fz_context* ctx, const PageObject& obj, fz_rect* out) {
    int ok = 1;
    fz_path* volatile path = nullptr;
    fz_try(ctx) {
        path = build_fz_path(ctx, obj.segments);
        fz_rect b = fz_bound_path(ctx, path, nullptr, obj.matrix);
        // Stroked paths grow by half the line width (miters are not counted).
        if (obj.stroke) b = fz_expand_rect(b, obj.line_width / 2 * fz_matrix_expansion(obj.matrix));
        *out = b;
    }
    fz_always(ctx) { fz_drop_path(ctx, path); }
    fz_catch(ctx) { ok = 0; }
    return ok != 0;
}

}  // namespace

void update_object_bounds(fz_context* ctx, PageObject& obj) {
    switch (obj.type) {
        case kObjPath: {
            fz_rect b = fz_empty_rect;
            if (!obj.segments.empty() && guarded_path_bounds(ctx, obj, &b)) obj.bounds = b;
            else obj.bounds = fz_empty_rect;
            break;
        }
        case kObjImage:
            obj.bounds = fz_transform_rect(fz_unit_rect, obj.matrix);
            break;
        case kObjText: {
            if (obj.glyphs.empty()) {
                obj.bounds = point_rect(fz_make_point(obj.matrix.e, obj.matrix.f));
                obj.text_box = fz_make_rect(0, 0, 0, 0);
                break;
            }
            // Text space: each glyph's own box mapped into the object's space.
            fz_matrix inv;
            bool invertible = fz_try_invert_matrix(&inv, obj.matrix) == 0;
            fz_rect box = fz_empty_rect, page_box = fz_empty_rect;
            for (Glyph& g : obj.glyphs) {
                if (g.blank) continue;
                g.tight = fz_transform_rect(g.local, g.m);
                page_box = rect_union(page_box, g.tight);
                if (invertible) box = rect_union(box, fz_transform_rect(g.local, fz_concat(g.m, inv)));
            }
            if (!rect_is_set(page_box)) {
                fz_point o = obj.glyphs.front().origin;
                obj.bounds = point_rect(o);
                obj.text_box = fz_make_rect(0, 0, 0, 0);
            } else {
                obj.bounds = page_box;
                obj.text_box = invertible ? box : page_box;
            }
            break;
        }
        case kObjForm: {
            fz_rect b = fz_empty_rect;
            for (const auto& c : obj.children) b = rect_union(b, c->bounds);
            obj.bounds = rect_is_set(b) ? fz_transform_rect(b, obj.matrix)
                                        : point_rect(fz_make_point(obj.matrix.e, obj.matrix.f));
            break;
        }
        default:
            break;
    }
}

bool record_content(fz_context* ctx, fpdf_document* owner, pdf_obj* resources, pdf_obj* contents, fz_matrix ctm,
                    ObjectList& out) {
    pdf_document* doc = owner->pdf;
    Recorder rec;
    rec.ctx = ctx;
    rec.doc = doc;
    rec.owner = owner;
    try {
        auto lv = std::make_unique<Level>();
        lv->out = &out;
        lv->resources = resources;
        GState g;
        g.ctm = ctm;
        g.fill.cs = ColorSpaceRef(fz_device_gray(ctx));
        g.stroke.cs = ColorSpaceRef(fz_device_gray(ctx));
        lv->gstack.push_back(std::move(g));
        std::memset(&lv->tos, 0, sizeof lv->tos);
        lv->tos.tm = lv->tos.tlm = fz_identity;
        rec.levels.push_back(std::move(lv));
    } catch (...) {
        return false;
    }
    pdf_processor* proc = new_recorder_processor(ctx, &rec);
    if (!proc) return false;
    // Damaged content keeps what was recorded before the fault, like a
    // renderer that draws up to it.
    bool ok = run_recorder(ctx, proc, doc, resources, contents);
    return ok && !rec.failed;
}

}  // namespace fpdf
