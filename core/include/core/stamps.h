// Rubber stamps: the fourteen standard kinds with their stored names and
// default texts, the text a stamp shows, and the picture of a PDF file's
// first page used as a stamp image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine.h"
#include "core/engine_error.h"
#include "core/page_tone.h"

namespace core {

// Kinds 0 to 13 are standard; 14 and up are custom stamps.
inline constexpr std::uint8_t kStandardStampKinds = 14;
inline constexpr std::uint8_t kNoStampKind = 255;

// "Approved" ... "TopSecret"; "" for a custom kind.
const char* stamp_kind_name(std::uint32_t kind);
// The French default text of a standard kind ("APPROUVÉ" ...); "" otherwise.
const char* stamp_kind_default_text(std::uint32_t kind);

// The kind of a stored name (exact, case-sensitive), or kNoStampKind.
std::uint8_t stamp_kind_from_name(std::string_view name);

// The custom text trimmed of Unicode white space; for a standard kind in
// full Unicode capitals ("ß" gives "SS"), or the default text when empty.
std::string kind_label_or_default(std::uint32_t kind, std::string_view custom_text);

// The same table as the annotation reader sees a stamp's /Name: the
// standard kinds 0 to 13, the program's own text and image stamps, and any
// other name.
inline constexpr std::uint8_t kOwnTextStampKind = 14;   // "ZezividiText"
inline constexpr std::uint8_t kOwnImageStampKind = 15;  // "ZezividiImage"
inline constexpr std::uint8_t kOtherStampKind = 16;
std::uint8_t stamp_name_kind(std::string_view name);
// The text a stamp annotation shows: for a standard kind as
// kind_label_or_default; for the program's own stamps the trimmed text,
// none when empty; none for any other name.
std::optional<std::string> stamp_label(std::uint8_t kind, std::string_view text);

// The longer side of a stamp picture before cropping, in pixels.
inline constexpr std::uint32_t kStampImageSide = 1200;

// Renders page 1 of the PDF on a transparent background, its longer side
// 1200 pixels, then crops to the pixels that are not fully transparent (an
// empty page gives a 0 x 0 image). Fails with the opening's error, the
// free-text "PDF sans page", or the rendering library's failure.
EngineResult<RenderedImage> stamp_image_from_pdf(const PdfiumLibrary& library, std::string bytes);

// Crops an RGBA image to the bounding box of its pixels whose alpha is not 0.
RenderedImage crop_image_to_opaque_bounds(const RenderedImage& image);

// The pixel size of a page drawn as a stamp picture (before cropping).
struct StampBitmapSize {
    std::uint32_t width;
    std::uint32_t height;
};
StampBitmapSize stamp_bitmap_size(float page_width, float page_height);

}  // namespace core
