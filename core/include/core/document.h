// The engine's open document: one record per open file, shared by reference
// count between the application's tab and the engine's jobs. It holds the
// rendering library's live document, the password it was opened with, what
// was learnt about the file on opening (signatures, permissions, possible
// user units), and the counters, caches and locks through which readers on
// several threads get derived data without recomputing it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/engine.h"
#include "core/engine_error.h"
#include "core/kestrum_io.h"
#include "core/xref_guard.h"
#include "kestrum/object_id.h"

namespace core {

struct FormState;        // a document's form data (form subsystem)
struct PageText;         // the text layer of one page (page-text subsystem)
struct ObjectModelCopy;  // object_model_copy.h

// The rendering library's live document and the bytes it was opened from.
// Shared by the record, its snapshots and worker handles; an edit exchanges
// its contents in place, so every holder sees the new document. Touched only
// under the rendering-library lock, except reload_count (atomic).
class LibraryDocument {
public:
    LibraryDocument(const PdfiumLibrary& library, GuardedDocument opened);
    ~LibraryDocument();  // closes the document under the rendering-library lock
    LibraryDocument(const LibraryDocument&) = delete;
    LibraryDocument& operator=(const LibraryDocument&) = delete;

    FPDF_DOCUMENT document() const { return opened_.document; }
    const std::shared_ptr<const Bytes>& opened_bytes() const { return opened_.bytes; }
    const PdfiumFunctions& functions() const { return *library_.functions; }

    // Exchanges the two documents (and their requested versions); each
    // reload_count goes up by 1. The caller holds the rendering-library lock.
    void exchange(LibraryDocument& other);

    // Raised by 1 every time another document is swapped in.
    std::atomic<std::uint64_t> reload_count{0};
    // The header version a save should write, when a caller asked for one.
    RequestedPdfVersion output_version;

private:
    PdfiumLibrary library_;
    GuardedDocument opened_;
};
using SharedLibraryDocument = std::shared_ptr<LibraryDocument>;

struct DocumentPermissions {
    bool print = true;
    bool print_high_quality = true;
    bool copy = true;
    bool modify = true;
    bool annotate = true;
    bool fill_forms = true;
    bool assemble = true;
    friend bool operator==(const DocumentPermissions&, const DocumentPermissions&) = default;
};

enum class SignedState : std::uint8_t { NotSigned = 0, Signed = 1, SignedRewritten = 2 };

// The signed state, with the length of the file as it was opened when it
// was signed (0 otherwise).
struct SignatureState {
    SignedState state = SignedState::NotSigned;
    std::uint64_t signed_length = 0;
    friend bool operator==(const SignatureState&, const SignatureState&) = default;
};

// The state the user chose for one optional-content group in the viewer.
struct LayerState {
    kestrum::ObjectId id;
    bool visible = true;
    friend bool operator==(const LayerState&, const LayerState&) = default;
};

// An image an edit replaced, with the fingerprint of the image object at the
// time; the save purges it when nothing uses it any more.
struct ReplacedImage {
    kestrum::ObjectId id;
    std::uint64_t fingerprint = 0;
    friend bool operator==(const ReplacedImage&, const ReplacedImage&) = default;
};

// A form field whose appearance the opening wrote.
struct WrittenField {
    std::string name;
    std::string text;
    std::vector<std::string> results;
};

// The protection that saves apply: setting 2 keeps the file's protection.
struct ProtectionSetting {
    std::uint16_t setting = 2;
    std::string first;
    std::string second;
};

inline constexpr std::uint64_t kPageTextBudget = 134217728;  // 128 MiB

// One cached page text with the estimated size it was charged.
struct PageTextEntry {
    std::shared_ptr<const PageText> text;
    std::uint64_t cost = 0;
};

// 32 bytes per character record, 40 per line record, 88 for the page.
std::uint64_t page_text_cost(std::uint64_t characters, std::uint64_t lines);

struct PageTextCache {
    std::optional<std::uint64_t> page_count;
    std::deque<std::uint64_t> order;  // page indexes, oldest stored first
    std::unordered_map<std::uint64_t, PageTextEntry> entries;
    std::pair<std::uint64_t, std::uint64_t> key{0, 0};  // (cache generation, reload count)
    std::uint64_t total_cost = 0;
    std::uint64_t budget = kPageTextBudget;
    // Layer names the document keeps hidden, read once per key (on the first
    // page whose text sits in layers); dropped when the key changes.
    std::shared_ptr<const std::unordered_set<std::string>> hidden_layers;
};

// Derived data of the document, cleared after every committed change.
struct DocumentCaches {
    std::mutex mutex;  // guards page_texts
    PageTextCache page_texts;
    std::atomic<std::uint64_t> cache_generation{0};
    std::atomic<std::uint64_t> extractions{0};
};
using SharedDocumentCaches = std::shared_ptr<DocumentCaches>;

// Evicts oldest-first while the estimate exceeds the budget. Called under
// the caches' mutex after every insertion.
void evict_page_texts(PageTextCache& cache);
// Raises the generation, then empties the page-text cache.
void clear_document_caches(DocumentCaches& caches);

// A value computed once on first use and shared with snapshots.
template <typename T>
struct OnceCell {
    std::mutex mutex;
    std::optional<T> value;
};

// Per-page user-unit factors: not computed until a reader needs them.
using UserUnits = std::optional<std::vector<float>>;

struct CoreDocument {
    PdfiumLibrary library;
    SharedLibraryDocument live;
    std::optional<std::string> password;
    SignatureState signature_state;
    bool page_tree_verified = false;
    bool may_have_user_units = false;
    DocumentPermissions permissions;
    std::uint64_t document_id = 0;
    std::vector<LayerState> layer_states;
    std::vector<ReplacedImage> replaced_images;
    std::vector<WrittenField> written_fields;
    // The reload_count at which the document is known to have no links.
    std::optional<std::uint64_t> linkless_at;
    // The edit_count at which the document is known to have no images.
    std::optional<std::uint64_t> imageless_at;
    std::optional<std::pair<std::shared_ptr<const Bytes>, bool>> last_saved;
    std::optional<Bytes> second_save_buffer;
    ProtectionSetting protection;
    bool modified = false;
    std::uint64_t edit_count = 0;  // changed only under the rendering-library lock

    // Filled once (first caller computes, others wait).
    std::mutex user_units_mutex;
    UserUnits user_units;

    std::shared_ptr<OnceCell<bool>> tagged = std::make_shared<OnceCell<bool>>();
    std::shared_ptr<OnceCell<std::vector<kestrum::ObjectId>>> page_ids =
        std::make_shared<OnceCell<std::vector<kestrum::ObjectId>>>();
    // 0 not judged yet, 1 the form is too costly to draw, 2 drawable.
    std::shared_ptr<std::atomic<std::uint8_t>> forms_drawable =
        std::make_shared<std::atomic<std::uint8_t>>(0);
    SharedDocumentCaches caches = std::make_shared<DocumentCaches>();

    // Guards the object-model copy.
    std::mutex object_model_mutex;
    std::shared_ptr<ObjectModelCopy> object_model_copy;
    // Raised by 1 with every committed change; read without a lock.
    std::atomic<std::uint64_t> object_model_revision{0};

    std::mutex form_state_mutex;
    std::shared_ptr<FormState> form_state;
};
using SharedCoreDocument = std::shared_ptr<CoreDocument>;

// Wraps a freshly opened library document into a new record (signatures
// scanned, permissions read, a new document id).
SharedCoreDocument wrap_core_document(const PdfiumLibrary& library, GuardedDocument opened,
                                      std::optional<std::string> password, bool page_tree_verified,
                                      bool may_have_user_units);

DocumentPermissions document_permissions(const PdfiumFunctions& f, FPDF_DOCUMENT document);

// The live document's page count (a negative answer counts as 0). Takes the
// rendering-library lock itself.
std::uint64_t page_count_locked(const CoreDocument& doc);

// The copy of a record from which an edit is prepared: small members copied,
// the live document shared.
struct CoreDocumentClone {
    PdfiumLibrary library;
    SharedLibraryDocument live;
    std::optional<std::string> password;
    SignatureState signature_state;
    std::vector<LayerState> layer_states;
    UserUnits user_units;
    bool page_tree_verified = false;
    bool may_have_user_units = false;
};

// The same with the document's bytes as the library wrote them.
struct DocumentSnapshot {
    PdfiumLibrary library;
    std::shared_ptr<const Bytes> bytes;
    std::optional<std::string> password;
    SignatureState signature_state;
    std::vector<LayerState> layer_states;
    UserUnits user_units;
    bool page_tree_verified = false;
    bool may_have_user_units = false;
};

CoreDocumentClone clone_core_document(CoreDocument& doc);

// Writes the live document (an incremental update of the opened bytes when
// it is signed, else whole). Takes the rendering-library lock.
EngineResult<DocumentSnapshot> commit_document_snapshot(const CoreDocumentClone& clone);

// An edit prepared away from the record against one revision.
struct PreparedEdit {
    std::uint64_t prepared_revision = 0;
    DocumentSnapshot edited;
    SharedLibraryDocument new_document;  // optional
    // With a new document: the page count it must have, when the edit knows it.
    std::optional<std::uint64_t> expected_page_count;
    std::shared_ptr<FormState> working_form_state;
    std::uint64_t page_index = 0;
    std::vector<std::uint64_t> changed_pages;
    std::optional<std::vector<ReplacedImage>> replaced_images;
    std::uint64_t passed_through = 0;
    std::vector<std::pair<std::uint64_t, std::string>> entries;
};

struct EditOutcome {
    DocumentSnapshot edited;
    std::uint64_t page_index = 0;
    std::uint64_t passed_through = 0;
    std::vector<std::pair<std::uint64_t, std::string>> entries;
};

// StaleTextBlock when the record's revision moved since the edit was
// prepared; Structure "la réécriture modifierait la structure du document"
// when a new document would gain or lose the security handler or has
// another page count than expected. The record is then untouched.
EngineResult<EditOutcome> commit_prepared_edit(CoreDocument& doc, PreparedEdit edit);

// Replaces the live document by new bytes (opened through the structural
// repair with the record's password) under the same check, then does the
// bookkeeping of a committed change; without keep_signatures a signed
// record is marked rewritten.
EngineResult<void> commit_pdfium_document_change(CoreDocument& doc, Bytes bytes,
                                                 std::uint64_t expected_page_count, bool keep_signatures);

// The bookkeeping of every committed change: modified, edit_count, caches
// cleared, object_model_revision. Under the rendering-library lock.
void note_committed_change(CoreDocument& doc);

// Recording a save: the first route leaves the document clean, the second
// keeps it modified.
void record_clean_save(CoreDocument& doc, std::shared_ptr<const Bytes> bytes, bool flag,
                       std::optional<ProtectionSetting> applied);
void record_modified_save(CoreDocument& doc, std::shared_ptr<const Bytes> bytes, bool flag);

// What a worker thread holds of a document.
struct SharedUserUnits {
    std::once_flag once;
    std::vector<float> factors;  // empty when every factor is 1
};

struct DocumentWorkerHandle {
    std::optional<std::string> password;
    PdfiumLibrary library;
    SharedLibraryDocument live;
    SharedDocumentCaches caches;
    // Filled at once when known, else computed on first use
    // (worker_page_user_units, page_size.h).
    std::shared_ptr<SharedUserUnits> user_units;
};

// The factors as a handle keeps them: empty when every value is exactly 1.
std::vector<float> shared_user_units_from(const std::vector<float>& factors);

DocumentWorkerHandle document_worker_handle(const SharedCoreDocument& doc);

}  // namespace core
