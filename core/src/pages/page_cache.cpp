#include "core/pages/page_cache.h"

#include <algorithm>
#include <set>

#include "core/kestrum_io.h"
#include "core/lib.h"
#include "core/pages/page_labels.h"
#include "core/structural_repair.h"
#include "velto/log.h"

namespace core {
namespace {

// The sequence after a move: the listed positions taken out in the listed
// order, the others kept in order, the block put back at `destination`.
template <typename T>
std::vector<T> moved(const std::vector<T>& list, const PageChange::Move& move) {
    std::vector<bool> listed(list.size(), false);
    std::vector<T> block;
    block.reserve(move.pages.size());
    for (std::uint64_t page : move.pages) {
        listed[page] = true;
        block.push_back(list[page]);
    }
    std::vector<T> rest;
    rest.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!listed[i]) rest.push_back(list[i]);
    }
    rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(move.destination), block.begin(), block.end());
    return rest;
}

template <typename T, typename Fill>
bool apply_change(std::vector<T>& list, const PageChange& change, Fill fill) {
    if (!page_change_fits(change, list.size())) return false;
    if (const auto* del = std::get_if<PageChange::Delete>(&change.kind)) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(del->index));
    } else if (const auto* ins = std::get_if<PageChange::Insert>(&change.kind)) {
        std::vector<T> block;
        block.reserve(ins->count);
        for (std::uint64_t k = 0; k < ins->count; ++k) block.push_back(fill(k));
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(ins->index), block.begin(), block.end());
    } else {
        list = moved(list, std::get<PageChange::Move>(change.kind));
    }
    return true;
}

}  // namespace

bool page_change_fits(const PageChange& change, std::uint64_t n) {
    if (const auto* del = std::get_if<PageChange::Delete>(&change.kind)) return del->index < n;
    if (const auto* ins = std::get_if<PageChange::Insert>(&change.kind)) {
        // The inserted block must stay addressable.
        return ins->index <= n && ins->count <= (std::uint64_t{1} << 32);
    }
    const auto& move = std::get<PageChange::Move>(change.kind);
    std::set<std::uint64_t> seen;
    for (std::uint64_t page : move.pages) {
        if (page >= n || !seen.insert(page).second) return false;
    }
    return move.destination <= n && move.pages.size() <= n - move.destination;
}

bool apply_page_change_to_list(std::vector<std::uint8_t>& list, const PageChange& change, std::uint8_t fill) {
    return apply_change(list, change, [fill](std::uint64_t) { return fill; });
}

bool apply_page_change_to_list(std::vector<float>& list, const PageChange& change,
                               const std::optional<std::vector<float>>& inserted) {
    return apply_change(list, change, [&inserted](std::uint64_t k) {
        return inserted && k < inserted->size() ? (*inserted)[k] : 1.0f;
    });
}

std::optional<PageMap> page_map_after_change(std::uint64_t n, const PageChange& change) {
    if (!page_change_fits(change, n)) return std::nullopt;
    PageMap map;
    map.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) map.emplace_back(i);
    apply_change(map, change, [](std::uint64_t) { return std::optional<std::uint64_t>{}; });
    return map;
}

void apply_page_change_to_caches(CoreDocument& doc, const PageChange& change,
                                 const std::optional<std::vector<float>>& inserted_user_units) {
    std::lock_guard lock(doc.user_units_mutex);
    if (doc.user_units && !apply_page_change_to_list(*doc.user_units, change, inserted_user_units)) {
        doc.user_units.reset();
    }
}

void note_page_change(CoreDocument& doc, const PageChange& change,
                      const std::optional<std::vector<float>>& inserted_user_units) {
    apply_page_change_to_caches(doc, change, inserted_user_units);
    note_committed_change(doc);
}

bool document_has_page_labels(CoreDocument& doc) {
    PdfiumLock lock;
    const PdfiumFunctions& f = doc.live->functions();
    if (f.FPDF_GetPageCount(doc.live->document()) <= 0) return false;
    return f.FPDF_GetPageLabel(doc.live->document(), 0, nullptr, 0) != 0;
}

void update_page_labels_after_change(CoreDocument& doc, std::uint64_t count_before,
                                     const PageChange& change) {
    if (!document_has_page_labels(doc)) return;
    std::optional<PageMap> map = page_map_after_change(count_before, change);
    if (!map) return;
    auto warn = [](const EngineError& error) {
        velto::log::warn("zezividi_core::document", "étiquettes de pages non mises à jour : {}",
                         display(error));
    };
    EngineResult<std::string> bytes;
    std::uint64_t count_after = 0;
    {
        PdfiumLock lock;
        bytes = pdfium_save_to_bytes(doc.live->functions(), doc.live->document(), doc.live->output_version);
        count_after = page_count_locked(doc);
    }
    if (!bytes) return warn(bytes.error());
    auto model = load_pdf_object_model(*bytes, doc.password);
    if (!model) return warn(model.error());
    auto changed = compute_page_labels(model->document, count_before, *map);
    if (!changed) return warn(changed.error());
    if (!*changed) return;
    auto written = serialize_object_document(std::move(*model));
    if (!written) return warn(written.error());
    if (auto committed = commit_pdfium_document_change(doc, std::move(*written), count_after, false);
        !committed) {
        warn(committed.error());
    }
}

}  // namespace core
