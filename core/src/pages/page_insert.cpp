#include "core/pages/page_insert.h"

#include <optional>

#include "core/document/signatures.h"
#include "core/kestrum_io.h"
#include "core/lib.h"
#include "core/page_size.h"
#include "core/pages/page_cache.h"
#include "core/pages/page_merge.h"
#include "core/pages/page_tree_check.h"
#include "core/structural_repair.h"
#include "velto/log.h"

namespace core {
namespace {

constexpr std::uint64_t kIntLimit = std::uint64_t{1} << 31;

bool has_security_handler(const LibraryDocument& live) {
    return live.functions().FPDF_GetSecurityHandlerRevision(live.document()) != -1;
}

std::optional<std::vector<float>> source_user_units(CoreDocument& source) {
    if (!source.may_have_user_units) return std::nullopt;
    return compute_user_unit_factors(source);
}

// What every successful insertion does to the target's record once the
// library holds the new pages. Under the rendering-library lock.
void note_insertion(CoreDocument& target, std::uint64_t index, std::uint64_t count, bool source_units,
                    const std::optional<std::vector<float>>& units) {
    target.may_have_user_units = target.may_have_user_units || source_units;
    apply_page_change_to_caches(target, PageChange{PageChange::Insert{index, count}}, units);
    {
        // The form cache is built again from the changed document.
        std::lock_guard lock(target.form_state_mutex);
        target.form_state.reset();
    }
    target.forms_drawable->store(0);
    note_committed_change(target);
}

}  // namespace

EngineResult<std::vector<std::string>> copy_pages_through_library(CoreDocument& target, std::uint64_t index,
                                                                  CoreDocument& source,
                                                                  const EngineError& cause) {
    target.tagged = std::make_shared<OnceCell<bool>>();
    velto::log::warn("zezividi_core::document",
                     "fusion au niveau des objets impossible ({}) : copie des seules pages par PDFium",
                     display(cause));
    PdfiumLock lock;
    if (auto checked = check_page_tree(target); !checked) return std::unexpected(checked.error());
    const std::uint64_t count = page_count_locked(target);
    if (index > count) return std::unexpected(EngineError{EngineError::PageOutOfRange{index, count}});
    const std::uint64_t m = page_count_locked(source);
    if (m >= kIntLimit || index >= kIntLimit) {
        return std::unexpected(EngineError{EngineError::PageOutOfRange{index, count}});
    }
    std::vector<int> indexes;
    indexes.reserve(m);
    for (std::uint64_t i = 0; i < m; ++i) indexes.push_back(static_cast<int>(i));
    const std::optional<std::vector<float>> units = source_user_units(source);
    target.live->reload_count.fetch_add(1);
    if (!target.live->functions().FPDF_ImportPagesByIndex(target.live->document(), source.live->document(),
                                                          indexes.data(), static_cast<unsigned long>(m),
                                                          static_cast<int>(index))) {
        return std::unexpected(EngineError{EngineError::Pdfium{PdfiumError::Unknown}});
    }
    note_insertion(target, index, m, source.may_have_user_units, units);
    return std::vector<std::string>{};
}

EngineResult<std::vector<std::string>> insert_document_pages(CoreDocument& target, std::uint64_t index,
                                                             CoreDocument& source) {
    const DocumentPermissions& p = source.permissions;
    if (!(p.print && p.print_high_quality && p.copy && p.modify && p.annotate)) {
        return std::unexpected(EngineError{EngineError::OwnerPasswordRequired{}});
    }
    std::uint64_t n = 0;
    std::uint64_t m = 0;
    bool fallback_permitted = false;
    std::optional<std::vector<float>> units;
    EngineResult<std::string> target_bytes;
    EngineResult<std::string> source_bytes;
    {
        PdfiumLock lock;
        n = page_count_locked(target);
        if (index > n) return std::unexpected(EngineError{EngineError::PageOutOfRange{index, n}});
        m = page_count_locked(source);
        if (m == 0) return std::vector<std::string>{};
        fallback_permitted = has_security_handler(*target.live) || has_security_handler(*source.live);
        target_bytes = pdfium_save_to_bytes(target.live->functions(), target.live->document(),
                                            target.live->output_version);
        if (!target_bytes) return std::unexpected(target_bytes.error());
        source_bytes = pdfium_save_to_bytes(source.live->functions(), source.live->document());
        if (!source_bytes) return std::unexpected(source_bytes.error());
        units = source_user_units(source);
    }
    auto fallback = [&](const EngineError& error) -> EngineResult<std::vector<std::string>> {
        if (!fallback_permitted) return std::unexpected(error);
        return copy_pages_through_library(target, index, source, error);
    };

    auto target_model = load_pdf_object_model(*target_bytes, target.password);
    if (!target_model) return fallback(target_model.error());
    auto source_model = load_pdf_object_model(*source_bytes, source.password);
    if (!source_model) return fallback(source_model.error());
    if (auto merged = merge_source_pages(target_model->document, n, source_model->document, m, index);
        !merged) {
        return std::unexpected(merged.error());
    }
    auto written = serialize_object_document(std::move(*target_model));
    if (!written) return fallback(written.error());

    PdfiumLock lock;
    auto opened = repair_document_structure(target.library, std::move(*written), target.password);
    if (!opened) return fallback(opened.error());
    LibraryDocument replacement(target.library, std::move(*opened));
    if (has_security_handler(replacement) != has_security_handler(*target.live)) {
        return fallback(structure_error("la protection du document ne survivrait pas à la fusion"));
    }
    const int count = replacement.functions().FPDF_GetPageCount(replacement.document());
    if (count < 0 || static_cast<std::uint64_t>(count) != n + m) {
        return fallback(structure_error("nombre de pages inattendu après la fusion"));
    }
    target.live->exchange(replacement);  // the old document closes with `replacement`
    warn_signed_document_rewritten(target);
    target.page_tree_verified = true;
    target.tagged = std::make_shared<OnceCell<bool>>();
    note_insertion(target, index, m, source.may_have_user_units, units);
    return std::vector<std::string>{};
}

}  // namespace core
