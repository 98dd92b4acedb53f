#include "core/refresh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "../load/pdf_fixture.h"
#include "core/document/rotation.h"
#include "core/lib.h"
#include "core/open_normalisation.h"

using namespace core;

namespace {

class Refresh : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("PDFIUM_DYNAMIC_LIB_PATH", (std::filesystem::path(VELTO_BINARY_DIR) / "bin").c_str(), 1);
        if (auto library = load_pdfium()) library_ = *library;
    }
    void SetUp() override {
        if (!library_.functions) GTEST_SKIP() << "libpdfium.so not available";
    }
    static SharedCoreDocument open(std::string bytes) {
        auto doc = normalize_document_on_open(library_, std::move(bytes), std::nullopt);
        EXPECT_TRUE(doc) << debug_string(doc.error());
        return doc ? *doc : nullptr;
    }
    static std::uint8_t rotation(CoreDocument& doc, std::uint64_t page) {
        auto r = page_rotation_locked(doc, page);
        return r ? *r : 255;
    }
    static inline PdfiumLibrary library_;
};

}  // namespace

TEST_F(Refresh, SnapshotTakenBeforeAnEditUndoesIt) {
    auto doc = open(fixture::simple_pdf(2));
    ASSERT_TRUE(doc);
    doc->layer_states = {LayerState{{9, 0}, false}};
    auto before = document_current_bytes(*doc);
    ASSERT_TRUE(before) << debug_string(before.error());

    ASSERT_TRUE(rotate_document_pages(*doc, 1, 1));
    doc->layer_states.clear();
    doc->password = "changed";
    doc->signature_state.state = SignedState::SignedRewritten;
    {
        std::lock_guard lock(doc->user_units_mutex);
        doc->user_units = std::vector<float>{1.0f, 2.0f};  // computed after the snapshot
    }
    ASSERT_EQ(rotation(*doc, 1), 1);
    const std::uint64_t edits = doc->edit_count;
    const std::uint64_t reloads = doc->live->reload_count.load();
    const std::uint64_t revision = doc->object_model_revision.load();
    doc->modified = false;

    ASSERT_TRUE(document_refresh_after_edit(*doc, *before));
    EXPECT_EQ(rotation(*doc, 1), 0);
    EXPECT_EQ(doc->layer_states, (std::vector<LayerState>{LayerState{{9, 0}, false}}));
    EXPECT_FALSE(doc->password);
    EXPECT_EQ(doc->signature_state.state, SignedState::NotSigned);
    EXPECT_FALSE(doc->user_units);
    EXPECT_TRUE(doc->modified);
    EXPECT_EQ(doc->edit_count, edits + 1);
    EXPECT_EQ(doc->live->reload_count.load(), reloads + 1);
    EXPECT_EQ(doc->object_model_revision.load(), revision + 1);

    // The same snapshot installs again (redo after undo, say), also from a
    // thread that holds the rendering-library lock already.
    PdfiumLock held;
    ASSERT_TRUE(document_refresh_after_edit(*doc, *before));
    EXPECT_EQ(doc->edit_count, edits + 2);
}

TEST_F(Refresh, UnreadableSnapshotLeavesTheDocumentAsItWas) {
    auto doc = open(fixture::simple_pdf(1));
    ASSERT_TRUE(doc);
    auto snapshot = document_current_bytes(*doc);
    ASSERT_TRUE(snapshot);
    snapshot->bytes = std::make_shared<const Bytes>("not a pdf");
    const FPDF_DOCUMENT library_document = doc->live->document();
    const std::uint64_t edits = doc->edit_count;
    doc->modified = false;
    EXPECT_FALSE(document_refresh_after_edit(*doc, *snapshot));
    EXPECT_EQ(doc->live->document(), library_document);
    EXPECT_EQ(doc->edit_count, edits);
    EXPECT_FALSE(doc->modified);
}

TEST_F(Refresh, PreparedDocumentWaitsForAFreeLockThenInstalls) {
    auto doc = open(fixture::simple_pdf(1));
    auto source = open(fixture::simple_pdf(3));
    ASSERT_TRUE(doc && source);
    // A prepared record of its own, as a job builds one.
    auto prepared = std::make_unique<CoreDocument>();
    prepared->library = library_;
    prepared->live = source->live;
    prepared->password = "job";
    prepared->modified = true;
    prepared->replaced_images = {ReplacedImage{{4, 0}, 7}, ReplacedImage{{5, 0}, 8}};
    doc->replaced_images = {ReplacedImage{{4, 0}, 7}};
    doc->modified = false;

    std::atomic<bool> holding{false}, release{false};
    std::thread worker([&] {
        PdfiumLock lock;
        holding = true;
        while (!release) std::this_thread::yield();
    });
    while (!holding) std::this_thread::yield();
    InstallOutcome busy = install_prepared_document(*doc, std::move(prepared));
    release = true;
    worker.join();
    ASSERT_TRUE(std::holds_alternative<PreparedDocumentBusy>(busy));
    prepared = std::move(std::get<PreparedDocumentBusy>(busy).prepared);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->password, std::optional<std::string>("job"));
    EXPECT_EQ(page_count_locked(*doc), 1u);

    const std::uint64_t edits = doc->edit_count;
    InstallOutcome installed = install_prepared_document(*doc, std::move(prepared));
    ASSERT_TRUE(std::holds_alternative<PreparedDocumentInstalled>(installed));
    auto& previous = std::get<PreparedDocumentInstalled>(installed).previous;
    EXPECT_EQ(page_count_locked(*doc), 3u);
    EXPECT_EQ(page_count_locked(*previous), 1u);
    EXPECT_EQ(doc->password, std::optional<std::string>("job"));
    EXPECT_FALSE(previous->password);
    EXPECT_EQ(doc->replaced_images, (std::vector<ReplacedImage>{{{4, 0}, 7}, {{5, 0}, 8}}));
    EXPECT_TRUE(previous->replaced_images.empty());
    EXPECT_TRUE(doc->modified);
    EXPECT_EQ(doc->edit_count, edits + 1);
}
