#include "core/links.h"

#include <algorithm>
#include <climits>
#include <map>
#include <optional>

#include "core/lib.h"
#include "core/page_size.h"
#include "core/text/page_text.h"

namespace core {
namespace {

constexpr int kMaxLinks = 100000;

struct FrameCache {
    const PdfiumFunctions& f;
    FPDF_DOCUMENT document;
    const std::vector<float>& units;
    std::map<std::uint64_t, std::optional<PageFrame>> frames;

    float unit(std::uint64_t page) const { return page < units.size() ? units[page] : 1.0f; }

    std::optional<PageFrame> frame(std::uint64_t page) {
        auto it = frames.find(page);
        if (it != frames.end()) return it->second;
        std::optional<PageFrame> out;
        if (FPDF_PAGE loaded = f.FPDF_LoadPage(document, static_cast<int>(page))) {
            if (auto g = library_page_geometry(f, loaded, unit(page))) out = g->frame;
            f.FPDF_ClosePage(loaded);
        }
        frames.emplace(page, out);
        return out;
    }
};

std::string trimmed_uri(std::string bytes) {
    while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    // Invalid UTF-8 becomes U+FFFD.
    std::string text;
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const std::size_t len = c < 0x80           ? 1
                                : (c >> 5) == 0x6  ? 2
                                : (c >> 4) == 0xE  ? 3
                                : (c >> 3) == 0x1E ? 4
                                                   : 0;
        bool ok = len > 0 && i + len <= bytes.size();
        for (std::size_t k = 1; ok && k < len; ++k)
            ok = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        if (ok) {
            text.append(bytes, i, len);
            i += len;
        } else {
            text += "\xEF\xBF\xBD";
            ++i;
        }
    }
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    std::size_t a = 0, b = text.size();
    while (a < b && space(text[a])) ++a;
    while (b > a && space(text[b - 1])) --b;
    return text.substr(a, b - a);
}

LinkPageTarget page_target(FrameCache& cache, FPDF_DEST dest, std::uint64_t page) {
    LinkPageTarget target{page, false, 0, 0};
    FPDF_BOOL has_x = 0, has_y = 0, has_zoom = 0;
    float x = 0, y = 0, zoom = 0;
    if (!cache.f.FPDFDest_GetLocationInPage(dest, &has_x, &has_y, &has_zoom, &x, &y, &zoom)) return target;
    if (!has_x && !has_y && !has_zoom) return target;
    auto frame = cache.frame(page);
    if (!frame) return target;
    const ViewPoint point = page_point_to_view(*frame, has_x ? x : frame->left, has_y ? y : frame->top);
    target.has_point = true;
    target.x = point.x;
    target.y = point.y;
    return target;
}

}  // namespace

EngineResult<std::vector<PageLink>> page_links(CoreDocument& doc, std::uint64_t page_index) {
    const std::vector<float> units =
        doc.may_have_user_units ? compute_user_unit_factors(doc) : std::vector<float>{};
    PdfiumLock lock;
    const PdfiumFunctions& f = doc.live->functions();
    FPDF_DOCUMENT document = doc.live->document();
    const std::uint64_t count = page_count_locked(doc);
    if (page_index >= count || page_index > static_cast<std::uint64_t>(INT_MAX))
        return std::unexpected(EngineError{EngineError::PageOutOfRange{page_index, count}});
    FPDF_PAGE page = f.FPDF_LoadPage(document, static_cast<int>(page_index));
    if (!page) return std::unexpected(EngineError{EngineError::Pdfium{PdfiumError::Page}});
    FrameCache cache{f, document, units, {}};
    const float unit = cache.unit(page_index);
    auto geometry = library_page_geometry(f, page, unit);
    if (!geometry) {
        f.FPDF_ClosePage(page);
        return std::unexpected(geometry.error());
    }
    cache.frames.emplace(page_index, geometry->frame);

    std::vector<PageLink> links;
    int position = 0;
    FPDF_LINK link = nullptr;
    for (int listed = 0; listed < kMaxLinks && f.FPDFLink_Enumerate(page, &position, &link); ++listed) {
        FS_RECTF r{};
        if (!f.FPDFLink_GetAnnotRect(link, &r)) continue;
        PageLink out;
        const ViewPoint a = page_point_to_view(geometry->frame, r.left, r.bottom);
        const ViewPoint b = page_point_to_view(geometry->frame, r.right, r.top);
        out.rect[0] = std::min(a.x, b.x), out.rect[1] = std::min(a.y, b.y);
        out.rect[2] = std::max(a.x, b.x), out.rect[3] = std::max(a.y, b.y);
        out.target = LinkNoTarget{};
        FPDF_DEST dest = nullptr;
        bool look_for_dest = true;
        if (FPDF_ACTION action = f.FPDFLink_GetAction(link)) {
            const unsigned long type = f.FPDFAction_GetType(action);
            look_for_dest = type == 1;
            if (type == 1) {
                dest = f.FPDFAction_GetDest(document, action);
            } else if (type == 3) {
                const unsigned long needed = f.FPDFAction_GetURIPath(document, action, nullptr, 0);
                if (needed > 0 && needed <= (1u << 20)) {
                    std::string bytes(needed, '\0');
                    f.FPDFAction_GetURIPath(document, action, bytes.data(), needed);
                    std::string uri = trimmed_uri(std::move(bytes));
                    if (!uri.empty()) out.target = LinkWebTarget{std::move(uri)};
                }
            }
        } else {
            dest = f.FPDFLink_GetDest(document, link);
        }
        if (look_for_dest && dest) {
            const int target = f.FPDFDest_GetDestPageIndex(document, dest);
            if (target >= 0 && static_cast<std::uint64_t>(target) < count)
                out.target = page_target(cache, dest, static_cast<std::uint64_t>(target));
        }
        links.push_back(std::move(out));
    }
    f.FPDF_ClosePage(page);
    return links;
}

}  // namespace core
