#include "core/text/page_text.h"
#include "velto/utf8.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <optional>

namespace core {
namespace {

constexpr int kMaxFormDepth = 12;
constexpr int kMaxBlanksPerGap = 256;

bool valid_box(float x0, float y0, float x1, float y1) {
    return x0 < x1 && y0 < y1;
}
bool valid_box(const TextCharRecord& c) {
    return valid_box(c.x0, c.y0, c.x1, c.y1);
}

bool is_white_space(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool across_is_y(std::uint8_t direction) {
    return (direction & 1) == 0;
}

// Overlap of the two boxes across the writing direction, against 0.4 of the
// smaller extent.
bool same_line(const TextCharRecord& a, const TextCharRecord& b, std::uint8_t direction) {
    const float a_lo = across_is_y(direction) ? a.y0 : a.x0;
    const float a_hi = across_is_y(direction) ? a.y1 : a.x1;
    const float b_lo = across_is_y(direction) ? b.y0 : b.x0;
    const float b_hi = across_is_y(direction) ? b.y1 : b.x1;
    const float overlap = std::min(a_hi, b_hi) - std::max(a_lo, b_lo);
    return overlap >= 0.4f * std::min(a_hi - a_lo, b_hi - b_lo);
}

float smaller_extent_across(const TextCharRecord& a, const TextCharRecord& b, std::uint8_t direction) {
    return across_is_y(direction) ? std::min(a.y1 - a.y0, b.y1 - b.y0) : std::min(a.x1 - a.x0, b.x1 - b.x0);
}

float baseline(const TextCharRecord& c) {
    return across_is_y(c.direction) ? c.origin_y : c.origin_x;
}

// Coordinate of a point along the writing direction (growing forwards).
float along(std::uint8_t direction, float x, float y) {
    switch (direction & 3) {
        case 1:
            return y;
        case 2:
            return -x;
        case 3:
            return -y;
        default:
            return x;
    }
}

bool word_gap_between(const TextCharRecord& p, const TextCharRecord& c,
                      const std::vector<ViewPoint>& blanks) {
    if (p.generated || c.generated || is_white_space(p.ch) || is_white_space(c.ch)) return false;
    if (!valid_box(p) || !valid_box(c)) return false;
    if (p.direction != c.direction || !p.has_origin || !c.has_origin) return false;
    const float m = std::min(std::fabs(p.font_size), std::fabs(c.font_size));
    if (m > 0 && !(std::fabs(baseline(p) - baseline(c)) < 0.1f * m)) return false;
    if (!same_line(p, c, p.direction)) return false;
    if (!(m > 0)) return false;
    const float pad = 0.1f * m;
    const float lo = std::min(p.origin_x, c.origin_x) - pad;
    const float hi = std::max(p.origin_x, c.origin_x) + pad;
    auto first = std::lower_bound(blanks.begin(), blanks.end(), lo,
                                  [](const ViewPoint& b, float x) { return b.x < x; });
    const float p_along = along(p.direction, p.origin_x, p.origin_y);
    const float c_along = along(p.direction, c.origin_x, c.origin_y);
    const float p_across = across_is_y(p.direction) ? p.origin_y : p.origin_x;
    // A page piling blank objects on one spot cannot make every pair of
    // neighbours scan all of them.
    int looked_at = 0;
    for (auto it = first; it != blanks.end() && it->x <= hi && looked_at < kMaxBlanksPerGap;
         ++it, ++looked_at) {
        const float b_along = along(p.direction, it->x, it->y);
        const float b_across = across_is_y(p.direction) ? it->y : it->x;
        if (b_along > p_along && b_along <= c_along - 0.05f * m && std::fabs(b_across - p_across) < pad)
            return true;
    }
    return false;
}

using velto::append_utf8;

// A text the library gives as UTF-16LE with its length asked first; empty
// when absent or not valid UTF-16.
template <typename Call>
std::optional<std::string> library_utf16(Call call) {
    unsigned long needed = 0;
    if (!call(nullptr, 0, &needed) || needed < 2 || needed > (1u << 20)) return std::nullopt;
    std::vector<unsigned char> buffer(needed);
    unsigned long written = 0;
    if (!call(buffer.data(), needed, &written)) return std::nullopt;
    std::size_t units = std::min<std::size_t>(written, needed) / 2;
    auto unit = [&](std::size_t i) {
        return static_cast<char16_t>(buffer[2 * i] | (buffer[2 * i + 1] << 8));
    };
    while (units > 0 && unit(units - 1) == 0) --units;
    std::string out;
    for (std::size_t i = 0; i < units; ++i) {
        char32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= units || unit(i + 1) < 0xDC00 || unit(i + 1) > 0xDFFF) return std::nullopt;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return std::nullopt;
        }
        append_utf8(out, cp);
    }
    return out;
}

void trim_trailing_blanks(std::string& text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
}

void line_break(std::string& text) {
    trim_trailing_blanks(text);
    if (!text.empty() && text.back() != '\n') text += '\n';
}

}  // namespace

void collect_text_object_marks(const PdfiumFunctions& f, FPDF_PAGEOBJECT object,
                               const std::shared_ptr<const std::vector<std::string>>& inherited,
                               TextObjectMarkMap& marks, int depth) {
    if (depth > kMaxFormDepth || object == nullptr) return;
    auto names =
        std::make_shared<std::vector<std::string>>(inherited ? *inherited : std::vector<std::string>{});
    const int mark_count = std::min(f.FPDFPageObj_CountMarks(object), 100000);
    for (int i = 0; i < mark_count; ++i) {
        FPDF_PAGEOBJECTMARK mark = f.FPDFPageObj_GetMark(object, static_cast<unsigned long>(i));
        if (!mark) continue;
        auto name = library_utf16([&](void* buffer, unsigned long length, unsigned long* out) {
            return f.FPDFPageObjMark_GetName(mark, buffer, length, out) != 0;
        });
        if (!name || *name != "OC") continue;
        auto layer = library_utf16([&](void* buffer, unsigned long length, unsigned long* out) {
            return f.FPDFPageObjMark_GetParamStringValue(mark, "Name", buffer, length, out) != 0;
        });
        if (layer) names->push_back(std::move(*layer));
    }
    const int type = f.FPDFPageObj_GetType(object);
    if (type == 1) {
        TextObjectMarks entry;
        entry.layer_names = names;
        if (depth == 0) {
            float x0 = -std::numeric_limits<float>::infinity(), y0 = x0;
            float x1 = std::numeric_limits<float>::infinity(), y1 = x1;
            if (FPDF_CLIPPATH clip = f.FPDFPageObj_GetClipPath(object)) {
                const int paths = std::min(f.FPDFClipPath_CountPaths(clip), 100000);
                for (int p = 0; p < paths; ++p) {
                    const int segments = std::min(f.FPDFClipPath_CountPathSegments(clip, p), 100000);
                    if (segments < 1) continue;
                    bool any = false;
                    float px0 = 0, py0 = 0, px1 = 0, py1 = 0;
                    for (int s = 0; s < segments; ++s) {
                        FPDF_PATHSEGMENT segment = f.FPDFClipPath_GetPathSegment(clip, p, s);
                        float x = 0, y = 0;
                        if (!segment || !f.FPDFPathSegment_GetPoint(segment, &x, &y)) continue;
                        if (!any) {
                            px0 = px1 = x;
                            py0 = py1 = y;
                            any = true;
                        } else {
                            px0 = std::min(px0, x), px1 = std::max(px1, x);
                            py0 = std::min(py0, y), py1 = std::max(py1, y);
                        }
                    }
                    if (!any) continue;
                    entry.has_clip = true;
                    x0 = std::max(x0, px0), y0 = std::max(y0, py0);
                    x1 = std::min(x1, px1), y1 = std::min(y1, py1);
                }
            }
            if (entry.has_clip)
                entry.clip_x0 = x0, entry.clip_y0 = y0, entry.clip_x1 = x1, entry.clip_y1 = y1;
        }
        marks[object] = std::move(entry);
    } else if (type == 5) {
        const int children = std::min(f.FPDFFormObj_CountObjects(object), 100000);
        std::shared_ptr<const std::vector<std::string>> shared = names;
        for (int i = 0; i < children; ++i) {
            collect_text_object_marks(f, f.FPDFFormObj_GetObject(object, static_cast<unsigned long>(i)),
                                      shared, marks, depth + 1);
        }
    }
}

std::vector<ViewPoint> blank_text_object_positions(const PdfiumFunctions& f, FPDF_PAGE page,
                                                   const PageFrame& frame) {
    std::vector<ViewPoint> out;
    const int count = f.FPDFPage_CountObjects(page);
    for (int i = 0; i < count; ++i) {
        FPDF_PAGEOBJECT object = f.FPDFPage_GetObject(page, i);
        if (!object || f.FPDFPageObj_GetType(object) != 1) continue;
        FS_QUADPOINTSF q{};
        if (!f.FPDFPageObj_GetRotatedBounds(object, &q)) continue;
        const float lo = std::min({q.x1, q.x2, q.x3, q.x4});
        const float hi = std::max({q.x1, q.x2, q.x3, q.x4});
        if (!(hi - lo < 0.01f)) continue;
        FS_MATRIX m{};
        float e = 0, fy = 0;
        if (f.FPDFPageObj_GetMatrix(object, &m)) e = m.e, fy = m.f;
        out.push_back(page_point_to_view(frame, e, fy));
    }
    std::sort(out.begin(), out.end(),
              [](const ViewPoint& a, const ViewPoint& b) { return std::strong_order(a.x, b.x) < 0; });
    return out;
}

std::vector<std::size_t> missing_space_positions(const std::vector<TextCharRecord>& chars,
                                                 const std::vector<ViewPoint>& blanks) {
    std::vector<std::size_t> positions;
    if (blanks.empty()) return positions;
    for (std::size_t i = 1; i < chars.size(); ++i) {
        if (word_gap_between(chars[i - 1], chars[i], blanks)) positions.push_back(i);
    }
    return positions;
}

std::vector<TextCharRecord> insert_generated_spaces(std::vector<TextCharRecord> chars,
                                                    const std::vector<std::size_t>& positions) {
    if (positions.empty()) return chars;
    std::vector<TextCharRecord> out;
    out.reserve(chars.size() + positions.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        while (next < positions.size() && positions[next] == i) {
            TextCharRecord space;
            space.ch = U' ';
            space.generated = true;
            space.direction = chars[i].direction;
            out.push_back(space);
            ++next;
        }
        out.push_back(chars[i]);
    }
    return out;
}

std::vector<TextCharRecord> insert_word_gap_spaces(std::vector<TextCharRecord> chars,
                                                   const std::vector<ViewPoint>& blanks) {
    const std::vector<std::size_t> positions = missing_space_positions(chars, blanks);
    return insert_generated_spaces(std::move(chars), positions);
}

PageText build_text_lines(std::uint64_t page_index, float width, float height, const PageFrame& frame,
                          const std::vector<TextCharRecord>& chars) {
    // 1. Library-made characters between a letter and an exponent or index
    //    touching it are dropped.
    std::vector<TextCharRecord> kept;
    kept.reserve(chars.size());
    std::vector<TextCharRecord> pending;
    const TextCharRecord* anchor = nullptr;
    for (const TextCharRecord& c : chars) {
        if (c.generated) {
            pending.push_back(c);
            continue;
        }
        bool drop = false;
        if (!pending.empty() && anchor && anchor->direction == c.direction && valid_box(c)) {
            const std::uint8_t d = c.direction & 3;
            if (same_line(*anchor, c, d)) {
                float gap = 0;
                switch (d) {
                    case 0:
                        gap = c.x0 - anchor->x1;
                        break;
                    case 2:
                        gap = anchor->x0 - c.x1;
                        break;
                    case 1:
                        gap = c.y0 - anchor->y1;
                        break;
                    default:
                        gap = anchor->y0 - c.y1;
                        break;
                }
                const float size = std::min(std::fabs(anchor->font_size), std::fabs(c.font_size));
                drop = std::fabs(gap) <= 0.08f * smaller_extent_across(*anchor, c, d) && anchor->has_origin &&
                       c.has_origin && size > 0 && std::fabs(baseline(*anchor) - baseline(c)) >= 0.1f * size;
            }
        }
        if (!drop) kept.insert(kept.end(), pending.begin(), pending.end());
        pending.clear();
        kept.push_back(c);
        if (valid_box(c)) anchor = &c;
    }
    kept.insert(kept.end(), pending.begin(), pending.end());

    // 2. Lines.
    PageText text;
    text.page_index = page_index;
    text.width = width;
    text.height = height;
    text.frame = frame;
    text.chars.reserve(kept.size());
    std::uint64_t line_start = 0;
    bool line_has_box = false;
    PageTextLine current;
    const TextCharRecord* last_boxed = nullptr;
    auto close_line = [&](std::uint64_t end) {
        current.start = line_start;
        current.end = end;
        if (!line_has_box) current.x0 = current.y0 = current.x1 = current.y1 = 0, current.direction = 0;
        current.vertical = (current.direction & 1) != 0;
        text.lines.push_back(current);
        current = PageTextLine{};
        line_start = end;
        line_has_box = false;
        last_boxed = nullptr;
    };
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const TextCharRecord& c = kept[i];
        const bool is_break = c.ch == U'\n' || c.ch == U'\r';
        bool stays = true;
        if (i == line_start || is_break) {
            stays = true;
        } else if (kept[i - 1].ch == U'\n' || kept[i - 1].ch == U'\r') {
            stays = false;
        } else if (!valid_box(c) || !line_has_box) {
            stays = true;
        } else {
            stays = same_line(*last_boxed, c, current.direction & 3);
        }
        if (!stays) close_line(i);
        if (valid_box(c) && !is_break) {
            if (!line_has_box) {
                current.x0 = c.x0, current.y0 = c.y0, current.x1 = c.x1, current.y1 = c.y1;
                current.direction = c.direction & 3;
                line_has_box = true;
            } else {
                current.x0 = std::min(current.x0, c.x0), current.y0 = std::min(current.y0, c.y0);
                current.x1 = std::max(current.x1, c.x1), current.y1 = std::max(current.y1, c.y1);
            }
            last_boxed = &c;
        }
        text.chars.push_back(
            PageTextChar{c.x0, c.y0, c.x1, c.y1, text.lines.size(), c.ch, c.generated, c.hidden});
    }
    if (line_start < kept.size()) close_line(kept.size());

    // 3. A generated character is as hidden as the drawn one before it.
    bool hidden = false;
    for (PageTextChar& c : text.chars) {
        if (c.generated)
            c.hidden = hidden;
        else
            hidden = c.hidden;
    }
    return text;
}

std::string page_text_of_char_range(const std::vector<PageTextChar>& chars, std::uint64_t start,
                                    std::uint64_t end, bool skip_hidden) {
    end = std::min<std::uint64_t>(end, chars.size());
    start = std::min(start, end);
    std::string text;
    bool have_previous = false;
    std::uint64_t previous_line = 0;
    bool ended_skipping = false;
    for (std::uint64_t i = start; i < end; ++i) {
        const PageTextChar& c = chars[i];
        if (skip_hidden && c.hidden) {
            ended_skipping = true;
            continue;
        }
        ended_skipping = false;
        if (have_previous && c.line != previous_line) line_break(text);
        have_previous = true;
        previous_line = c.line;
        const char32_t cp = c.ch;
        if (cp == U'\n' || cp == U'\r') {
            line_break(text);
        } else if (cp == 0xFFFD || cp == 0xFFFE || cp == 0xFFFF) {
        } else if (cp == 0x0002) {
            text += '-';
        } else if (cp == U'\t' || (cp >= 0x20 && !(cp >= 0x7F && cp <= 0x9F))) {
            append_utf8(text, cp);
        }
    }
    if (ended_skipping) trim_trailing_blanks(text);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

EngineResult<LibraryPageGeometry> library_page_geometry(const PdfiumFunctions& f, FPDF_PAGE page,
                                                        float user_unit) {
    const int rotation = f.FPDFPage_GetRotation(page);
    if (rotation < 0 || rotation > 3)
        return std::unexpected(EngineError{EngineError::Pdfium{PdfiumError::Unknown}});
    FS_RECTF box{};
    if (!f.FPDF_GetPageBoundingBox(page, &box))
        return std::unexpected(EngineError{EngineError::Pdfium{PdfiumError::Unknown}});
    auto pair = [](float a, float b) {
        if (std::isnan(a)) a = b;
        if (std::isnan(b)) b = a;
        return std::pair{std::min(a, b), std::max(a, b)};
    };
    LibraryPageGeometry g;
    std::tie(g.frame.left, g.frame.right) = pair(box.left, box.right);
    std::tie(g.frame.bottom, g.frame.top) = pair(box.bottom, box.top);
    // An unusable user unit scales nothing, here and in the sizes below.
    g.frame.scale = user_unit > 0 && std::isfinite(user_unit) ? user_unit : 1.0f;
    g.frame.rotation = static_cast<std::uint8_t>(rotation);
    g.width = f.FPDF_GetPageWidthF(page) * g.frame.scale;
    g.height = f.FPDF_GetPageHeightF(page) * g.frame.scale;
    return g;
}

TextCharRecord read_text_char(const PdfiumFunctions& f, FPDF_TEXTPAGE text_page, int index,
                              const LibraryPageGeometry& geometry, const TextObjectMarkMap* marks,
                              const HiddenLayerNames* hidden_layers, TextObjectChars* object_chars) {
    const PageFrame& frame = geometry.frame;
    TextCharRecord r;
    FS_RECTF loose{};
    const bool have_box = f.FPDFText_GetLooseCharBox(text_page, index, &loose) != 0;
    float xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    if (have_box) {
        xmin = std::min(loose.left, loose.right), xmax = std::max(loose.left, loose.right);
        ymin = std::min(loose.bottom, loose.top), ymax = std::max(loose.bottom, loose.top);
        const ViewPoint a = page_point_to_view(frame, xmin, ymin);
        const ViewPoint b = page_point_to_view(frame, xmax, ymax);
        r.x0 = std::min(a.x, b.x), r.x1 = std::max(a.x, b.x);
        r.y0 = std::min(a.y, b.y), r.y1 = std::max(a.y, b.y);
        if (valid_box(r)) r.hidden = r.x1 < 0 || r.x0 > geometry.width || r.y1 < 0 || r.y0 > geometry.height;
    }
    if (marks) {
        auto it = marks->find(f.FPDFText_GetTextObject(text_page, index));
        if (it != marks->end()) {
            const TextObjectMarks& m = it->second;
            if (have_box && m.has_clip) {
                if (m.clip_x1 < m.clip_x0 || m.clip_y1 < m.clip_y0 || xmax < m.clip_x0 || xmin > m.clip_x1 ||
                    ymax < m.clip_y0 || ymin > m.clip_y1)
                    r.hidden = true;
            }
            if (hidden_layers && m.layer_names) {
                for (const std::string& name : *m.layer_names)
                    if (hidden_layers->contains(name)) r.hidden = true;
            }
            if (object_chars && m.object_ref && index >= 0)
                object_chars->emplace_back(static_cast<std::uint64_t>(index), *m.object_ref);
        }
    }
    const float angle = f.FPDFText_GetCharAngle(text_page, index);
    long a = 0;
    if (angle >= 0 && std::isfinite(angle)) a = std::lround(static_cast<double>(angle) * 57.29578 / 90.0);
    r.direction = static_cast<std::uint8_t>(((frame.rotation - a) % 4 + 4) % 4);
    if (f.FPDFText_IsGenerated(text_page, index) == 1) {
        r.generated = true;
    } else {
        double x = 0, y = 0;
        if (f.FPDFText_GetCharOrigin(text_page, index, &x, &y)) {
            const ViewPoint o = page_point_to_view(frame, static_cast<float>(x), static_cast<float>(y));
            r.origin_x = o.x, r.origin_y = o.y;
            r.has_origin = true;
            FS_MATRIX m{};
            const float d = f.FPDFText_GetMatrix(text_page, index, &m) ? m.d : 0.0f;
            r.font_size = static_cast<float>(f.FPDFText_GetFontSize(text_page, index)) * d * frame.scale;
        }
    }
    const unsigned int cp = f.FPDFText_GetUnicode(text_page, index);
    r.ch = (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF ? char32_t{0xFFFD} : static_cast<char32_t>(cp);
    return r;
}

EngineResult<PageText> extract_page_text(const PdfiumFunctions& f, FPDF_PAGE page, std::uint64_t page_index,
                                         float user_unit, const HiddenLayerSource& hidden_layers) {
    auto geometry = library_page_geometry(f, page, user_unit);
    if (!geometry) return std::unexpected(geometry.error());

    TextObjectMarkMap marks;
    const int objects = f.FPDFPage_CountObjects(page);
    for (int i = 0; i < objects; ++i)
        collect_text_object_marks(f, f.FPDFPage_GetObject(page, i), nullptr, marks, 0);
    std::optional<HiddenLayerNames> hidden;
    const bool layered = std::any_of(marks.begin(), marks.end(), [](const auto& entry) {
        return entry.second.layer_names && !entry.second.layer_names->empty();
    });
    if (layered && hidden_layers) hidden = hidden_layers();

    std::vector<TextCharRecord> records;
    {
        TextPageGuard text_page(f, f.FPDFText_LoadPage(page));
        if (!text_page.get()) return std::unexpected(EngineError{EngineError::Pdfium{PdfiumError::Unknown}});
        const int n = f.FPDFText_CountChars(text_page.get());
        if (n > 0) records.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            records.push_back(
                read_text_char(f, text_page.get(), i, *geometry, &marks, hidden ? &*hidden : nullptr));
    }
    records =
        insert_word_gap_spaces(std::move(records), blank_text_object_positions(f, page, geometry->frame));
    return build_text_lines(page_index, geometry->width, geometry->height, geometry->frame, records);
}

}  // namespace core
