#include "core/page_size.h"

#include <cmath>

#include "core/lib.h"
#include "velto/log.h"

namespace core {
namespace {

std::uint64_t page_count_of(const LibraryDocument& live) {
    const int count = live.functions().FPDF_GetPageCount(live.document());
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

}  // namespace

std::vector<float> read_page_user_units(const PageTreeListing& listing, const kestrum::PdfObjectDocument& doc,
                                        std::uint64_t n) {
    std::vector<float> factors(n, 1.0f);
    for (std::uint64_t i = 0; i < n && i < listing.pages.size(); ++i) {
        const PageTreeEntry& entry = listing.pages[i];
        if (entry.unresolved()) continue;
        auto page = kestrum::get_pdf_dictionary_by_id(doc, *entry.id);
        if (!page) continue;
        const kestrum::PdfObject* unit = (*page)->find("UserUnit");
        if (unit == nullptr) continue;
        auto resolved = kestrum::dereference_pdf_object(doc, *unit);
        if (!resolved) continue;
        const kestrum::PdfObject& value = *resolved->second;
        float number = 0;
        if (const std::int64_t* i64 = value.if_integer()) {
            number = static_cast<float>(*i64);
        } else if (const float* real = std::get_if<float>(&value.value)) {
            number = *real;
        } else {
            continue;
        }
        if (number > 0 && std::isfinite(number)) factors[i] = number;
    }
    return factors;
}

std::vector<float> user_unit_factors_of(const LibraryDocument& live,
                                        const std::optional<std::string>& password,
                                        std::string_view log_target) {
    PdfiumLock lock;
    const std::uint64_t n = page_count_of(live);
    std::vector<float> ones(n, 1.0f);
    auto bytes = pdfium_save_to_bytes(live.functions(), live.document(), live.output_version);
    if (!bytes || bytes->find("/UserUnit") == std::string::npos) return ones;
    auto model = load_pdf_object_model(*bytes, password);
    if (!model) {
        velto::log::warn(log_target, "/UserUnit illisible, unité par défaut : {}",
                         display(model.error()));
        return ones;
    }
    return read_page_user_units(list_page_tree_pages(model->document), model->document, n);
}

std::vector<float> compute_user_unit_factors(CoreDocument& doc) {
    PdfiumLock lock;  // before the record's own mutex, as every reader does
    std::lock_guard units(doc.user_units_mutex);
    if (!doc.user_units) {
        doc.user_units = doc.may_have_user_units ? user_unit_factors_of(*doc.live, doc.password)
                                                 : std::vector<float>(page_count_of(*doc.live), 1.0f);
    }
    return *doc.user_units;
}

EngineResult<PageSize> pdf_page_size_locked(CoreDocument& doc, std::uint64_t page_index) {
    PdfiumLock lock;
    const PdfiumFunctions& f = doc.live->functions();
    const std::uint64_t count = page_count_locked(doc);
    if (page_index >= count)
        return std::unexpected(EngineError{EngineError::PageOutOfRange{page_index, count}});
    FS_SIZEF size{};
    if (!f.FPDF_GetPageSizeByIndexF(doc.live->document(), static_cast<int>(page_index), &size)) {
        return std::unexpected(EngineError{EngineError::Pdfium{PdfiumError::Page}});
    }
    float factor = 1.0f;
    if (doc.may_have_user_units) {
        std::lock_guard units(doc.user_units_mutex);
        if (!doc.user_units) doc.user_units = user_unit_factors_of(*doc.live, doc.password);
        if (page_index < doc.user_units->size()) factor = (*doc.user_units)[page_index];
    }
    return PageSize{std::fabs(size.width) * factor, std::fabs(size.height) * factor};
}

const std::vector<float>& worker_page_user_units(const DocumentWorkerHandle& handle) {
    SharedUserUnits& units = *handle.user_units;
    std::call_once(units.once, [&] {
        // Worker threads read them in the background: the journal says so.
        units.factors = shared_user_units_from(
            user_unit_factors_of(*handle.live, handle.password, "zezividi_core::background"));
    });
    return units.factors;
}

}  // namespace core
