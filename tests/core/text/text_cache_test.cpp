#include "core/text/text_cache.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/lib.h"
#include "core/open_normalisation.h"
#include "pdf_bytes.h"

using namespace core;

namespace {

const std::string kFont = "/Resources<</Font<</F1<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>>>";

// One page drawing `content`, with page-dictionary extras and catalog extras.
std::string text_pdf(const std::string& content, const std::string& page_extra = "",
                     const std::string& catalog_extra = "", const std::string& resources_extra = "") {
    return test_support::pdf_from_objects({
        "<</Type/Catalog/Pages 2 0 R" + catalog_extra + ">>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]" + kFont + resources_extra + ">>/Contents 4 0 R" +
            page_extra + ">>",
        test_support::pdf_stream("", content),
        "<</Type/OCG/Name(Cach\\351)>>",
    });
}

// "two" and "words" set closer than a word space, with a blank text object
// (one space) between them.
const std::string kTwoWords =
    "BT /F1 12 Tf 72 700 Td (Hello) Tj ET\n"
    "BT /F1 12 Tf 72 680 Td (two) Tj ET\n"
    "BT /F1 12 Tf 91 680 Td ( ) Tj ET\n"
    "BT /F1 12 Tf 92.5 680 Td (words) Tj ET\n";

class PageTextCacheTest : public ::testing::Test {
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
        EXPECT_TRUE(doc) << (doc ? "" : display(doc.error()));
        return doc ? *doc : nullptr;
    }
    static std::string page_text(const std::string& pdf, bool skip_hidden = true) {
        auto doc = open(pdf);
        if (!doc) return "<no document>";
        auto text = cached_page_text(document_worker_handle(doc), 0);
        if (!text) return "<" + display(text.error()) + ">";
        return page_text_of_char_range((*text)->chars, 0, (*text)->chars.size(), skip_hidden);
    }
    static inline PdfiumLibrary library_;
};

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

}  // namespace

TEST_F(PageTextCacheTest, BlankTextObjectSeparatesWords) {
    EXPECT_EQ(page_text(text_pdf(kTwoWords)), "Hello\ntwo words");
    std::string without = kTwoWords;
    without.erase(without.find("BT /F1 12 Tf 91"), std::string("BT /F1 12 Tf 91 680 Td ( ) Tj ET\n").size());
    EXPECT_EQ(page_text(text_pdf(without)), "Hello\ntwowords");
}

TEST_F(PageTextCacheTest, WordsAgreeWithPdftotext) {
    const std::string content =
        "BT /F1 11 Tf 72 720 Td (The quick brown fox) Tj 0 -14 Td (jumps over the lazy dog.) Tj ET\n"
        "BT /F1 11 Tf 300 500 Td (Second block) Tj ET\n";
    const std::string pdf = text_pdf(content);
    const std::filesystem::path file =
        std::filesystem::path(testing::TempDir()) / ("velto-text-" + std::to_string(getpid()) + ".pdf");
    std::ofstream(file, std::ios::binary) << pdf;
    const std::string peer = run("pdftotext -q -raw '" + file.string() + "' - 2>/dev/null");
    std::filesystem::remove(file);
    if (peer.empty()) GTEST_SKIP() << "pdftotext not available";
    auto words = [](const std::string& s) {
        std::vector<std::string> out;
        std::string w;
        for (char c : s + " ") {
            if (std::isspace(static_cast<unsigned char>(c)) || c == '\f') {
                if (!w.empty()) out.push_back(w);
                w.clear();
            } else {
                w += c;
            }
        }
        return out;
    };
    EXPECT_EQ(words(page_text(pdf)), words(peer));
}

TEST_F(PageTextCacheTest, RotationAndUserUnitShapeTheDisplayedSpace) {
    const std::string one_char = "BT /F1 10 Tf 100 700 Td (A) Tj ET";
    auto doc = open(text_pdf(one_char, "/Rotate 90"));
    ASSERT_TRUE(doc);
    auto turned = cached_page_text(document_worker_handle(doc), 0);
    ASSERT_TRUE(turned);
    ASSERT_FALSE((*turned)->chars.empty());
    const PageTextChar& a = (*turned)->chars[0];
    EXPECT_LT(a.x0, 700);
    EXPECT_GT(a.x1, 700);
    EXPECT_NEAR(a.y0, 100, 0.01);
    EXPECT_EQ((*turned)->width, 792);

    auto plain = open(text_pdf(one_char));
    auto doubled = open(text_pdf(one_char, "/UserUnit 2"));
    ASSERT_TRUE(plain && doubled);
    auto one = cached_page_text(document_worker_handle(plain), 0);
    auto two = cached_page_text(document_worker_handle(doubled), 0);
    ASSERT_TRUE(one && two);
    EXPECT_EQ((*two)->width, 2 * (*one)->width);
    EXPECT_FLOAT_EQ((*two)->chars[0].x1, 2 * (*one)->chars[0].x1);
    EXPECT_FLOAT_EQ((*two)->chars[0].y0, 2 * (*one)->chars[0].y0);
}

TEST_F(PageTextCacheTest, TextOutsideItsClipOrInAHiddenLayerIsHidden) {
    const std::string clipped =
        "BT /F1 12 Tf 72 700 Td (shown) Tj ET\n"
        "q 0 0 50 50 re W n BT /F1 12 Tf 72 600 Td (clipped) Tj ET Q\n";
    EXPECT_EQ(page_text(text_pdf(clipped)), "shown");
    EXPECT_EQ(page_text(text_pdf(clipped), false), "shown\nclipped");

    const std::string layered =
        "BT /F1 12 Tf 72 700 Td (shown) Tj ET\n"
        "/OC /L1 BDC BT /F1 12 Tf 72 600 Td (layer) Tj ET EMC\n";
    const std::string properties = "/Properties<</L1 5 0 R>>";
    const std::string off = "/OCProperties<</OCGs[5 0 R]/D<</OFF[5 0 R]>>>>";
    const std::string on = "/OCProperties<</OCGs[5 0 R]/D<<>>>>";
    EXPECT_EQ(page_text(text_pdf(layered, "", off, properties)), "shown");
    EXPECT_EQ(page_text(text_pdf(layered, "", on, properties)), "shown\nlayer");

    // The hidden names are read once and kept with the cache's key.
    auto doc = open(text_pdf(layered, "", off, properties));
    ASSERT_TRUE(doc);
    ASSERT_TRUE(cached_page_text(document_worker_handle(doc), 0));
    ASSERT_TRUE(doc->caches->page_texts.hidden_layers);
    EXPECT_EQ(*doc->caches->page_texts.hidden_layers, (std::unordered_set<std::string>{"Cach\u00e9"}));
    clear_document_caches(*doc->caches);
    EXPECT_FALSE(doc->caches->page_texts.hidden_layers);
}

TEST_F(PageTextCacheTest, HitsShareOneExtractionUntilTheCachesAreCleared) {
    auto doc = open(text_pdf(kTwoWords));
    ASSERT_TRUE(doc);
    const DocumentWorkerHandle handle = document_worker_handle(doc);
    auto first = cached_page_text(handle, 0);
    auto second = cached_page_text(handle, 0);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->get(), second->get());
    EXPECT_EQ(doc->caches->extractions.load(), 1u);

    clear_document_caches(*doc->caches);
    auto third = cached_page_text(handle, 0);
    ASSERT_TRUE(third);
    EXPECT_NE(third->get(), first->get());
    EXPECT_EQ(doc->caches->extractions.load(), 2u);
    EXPECT_EQ(cached_page_count(handle), 1u);

    auto past = cached_page_text(handle, 1);
    ASSERT_FALSE(past);
    const auto* range = past.error().as<EngineError::PageOutOfRange>();
    ASSERT_TRUE(range);
    EXPECT_EQ(range->index, 1u);
    EXPECT_EQ(range->count, 1u);

    auto copy = page_text_for_view(handle, 0);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->chars.size(), (*third)->chars.size());
}

TEST(PageTextStore, OlderKeysNeitherReadNorFillAndTheBudgetEvictsOldestFirst) {
    DocumentCaches caches;
    auto text = std::make_shared<PageText>();
    text->chars.resize(10);  // cost 32 * 10 + 88 = 408
    const std::uint64_t cost = page_text_cost(text->chars.capacity(), text->lines.capacity());
    caches.page_texts.budget = 2 * cost;

    EXPECT_TRUE(store_page_text(caches, {0, 1}, 0, text, 3));
    EXPECT_TRUE(store_page_text(caches, {0, 1}, 1, text, 3));
    EXPECT_FALSE(store_page_text(caches, {0, 1}, 1, text, 3));  // already there
    EXPECT_TRUE(store_page_text(caches, {0, 1}, 2, text, 3));
    EXPECT_FALSE(caches.page_texts.entries.contains(0));
    EXPECT_EQ(caches.page_texts.total_cost, 2 * cost);

    EXPECT_FALSE(store_page_text(caches, {0, 0}, 5, text, 3));  // an older reload
    EXPECT_FALSE(lock_page_text_cache(caches, {0, 0}));
    EXPECT_EQ(caches.page_texts.entries.size(), 2u);

    auto big = std::make_shared<PageText>();
    big->chars.resize(100);
    EXPECT_FALSE(store_page_text(caches, {0, 1}, 7, big, 3));  // alone above the budget

    caches.cache_generation.store(1);
    EXPECT_FALSE(store_page_text(caches, {0, 1}, 8, text, 3));  // generation moved meanwhile
    ASSERT_TRUE(lock_page_text_cache(caches, {1, 0}));
    EXPECT_TRUE(caches.page_texts.entries.empty());
}

TEST_F(PageTextCacheTest, GhostscriptTextReadsAsPdftotextReadsIt) {
    const std::filesystem::path dir =
        std::filesystem::path(testing::TempDir()) / ("velto-gs-text-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path ps = dir / "in.ps", pdf = dir / "out.pdf";
    std::ofstream(ps) << "%!PS\n"
                         "/Helvetica findfont 12 scalefont setfont\n"
                         "72 720 moveto (Ghostscript wrote these words) show\n"
                         "72 700 moveto 4 0 (spread out by widthshow) ashow\n"
                         "/Times-Roman findfont 10 scalefont setfont\n"
                         "300 400 moveto (A second block, further down.) show\n"
                         "showpage\n";
    run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile='" + pdf.string() + "' '" +
        ps.string() + "' 2>/dev/null");
    std::string bytes;
    if (std::ifstream in{pdf, std::ios::binary}) bytes.assign(std::istreambuf_iterator<char>(in), {});
    const std::string peer = run("pdftotext -q -raw '" + pdf.string() + "' - 2>/dev/null");
    std::filesystem::remove_all(dir);
    if (bytes.empty() || peer.empty()) GTEST_SKIP() << "gs or pdftotext not available";
    auto words = [](const std::string& s) {
        std::vector<std::string> out;
        std::string w;
        for (char c : s + " ") {
            if (std::isspace(static_cast<unsigned char>(c)) || c == '\f') {
                if (!w.empty()) out.push_back(w);
                w.clear();
            } else {
                w += c;
            }
        }
        return out;
    };
    EXPECT_EQ(words(page_text(bytes)), words(peer));
}

TEST_F(PageTextCacheTest, ReadersOnSeveralThreadsWhileTheCachesAreCleared) {
    std::vector<std::string> objects{"<</Type/Catalog/Pages 2 0 R>>",
                                     "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R 6 0 R]/Count 4>>"};
    for (int i = 0; i < 4; ++i)
        objects.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]" + kFont + ">>/Contents 7 0 R>>");
    objects.push_back(test_support::pdf_stream("", "BT /F1 12 Tf 72 700 Td (page text) Tj ET"));
    const std::string with_font = test_support::pdf_from_objects(objects);
    auto doc = open(with_font);
    ASSERT_TRUE(doc);
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            const DocumentWorkerHandle handle = document_worker_handle(doc);
            for (int round = 0; round < 20; ++round) {
                auto text = cached_page_text(handle, static_cast<std::uint64_t>((t + round) % 4));
                if (!text || page_text_of_char_range((*text)->chars, 0, 100, true) != "page text") ++failures;
                if (t == 0 && round % 5 == 0) clear_document_caches(*doc->caches);
            }
        });
    }
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(PageTextCacheTest, LayersReachTwelveFormLevelsDown) {
    // The page draws form 1 inside the hidden layer; form k draws form k + 1,
    // the last form draws the text.
    auto nested = [](int levels) {
        std::vector<std::string> objects{
            "<</Type/Catalog/Pages 2 0 R/OCProperties<</OCGs[5 0 R]/D<</OFF[5 0 R]>>>>>>",
            "<</Type/Pages/Kids[3 0 R]/Count 1>>",
            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</XObject<</X 6 0 R>>"
            "/Properties<</L1 5 0 R>>>>/Contents 4 0 R>>",
            test_support::pdf_stream("", "/OC /L1 BDC /X Do EMC"),
            "<</Type/OCG/Name(Deep)>>",
        };
        for (int k = 1; k <= levels; ++k) {
            const bool last = k == levels;
            const std::string resources = last ? kFont.substr(std::string("/Resources").size()) + ">>"
                                               : "<</XObject<</X " + std::to_string(6 + k) + " 0 R>>>>";
            objects.push_back(
                test_support::pdf_stream("/Type/XObject/Subtype/Form/BBox[0 0 612 792]/Resources" + resources,
                                         last ? "BT /F1 12 Tf 72 700 Td (deep) Tj ET" : "/X Do"));
        }
        return test_support::pdf_from_objects(objects);
    };
    EXPECT_EQ(page_text(nested(12)), "");
    EXPECT_EQ(page_text(nested(12), false), "deep");
    EXPECT_EQ(page_text(nested(13)), "deep");
}

TEST_F(PageTextCacheTest, CharactersNameTheObjectThatDrewThem) {
    auto doc = open(text_pdf(kTwoWords));
    ASSERT_TRUE(doc);
    PdfiumLock lock;
    const PdfiumFunctions& f = doc->live->functions();
    FPDF_PAGE page = f.FPDF_LoadPage(doc->live->document(), 0);
    ASSERT_TRUE(page);
    TextObjectMarkMap marks;
    const int objects = f.FPDFPage_CountObjects(page);
    for (int i = 0; i < objects; ++i) {
        FPDF_PAGEOBJECT object = f.FPDFPage_GetObject(page, i);
        collect_text_object_marks(f, object, nullptr, marks, 0);
        if (marks.contains(object)) marks[object].object_ref = static_cast<std::uint64_t>(i);
    }
    auto geometry = library_page_geometry(f, page, 1.0f);
    ASSERT_TRUE(geometry);
    TextObjectChars drawn_by;
    std::string letters;
    {
        TextPageGuard text_page(f, f.FPDFText_LoadPage(page));
        for (int i = 0; i < f.FPDFText_CountChars(text_page.get()); ++i) {
            const TextCharRecord r =
                read_text_char(f, text_page.get(), i, *geometry, &marks, nullptr, &drawn_by);
            if (!r.generated) letters += static_cast<char>(r.ch);
        }
    }
    f.FPDF_ClosePage(page);
    EXPECT_EQ(letters, "Hellotwo words");
    // Every drawn character is named, "H" by object 0 and "w" of "words" by object 3.
    ASSERT_EQ(drawn_by.size(), letters.size());
    EXPECT_EQ(drawn_by.front().second, 0u);
    EXPECT_EQ(drawn_by.back().second, 3u);
}
