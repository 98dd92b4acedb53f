#include "core/pages/page_delete.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/kestrum_io.h"
#include "core/lib.h"
#include "core/pages/document_state.h"
#include "core/pages/link_label_repair.h"
#include "core/pages/page_cache.h"
#include "core/pages/page_tree_check.h"
#include "core/pages/saved_link_check.h"
#include "velto/log.h"

namespace core {
namespace {

constexpr std::uint64_t kIntLimit = std::uint64_t{1} << 31;

EngineError out_of_range(std::uint64_t index, std::uint64_t count) {
    return EngineError{EngineError::PageOutOfRange{index, count}};
}

bool outline_targets(const std::vector<OutlineItem>& items, const std::vector<std::uint64_t>& sorted) {
    for (const OutlineItem& item : items) {
        if (item.target_page && std::binary_search(sorted.begin(), sorted.end(), *item.target_page))
            return true;
        if (outline_targets(item.children, sorted)) return true;
    }
    return false;
}

EngineResult<void> check_index_and_size(CoreDocument& doc, std::uint64_t index) {
    const std::uint64_t count = page_count_locked(doc);
    if (index >= count) return std::unexpected(out_of_range(index, count));
    FS_SIZEF size{};
    if (index >= kIntLimit || !doc.live->functions().FPDF_GetPageSizeByIndexF(
                                  doc.live->document(), static_cast<int>(index), &size)) {
        return std::unexpected(EngineError{EngineError::Pdfium{PdfiumError::Page}});
    }
    return {};
}

EngineResult<void> remove_one_page(CoreDocument& doc, std::uint64_t index) {
    PdfiumLock lock;
    if (auto ok = check_index_and_size(doc, index); !ok) return ok;
    if (auto checked = check_page_tree(doc); !checked) return checked;
    // The check may have swapped in a repaired document.
    if (auto ok = check_index_and_size(doc, index); !ok) return ok;
    doc.live->functions().FPDFPage_Delete(doc.live->document(), static_cast<int>(index));
    note_page_change(doc, PageChange{PageChange::Delete{index}}, std::nullopt);
    return {};
}

void run_repair(CoreDocument& doc, std::optional<std::string> bytes, std::uint64_t count_before,
                const std::vector<std::uint64_t>& page_map, bool tagged) {
    auto repaired = repair_links_after_page_removal(doc, std::move(bytes), count_before, page_map, tagged);
    if (!repaired) {
        velto::log::warn(
            "zezividi_core::document",
            "étiquettes, signets, liens ou balises non mis à jour après suppression de pages : {}",
            display(repaired.error()));
    }
}

}  // namespace

EngineResult<void> delete_pages(CoreDocument& doc, const std::vector<std::uint64_t>& pages) {
    std::vector<std::uint64_t> sorted = pages;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    const std::uint64_t count_before = page_count_locked(doc);
    if (auto past = std::lower_bound(sorted.begin(), sorted.end(), count_before); past != sorted.end()) {
        return std::unexpected(out_of_range(*past, count_before));
    }
    if (sorted.empty()) return {};

    const bool tagged = query_pdfium_document_state(doc);
    const bool has_labels = document_has_page_labels(doc);
    const bool outline_hit = outline_targets(read_outline_items(doc), sorted);
    const bool mark_valid = doc.linkless_at && *doc.linkless_at == doc.live->reload_count.load();

    for (auto index = sorted.rbegin(); index != sorted.rend(); ++index) {
        if (auto removed = remove_one_page(doc, *index); !removed) return removed;
    }
    if (mark_valid) doc.linkless_at = doc.live->reload_count.load();

    std::vector<std::uint64_t> page_map;
    page_map.reserve(count_before - sorted.size());
    for (std::uint64_t i = 0; i < count_before; ++i) {
        if (!std::binary_search(sorted.begin(), sorted.end(), i)) page_map.push_back(i);
    }
    if (outline_hit || has_labels || tagged) {
        run_repair(doc, std::nullopt, count_before, page_map, tagged);
        return {};
    }
    if (mark_valid) return {};

    EngineResult<std::string> bytes;
    std::uint64_t reload = 0;
    {
        PdfiumLock lock;
        bytes = pdfium_save_to_bytes(doc.live->functions(), doc.live->document(), doc.live->output_version);
        reload = doc.live->reload_count.load();
    }
    if (!bytes) {
        velto::log::warn("zezividi_core::document", "liens vers les pages supprimées non vérifiés : {}",
                         display(bytes.error()));
        return {};
    }
    switch (check_saved_links(*bytes, page_map.size())) {
        case SavedLinkCheck::NoDestinations:
            doc.linkless_at = reload;
            return {};
        case SavedLinkCheck::Intact:
            return {};
        case SavedLinkCheck::Dangling:
        case SavedLinkCheck::Unreadable:
            run_repair(doc, std::move(*bytes), count_before, page_map, tagged);
            return {};
    }
    return {};
}

}  // namespace core
