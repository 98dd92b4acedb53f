#include "core/refresh.h"

#include <algorithm>
#include <utility>

#include "core/lib.h"
#include "core/structural_repair.h"

namespace core {

EngineResult<DocumentSnapshot> document_current_bytes(CoreDocument& doc) {
    return commit_document_snapshot(clone_core_document(doc));
}

EngineResult<void> document_refresh_after_edit(CoreDocument& doc, const DocumentSnapshot& snapshot) {
    PdfiumLock lock;
    if (!snapshot.bytes) return std::unexpected(structure_error("instantané sans contenu"));
    // The library takes the buffer over; the snapshot stays installable.
    auto opened = repair_document_structure(doc.library, Bytes(*snapshot.bytes), snapshot.password);
    if (!opened) return std::unexpected(opened.error());
    {
        LibraryDocument replacement(doc.library, std::move(*opened));
        doc.live->exchange(replacement);
    }  // the previous library document closes here
    const PdfiumFunctions& f = doc.live->functions();
    doc.permissions = document_permissions(f, doc.live->document());
    // Everything learnt from the previous library document goes with it.
    doc.tagged = std::make_shared<OnceCell<bool>>();
    doc.page_ids = std::make_shared<OnceCell<std::vector<kestrum::ObjectId>>>();
    doc.forms_drawable = std::make_shared<std::atomic<std::uint8_t>>(0);
    doc.password = snapshot.password;
    doc.page_tree_verified = snapshot.page_tree_verified;
    doc.may_have_user_units = snapshot.may_have_user_units;
    doc.signature_state = snapshot.signature_state;
    doc.layer_states = snapshot.layer_states;
    {
        // The form cache is built again from the restored document on use.
        std::lock_guard form_lock(doc.form_state_mutex);
        doc.form_state.reset();
    }
    {
        std::lock_guard units(doc.user_units_mutex);
        doc.user_units = snapshot.user_units;
    }
    note_committed_change(doc);
    return {};
}

InstallOutcome install_prepared_document(CoreDocument& doc, std::unique_ptr<CoreDocument> prepared) {
    // A record without a library document has nothing to install.
    if (!prepared || !prepared->live || !doc.live) return PreparedDocumentBusy{std::move(prepared)};
    PdfiumLockGuard guard{};
    if (!try_acquire_pdfium_lock(&guard)) return PreparedDocumentBusy{std::move(prepared)};
    struct Release {
        PdfiumLockGuard guard;
        ~Release() { release_pdfium_lock(guard); }
    } release{guard};

    doc.live->exchange(*prepared->live);
    std::swap(doc.password, prepared->password);
    std::swap(doc.permissions, prepared->permissions);
    std::swap(doc.page_tree_verified, prepared->page_tree_verified);
    std::swap(doc.may_have_user_units, prepared->may_have_user_units);
    std::swap(doc.tagged, prepared->tagged);
    std::swap(doc.page_ids, prepared->page_ids);
    std::swap(doc.forms_drawable, prepared->forms_drawable);
    {
        std::scoped_lock units(doc.user_units_mutex, prepared->user_units_mutex);
        std::swap(doc.user_units, prepared->user_units);
    }
    std::swap(doc.signature_state, prepared->signature_state);
    {
        std::lock_guard form_lock(doc.form_state_mutex);
        std::swap(doc.form_state, prepared->form_state);
    }
    for (const ReplacedImage& image : prepared->replaced_images) {
        if (std::find(doc.replaced_images.begin(), doc.replaced_images.end(), image) ==
            doc.replaced_images.end())
            doc.replaced_images.push_back(image);
    }
    prepared->replaced_images.clear();
    note_committed_change(doc);
    doc.modified = prepared->modified;
    return PreparedDocumentInstalled{std::move(prepared)};
}

}  // namespace core
