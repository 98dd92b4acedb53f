#include "core/page_tone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

#include <fmt/format.h>

namespace core {
namespace {

constexpr std::size_t kMaxPictures = 512;
constexpr int kMaxFormDepth = 8;
constexpr std::uint64_t kMaxRegionPixels = 0x3FFFFFFF;
constexpr std::uint64_t kThreadedTonePixels = 0x40000;
constexpr int kRenderFlags = FPDF_ANNOT | FPDF_REVERSE_BYTE_ORDER;

struct PictureRect {
    std::uint32_t x, y, width, height;
};

EngineError pdfium_error(PdfiumError kind = PdfiumError::Unknown) {
    return EngineError{EngineError::Pdfium{kind}};
}
EngineError invalid(std::string text) { return EngineError{EngineError::InvalidArgument{std::move(text)}}; }

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    const std::uint64_t sum = std::uint64_t{a} + b;
    return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                          : static_cast<std::uint32_t>(sum);
}

void collect_image_rects(const PdfiumFunctions& f, FPDF_PAGE page, FPDF_PAGEOBJECT object, std::uint32_t w,
                         std::uint32_t h, std::vector<PictureRect>& rects, bool& overflow, int depth) {
    if (!object || depth > kMaxFormDepth || overflow) return;
    const int type = f.FPDFPageObj_GetType(object);
    if (type == FPDF_PAGEOBJ_IMAGE) {
        float left, bottom, right, top;
        if (!f.FPDFPageObj_GetBounds(object, &left, &bottom, &right, &top)) return;
        if (rects.size() >= kMaxPictures) {
            overflow = true;
            return;
        }
        const double corners[4][2] = {{left, bottom}, {left, top}, {right, bottom}, {right, top}};
        int min_x = std::numeric_limits<int>::max(), min_y = min_x;
        int max_x = std::numeric_limits<int>::min(), max_y = max_x;
        for (const auto& c : corners) {
            int dx, dy;
            if (!f.FPDF_PageToDevice(page, 0, 0, static_cast<int>(w), static_cast<int>(h), 0, c[0], c[1], &dx, &dy))
                return;
            min_x = std::min(min_x, dx), max_x = std::max(max_x, dx);
            min_y = std::min(min_y, dy), max_y = std::max(max_y, dy);
        }
        auto clamp = [](std::int64_t v, std::uint32_t hi) {
            return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, hi));
        };
        const std::uint32_t x0 = clamp(min_x, w), x1 = clamp(std::int64_t{max_x} + 1, w);
        const std::uint32_t y0 = clamp(min_y, h), y1 = clamp(std::int64_t{max_y} + 1, h);
        if (x1 > x0 && y1 > y0) rects.push_back({x0, y0, x1 - x0, y1 - y0});
    } else if (type == FPDF_PAGEOBJ_FORM) {
        const int count = f.FPDFFormObj_CountObjects(object);
        for (int i = 0; i < count; ++i)
            collect_image_rects(f, page, f.FPDFFormObj_GetObject(object, static_cast<unsigned long>(i)), w, h, rects,
                                overflow, depth + 1);
    }
}

std::vector<PictureRect> picture_rects(const PdfiumFunctions& f, FPDF_PAGE page, std::uint32_t w, std::uint32_t h) {
    std::vector<PictureRect> rects;
    bool overflow = false;
    const int count = f.FPDFPage_CountObjects(page);
    for (int i = 0; i < count && !overflow; ++i)
        collect_image_rects(f, page, f.FPDFPage_GetObject(page, i), w, h, rects, overflow, 0);
    if (overflow) return {};  // too many pictures: the whole page is toned
    const double limit = 0.8 * double(w) * double(h);
    std::erase_if(rects, [&](const PictureRect& r) { return double(r.width) * double(r.height) >= limit; });
    return rects;
}

bool page_has_widget(const PdfiumFunctions& f, FPDF_PAGE page) {
    const int count = f.FPDFPage_GetAnnotCount(page);
    for (int i = 0; i < count; ++i) {
        FPDF_ANNOTATION annot = f.FPDFPage_GetAnnot(page, i);
        if (!annot) continue;
        const bool widget = f.FPDFAnnot_GetSubtype(annot) == FPDF_ANNOT_WIDGET;
        f.FPDFPage_CloseAnnot(annot);
        if (widget) return true;
    }
    return false;
}

void flatten_alpha_on_white(std::vector<std::uint8_t>& pixels) {
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const unsigned a = pixels[i + 3];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c) pixels[i + c] = static_cast<std::uint8_t>((pixels[i + c] * a + 255 * (255 - a) + 127) / 255);
        pixels[i + 3] = 255;
    }
}

inline void tone_pixel(const std::uint8_t* in, std::uint8_t* out, const ToneTables& t, bool lightness) {
    if (lightness) {
        const int r = in[0], g = in[1], b = in[2];
        const int s = 255 - std::max({r, g, b}) - std::min({r, g, b});
        out[0] = t.red[r + s];
        out[1] = t.green[g + s];
        out[2] = t.blue[b + s];
    } else {
        out[0] = t.red[in[0]];
        out[1] = t.green[in[1]];
        out[2] = t.blue[in[2]];
    }
    out[3] = in[3];
}

void tone_pixel_run(std::uint8_t* p, std::size_t count, const ToneTables& t, bool lightness) {
    constexpr std::size_t kBlock = 64;
    std::uint8_t remembered_in[4] = {}, remembered_out[4] = {};
    bool have_remembered = false;
    std::size_t i = 0;
    for (; i + kBlock <= count; i += kBlock) {
        std::uint8_t* block = p + i * 4;
        bool uniform = true;
        for (std::size_t k = 1; k < kBlock && uniform; ++k) uniform = std::memcmp(block, block + k * 4, 4) == 0;
        if (uniform) {
            if (!have_remembered || std::memcmp(block, remembered_in, 4) != 0) {
                std::memcpy(remembered_in, block, 4);
                tone_pixel(remembered_in, remembered_out, t, lightness);
                have_remembered = true;
            }
            for (std::size_t k = 0; k < kBlock; ++k) std::memcpy(block + k * 4, remembered_out, 4);
            continue;
        }
        std::uint8_t last_in[4], last_out[4];
        bool have_last = false;
        for (std::size_t k = 0; k < kBlock; ++k) {
            std::uint8_t* px = block + k * 4;
            if (have_last && px[0] == last_in[0] && px[1] == last_in[1] && px[2] == last_in[2]) {
                px[0] = last_out[0], px[1] = last_out[1], px[2] = last_out[2];
                continue;
            }
            std::memcpy(last_in, px, 4);
            tone_pixel(last_in, px, t, lightness);
            std::memcpy(last_out, px, 4);
            have_last = true;
        }
    }
    for (; i < count; ++i) tone_pixel(p + i * 4, p + i * 4, t, lightness);
}

void tone_region(RenderedImage& image, const ToneTables& tables, bool lightness, const std::vector<PixelSpan>& spans) {
    const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
    const std::size_t row_bytes = std::size_t{image.width} * 4;
    unsigned processors = pixels < kThreadedTonePixels ? 1 : std::thread::hardware_concurrency();
    if (processors <= 1) {
        tone_pixel_rows(image.pixels.data(), image.pixels.size(), image.width, 0, tables, lightness, spans);
        return;
    }
    const std::uint32_t threads = std::min(processors, 4u);
    const std::uint32_t rows_per_chunk = (image.height + threads - 1) / threads;
    std::vector<std::jthread> workers;
    for (std::uint32_t c = 0; std::size_t{c} * rows_per_chunk < image.height; ++c) {
        const std::size_t start = std::size_t{c} * rows_per_chunk * row_bytes;
        const std::size_t length = std::min(std::size_t{rows_per_chunk} * row_bytes, image.pixels.size() - start);
        workers.emplace_back([&, start, length, c] {
            tone_pixel_rows(image.pixels.data() + start, length, image.width, c * rows_per_chunk, tables, lightness,
                            spans);
        });
    }
}

}  // namespace

std::string describe(const RenderRegion& r) {
    return fmt::format("RenderRegion {{ x: {}, y: {}, width: {}, height: {} }}", r.x, r.y, r.width, r.height);
}

const char* page_tone_name(PageTone tone) {
    switch (tone) {
        case PageTone::Inverted: return "inverted";
        case PageTone::Sepia: return "sepia";
        case PageTone::SoftDark: return "soft-dark";
    }
    return "inverted";
}

std::optional<PageTone> page_tone_from_name(std::string_view name) {
    if (name == "inverted") return PageTone::Inverted;
    if (name == "sepia") return PageTone::Sepia;
    if (name == "soft-dark") return PageTone::SoftDark;
    return std::nullopt;
}

ToneTables build_tone_tables(PageTone tone) {
    struct Range {
        int start, end;
    };
    Range r, g, b;
    switch (tone) {
        case PageTone::Inverted: r = g = b = {255, 0}; break;
        case PageTone::Sepia: r = {91, 244}, g = {70, 236}, b = {54, 216}; break;
        case PageTone::SoftDark: r = {36, 230}, g = {39, 232}, b = {44, 235}; break;
    }
    ToneTables t;
    auto fill = [](std::uint8_t* table, Range range) {
        for (int i = 0; i < 256; ++i) {
            const int numerator = 255 * range.start + 127 + i * (range.end - range.start);
            const int value = numerator >= 0 ? numerator / 255 : -((-numerator + 254) / 255);  // floor
            table[i] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
        }
    };
    fill(t.red, r);
    fill(t.green, g);
    fill(t.blue, b);
    return t;
}

void tone_pixel_rows(std::uint8_t* pixels, std::size_t bytes, std::uint32_t width, std::uint32_t first_row,
                     const ToneTables& tables, bool lightness_mode, const std::vector<PixelSpan>& spans) {
    const std::size_t row_bytes = std::size_t{width} * 4;
    if (row_bytes == 0) return;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (std::size_t row = 0; (row + 1) * row_bytes <= bytes; ++row) {
        const std::uint64_t y = first_row + row;
        pairs.clear();
        for (const auto& s : spans)
            if (s.top <= y && y < s.bottom) pairs.emplace_back(s.left, s.right);
        std::sort(pairs.begin(), pairs.end());
        std::uint8_t* line = pixels + row * row_bytes;
        std::uint32_t cursor = 0;
        for (const auto& [left, right] : pairs) {
            if (cursor < left) tone_pixel_run(line + std::size_t{cursor} * 4, left - cursor, tables, lightness_mode);
            cursor = std::max(cursor, right);
        }
        if (cursor < width) tone_pixel_run(line + std::size_t{cursor} * 4, width - cursor, tables, lightness_mode);
    }
}

EngineResult<RenderedImage> render_region_bitmap(const PdfiumDocumentRef& doc, FPDF_PAGE page, std::uint32_t page_w,
                                                 std::uint32_t page_h, const RenderRegion& r, bool draw_form_fields,
                                                 FPDF_FORMHANDLE temporary_form, bool keep_transparency) {
    const PdfiumFunctions& f = *doc.functions;
    const std::uint64_t pixels = std::uint64_t{r.width} * r.height;
    const std::string too_large = fmt::format("image de {} × {} px trop grande", r.width, r.height);
    if (pixels > kMaxRegionPixels) return std::unexpected(invalid(too_large));

    const bool transparent = keep_transparency || f.FPDFPage_HasTransparency(page);
    RenderedImage image;
    image.width = r.width;
    image.height = r.height;
    try {
        image.pixels.assign(pixels * 4, transparent ? 0 : 255);
    } catch (const std::bad_alloc&) {
        return std::unexpected(invalid(too_large));
    }
    if (r.width > 536870911) return std::unexpected(pdfium_error(PdfiumError::Memory));
    FPDF_BITMAP bitmap = f.FPDFBitmap_CreateEx(static_cast<int>(r.width), static_cast<int>(r.height),
                                               FPDFBitmap_BGRA, image.pixels.data(), static_cast<int>(r.width * 4));
    if (!bitmap) return std::unexpected(pdfium_error(PdfiumError::Memory));

    const int x = -static_cast<int>(r.x), y = -static_cast<int>(r.y);
    const int w = static_cast<int>(page_w), h = static_cast<int>(page_h);
    f.FPDF_RenderPageBitmap(bitmap, page, x, y, w, h, 0, kRenderFlags);
    if (draw_form_fields) {
        // A temporary environment draws the fields of a document without one;
        // otherwise the document's own environment draws them.
        FPDF_FORMHANDLE form = temporary_form ? temporary_form : doc.form;
        if (form) f.FPDF_FFLDraw(form, bitmap, page, x, y, w, h, 0, kRenderFlags);
    }
    f.FPDFBitmap_Destroy(bitmap);

    if (transparent && !keep_transparency) flatten_alpha_on_white(image.pixels);
    return image;
}

EngineResult<std::vector<RenderedImage>> render_page_regions_with_tone(
    const PdfiumDocumentRef& doc, std::uint32_t page_index, std::uint32_t pixel_width,
    const std::optional<std::vector<RenderRegion>>& regions, bool draw_form_fields, std::optional<PageTone> tone) {
    const PdfiumFunctions& f = *doc.functions;
    const std::uint64_t count = static_cast<std::uint64_t>(std::max(0, f.FPDF_GetPageCount(doc.document)));
    if (page_index >= count) return std::unexpected(EngineError{EngineError::PageOutOfRange{page_index, count}});

    FPDF_PAGE page = f.FPDF_LoadPage(doc.document, static_cast<int>(page_index));
    if (!page) return std::unexpected(pdfium_error(PdfiumError::Page));
    const float page_width = f.FPDF_GetPageWidthF(page);
    const float page_height = f.FPDF_GetPageHeightF(page);

    const std::uint32_t W = std::clamp<std::uint32_t>(pixel_width, 1, 2147483647u);
    const float scaled = std::round(page_height * static_cast<float>(W) / page_width);
    const std::uint32_t H = !std::isfinite(scaled) || scaled < 1.0f ? 1
                            : scaled >= 4294967295.0f                ? 4294967295u
                                                                     : static_cast<std::uint32_t>(scaled);

    FPDF_FORMHANDLE temporary_form = nullptr;
    if (draw_form_fields && !doc.form && page_has_widget(f, page)) {
        FPDF_FORMFILLINFO info{};
        info.version = 2;
        info.xfa_disabled = 1;
        temporary_form = f.FPDFDOC_InitFormFillEnvironment(doc.document, &info);
    }

    std::vector<PictureRect> pictures;
    if (tone) pictures = picture_rects(f, page, W, H);

    EngineResult<std::vector<RenderedImage>> result{std::vector<RenderedImage>{}};
    const std::vector<RenderRegion> whole{RenderRegion{0, 0, W, H}};
    for (const RenderRegion& region : regions ? *regions : whole) {
        const std::uint32_t right = std::min(W, saturating_add(region.x, region.width));
        const std::uint32_t bottom = std::min(H, saturating_add(region.y, region.height));
        if (region.x >= right || region.y >= bottom) {
            result = std::unexpected(invalid(fmt::format("zone {} hors de l'image de {} × {} px", describe(region), W, H)));
            break;
        }
        const RenderRegion clipped{region.x, region.y, right - region.x, bottom - region.y};
        auto image = render_region_bitmap(doc, page, W, H, clipped, draw_form_fields, temporary_form, false);
        if (!image) {
            result = std::unexpected(image.error());
            break;
        }
        if (tone && !image->pixels.empty()) {
            const ToneTables tables = build_tone_tables(*tone);
            std::vector<PixelSpan> spans;
            for (const PictureRect& p : pictures) {
                const std::uint32_t l = std::max(p.x, clipped.x), t = std::max(p.y, clipped.y);
                const std::uint32_t rr = std::min(p.x + p.width, right), b = std::min(p.y + p.height, bottom);
                if (l < rr && t < b) spans.push_back({l - clipped.x, t - clipped.y, rr - clipped.x, b - clipped.y});
            }
            tone_region(*image, tables, *tone == PageTone::SoftDark, spans);
        }
        result->push_back(std::move(*image));
    }

    if (temporary_form) {
        f.FORM_OnBeforeClosePage(page, temporary_form);
        f.FPDFDOC_ExitFormFillEnvironment(temporary_form);
    }
    f.FPDF_ClosePage(page);
    return result;
}

EngineResult<RenderedImage> render_whole_page(const PdfiumDocumentRef& doc, std::uint32_t page_index,
                                              std::uint32_t pixel_width, bool draw_form_fields) {
    auto images = render_page_regions_with_tone(doc, page_index, pixel_width, std::nullopt, draw_form_fields,
                                                std::nullopt);
    if (!images) return std::unexpected(images.error());
    if (images->empty()) return std::unexpected(invalid("aucune zone à rendre"));
    return std::move(images->front());
}

}  // namespace core
