#include "core/pages/page_moves.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/lib.h"
#include "core/page_size.h"
#include "core/pages/page_cache.h"
#include "core/pages/page_tree_check.h"

namespace core {
namespace {

constexpr std::uint64_t kIntLimit = std::uint64_t{1} << 31;

EngineError out_of_range(std::uint64_t index, std::uint64_t count) {
    return EngineError{EngineError::PageOutOfRange{index, count}};
}

EngineError library_refused() {
    return EngineError{EngineError::Pdfium{PdfiumError::Unknown}};
}

EngineResult<void> read_every_page_size(const CoreDocument& doc, std::uint64_t n) {
    const PdfiumFunctions& f = doc.live->functions();
    for (std::uint64_t i = 0; i < n; ++i) {
        if (i >= kIntLimit) return std::unexpected(out_of_range(i, n));
        FS_SIZEF size{};
        if (!f.FPDF_GetPageSizeByIndexF(doc.live->document(), static_cast<int>(i), &size)) {
            return std::unexpected(EngineError{EngineError::Pdfium{PdfiumError::Page}});
        }
    }
    return {};
}

// The library's boxes of one page; the caller holds the lock.
EngineResult<PageBoxes> read_boxes(CoreDocument& doc, std::uint64_t index) {
    const PdfiumFunctions& f = doc.live->functions();
    const std::uint64_t count = page_count_locked(doc);
    if (index >= count || index >= kIntLimit) return std::unexpected(out_of_range(index, count));
    FPDF_PAGE page = f.FPDF_LoadPage(doc.live->document(), static_cast<int>(index));
    if (page == nullptr) return std::unexpected(EngineError{EngineError::Pdfium{PdfiumError::Page}});
    PageBoxes boxes;
    float l = 0, b = 0, r = 0, t = 0;
    if (f.FPDFPage_GetMediaBox(page, &l, &b, &r, &t)) {
        boxes.media[0] = std::min(l, r);
        boxes.media[1] = std::min(b, t);
        boxes.media[2] = std::max(l, r);
        boxes.media[3] = std::max(b, t);
    }
    std::copy(std::begin(boxes.media), std::end(boxes.media), std::begin(boxes.visible));
    FS_RECTF bounds{};
    if (f.FPDF_GetPageBoundingBox(page, &bounds)) {
        const float x0 = std::max(std::min(bounds.left, bounds.right), boxes.media[0]);
        const float y0 = std::max(std::min(bounds.bottom, bounds.top), boxes.media[1]);
        const float x1 = std::min(std::max(bounds.left, bounds.right), boxes.media[2]);
        const float y1 = std::min(std::max(bounds.bottom, bounds.top), boxes.media[3]);
        if (x0 < x1 && y0 < y1) {
            boxes.visible[0] = x0;
            boxes.visible[1] = y0;
            boxes.visible[2] = x1;
            boxes.visible[3] = y1;
        }
    }
    const int rotation = f.FPDFPage_GetRotation(page);
    f.FPDF_ClosePage(page);
    if (rotation < 0 || rotation > 3)
        return std::unexpected(EngineError{EngineError::Pdfium{PdfiumError::Format}});
    boxes.rotation = static_cast<std::uint8_t>(rotation);
    const std::vector<float> units = compute_user_unit_factors(doc);
    boxes.user_unit = index < units.size() ? units[index] : 1.0f;
    return boxes;
}

// Steps of a move under the lock; true when the library moved pages.
EngineResult<bool> move_pages_held(CoreDocument& doc, const std::vector<std::uint64_t>& pages,
                                   std::uint64_t destination, std::uint64_t n) {
    for (std::uint64_t page : pages) {
        if (page >= n) return std::unexpected(out_of_range(page, n));
    }
    if (destination > n || pages.size() > n - destination)
        return std::unexpected(out_of_range(destination, n));
    bool in_place = true;
    for (std::size_t j = 0; j < pages.size() && in_place; ++j) in_place = pages[j] == destination + j;
    if (in_place) return false;
    if (auto sized = read_every_page_size(doc, n); !sized) return std::unexpected(sized.error());
    if (auto checked = check_page_tree(doc); !checked) return std::unexpected(checked.error());
    std::vector<int> indexes;
    indexes.reserve(pages.size());
    for (std::uint64_t page : pages) {
        if (page >= kIntLimit) return std::unexpected(out_of_range(page, n));
        indexes.push_back(static_cast<int>(page));
    }
    if (destination >= kIntLimit || pages.size() > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(out_of_range(destination, n));
    }
    // A page listed twice is refused here as the library would: moving it
    // twice would lose another page from the caches' view.
    const PageChange change{PageChange::Move{destination, pages}};
    if (!page_change_fits(change, n)) return std::unexpected(library_refused());
    if (!doc.live->functions().FPDF_MovePages(doc.live->document(), indexes.data(),
                                              static_cast<unsigned long>(indexes.size()),
                                              static_cast<int>(destination))) {
        return std::unexpected(library_refused());
    }
    note_page_change(doc, change, std::nullopt);
    return true;
}

}  // namespace

EngineResult<void> move_pages(CoreDocument& doc, const std::vector<std::uint64_t>& pages,
                              std::uint64_t destination) {
    std::uint64_t n = 0;
    EngineResult<bool> moved;
    {
        PdfiumLock lock;
        n = page_count_locked(doc);
        moved = move_pages_held(doc, pages, destination, n);
    }
    if (!moved) return std::unexpected(moved.error());
    if (*moved) update_page_labels_after_change(doc, n, PageChange{PageChange::Move{destination, pages}});
    return {};
}

EngineResult<void> insert_blank_page(CoreDocument& doc, std::uint64_t index, float width, float height) {
    auto side_ok = [](float side) { return side >= kMinBlankPageSide && side <= kMaxBlankPageSide; };
    if (!side_ok(width) || !side_ok(height)) {
        return std::unexpected(EngineError{EngineError::InvalidPageSize{width, height}});
    }
    std::uint64_t count_before = 0;
    {
        PdfiumLock lock;
        count_before = page_count_locked(doc);
        if (index > count_before) return std::unexpected(out_of_range(index, count_before));
        if (auto checked = check_page_tree(doc); !checked) return checked;
        if (index >= kIntLimit) return std::unexpected(out_of_range(index, count_before));
        FPDF_PAGE page =
            doc.live->functions().FPDFPage_New(doc.live->document(), static_cast<int>(index),
                                               static_cast<double>(width), static_cast<double>(height));
        if (page == nullptr) return std::unexpected(library_refused());
        doc.live->functions().FPDF_ClosePage(page);
        note_page_change(doc, PageChange{PageChange::Insert{index, 1}}, std::nullopt);
    }
    update_page_labels_after_change(doc, count_before, PageChange{PageChange::Insert{index, 1}});
    return {};
}

std::optional<std::vector<kestrum::ObjectId>> computed_page_ids(CoreDocument& doc) {
    std::shared_ptr<OnceCell<std::vector<kestrum::ObjectId>>> cell = doc.page_ids;
    std::lock_guard lock(cell->mutex);
    return cell->value;
}

PageCrop page_crop_from_boxes(const PageBoxes& boxes) {
    const float* m = boxes.media;
    const float* v = boxes.visible;
    constexpr float kTolerance = 0.01f;
    bool cropped = false;
    for (int k = 0; k < 4; ++k) cropped = cropped || std::fabs(v[k] - m[k]) > kTolerance;
    if (!cropped) return PageCrop{};
    const float left = v[0] - m[0], right = m[2] - v[2], top = m[3] - v[3], bottom = v[1] - m[1];
    const float w = v[2] - v[0], h = v[3] - v[1];
    float x = 0, y = 0, dx = 0, dy = 0;
    switch (boxes.rotation % 4) {
        case 0:
            x = left, y = top, dx = w, dy = h;
            break;
        case 1:
            x = bottom, y = left, dx = h, dy = w;
            break;
        case 2:
            x = right, y = bottom, dx = w, dy = h;
            break;
        default:
            x = top, y = right, dx = h, dy = w;
            break;
    }
    const float u = boxes.user_unit;
    const float ax = x * u, ay = y * u, bx = (x + dx) * u, by = (y + dy) * u;
    auto low = [](float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); };
    auto high = [](float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); };
    return PageCrop{true, low(ax, bx), low(ay, by), high(ax, bx), high(ay, by)};
}

EngineResult<PageCrop> page_crop_in_view_locked(CoreDocument& doc, std::uint64_t page_index) {
    PdfiumLock lock;
    auto boxes = read_boxes(doc, page_index);
    if (!boxes) return std::unexpected(boxes.error());
    return page_crop_from_boxes(*boxes);
}

}  // namespace core
