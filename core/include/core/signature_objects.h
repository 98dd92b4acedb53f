// A handwritten signature on a page: the pen strokes as one smooth vector
// path, or a picture as an image object, each placed into a rectangle given
// in the coordinates of the page as displayed; the stamp annotation that
// carries it; and the checked import of raw RGBA pixels.
//
// Everything that calls the rendering library expects the caller to hold
// the rendering-library lock (core/lib.h); nothing here takes it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/engine_error.h"

namespace core {

// The page as the rendering library reports it: bounding box in user space
// (left <= right, bottom <= top), user unit (1 when absent or unusable) and
// rotation in quarter turns clockwise, 0 to 3.
struct PageDisplayGeometry {
    float left = 0;
    float bottom = 0;
    float right = 0;
    float top = 0;
    float user_unit = 1.0f;
    std::uint8_t rotation = 0;
};

struct PagePoint {
    float x = 0;
    float y = 0;
};

// Display space: origin at the top-left corner of the rotated page, x to the
// right, y downward, in points of physical size.
PagePoint display_to_page_point(const PageDisplayGeometry& geometry, float vx, float vy);

// A rectangle in display space: (x0, y0) top-left, (x1, y1) bottom-right.
struct DisplayRect {
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
};

// The page-space rectangle (left, bottom, right, top) of a display
// rectangle, corners mapped and ordered.
FS_RECTF display_to_page_rect(const PageDisplayGeometry& geometry, const DisplayRect& rect);

// A page object of the library that belongs to nothing yet. Dropping it
// destroys it in the library; release() hands the handle over once the
// object was added to a page or an annotation.
class DetachedPageObject {
public:
    DetachedPageObject() = default;
    DetachedPageObject(const PdfiumFunctions& functions, FPDF_PAGEOBJECT object);
    ~DetachedPageObject();
    DetachedPageObject(DetachedPageObject&& other) noexcept;
    DetachedPageObject& operator=(DetachedPageObject&& other) noexcept;
    DetachedPageObject(const DetachedPageObject&) = delete;
    DetachedPageObject& operator=(const DetachedPageObject&) = delete;

    FPDF_PAGEOBJECT get() const { return object_; }
    FPDF_PAGEOBJECT release();

private:
    const PdfiumFunctions* functions_ = nullptr;
    FPDF_PAGEOBJECT object_ = nullptr;
};

// An annotation handle; dropping it closes the handle (the annotation stays
// on its page).
class AnnotationHandle {
public:
    AnnotationHandle() = default;
    AnnotationHandle(const PdfiumFunctions& functions, FPDF_ANNOTATION annotation);
    ~AnnotationHandle();
    AnnotationHandle(AnnotationHandle&& other) noexcept;
    AnnotationHandle& operator=(AnnotationHandle&& other) noexcept;
    AnnotationHandle(const AnnotationHandle&) = delete;
    AnnotationHandle& operator=(const AnnotationHandle&) = delete;

    FPDF_ANNOTATION get() const { return annotation_; }

private:
    const PdfiumFunctions* functions_ = nullptr;
    FPDF_ANNOTATION annotation_ = nullptr;
};

// The drawn signature, in its own coordinates (y downward).
struct SignatureInk {
    std::vector<std::vector<std::array<float, 2>>> strokes;
    float pen_width = 1.0f;
    std::array<std::uint8_t, 3> color{0, 0, 0};
};

// The smallest rectangle (min x, min y, max x, max y) around every point
// whose coordinates are both finite; none when there is no such point.
std::optional<std::array<float, 4>> point_lists_bounds(
    const std::vector<std::vector<std::array<float, 2>>>& lists);

// The strokes as one round-capped, unfilled path filling the target's width
// (proportions kept, from its top-left corner). A drawing with no width is
// fitted to the target's height instead, and a single dot keeps scale 1.
EngineResult<DetachedPageObject> build_ink_signature_path(const PdfiumFunctions& functions,
                                                          const SignatureInk& ink, const DisplayRect& target,
                                                          const PageDisplayGeometry& geometry);

enum class PictureLayout : std::uint8_t { Rgba8, Rgb8, Gray8 };

// A decoded picture: rows top to bottom, tightly packed.
struct SignaturePicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PictureLayout layout = PictureLayout::Rgba8;
    std::vector<std::uint8_t> pixels;
};

// The picture as an image object of the document, upright and filling the
// target as displayed whatever the page rotation.
EngineResult<DetachedPageObject> signature_image_object(const PdfiumFunctions& functions,
                                                        FPDF_DOCUMENT document,
                                                        const SignaturePicture& picture,
                                                        const DisplayRect& target,
                                                        const PageDisplayGeometry& geometry);

// A stamp annotation on the page with its creation date (now, UTC). When
// regenerate_content is set the page's content stream is regenerated after.
EngineResult<AnnotationHandle> new_stamp_annotation(const PdfiumFunctions& functions, FPDF_PAGE page,
                                                    bool regenerate_content = false);

// "D:YYYYMMDDHHmmSSZ00'00'" for the current time in UTC.
std::string current_pdf_creation_date();

inline constexpr std::uint32_t kMaxImportSide = 30000;
inline constexpr std::uint64_t kMaxImportMegapixels = 100;

// Raw RGBA pixels checked and ready for insertion, with the source bytes
// kept beside them.
struct ImportedRgba {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> pixels;  // R, G, B, A
};

EngineResult<ImportedRgba> import_rgba_pixels(std::uint32_t width, std::uint32_t height,
                                              const std::vector<std::uint8_t>& pixels,
                                              const std::atomic<bool>& cancel, std::atomic<bool>& finished);

}  // namespace core
