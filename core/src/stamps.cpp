#include "core/stamps.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "core/lib.h"
#include "core/open_normalisation.h"
#include "core/page_size.h"

namespace core {

namespace {

struct StandardStamp {
    const char* name;
    const char* text;
};

constexpr StandardStamp kStamps[kStandardStampKinds] = {
    {"Approved", "APPROUVÉ"},
    {"NotApproved", "NON APPROUVÉ"},
    {"Draft", "BROUILLON"},
    {"Final", "DÉFINITIF"},
    {"Confidential", "CONFIDENTIEL"},
    {"ForComment", "POUR COMMENTAIRE"},
    {"ForPublicRelease", "DIFFUSION PUBLIQUE"},
    {"NotForPublicRelease", "DIFFUSION RESTREINTE"},
    {"Experimental", "EXPÉRIMENTAL"},
    {"Expired", "EXPIRÉ"},
    {"AsIs", "EN L'ÉTAT"},
    {"Departmental", "INTERNE"},
    {"Sold", "VENDU"},
    {"TopSecret", "TRÈS SECRET"},
};

icu::UnicodeString trimmed(std::string_view text) {
    const icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    int32_t begin = 0;
    int32_t end = s.length();
    while (begin < end && u_isUWhiteSpace(s.char32At(begin))) begin = s.moveIndex32(begin, 1);
    while (end > begin) {
        const int32_t last = s.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(s.char32At(last))) break;
        end = last;
    }
    return icu::UnicodeString(s, begin, end - begin);
}

EngineError pdfium_failure(PdfiumError kind) {
    return EngineError{EngineError::Pdfium{kind}};
}

// Pixel side for a page side: rounded, at least 1, at most 1200.
std::uint32_t bitmap_side(double points, double scale) {
    const double v = std::round(points * scale);
    if (!(v >= 2)) return 1;
    if (v > kStampImageSide) return kStampImageSide;
    return static_cast<std::uint32_t>(v);
}

}  // namespace

const char* stamp_kind_name(std::uint32_t kind) {
    return kind < kStandardStampKinds ? kStamps[kind].name : "";
}

const char* stamp_kind_default_text(std::uint32_t kind) {
    return kind < kStandardStampKinds ? kStamps[kind].text : "";
}

std::uint8_t stamp_kind_from_name(std::string_view name) {
    for (std::uint8_t i = 0; i < kStandardStampKinds; ++i) {
        if (name == kStamps[i].name) return i;
    }
    return kNoStampKind;
}

std::uint8_t stamp_name_kind(std::string_view name) {
    if (name == "ZezividiImage") return kOwnImageStampKind;
    if (name == "ZezividiText") return kOwnTextStampKind;
    const std::uint8_t kind = stamp_kind_from_name(name);
    return kind == kNoStampKind ? kOtherStampKind : kind;
}

std::optional<std::string> stamp_label(std::uint8_t kind, std::string_view text) {
    if (kind < kStandardStampKinds) return kind_label_or_default(kind, text);
    if (kind != kOwnTextStampKind && kind != kOwnImageStampKind) return std::nullopt;
    std::string trimmed_text = kind_label_or_default(kind, text);
    if (trimmed_text.empty()) return std::nullopt;
    return trimmed_text;
}

std::string kind_label_or_default(std::uint32_t kind, std::string_view custom_text) {
    icu::UnicodeString text = trimmed(custom_text);
    std::string out;
    if (kind >= kStandardStampKinds) {
        text.toUTF8String(out);
        return out;
    }
    if (text.isEmpty()) return kStamps[kind].text;
    // Full mappings through the root locale: "ß" becomes "SS", accents stay.
    text.toUpper(icu::Locale::getRoot());
    text.toUTF8String(out);
    return out;
}

StampBitmapSize stamp_bitmap_size(float page_width, float page_height) {
    const double longer = std::max<double>(1.0, std::max(page_width, page_height));
    const double scale = kStampImageSide / longer;
    return {bitmap_side(page_width, scale), bitmap_side(page_height, scale)};
}

RenderedImage crop_image_to_opaque_bounds(const RenderedImage& image) {
    std::uint32_t top = image.height, bottom = 0, left = image.width, right = 0;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.pixels.data() + std::size_t{y} * image.width * 4;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            if (row[x * 4 + 3] == 0) continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
            left = std::min(left, x);
            right = std::max(right, x + 1);
        }
    }
    RenderedImage cropped;
    if (top >= bottom || left >= right) return cropped;
    cropped.width = right - left;
    cropped.height = bottom - top;
    cropped.pixels.reserve(std::size_t{cropped.width} * cropped.height * 4);
    for (std::uint32_t y = top; y < bottom; ++y) {
        const auto* row = image.pixels.data() + (std::size_t{y} * image.width + left) * 4;
        cropped.pixels.insert(cropped.pixels.end(), row, row + std::size_t{cropped.width} * 4);
    }
    return cropped;
}

EngineResult<RenderedImage> stamp_image_from_pdf(const PdfiumLibrary& library, std::string bytes) {
    auto opened = normalize_document_on_open(library, std::move(bytes), std::nullopt);
    if (!opened) return std::unexpected(opened.error());
    CoreDocument& doc = **opened;
    const PdfiumFunctions& f = *library.functions;

    int pages;
    {
        PdfiumLock lock;
        pages = f.FPDF_GetPageCount(doc.live->document());
    }
    if (pages <= 0) return std::unexpected(structure_error("PDF sans page"));

    auto size = pdf_page_size_locked(doc, 0);
    if (!size) return std::unexpected(size.error());
    const StampBitmapSize px = stamp_bitmap_size(size->width, size->height);

    RenderedImage image;
    image.width = px.width;
    image.height = px.height;
    {
        PdfiumLock lock;
        FPDF_PAGE page = f.FPDF_LoadPage(doc.live->document(), 0);
        if (!page) return std::unexpected(pdfium_failure(PdfiumError::Page));
        FPDF_BITMAP bitmap = f.FPDFBitmap_CreateEx(static_cast<int>(px.width), static_cast<int>(px.height),
                                                   FPDFBitmap_BGRA, nullptr, 0);
        if (!bitmap) {
            f.FPDF_ClosePage(page);
            return std::unexpected(pdfium_failure(PdfiumError::Memory));
        }
        f.FPDFBitmap_FillRect(bitmap, 0, 0, static_cast<int>(px.width), static_cast<int>(px.height),
                              0x00FFFFFF);
        f.FPDF_RenderPageBitmap(bitmap, page, 0, 0, static_cast<int>(px.width), static_cast<int>(px.height),
                                0, FPDF_ANNOT | FPDF_REVERSE_BYTE_ORDER);
        const auto* buffer = static_cast<const std::uint8_t*>(f.FPDFBitmap_GetBuffer(bitmap));
        const int stride = f.FPDFBitmap_GetStride(bitmap);
        const std::size_t row_bytes = std::size_t{px.width} * 4;
        if (buffer && stride >= 0 && static_cast<std::size_t>(stride) >= row_bytes) {
            image.pixels.resize(row_bytes * px.height);
            for (std::uint32_t y = 0; y < px.height; ++y) {
                std::memcpy(image.pixels.data() + y * row_bytes, buffer + std::size_t{y} * stride, row_bytes);
            }
        }
        f.FPDFBitmap_Destroy(bitmap);
        f.FPDF_ClosePage(page);
    }
    if (image.pixels.size() != std::size_t{px.width} * px.height * 4) {
        return std::unexpected(pdfium_failure(PdfiumError::Memory));
    }
    return crop_image_to_opaque_bounds(image);
}

}  // namespace core
