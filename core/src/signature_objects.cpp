#include "core/signature_objects.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "core/pdf_date.h"

namespace core {
namespace {

// Round caps and joins (the library's code 1 for both).
constexpr int kRoundStyle = 1;

EngineError library_failure() {
    return EngineError{EngineError::Pdfium{PdfiumError::Unknown}};
}

EngineError invalid_argument(const char* text) {
    return EngineError{EngineError::InvalidArgument{text}};
}

float usable_user_unit(float unit) {
    return std::isfinite(unit) && unit > 0 ? unit : 1.0f;
}

bool finite_rect(const DisplayRect& r) {
    return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

bool finite_point(const std::array<float, 2>& p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]);
}

}  // namespace

PagePoint display_to_page_point(const PageDisplayGeometry& g, float vx, float vy) {
    const float unit = usable_user_unit(g.user_unit);
    const float ax = vx / unit;
    const float ay = vy / unit;
    switch (g.rotation & 3) {
        case 1:
            return {g.left + ay, g.bottom + ax};
        case 2:
            return {g.right - ax, g.bottom + ay};
        case 3:
            return {g.right - ay, g.top - ax};
        default:
            return {g.left + ax, g.top - ay};
    }
}

FS_RECTF display_to_page_rect(const PageDisplayGeometry& geometry, const DisplayRect& rect) {
    const PagePoint a = display_to_page_point(geometry, rect.x0, rect.y0);
    const PagePoint b = display_to_page_point(geometry, rect.x1, rect.y1);
    FS_RECTF out{};
    out.left = std::min(a.x, b.x);
    out.right = std::max(a.x, b.x);
    out.bottom = std::min(a.y, b.y);
    out.top = std::max(a.y, b.y);
    return out;
}

// ---- Handles ------------------------------------------------------------

DetachedPageObject::DetachedPageObject(const PdfiumFunctions& functions, FPDF_PAGEOBJECT object)
    : functions_(&functions), object_(object) {}

DetachedPageObject::~DetachedPageObject() {
    if (object_ && functions_) functions_->FPDFPageObj_Destroy(object_);
}

DetachedPageObject::DetachedPageObject(DetachedPageObject&& other) noexcept
    : functions_(other.functions_), object_(std::exchange(other.object_, nullptr)) {}

DetachedPageObject& DetachedPageObject::operator=(DetachedPageObject&& other) noexcept {
    if (this != &other) {
        if (object_ && functions_) functions_->FPDFPageObj_Destroy(object_);
        functions_ = other.functions_;
        object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
}

FPDF_PAGEOBJECT DetachedPageObject::release() {
    return std::exchange(object_, nullptr);
}

AnnotationHandle::AnnotationHandle(const PdfiumFunctions& functions, FPDF_ANNOTATION annotation)
    : functions_(&functions), annotation_(annotation) {}

AnnotationHandle::~AnnotationHandle() {
    if (annotation_ && functions_) functions_->FPDFPage_CloseAnnot(annotation_);
}

AnnotationHandle::AnnotationHandle(AnnotationHandle&& other) noexcept
    : functions_(other.functions_), annotation_(std::exchange(other.annotation_, nullptr)) {}

AnnotationHandle& AnnotationHandle::operator=(AnnotationHandle&& other) noexcept {
    if (this != &other) {
        if (annotation_ && functions_) functions_->FPDFPage_CloseAnnot(annotation_);
        functions_ = other.functions_;
        annotation_ = std::exchange(other.annotation_, nullptr);
    }
    return *this;
}

// ---- Ink path -----------------------------------------------------------

std::optional<std::array<float, 4>> point_lists_bounds(
    const std::vector<std::vector<std::array<float, 2>>>& lists) {
    std::optional<std::array<float, 4>> bounds;
    for (const auto& list : lists) {
        for (const auto& p : list) {
            if (!finite_point(p)) continue;
            if (!bounds) {
                bounds = std::array<float, 4>{p[0], p[1], p[0], p[1]};
                continue;
            }
            auto& b = *bounds;
            b[0] = std::min(b[0], p[0]);
            b[1] = std::min(b[1], p[1]);
            b[2] = std::max(b[2], p[0]);
            b[3] = std::max(b[3], p[1]);
        }
    }
    return bounds;
}

namespace {

// A quadratic piece (start, control, end) as the equivalent cubic.
bool quadratic_to(const PdfiumFunctions& f, FPDF_PAGEOBJECT path, PagePoint s, PagePoint c, PagePoint e) {
    const float k = 2.0f / 3.0f;
    return f.FPDFPath_BezierTo(path, s.x + k * (c.x - s.x), s.y + k * (c.y - s.y), e.x + k * (c.x - e.x),
                               e.y + k * (c.y - e.y), e.x, e.y) != 0;
}

PagePoint midpoint(PagePoint a, PagePoint b) {
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

bool write_stroke(const PdfiumFunctions& f, FPDF_PAGEOBJECT path, const std::vector<PagePoint>& p) {
    const std::size_t n = p.size();
    if (!f.FPDFPath_MoveTo(path, p[0].x, p[0].y)) return false;
    if (n == 1) return f.FPDFPath_LineTo(path, p[0].x, p[0].y) != 0;
    if (n == 2) return f.FPDFPath_LineTo(path, p[1].x, p[1].y) != 0;
    if (!quadratic_to(f, path, p[0], p[1], midpoint(p[1], p[2]))) return false;
    for (std::size_t k = 2; k + 2 <= n; ++k) {
        if (!quadratic_to(f, path, midpoint(p[k - 1], p[k]), p[k], midpoint(p[k], p[k + 1]))) return false;
    }
    return f.FPDFPath_LineTo(path, p[n - 1].x, p[n - 1].y) != 0;
}

}  // namespace

EngineResult<DetachedPageObject> build_ink_signature_path(const PdfiumFunctions& f, const SignatureInk& ink,
                                                          const DisplayRect& target,
                                                          const PageDisplayGeometry& geometry) {
    const auto bounds = point_lists_bounds(ink.strokes);
    if (!bounds) return std::unexpected(invalid_argument("signature vide"));
    if (!finite_rect(target)) return std::unexpected(invalid_argument("rectangle cible invalide"));
    const auto [min_x, min_y, max_x, max_y] = *bounds;

    // One factor for both axes keeps the drawing's proportions. A drawing
    // without width (one vertical stroke) fits the target's height; a single
    // dot has nothing to fit and keeps its own size.
    float scale = 1.0f;
    if (max_x > min_x) {
        scale = (target.x1 - target.x0) / (max_x - min_x);
    } else if (max_y > min_y) {
        scale = (target.y1 - target.y0) / (max_y - min_y);
    }
    if (!std::isfinite(scale)) scale = 1.0f;

    std::vector<std::vector<PagePoint>> strokes;
    for (const auto& stroke : ink.strokes) {
        std::vector<PagePoint> mapped;
        for (const auto& p : stroke) {
            if (!finite_point(p)) continue;
            mapped.push_back(display_to_page_point(geometry, target.x0 + scale * (p[0] - min_x),
                                                   target.y0 + scale * (p[1] - min_y)));
        }
        if (!mapped.empty()) strokes.push_back(std::move(mapped));
    }

    // One display unit is 1 / user unit long in user space at every rotation.
    float width = ink.pen_width * scale / usable_user_unit(geometry.user_unit);
    if (!(width >= 0.1f)) width = 0.1f;  // also catches a NaN pen width
    if (!std::isfinite(width)) width = 0.1f;

    const PagePoint start = strokes.front().front();
    FPDF_PAGEOBJECT raw = f.FPDFPageObj_CreateNewPath(start.x, start.y);
    if (!raw) return std::unexpected(library_failure());
    DetachedPageObject path(f, raw);
    if (!f.FPDFPath_MoveTo(raw, start.x, start.y)) return std::unexpected(library_failure());
    if (!f.FPDFPageObj_SetStrokeColor(raw, ink.color[0], ink.color[1], ink.color[2], 255)) {
        return std::unexpected(library_failure());
    }
    if (!f.FPDFPageObj_SetStrokeWidth(raw, width)) return std::unexpected(library_failure());
    if (!f.FPDFPath_SetDrawMode(raw, FPDF_FILLMODE_NONE, 1)) return std::unexpected(library_failure());
    for (const auto& stroke : strokes) {
        if (!write_stroke(f, raw, stroke)) return std::unexpected(library_failure());
    }
    if (!f.FPDFPageObj_SetLineCap(raw, kRoundStyle)) return std::unexpected(library_failure());
    if (!f.FPDFPageObj_SetLineJoin(raw, kRoundStyle)) return std::unexpected(library_failure());
    return path;
}

// ---- Picture ------------------------------------------------------------

namespace {

std::size_t channels_of(PictureLayout layout) {
    switch (layout) {
        case PictureLayout::Rgb8:
            return 3;
        case PictureLayout::Gray8:
            return 1;
        default:
            return 4;
    }
}

// The picture as B, G, R, A bytes (the library's 32-bit layout); none when
// its byte count does not match its size.
std::optional<std::vector<std::uint8_t>> picture_as_bgra(const SignaturePicture& picture) {
    const std::size_t channels = channels_of(picture.layout);
    const std::uint64_t count = std::uint64_t{picture.width} * picture.height;  // both below 2^31
    if (count > std::numeric_limits<std::size_t>::max() / 4 || picture.pixels.size() != count * channels) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out(count * 4);
    const std::uint8_t* in = picture.pixels.data();
    for (std::uint64_t i = 0; i < count; ++i, in += channels) {
        std::uint8_t* px = &out[i * 4];
        switch (picture.layout) {
            case PictureLayout::Rgba8:
                px[0] = in[2], px[1] = in[1], px[2] = in[0], px[3] = in[3];
                break;
            case PictureLayout::Rgb8:
                px[0] = in[2], px[1] = in[1], px[2] = in[0], px[3] = 255;
                break;
            case PictureLayout::Gray8:
                px[0] = px[1] = px[2] = in[0], px[3] = 255;
                break;
        }
    }
    return out;
}

}  // namespace

EngineResult<DetachedPageObject> signature_image_object(const PdfiumFunctions& f, FPDF_DOCUMENT document,
                                                        const SignaturePicture& picture,
                                                        const DisplayRect& target,
                                                        const PageDisplayGeometry& geometry) {
    if (!finite_rect(target)) return std::unexpected(invalid_argument("rectangle cible invalide"));
    FPDF_PAGEOBJECT raw = f.FPDFPageObj_NewImageObj(document);
    if (!raw) return std::unexpected(library_failure());
    DetachedPageObject image(f, raw);

    constexpr std::uint32_t kMaxSide = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    if (picture.width > kMaxSide || picture.height > kMaxSide) {
        return std::unexpected(EngineError{EngineError::Pdfium{PdfiumError::Memory}});
    }
    // Checked before the library allocates a bitmap of that size.
    auto bgra = picture_as_bgra(picture);
    if (!bgra) return std::unexpected(library_failure());

    FPDF_BITMAP bitmap = f.FPDFBitmap_CreateEx(static_cast<int>(picture.width),
                                               static_cast<int>(picture.height), FPDFBitmap_BGRA, nullptr, 0);
    if (!bitmap) return std::unexpected(library_failure());
    const int stride = f.FPDFBitmap_GetStride(bitmap);
    const int rows = f.FPDFBitmap_GetHeight(bitmap);
    void* buffer = f.FPDFBitmap_GetBuffer(bitmap);
    if (!buffer || stride < 0 || rows < 0 ||
        std::uint64_t(stride) * std::uint64_t(rows) != std::uint64_t(bgra->size())) {
        f.FPDFBitmap_Destroy(bitmap);
        return std::unexpected(library_failure());
    }
    std::memcpy(buffer, bgra->data(), bgra->size());
    const bool attached = f.FPDFImageObj_SetBitmap(nullptr, 0, raw, bitmap) != 0;
    f.FPDFBitmap_Destroy(bitmap);
    if (!attached) return std::unexpected(library_failure());

    // The unit square: (0,0) to the displayed bottom-left corner, (1,0) to
    // the bottom-right and (0,1) to the top-left, so the picture stays upright.
    const PagePoint o = display_to_page_point(geometry, target.x0, target.y1);
    const PagePoint a = display_to_page_point(geometry, target.x1, target.y1);
    const PagePoint b = display_to_page_point(geometry, target.x0, target.y0);
    f.FPDFPageObj_Transform(raw, a.x - o.x, a.y - o.y, b.x - o.x, b.y - o.y, o.x, o.y);
    return image;
}

// ---- Stamp annotation ---------------------------------------------------

std::string current_pdf_creation_date() {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto days = std::chrono::floor<std::chrono::days>(now);
    const std::chrono::year_month_day ymd{days};
    const std::chrono::hh_mm_ss time{now - days};
    PdfDate date;
    date.year = static_cast<std::uint16_t>(static_cast<int>(ymd.year()));
    date.month = static_cast<std::uint8_t>(static_cast<unsigned>(ymd.month()));
    date.day = static_cast<std::uint8_t>(static_cast<unsigned>(ymd.day()));
    date.hour = static_cast<std::uint8_t>(time.hours().count());
    date.minute = static_cast<std::uint8_t>(time.minutes().count());
    date.second = static_cast<std::uint8_t>(time.seconds().count());
    return format_pdf_date(date) + "Z00'00'";  // no zone given: the UTC marker is ours
}

EngineResult<AnnotationHandle> new_stamp_annotation(const PdfiumFunctions& f, FPDF_PAGE page,
                                                    bool regenerate_content) {
    if (!page) return std::unexpected(library_failure());
    FPDF_ANNOTATION raw = f.FPDFPage_CreateAnnot(page, FPDF_ANNOT_STAMP);
    if (!raw) return std::unexpected(library_failure());
    AnnotationHandle annotation(f, raw);

    const std::string date = current_pdf_creation_date();
    std::vector<FPDF_WCHAR> wide(date.begin(), date.end());  // ASCII only
    wide.push_back(0);
    if (!f.FPDFAnnot_SetStringValue(raw, "CreationDate", wide.data()))
        return std::unexpected(library_failure());
    if (regenerate_content && !f.FPDFPage_GenerateContent(page)) return std::unexpected(library_failure());
    return annotation;
}

// ---- Raw pixels ---------------------------------------------------------

EngineResult<ImportedRgba> import_rgba_pixels(std::uint32_t width, std::uint32_t height,
                                              const std::vector<std::uint8_t>& pixels,
                                              const std::atomic<bool>& cancel, std::atomic<bool>& finished) {
    struct Finish {
        std::atomic<bool>& flag;
        ~Finish() { flag.store(true); }
    } finish{finished};

    if (width == 0 || height == 0) {
        return std::unexpected(
            EngineError{EngineError::UnreadableImage{ImageImportError{ImageImportError::Empty{}}}});
    }
    const std::uint64_t count = std::uint64_t{width} * height;
    if (width > kMaxImportSide || height > kMaxImportSide || count > kMaxImportMegapixels * 1000000) {
        return std::unexpected(EngineError{EngineError::UnreadableImage{
            ImageImportError{ImageImportError::TooLarge{width, height, kMaxImportMegapixels}}}});
    }
    if (pixels.size() != count * 4)
        return std::unexpected(invalid_argument("pixels RGBA de taille incohérente"));
    if (cancel.load()) return std::unexpected(EngineError{EngineError::Cancelled{}});
    return ImportedRgba{width, height, std::make_shared<const std::vector<std::uint8_t>>(pixels)};
}

}  // namespace core
