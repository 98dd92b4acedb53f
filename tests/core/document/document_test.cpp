#include "core/document.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "../load/pdf_fixture.h"
#include "core/document_snapshot.h"
#include "core/lib.h"
#include "core/object_model_copy.h"
#include "core/open_normalisation.h"
#include "velto/log_capture.h"

using namespace core;

namespace {

// Two pages and a signature field whose value has the given /Contents.
std::string signature_pdf(const std::string& contents) {
    return fixture::make_pdf(
        {"<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[5 0 R]>>>>",
         "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>", "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]>>", "<</FT/Sig/T(sig)/V 6 0 R>>",
         "<</Type/Sig/Filter/Adobe.PPKLite/ByteRange[0 10 20 30]/Contents<" + contents + ">>>"});
}

class Record : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("PDFIUM_DYNAMIC_LIB_PATH", (std::filesystem::path(VELTO_BINARY_DIR) / "bin").c_str(), 1);
        if (auto library = load_pdfium()) library_ = *library;
    }
    void SetUp() override {
        if (!library_.functions) GTEST_SKIP() << "libpdfium.so not available";
    }
    static SharedCoreDocument open(std::string bytes,
                                   const std::optional<std::string>& password = std::nullopt) {
        auto doc = normalize_document_on_open(library_, std::move(bytes), password);
        EXPECT_TRUE(doc) << debug_string(doc.error());
        return doc ? *doc : nullptr;
    }
    static SharedLibraryDocument library_document(const std::string& bytes) {
        PdfiumLock lock;
        auto opened = open_pdfium_document_guarded(*library_.functions, bytes, std::nullopt);
        EXPECT_TRUE(opened);
        return std::make_shared<LibraryDocument>(library_, std::move(*opened));
    }
    static inline PdfiumLibrary library_;
};

}  // namespace

TEST(OpenMarkers, RawByteTests) {
    struct Case {
        std::string bytes;
        bool units, links, images, appearances;
    };
    const Case cases[] = {
        {"plain", false, false, false, false},
        {"/UserUnit 2", true, false, false, false},
        {"/Subtype/Link", false, true, false, false},
        {"/ObjStm", true, true, false, true},
        {"/ImageMask true /ProcSet[/ImageC]", false, false, false, false},
        {"/Subtype/Image/Width 2", false, false, true, false},
        {"/Subtype /Image", false, false, true, false},
        {"/NeedAppearances true", false, false, false, true},
        {"/NeedAppearances true /ByteRange[]", false, false, false, false},
        {"/Dest", false, false, false, false},
    };
    for (const Case& c : cases) {
        const OpenMarkers m = scan_open_markers(c.bytes);
        EXPECT_EQ(m.user_units_possible, c.units) << c.bytes;
        EXPECT_EQ(m.links_possible, c.links) << c.bytes;
        EXPECT_EQ(m.images_possible, c.images) << c.bytes;
        EXPECT_EQ(m.appearances_candidate, c.appearances) << c.bytes;
    }
}

TEST(PageTextCache, EvictsOldestFirstDownToTheBudget) {
    PageTextCache cache;
    cache.budget = 1000;
    for (std::uint64_t page = 0; page < 5; ++page) {
        const std::uint64_t cost = page_text_cost(page == 2 ? 10 : 5, 1);  // 288 or 448
        cache.entries[page] = PageTextEntry{nullptr, cost};
        cache.order.push_back(page);
        cache.total_cost += cost;
        evict_page_texts(cache);
        EXPECT_LE(cache.total_cost, cache.budget);
    }
    // 0 and 1 went first, then 2 (the large one) to make room for 4.
    EXPECT_EQ(cache.entries.size(), 2u);
    EXPECT_TRUE(cache.entries.contains(3) && cache.entries.contains(4));
    EXPECT_EQ(cache.total_cost, 2 * page_text_cost(5, 1));
}

TEST_F(Record, WrapsWithPermissionsSignaturesAndIds) {
    auto first = open(fixture::simple_pdf(1));
    auto second = open(fixture::simple_pdf(1));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->document_id, first->document_id + 1);
    EXPECT_EQ(first->permissions, DocumentPermissions{});
    EXPECT_EQ(first->signature_state.state, SignedState::NotSigned);
    EXPECT_EQ(first->edit_count, 0u);
    EXPECT_FALSE(first->modified);
    EXPECT_FALSE(first->page_tree_verified);
    EXPECT_EQ(first->protection.setting, 2);
    EXPECT_EQ(page_count_locked(*first), 1u);

    auto unsigned_field = open(signature_pdf(""));
    ASSERT_TRUE(unsigned_field);
    EXPECT_EQ(unsigned_field->signature_state.state, SignedState::NotSigned);
    const std::string signed_bytes = signature_pdf("3082");
    auto signed_doc = open(signed_bytes);
    ASSERT_TRUE(signed_doc);
    EXPECT_EQ(signed_doc->signature_state, (SignatureState{SignedState::Signed, signed_bytes.size()}));
}

TEST_F(Record, OpenPresetsCacheStampsFromMarkers) {
    auto plain = open(fixture::simple_pdf(1));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->linkless_at, 0u);
    EXPECT_EQ(plain->imageless_at, 0u);
    EXPECT_FALSE(plain->may_have_user_units);
    auto linked = open(fixture::simple_pdf(1, "/Annots[<</Subtype/Link/Rect[0 0 1 1]>>]"));
    ASSERT_TRUE(linked);
    EXPECT_FALSE(linked->linkless_at);

    auto refused = normalize_document_on_open(library_, "Ceci est un texte.\n", std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is<EngineError::NotPdf>());
    EXPECT_EQ(refused.error().as<EngineError::NotPdf>()->kind, NotPdfKind::Text);
    // The lock is released on the failure path as well.
    PdfiumLockGuard guard{};
    std::thread other([&] {
        EXPECT_TRUE(try_acquire_pdfium_lock(&guard));
        release_pdfium_lock(guard);
    });
    other.join();
}

TEST_F(Record, PermissionsOfProtectedFiles) {
    if (!fixture::have_tool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    struct Case {
        std::string args;
        std::string password;
        DocumentPermissions expected;
    };
    const Case cases[] = {
        {"--encrypt u o 40 --print=y --modify=n --extract=n --annotate=n --",
         "u",
         {true, true, false, false, false, false, false}},
        {"--encrypt u o 128 --use-aes=y --print=low --form=y --annotate=n --assemble=n --modify-other=n "
         "--extract=n --",
         "u",
         {true, false, false, false, false, true, false}},
        {"--encrypt u o 128 --use-aes=y --print=low --form=y --annotate=n --assemble=n --modify-other=n "
         "--extract=n --",
         "o", DocumentPermissions{}},
    };
    for (const Case& c : cases) {
        auto bytes = fixture::qpdf(fixture::simple_pdf(1), "--allow-weak-crypto " + c.args);
        ASSERT_TRUE(bytes) << c.args;
        auto doc = open(*bytes, c.password);
        ASSERT_TRUE(doc) << c.args;
        const DocumentPermissions& p = doc->permissions;
        EXPECT_EQ(p, c.expected) << c.args << " / " << c.password << ": " << p.print << p.print_high_quality
                                 << p.copy << p.modify << p.annotate << p.fill_forms << p.assemble;
    }
}

TEST_F(Record, CommitBookkeepingAndStaleEdits) {
    auto doc = open(fixture::simple_pdf(2));
    ASSERT_TRUE(doc);
    {
        std::lock_guard lock(doc->caches->mutex);
        doc->caches->page_texts.entries[0] = PageTextEntry{nullptr, 100};
        doc->caches->page_texts.order.push_back(0);
        doc->caches->page_texts.total_cost = 100;
    }
    auto snapshot = commit_document_snapshot(clone_core_document(*doc));
    ASSERT_TRUE(snapshot) << debug_string(snapshot.error());
    EXPECT_TRUE(snapshot->bytes->starts_with("%PDF-"));

    PreparedEdit edit;
    edit.prepared_revision = 0;
    edit.edited = *snapshot;
    edit.replaced_images = std::vector<ReplacedImage>{{{7, 0}, 1}, {{7, 0}, 2}, {{7, 0}, 1}};
    edit.entries = {{3, "trois"}};
    auto outcome = commit_prepared_edit(*doc, edit);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->entries, edit.entries);
    EXPECT_TRUE(doc->modified);
    EXPECT_EQ(doc->edit_count, 1u);
    EXPECT_EQ(doc->object_model_revision.load(), 1u);
    EXPECT_EQ(doc->replaced_images, (std::vector<ReplacedImage>{{{7, 0}, 1}, {{7, 0}, 2}}));
    EXPECT_TRUE(doc->caches->page_texts.entries.empty());
    EXPECT_EQ(doc->caches->cache_generation.load(), 1u);

    // Prepared against revision 0, which has moved on.
    auto stale = commit_prepared_edit(*doc, edit);
    ASSERT_FALSE(stale);
    EXPECT_TRUE(stale.error().is<EngineError::StaleTextBlock>());
    EXPECT_EQ(doc->edit_count, 1u);
    EXPECT_EQ(doc->replaced_images.size(), 2u);
}

TEST_F(Record, NewDocumentIsSwappedInForEveryHolder) {
    velto::log::CaptureSink capture;
    const std::string signed_bytes = signature_pdf("3082");
    auto doc = open(signed_bytes);
    ASSERT_TRUE(doc);
    // A signed document's snapshot keeps the signed bytes as its prefix.
    auto kept = commit_document_snapshot(clone_core_document(*doc));
    ASSERT_TRUE(kept) << debug_string(kept.error());
    EXPECT_TRUE(kept->bytes->starts_with(signed_bytes));
    const SharedLibraryDocument live = doc->live;  // as a worker handle holds it
    for (int round = 0; round < 2; ++round) {
        PreparedEdit edit;
        edit.prepared_revision = doc->object_model_revision.load();
        edit.new_document = library_document(fixture::simple_pdf(3));
        edit.expected_page_count = 3;
        ASSERT_TRUE(commit_prepared_edit(*doc, std::move(edit)));
    }
    EXPECT_EQ(live->reload_count.load(), 2u);
    {
        PdfiumLock lock;
        EXPECT_EQ(library_.functions->FPDF_GetPageCount(live->document()), 3);
    }
    EXPECT_EQ(doc->signature_state.state, SignedState::SignedRewritten);
    EXPECT_EQ(capture.count(velto::log::Level::Info), 1u);
    // Rewritten: snapshots are written whole from now on.
    auto whole = commit_document_snapshot(clone_core_document(*doc));
    ASSERT_TRUE(whole);
    EXPECT_FALSE(whole->bytes->starts_with(signed_bytes));
    EXPECT_TRUE(
        capture.contains(velto::log::Level::Info, "zezividi_core::document::signatures",
                         "document signé réécrit : les signatures ne survivront pas à l'enregistrement"));

    PreparedEdit wrong_count;
    wrong_count.prepared_revision = doc->object_model_revision.load();
    wrong_count.new_document = library_document(fixture::simple_pdf(1));
    wrong_count.expected_page_count = 3;
    auto refused = commit_prepared_edit(*doc, std::move(wrong_count));
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        display(refused.error()),
        "structure du document endommagée ou non prise en charge : la réécriture modifierait la structure du "
        "document");
}

TEST_F(Record, RewriteMayNotDropProtection) {
    if (!fixture::have_tool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    auto locked = fixture::qpdf(fixture::simple_pdf(2), "--encrypt u o 256 --");
    ASSERT_TRUE(locked);
    auto doc = open(*locked, "u");
    ASSERT_TRUE(doc);
    auto refused = commit_pdfium_document_change(*doc, fixture::simple_pdf(2), 2, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(doc->edit_count, 0u);
    auto kept = commit_pdfium_document_change(*doc, *locked, 2, false);
    ASSERT_TRUE(kept) << debug_string(kept.error());
    EXPECT_EQ(doc->edit_count, 1u);
    EXPECT_EQ(doc->live->reload_count.load(), 1u);
}

TEST_F(Record, ObjectModelCopyFollowsTheRevision) {
    auto doc = open(fixture::simple_pdf(2));
    ASSERT_TRUE(doc);
    const ObjectModelCopy* seen = nullptr;
    ASSERT_TRUE(with_object_model_copy(*doc, [&](const ObjectModelCopy& copy) {
        seen = &copy;
        EXPECT_EQ(copy.pages.size(), 2u);
        EXPECT_FALSE(copy.unusable_reason);
    }));
    ASSERT_TRUE(with_object_model_copy(*doc, [&](const ObjectModelCopy& copy) { EXPECT_EQ(&copy, seen); }));
    note_committed_change(*doc);
    ASSERT_TRUE(
        with_object_model_copy(*doc, [&](const ObjectModelCopy& copy) { EXPECT_EQ(copy.generation, 1u); }));

    // The library counts four pages where the tree holds three.
    const std::string miscounted =
        fixture::make_pdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R 3 0 R 3 0 R]/Count 4>>",
                           "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>"});
    PdfiumLock lock;
    auto opened = open_pdfium_document_guarded(*library_.functions, miscounted, std::nullopt);
    ASSERT_TRUE(opened);
    auto odd = wrap_core_document(library_, std::move(*opened), std::nullopt, false, false);
    auto copy = load_object_model_of_document(*odd, 0);
    ASSERT_TRUE(copy);
    ASSERT_EQ(library_.functions->FPDF_GetPageCount(odd->live->document()), 4);
    EXPECT_EQ(copy->unusable_reason, "arbre des pages lu différemment (3 pages au lieu de 4)");
}

TEST_F(Record, EncryptedDocumentCopyIsDecrypted) {
    if (!fixture::have_tool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    auto locked = fixture::qpdf(fixture::simple_pdf(2), "--encrypt u o 256 --");
    ASSERT_TRUE(locked);
    auto doc = open(*locked, "u");
    ASSERT_TRUE(doc);
    auto copy = load_object_model_of_document(*doc, 0);
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->unusable_reason) << *copy->unusable_reason;
    EXPECT_TRUE(copy->document.encryption);
    EXPECT_EQ(copy->pages.size(), 2u);
}

TEST_F(Record, WorkerHandleUserUnits) {
    auto plain = open(fixture::simple_pdf(2));
    ASSERT_TRUE(plain);
    DocumentWorkerHandle handle = document_worker_handle(plain);
    EXPECT_EQ(handle.live, plain->live);
    EXPECT_EQ(handle.caches, plain->caches);
    EXPECT_EQ(shared_user_units_from({1.0f, 1.0f}), std::vector<float>{});
    EXPECT_EQ(shared_user_units_from({1.0f, 2.0f}).size(), 2u);
    EXPECT_EQ(shared_user_units_from({std::nanf("")}).size(), 1u);
}

TEST_F(Record, SaveSnapshotProtectionMembers) {
    auto doc = open(fixture::simple_pdf(1));
    ASSERT_TRUE(doc);
    doc->layer_states = {{{5, 0}, false}};
    DocumentSaveSnapshot clean = snapshot_document_record(*doc);
    EXPECT_EQ(clean.live, doc->live);
    EXPECT_EQ(clean.protection_setting, 2);
    EXPECT_EQ(clean.protection_password, (ProtectionPassword{false, std::nullopt}));
    EXPECT_FALSE(clean.password);

    doc->layer_states[0].visible = true;  // the snapshot keeps what it took
    EXPECT_FALSE(clean.layer_states[0].visible);

    doc->password = "pw";
    doc->protection.setting = 1;
    EXPECT_EQ(snapshot_document_record(*doc).protection_setting, 1);
    EXPECT_EQ(snapshot_document_record(*doc).protection_password, (ProtectionPassword{true, "pw"}));
    doc->modified = true;
    EXPECT_EQ(snapshot_document_record(*doc).protection_setting, 2);
    EXPECT_EQ(snapshot_document_record(*doc).protection_password, (ProtectionPassword{true, "pw"}));
}
