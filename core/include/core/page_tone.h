// Rendering pages of the rendering library's document into RGBA images,
// optionally mapped to a reading tone (inverted, sepia, soft dark) that
// leaves the page's pictures in their own colours. Every caller holds the
// rendering-library lock for the whole call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/engine_error.h"

namespace core {

struct RenderRegion {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
// "RenderRegion { x: 0, y: 0, width: 512, height: 512 }"
std::string describe(const RenderRegion& region);

enum class PageTone : std::uint8_t { Inverted = 0, Sepia = 1, SoftDark = 2 };
// "inverted", "sepia", "soft-dark" as the preferences store them.
const char* page_tone_name(PageTone tone);
std::optional<PageTone> page_tone_from_name(std::string_view name);

struct RenderedImage {
    std::vector<std::uint8_t> pixels;  // R, G, B, A; rows top to bottom, width * 4 bytes each
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The library's document as the renderer needs it: the bound functions, the
// document, and its own form-fill environment when it has one.
struct PdfiumDocumentRef {
    const PdfiumFunctions* functions = nullptr;
    FPDF_DOCUMENT document = nullptr;
    FPDF_FORMHANDLE form = nullptr;
};

// One image per region, in order (absent regions: the whole page image).
EngineResult<std::vector<RenderedImage>> render_page_regions_with_tone(
    const PdfiumDocumentRef& doc, std::uint32_t page_index, std::uint32_t pixel_width,
    const std::optional<std::vector<RenderRegion>>& regions, bool draw_form_fields, std::optional<PageTone> tone);

// The whole page, untoned (export, recognition, comparison, thumbnails).
EngineResult<RenderedImage> render_whole_page(const PdfiumDocumentRef& doc, std::uint32_t page_index,
                                              std::uint32_t pixel_width, bool draw_form_fields);

// One clipped region; keep_transparency leaves the background transparent
// (page-object editing) instead of compositing on white.
EngineResult<RenderedImage> render_region_bitmap(const PdfiumDocumentRef& doc, FPDF_PAGE page, std::uint32_t page_w,
                                                 std::uint32_t page_h, const RenderRegion& clipped,
                                                 bool draw_form_fields, FPDF_FORMHANDLE temporary_form,
                                                 bool keep_transparency);

// Tone tables and the pixel mapping, exposed for tests.
struct ToneTables {
    std::uint8_t red[256];
    std::uint8_t green[256];
    std::uint8_t blue[256];
};
ToneTables build_tone_tables(PageTone tone);
struct PixelSpan {
    std::uint32_t left, top, right, bottom;  // right and bottom exclusive
};
void tone_pixel_rows(std::uint8_t* pixels, std::size_t bytes, std::uint32_t width, std::uint32_t first_row,
                     const ToneTables& tables, bool lightness_mode, const std::vector<PixelSpan>& spans);

}  // namespace core
