#include "core/document.h"

#include <algorithm>
#include <cmath>

#include "core/document/signatures.h"
#include "core/lib.h"
#include "core/pades/incremental.h"
#include "core/structural_repair.h"

namespace core {
namespace {

std::atomic<std::uint64_t> next_document_id{1};

bool bit(unsigned long p, int n) {
    return ((p >> (n - 1)) & 1UL) != 0;
}

// A rewrite may neither add nor drop the protection, nor change the page
// count it was made for.
EngineResult<void> check_rewrite(const LibraryDocument& current, const LibraryDocument& replacement,
                                 std::optional<std::uint64_t> expected_page_count) {
    const PdfiumFunctions& f = current.functions();
    const bool protected_now = f.FPDF_GetSecurityHandlerRevision(current.document()) != -1;
    const bool protected_after = f.FPDF_GetSecurityHandlerRevision(replacement.document()) != -1;
    const int count = f.FPDF_GetPageCount(replacement.document());
    if (protected_now != protected_after ||
        (expected_page_count && (count < 0 || static_cast<std::uint64_t>(count) != *expected_page_count))) {
        return std::unexpected(structure_error("la réécriture modifierait la structure du document"));
    }
    return {};
}

}  // namespace

LibraryDocument::LibraryDocument(const PdfiumLibrary& library, GuardedDocument opened)
    : library_(library), opened_(std::move(opened)) {}

LibraryDocument::~LibraryDocument() {
    if (opened_.document == nullptr) return;
    PdfiumLock lock;
    library_.functions->FPDF_CloseDocument(opened_.document);
}

void LibraryDocument::exchange(LibraryDocument& other) {
    reload_count.fetch_add(1);
    other.reload_count.fetch_add(1);
    std::swap(opened_, other.opened_);
    std::swap(output_version, other.output_version);
}

std::uint64_t page_text_cost(std::uint64_t characters, std::uint64_t lines) {
    return 32 * characters + 40 * lines + 88;
}

void evict_page_texts(PageTextCache& cache) {
    while (cache.total_cost > cache.budget && !cache.order.empty()) {
        const std::uint64_t oldest = cache.order.front();
        cache.order.pop_front();
        auto it = cache.entries.find(oldest);
        if (it == cache.entries.end()) continue;
        cache.total_cost -= std::min(cache.total_cost, it->second.cost);
        cache.entries.erase(it);
    }
}

void clear_document_caches(DocumentCaches& caches) {
    caches.cache_generation.fetch_add(1);
    std::lock_guard lock(caches.mutex);
    caches.page_texts.page_count.reset();
    caches.page_texts.entries.clear();
    caches.page_texts.order.clear();
    caches.page_texts.total_cost = 0;
    caches.page_texts.hidden_layers.reset();
}

DocumentPermissions document_permissions(const PdfiumFunctions& f, FPDF_DOCUMENT document) {
    const int revision = f.FPDF_GetSecurityHandlerRevision(document);
    if (revision == -1) return {};
    if ((f.FPDF_GetDocPermissions(document) & 0xF3CUL) == 0xF3CUL) return {};
    const unsigned long p = f.FPDF_GetDocUserPermissions(document);
    DocumentPermissions out;
    out.print = bit(p, 3);
    out.copy = bit(p, 5);
    out.modify = bit(p, 4);
    out.annotate = bit(p, 6);
    if (revision < 3) {
        out.print_high_quality = bit(p, 3);
        out.fill_forms = bit(p, 6);
        out.assemble = bit(p, 4);
    } else {
        out.print_high_quality = bit(p, 3) && bit(p, 12);
        out.fill_forms = bit(p, 6) || bit(p, 9);
        out.assemble = bit(p, 4) || bit(p, 11);
    }
    return out;
}

std::uint64_t page_count_locked(const CoreDocument& doc) {
    PdfiumLock lock;
    const int count = doc.live->functions().FPDF_GetPageCount(doc.live->document());
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

SharedCoreDocument wrap_core_document(const PdfiumLibrary& library, GuardedDocument opened,
                                      std::optional<std::string> password, bool page_tree_verified,
                                      bool may_have_user_units) {
    PdfiumLock lock;
    const PdfiumFunctions& f = *library.functions;
    auto doc = std::make_shared<CoreDocument>();
    doc->library = library;
    doc->signature_state.state = scan_signed_state(f, opened.document);
    doc->permissions = document_permissions(f, opened.document);
    doc->live = std::make_shared<LibraryDocument>(library, std::move(opened));
    doc->document_id = next_document_id.fetch_add(1);
    doc->password = std::move(password);
    doc->page_tree_verified = page_tree_verified;
    doc->may_have_user_units = may_have_user_units;
    return doc;
}

CoreDocumentClone clone_core_document(CoreDocument& doc) {
    CoreDocumentClone clone;
    clone.library = doc.library;
    clone.live = doc.live;
    clone.password = doc.password;
    clone.signature_state = doc.signature_state;
    clone.layer_states = doc.layer_states;
    clone.page_tree_verified = doc.page_tree_verified;
    clone.may_have_user_units = doc.may_have_user_units;
    std::lock_guard lock(doc.user_units_mutex);
    clone.user_units = doc.user_units;
    return clone;
}

EngineResult<DocumentSnapshot> commit_document_snapshot(const CoreDocumentClone& clone) {
    PdfiumLock lock;
    EngineResult<std::string> bytes = [&]() -> EngineResult<std::string> {
        if (clone.signature_state.state == SignedState::Signed) {
            // Signatures survive only as an update appended to the signed bytes.
            const auto& opened = clone.live->opened_bytes();
            return pades::append_incremental_update(
                PdfiumDocumentRef{&clone.live->functions(), clone.live->document(), nullptr},
                opened ? std::optional<std::size_t>(opened->size()) : std::nullopt);
        }
        return pdfium_save_to_bytes(clone.live->functions(), clone.live->document(),
                                    clone.live->output_version);
    }();
    if (!bytes) return std::unexpected(bytes.error());
    DocumentSnapshot snapshot;
    snapshot.library = clone.library;
    snapshot.bytes = std::make_shared<const Bytes>(std::move(*bytes));
    snapshot.password = clone.password;
    snapshot.signature_state = clone.signature_state;
    snapshot.layer_states = clone.layer_states;
    snapshot.user_units = clone.user_units;
    snapshot.page_tree_verified = clone.page_tree_verified;
    snapshot.may_have_user_units = clone.may_have_user_units;
    return snapshot;
}

void note_committed_change(CoreDocument& doc) {
    doc.modified = true;
    ++doc.edit_count;
    clear_document_caches(*doc.caches);
    doc.object_model_revision.fetch_add(1);
}

EngineResult<EditOutcome> commit_prepared_edit(CoreDocument& doc, PreparedEdit edit) {
    if (doc.object_model_revision.load() != edit.prepared_revision) {
        return std::unexpected(EngineError{EngineError::StaleTextBlock{}});
    }
    PdfiumLock lock;
    if (edit.new_document) {
        if (auto checked = check_rewrite(*doc.live, *edit.new_document, edit.expected_page_count); !checked) {
            return std::unexpected(checked.error());
        }
    }
    std::shared_ptr<FormState> working = std::move(edit.working_form_state);
    if (edit.new_document) {
        doc.live->exchange(*edit.new_document);
        warn_signed_document_rewritten(doc);
    }
    if (edit.replaced_images) {
        note_committed_change(doc);
        for (const ReplacedImage& image : *edit.replaced_images) {
            if (std::find(doc.replaced_images.begin(), doc.replaced_images.end(), image) ==
                doc.replaced_images.end()) {
                doc.replaced_images.push_back(image);
            }
        }
    }
    {
        std::lock_guard form_lock(doc.form_state_mutex);
        doc.form_state = std::move(working);
    }
    return EditOutcome{std::move(edit.edited), edit.page_index, edit.passed_through, std::move(edit.entries)};
}

EngineResult<void> commit_pdfium_document_change(CoreDocument& doc, Bytes bytes,
                                                 std::uint64_t expected_page_count, bool keep_signatures) {
    PdfiumLock lock;
    auto opened = repair_document_structure(doc.library, std::move(bytes), doc.password);
    if (!opened) return std::unexpected(opened.error());
    LibraryDocument replacement(doc.library, std::move(*opened));
    if (auto checked = check_rewrite(*doc.live, replacement, expected_page_count); !checked) return checked;
    doc.live->exchange(replacement);  // the old document closes with `replacement`
    if (!keep_signatures) warn_signed_document_rewritten(doc);
    {
        std::lock_guard units(doc.user_units_mutex);
        doc.user_units.reset();
    }
    doc.tagged = std::make_shared<OnceCell<bool>>();
    note_committed_change(doc);
    return {};
}

void record_clean_save(CoreDocument& doc, std::shared_ptr<const Bytes> bytes, bool flag,
                       std::optional<ProtectionSetting> applied) {
    doc.last_saved = std::pair{std::move(bytes), flag};
    doc.second_save_buffer.reset();
    doc.modified = false;
    if (applied && applied->setting != 2) doc.protection = std::move(*applied);
}

void record_modified_save(CoreDocument& doc, std::shared_ptr<const Bytes> bytes, bool flag) {
    doc.last_saved = std::pair{std::move(bytes), flag};
    doc.second_save_buffer.reset();
    doc.modified = true;
}

std::vector<float> shared_user_units_from(const std::vector<float>& factors) {
    // NaN compares unequal to 1 and so keeps the list.
    const bool all_one = std::all_of(factors.begin(), factors.end(), [](float f) { return f == 1.0f; });
    return all_one ? std::vector<float>{} : factors;
}

DocumentWorkerHandle document_worker_handle(const SharedCoreDocument& doc) {
    DocumentWorkerHandle handle;
    handle.password = doc->password;
    handle.library = doc->library;
    handle.live = doc->live;
    handle.caches = doc->caches;
    handle.user_units = std::make_shared<SharedUserUnits>();
    std::optional<std::vector<float>> known;
    if (!doc->may_have_user_units) {
        known.emplace();
    } else {
        std::lock_guard lock(doc->user_units_mutex);
        if (doc->user_units) known = shared_user_units_from(*doc->user_units);
    }
    if (known) {
        std::call_once(handle.user_units->once, [&] { handle.user_units->factors = std::move(*known); });
    }
    return handle;
}

}  // namespace core
