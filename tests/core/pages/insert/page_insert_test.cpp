#include "core/pages/page_insert.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "../pages_fixture.h"
#include "core/document/rotation.h"
#include "core/kestrum_io.h"
#include "core/page_size.h"
#include "core/pages/document_state.h"
#include "velto/log_capture.h"

using namespace core;

namespace {

class PageInsert : public pages_test::LiveDocument {
protected:
    static std::string saved(const CoreDocument& doc) {
        PdfiumLock lock;
        auto bytes = pdfium_save_to_bytes(doc.live->functions(), doc.live->document());
        return bytes ? *bytes : std::string();
    }
};

// Pages 201, 202, ... wide, each with `page_extra`.
std::string source_pdf(int pages, const std::string& catalog_extra = "", const std::string& page_extra = "",
                       const std::vector<std::string>& more = {}) {
    std::string bytes = pages_test::pages_pdf(pages, catalog_extra, more, page_extra);
    for (int i = 0; i < pages; ++i) {
        const std::string box = "[0 0 " + std::to_string(101 + i) + " 200]";
        bytes.replace(bytes.find(box), box.size(), "[0 0 " + std::to_string(201 + i) + " 200]");
    }
    return bytes;  // offsets moved by none: the widths keep their length
}

std::string temp_path(const std::string& name) {
    return testing::TempDir() + "/velto-ig-insert-" + std::to_string(getpid()) + "-" + name;
}

bool qpdf_accepts(const std::string& bytes) {
    const std::string path = temp_path("check.pdf");
    std::ofstream(path, std::ios::binary) << bytes;
    const int status = std::system(("qpdf --check '" + path + "' >/dev/null 2>&1").c_str());
    std::remove(path.c_str());
    return status == 0;
}

}  // namespace

TEST_F(PageInsert, SourcePagesGoBeforeTheIndexWithTheirUserUnits) {
    auto target = open(pages_test::pages_pdf(3, "/PageLabels<</Nums[0<</S/r>>]>>"));
    auto source = open(
        source_pdf(2, "/Dests<</intro[3 0 R/Fit]>>/PageLabels<</Nums[0<</S/D/P(S-)>>]>>", "/UserUnit 2"));
    ASSERT_TRUE(target && source);
    target->user_units = std::vector<float>{1, 1, 1};
    auto notes = insert_document_pages(*target, 0, *source);
    ASSERT_TRUE(notes) << debug_string(notes.error());
    EXPECT_TRUE(notes->empty());
    EXPECT_EQ(widths(*target), (std::vector<int>{201, 202, 101, 102, 103}));
    EXPECT_EQ(target->user_units, (std::vector<float>{2, 2, 1, 1, 1}));
    EXPECT_TRUE(target->modified);
    // Every page keeps its label.
    EXPECT_EQ(page_labels_locked(*target), (std::vector<std::string>{"S-1", "S-2", "i", "ii", "iii"}));

    const std::string bytes = saved(*target);
    EXPECT_NE(bytes.find("/intro"), std::string::npos);
    EXPECT_TRUE(qpdf_accepts(bytes));
    // The source is only read.
    EXPECT_EQ(widths(*source), (std::vector<int>{201, 202}));
    EXPECT_FALSE(source->modified);
}

TEST_F(PageInsert, AppendingBringsUserUnitsIntoATargetWithoutThem) {
    auto target = open(pages_test::pages_pdf(2));
    auto source = open(source_pdf(1, "", "/UserUnit 2"));
    ASSERT_TRUE(target && source);
    ASSERT_FALSE(target->may_have_user_units);
    ASSERT_TRUE(insert_document_pages(*target, 2, *source));
    EXPECT_TRUE(target->may_have_user_units);
    EXPECT_EQ(compute_user_unit_factors(*target), (std::vector<float>{1, 1, 2}));
    EXPECT_EQ(widths(*target), (std::vector<int>{101, 102, 201}));
}

TEST_F(PageInsert, RefusalsLeaveTheTargetAsItWas) {
    auto target = open(pages_test::pages_pdf(2));
    auto source = open(source_pdf(1));
    ASSERT_TRUE(target && source);
    const auto past = insert_document_pages(*target, 3, *source);
    ASSERT_FALSE(past);
    EXPECT_TRUE(past.error().is<EngineError::PageOutOfRange>());

    source->permissions.copy = false;
    const auto forbidden = insert_document_pages(*target, 0, *source);
    ASSERT_FALSE(forbidden);
    EXPECT_TRUE(forbidden.error().is<EngineError::OwnerPasswordRequired>());
    EXPECT_FALSE(target->modified);
    EXPECT_EQ(widths(*target), (std::vector<int>{101, 102}));
}

TEST_F(PageInsert, ProtectedSourceCopiedOnItsOwnPassword) {
    // qpdf protects a copy of the source; it opens with its user password
    // and keeps every permission.
    const std::string plain = temp_path("plain.pdf");
    const std::string locked = temp_path("locked.pdf");
    std::ofstream(plain, std::ios::binary) << source_pdf(2);
    ASSERT_EQ(std::system(("qpdf --encrypt user owner 256 -- '" + plain + "' '" + locked + "'").c_str()), 0);
    std::ifstream in(locked, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::remove(plain.c_str());
    std::remove(locked.c_str());
    auto source = normalize_document_on_open(library_, bytes, std::string("user"));
    ASSERT_TRUE(source) << debug_string(source.error());
    auto target = open(pages_test::pages_pdf(1));
    ASSERT_TRUE(target);
    ASSERT_TRUE(insert_document_pages(*target, 1, **source));
    EXPECT_EQ(widths(*target), (std::vector<int>{101, 201, 202}));
}

TEST_F(PageInsert, LibraryCopyAsTheFallback) {
    auto target = open(pages_test::pages_pdf(2));
    auto source = open(source_pdf(2));
    ASSERT_TRUE(target && source);
    velto::log::CaptureSink capture;
    auto notes = copy_pages_through_library(*target, 1, *source, structure_error("essai"));
    ASSERT_TRUE(notes) << debug_string(notes.error());
    EXPECT_EQ(widths(*target), (std::vector<int>{101, 201, 202, 102}));
    EXPECT_TRUE(capture.contains(velto::log::Level::Warn, "zezividi_core::document",
                                 "fusion au niveau des objets impossible"));
    EXPECT_TRUE(qpdf_accepts(saved(*target)));
}

TEST_F(PageInsert, BookmarksOfTheSourceFollowTheTargets) {
    auto target = open(pages_test::pages_pdf(
        2, "/Outlines 5 0 R",
        {"<</Type/Outlines/First 6 0 R/Last 6 0 R/Count 1>>", "<</Title(T)/Parent 5 0 R/Dest[4 0 R/Fit]>>"}));
    auto source = open(source_pdf(2, "/Outlines 5 0 R", "",
                                  {"<</Type/Outlines/First 6 0 R/Last 7 0 R/Count 2>>",
                                   "<</Title(S1)/Parent 5 0 R/Next 7 0 R/Dest[3 0 R/Fit]>>",
                                   "<</Title(S2)/Parent 5 0 R/Prev 6 0 R/Dest[4 0 R/Fit]>>"}));
    ASSERT_TRUE(target && source);
    ASSERT_TRUE(insert_document_pages(*target, 1, *source));
    const std::vector<OutlineItem> items = read_outline_items(*target);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].title, "T");
    EXPECT_EQ(items[0].target_page, 3u);
    EXPECT_EQ(items[1].title, "S1");
    EXPECT_EQ(items[1].target_page, 1u);
    EXPECT_EQ(items[2].title, "S2");
    EXPECT_EQ(items[2].target_page, 2u);
    EXPECT_TRUE(qpdf_accepts(saved(*target)));
}
