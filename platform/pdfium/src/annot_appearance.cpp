// Appearance streams for markup annotations that have none.
//
// Everything here writes plain dictionaries and streams; MuPDF's own
// appearance synthesis is never involved, so later renders draw exactly what
// was written. Content is in page space (/BBox = /Rect, no /Matrix).

#include "annot_appearance.h"

#include "annot_render.h"
#include "render.h"
#include "util/fz_helpers.h"

#include <cmath>
#include <cstring>

namespace fpdf {
namespace {

enum class Shape { None, Highlight, Underline, Squiggly, StrikeOut, Square, Circle, Ink, Text };

Shape kind_of(fz_context* ctx, pdf_obj* annot) {
    pdf_obj* st = pdf_dict_get(ctx, annot, PDF_NAME(Subtype));
    if (pdf_name_eq(ctx, st, PDF_NAME(Highlight))) return Shape::Highlight;
    if (pdf_name_eq(ctx, st, PDF_NAME(Underline))) return Shape::Underline;
    if (pdf_name_eq(ctx, st, PDF_NAME(Squiggly))) return Shape::Squiggly;
    if (pdf_name_eq(ctx, st, PDF_NAME(StrikeOut))) return Shape::StrikeOut;
    if (pdf_name_eq(ctx, st, PDF_NAME(Square))) return Shape::Square;
    if (pdf_name_eq(ctx, st, PDF_NAME(Circle))) return Shape::Circle;
    if (pdf_name_eq(ctx, st, PDF_NAME(Ink))) return Shape::Ink;
    if (pdf_name_eq(ctx, st, PDF_NAME(Text))) return Shape::Text;
    return Shape::None;
}

struct Pt {
    float x, y;
};

// A quadrilateral as its top edge (t0 -> t1) and bottom edge (b0 -> b1).
struct Quad {
    Pt t0, t1, b0, b1;
};

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Appends a colour operator for a /C or /IC array; false when the array
// holds no usable colour (absent, empty, or an odd component count).
bool append_color(fz_context* ctx, fz_buffer* buf, pdf_obj* arr, bool stroke) {
    if (!pdf_is_array(ctx, arr)) return false;
    int n = pdf_array_len(ctx, arr);
    float c[4] = {0, 0, 0, 0};
    if (n != 1 && n != 3 && n != 4) return false;
    for (int i = 0; i < n; ++i) {
        float v = finite_or(pdf_array_get_real(ctx, arr, i), 0);
        c[i] = v < 0 ? 0 : (v > 1 ? 1 : v);
    }
    if (n == 1)
        fz_append_printf(ctx, buf, "%g %s\n", c[0], stroke ? "G" : "g");
    else if (n == 3)
        fz_append_printf(ctx, buf, "%g %g %g %s\n", c[0], c[1], c[2], stroke ? "RG" : "rg");
    else
        fz_append_printf(ctx, buf, "%g %g %g %g %s\n", c[0], c[1], c[2], c[3], stroke ? "K" : "k");
    return true;
}

// The main colour: /C, else the default (yellow for highlights, black
// otherwise). An empty /C array means "no colour" and gives false.
bool append_main_color(fz_context* ctx, fz_buffer* buf, pdf_obj* annot, Shape kind, bool stroke) {
    pdf_obj* c = pdf_dict_get(ctx, annot, PDF_NAME(C));
    if (pdf_is_array(ctx, c)) return append_color(ctx, buf, c, stroke);
    if (kind == Shape::Highlight)
        fz_append_printf(ctx, buf, "1 1 0 %s\n", stroke ? "RG" : "rg");
    else
        fz_append_printf(ctx, buf, "0 %s\n", stroke ? "G" : "g");
    return true;
}

float border_width(fz_context* ctx, pdf_obj* annot) {
    pdf_obj* w = pdf_dict_get(ctx, pdf_dict_get(ctx, annot, PDF_NAME(BS)), PDF_NAME(W));
    if (pdf_is_number(ctx, w)) return std::fmax(0.0f, finite_or(pdf_to_real(ctx, w), 1));
    pdf_obj* border = pdf_dict_get(ctx, annot, PDF_NAME(Border));
    if (pdf_array_len(ctx, border) >= 3 && pdf_is_number(ctx, pdf_array_get(ctx, border, 2)))
        return std::fmax(0.0f, finite_or(pdf_array_get_real(ctx, border, 2), 1));
    return 1;
}

int quad_count(fz_context* ctx, pdf_obj* annot) {
    return pdf_array_len(ctx, pdf_dict_get(ctx, annot, PDF_NAME(QuadPoints))) / 8;
}

// Quad i of /QuadPoints, or the rectangle itself when there are none. The
// edge with the larger mean y is taken as the top, so both the usual
// (upper-left, upper-right, lower-left, lower-right) order and its
// upside-down variant give the same drawing.
Quad quad_at(fz_context* ctx, pdf_obj* annot, int i, fz_rect rect) {
    pdf_obj* qp = pdf_dict_get(ctx, annot, PDF_NAME(QuadPoints));
    if (quad_count(ctx, annot) == 0) {
        return Quad{{rect.x0, rect.y1}, {rect.x1, rect.y1}, {rect.x0, rect.y0}, {rect.x1, rect.y0}};
    }
    Pt p[4];
    for (int k = 0; k < 4; ++k) {
        p[k].x = finite_or(pdf_array_get_real(ctx, qp, i * 8 + 2 * k), 0);
        p[k].y = finite_or(pdf_array_get_real(ctx, qp, i * 8 + 2 * k + 1), 0);
    }
    if (p[0].y + p[1].y >= p[2].y + p[3].y) return Quad{p[0], p[1], p[2], p[3]};
    return Quad{p[2], p[3], p[0], p[1]};
}

float distance(Pt a, Pt b) { return std::hypot(a.x - b.x, a.y - b.y); }

void append_highlight(fz_context* ctx, fz_buffer* buf, pdf_obj* annot, fz_rect rect) {
    if (!append_main_color(ctx, buf, annot, Shape::Highlight, false)) return;
    int n = quad_count(ctx, annot);
    for (int i = 0; i < (n > 0 ? n : 1); ++i) {
        Quad q = quad_at(ctx, annot, i, rect);
        fz_append_printf(ctx, buf, "%g %g m %g %g l %g %g l %g %g l h f\n", q.t0.x, q.t0.y, q.t1.x, q.t1.y,
                         q.b1.x, q.b1.y, q.b0.x, q.b0.y);
    }
}

// Underline, strike-out and squiggly: a line per quadrilateral, following
// the direction of its bottom edge so rotated text is marked correctly.
void append_text_line(fz_context* ctx, fz_buffer* buf, pdf_obj* annot, Shape kind, fz_rect rect) {
    if (!append_main_color(ctx, buf, annot, kind, true)) return;
    int n = quad_count(ctx, annot);
    // Zigzag points over the whole annotation: hostile sizes or quad counts
    // must not balloon the stream (past it, lines are drawn straight).
    long budget = 100000;
    for (int i = 0; i < (n > 0 ? n : 1); ++i) {
        Quad q = quad_at(ctx, annot, i, rect);
        float h = (distance(q.t0, q.b0) + distance(q.t1, q.b1)) / 2;
        float w = std::fmax(1.0f, h / 16);
        float len = distance(q.b0, q.b1);
        if (!(len > 0) || !std::isfinite(len) || !std::isfinite(h)) continue;
        Pt u{(q.b1.x - q.b0.x) / len, (q.b1.y - q.b0.y) / len};
        // Unit normal pointing from the bottom edge towards the top edge.
        Pt nrm{-u.y, u.x};
        Pt mid_top{(q.t0.x + q.t1.x) / 2, (q.t0.y + q.t1.y) / 2};
        Pt mid_bot{(q.b0.x + q.b1.x) / 2, (q.b0.y + q.b1.y) / 2};
        if ((mid_top.x - mid_bot.x) * nrm.x + (mid_top.y - mid_bot.y) * nrm.y < 0) nrm = Pt{-nrm.x, -nrm.y};
        fz_append_printf(ctx, buf, "%g w\n", w);
        if (kind == Shape::Squiggly) {
            float step = std::fmax(2 * w, h / 8);
            float amp = std::fmax(w, h / 12);
            float steps = len / step;
            int count = steps < static_cast<float>(budget) ? static_cast<int>(steps) : static_cast<int>(budget);
            if (count < 1) count = 1;
            step = len / static_cast<float>(count);
            budget -= count;
            Pt base{q.b0.x + nrm.x * w / 2, q.b0.y + nrm.y * w / 2};
            fz_append_printf(ctx, buf, "%g %g m\n", base.x, base.y);
            for (int k = 1; k <= count; ++k) {
                float off = (k % 2) ? amp : 0;
                fz_append_printf(ctx, buf, "%g %g l\n", base.x + u.x * step * k + nrm.x * off,
                                 base.y + u.y * step * k + nrm.y * off);
            }
            fz_append_printf(ctx, buf, "S\n");
        } else {
            float off = kind == Shape::StrikeOut ? h / 2 : w / 2;
            fz_append_printf(ctx, buf, "%g %g m %g %g l S\n", q.b0.x + nrm.x * off, q.b0.y + nrm.y * off,
                             q.b1.x + nrm.x * off, q.b1.y + nrm.y * off);
        }
    }
}

void append_square_or_circle(fz_context* ctx, fz_buffer* buf, pdf_obj* annot, Shape kind, fz_rect rect) {
    float w = border_width(ctx, annot);
    bool stroke = w > 0 && append_main_color(ctx, buf, annot, kind, true);
    bool fill = append_color(ctx, buf, pdf_dict_get(ctx, annot, PDF_NAME(IC)), false);
    if (!stroke && !fill) return;
    float x0 = rect.x0 + w / 2, y0 = rect.y0 + w / 2, x1 = rect.x1 - w / 2, y1 = rect.y1 - w / 2;
    if (x1 < x0 || y1 < y0) return;
    fz_append_printf(ctx, buf, "%g w\n", w);
    if (kind == Shape::Square) {
        fz_append_printf(ctx, buf, "%g %g %g %g re\n", x0, y0, x1 - x0, y1 - y0);
    } else {
        // Four Bezier quarter arcs.
        const float k = 0.5523f;
        float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, rx = (x1 - x0) / 2, ry = (y1 - y0) / 2;
        fz_append_printf(ctx, buf, "%g %g m\n", cx + rx, cy);
        fz_append_printf(ctx, buf, "%g %g %g %g %g %g c\n", cx + rx, cy + ry * k, cx + rx * k, cy + ry, cx,
                         cy + ry);
        fz_append_printf(ctx, buf, "%g %g %g %g %g %g c\n", cx - rx * k, cy + ry, cx - rx, cy + ry * k,
                         cx - rx, cy);
        fz_append_printf(ctx, buf, "%g %g %g %g %g %g c\n", cx - rx, cy - ry * k, cx - rx * k, cy - ry, cx,
                         cy - ry);
        fz_append_printf(ctx, buf, "%g %g %g %g %g %g c h\n", cx + rx * k, cy - ry, cx + rx, cy - ry * k,
                         cx + rx, cy);
    }
    fz_append_printf(ctx, buf, "%s\n", stroke && fill ? "B" : (stroke ? "S" : "f"));
}

void append_ink(fz_context* ctx, fz_buffer* buf, pdf_obj* annot) {
    float w = border_width(ctx, annot);
    if (w <= 0 || !append_main_color(ctx, buf, annot, Shape::Ink, true)) return;
    fz_append_printf(ctx, buf, "%g w 1 J 1 j\n", w);
    pdf_obj* list = pdf_dict_get(ctx, annot, PDF_NAME(InkList));
    int strokes = pdf_array_len(ctx, list);
    for (int s = 0; s < strokes; ++s) {
        pdf_obj* pts = pdf_array_get(ctx, list, s);
        int n = pdf_array_len(ctx, pts) / 2;
        if (n == 0) continue;
        float x = finite_or(pdf_array_get_real(ctx, pts, 0), 0), y = finite_or(pdf_array_get_real(ctx, pts, 1), 0);
        fz_append_printf(ctx, buf, "%g %g m\n", x, y);
        if (n == 1) fz_append_printf(ctx, buf, "%g %g l\n", x, y);  // a dot, drawn by the round cap
        for (int i = 1; i < n; ++i)
            fz_append_printf(ctx, buf, "%g %g l\n", finite_or(pdf_array_get_real(ctx, pts, 2 * i), 0),
                             finite_or(pdf_array_get_real(ctx, pts, 2 * i + 1), 0));
        fz_append_printf(ctx, buf, "S\n");
    }
}

// A 20 x 20 note: a filled sheet with a folded corner and three text lines,
// placed at the rectangle's upper-left corner.
void append_note(fz_context* ctx, fz_buffer* buf, pdf_obj* annot, fz_rect rect) {
    float x = rect.x0, y = rect.y1 - 20;
    // Without a usable /C the sheet is the usual yellow.
    if (!append_color(ctx, buf, pdf_dict_get(ctx, annot, PDF_NAME(C)), false)) fz_append_printf(ctx, buf, "1 1 0 rg\n");
    fz_append_printf(ctx, buf, "0 G 1 w 1 j\n");
    fz_append_printf(ctx, buf, "%g %g m %g %g l %g %g l %g %g l %g %g l h B\n", x + 0.5f, y + 0.5f, x + 19.5f,
                     y + 0.5f, x + 19.5f, y + 14.5f, x + 14.5f, y + 19.5f, x + 0.5f, y + 19.5f);
    fz_append_printf(ctx, buf, "%g %g m %g %g l %g %g l S\n", x + 14.5f, y + 19.5f, x + 14.5f, y + 14.5f,
                     x + 19.5f, y + 14.5f);
    for (int i = 0; i < 3; ++i)
        fz_append_printf(ctx, buf, "%g %g m %g %g l S\n", x + 4, y + 5 + 4 * i, x + 14, y + 5 + 4 * i);
}

}  // namespace

bool annot_generate_missing_appearance(fz_context* ctx, pdf_document* doc, pdf_obj* annot) {
    bool written = false;
    fz_buffer* buf = nullptr;
    pdf_obj* res = nullptr;
    pdf_obj* form = nullptr;
    pdf_obj* ap = nullptr;
    fz_var(buf);
    fz_var(res);
    fz_var(form);
    fz_var(ap);
    fz_var(written);
    fz_try(ctx) {
        Shape kind = kind_of(ctx, annot);
        fz_rect rect = fz_empty_rect;
        // Nothing is written for an annotation without area yet (a new one
        // before its rectangle is set): the program may still give it its
        // own appearance, and colours can only be set while /AP is absent.
        bool has_area = read_rect(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Rect)), &rect) && !fz_is_empty_rect(rect);
        if (kind != Shape::None && has_area && !pdf_dict_get(ctx, annot, PDF_NAME(AP))) {
            buf = fz_new_buffer(ctx, 256);

            pdf_obj* ca = pdf_dict_get(ctx, annot, PDF_NAME(CA));
            float alpha = pdf_is_number(ctx, ca) ? finite_or(pdf_to_real(ctx, ca), 1) : 1;
            if (alpha < 0) alpha = 0;
            bool multiply = kind == Shape::Highlight;
            res = pdf_new_dict(ctx, doc, 1);
            if (alpha < 1 || multiply) {
                pdf_obj* gs = pdf_new_dict(ctx, doc, 3);
                pdf_dict_puts_drop(ctx, pdf_dict_put_dict(ctx, res, PDF_NAME(ExtGState), 1), "GS", gs);
                if (alpha < 1) {
                    pdf_dict_put_real(ctx, gs, PDF_NAME(CA), alpha);
                    pdf_dict_put_real(ctx, gs, PDF_NAME(ca), alpha);
                }
                if (multiply) pdf_dict_put(ctx, gs, PDF_NAME(BM), PDF_NAME(Multiply));
                fz_append_printf(ctx, buf, "/GS gs\n");
            }

            switch (kind) {
                case Shape::Highlight: append_highlight(ctx, buf, annot, rect); break;
                case Shape::Underline:
                case Shape::Squiggly:
                case Shape::StrikeOut: append_text_line(ctx, buf, annot, kind, rect); break;
                case Shape::Square:
                case Shape::Circle: append_square_or_circle(ctx, buf, annot, kind, rect); break;
                case Shape::Ink: append_ink(ctx, buf, annot); break;
                case Shape::Text: append_note(ctx, buf, annot, rect); break;
                case Shape::None: break;
            }

            pdf_obj* dict = pdf_new_dict(ctx, doc, 5);
            pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
            pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Form));
            pdf_dict_put_rect(ctx, dict, PDF_NAME(BBox), rect);
            pdf_dict_put(ctx, dict, PDF_NAME(Resources), res);
            fz_try(ctx) form = pdf_add_stream(ctx, doc, buf, dict, 0);
            fz_always(ctx) pdf_drop_obj(ctx, dict);
            fz_catch(ctx) fz_rethrow(ctx);

            ap = pdf_new_dict(ctx, doc, 1);
            pdf_dict_put(ctx, ap, PDF_NAME(N), form);
            pdf_dict_put(ctx, annot, PDF_NAME(AP), ap);
            written = true;
        }
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, ap);
        pdf_drop_obj(ctx, form);
        pdf_drop_obj(ctx, res);
        fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx) written = false;
    return written;
}

void generate_missing_appearances(fz_context* ctx, fpdf_page* page) {
    int count = page_annot_count(ctx, page->dict);
    for (int i = 0; i < count; ++i) {
        pdf_obj* annot = page_annot_at(ctx, page->dict, i);
        if (annot) annot_generate_missing_appearance(ctx, page->doc->pdf, annot);
    }
}

}  // namespace fpdf
