// The document reader on hand-built files: header, startxref, the chain of
// sections, damaged files and their reconstruction, hostile inputs.
#include "kestrum/reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <string>

#include "fixtures.h"
#include "kestrum/page_tree.h"
#include "kestrum/reconstruct.h"
#include "velto/log.h"
#include "velto/log_capture.h"

using namespace kestrum;
using namespace kestrum_test;
using velto::log::CaptureSink;
using velto::log::Level;

namespace {

constexpr std::string_view kReader = "kestrum::reader";

PdfResult<PdfObjectDocument> read(const std::string& bytes,
                                  std::optional<ByteString> password = std::nullopt) {
    return parse_pdf_file(new_pdf_reader(bytes, std::move(password)));
}

std::size_t page_count(const PdfObjectDocument& doc) {
    return pdf_page_map(doc).size();
}

// The content of page `k` (from 1), as stored.
std::string page_stream(const PdfObjectDocument& doc, std::uint32_t k) {
    auto page = pdf_page_map(doc).page(k);
    if (!page) return "<no page>";
    auto dict = get_pdf_dictionary_by_id(doc, *page);
    if (!dict) return "<no page dictionary>";
    const PdfObject* contents = (*dict)->find("Contents");
    if (contents == nullptr) return "<no contents>";
    auto resolved = dereference_pdf_object(doc, *contents);
    if (!resolved || !resolved->second->is_stream()) return "<no stream>";
    return resolved->second->if_stream()->content;
}

// A file whose cross-reference is a stream: bodies as in build_pdf, plus
// objects listed as compressed (number -> containing stream, index).
std::string build_xref_stream_pdf(const std::vector<std::string>& bodies,
                                  const std::map<std::uint32_t, std::uint32_t>& compressed) {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const std::uint32_t size = static_cast<std::uint32_t>(bodies.size() + compressed.size() + 2);
    const std::size_t xref = out.size();
    std::string data;
    auto entry = [&](int type, std::uint32_t a, std::uint16_t b) {
        data += static_cast<char>(type);
        for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>((a >> shift) & 0xFF);
        data += static_cast<char>(b >> 8);
        data += static_cast<char>(b & 0xFF);
    };
    for (std::uint32_t n = 0; n < size; ++n) {
        if (n == 0) {
            entry(0, 0, 65535);
        } else if (n <= bodies.size()) {
            entry(1, static_cast<std::uint32_t>(offsets[n - 1]), 0);
        } else if (auto c = compressed.find(n); c != compressed.end()) {
            entry(2, c->second, 0);
        } else {
            entry(1, static_cast<std::uint32_t>(xref), 0);
        }
    }
    out += std::to_string(size - 1) + " 0 obj\n<</Type /XRef /Size " + std::to_string(size) +
           " /W [1 4 2] /Root 1 0 R /Length " + std::to_string(data.size()) + ">>\nstream\n" + data +
           "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string replace_once(std::string s, const std::string& from, const std::string& to) {
    auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

}  // namespace

TEST(Reader, ReadsAPlainFile) {
    auto doc = read(make_pdf(3));
    ASSERT_TRUE(doc) << doc.error().debug();
    EXPECT_EQ(doc->version, "1.7");
    EXPECT_EQ(doc->binary_mark, "\xE2\xE3\xCF\xD3");
    EXPECT_EQ(page_count(*doc), 3u);
    EXPECT_EQ(page_stream(*doc, 2), page_content(2));
    EXPECT_EQ(doc->max_object_number, 9u);
    EXPECT_NE(doc->xref_start, 0u);
    EXPECT_EQ(doc->reference_table.kind, kXrefKindTable);
    EXPECT_FALSE(doc->trailer.contains("Prev"));
}

TEST(Reader, HeaderVariants) {
    std::string file = make_pdf(1);
    auto junk = read(std::string(100, 'j') + file);
    ASSERT_TRUE(junk);
    EXPECT_EQ(page_count(*junk), 1u);
    EXPECT_NE(junk->xref_start, 0u);  // offsets count from the header: no rebuild

    auto words = read(replace_once(file, "%PDF-1.7\n", "%PDF-1.7 extra words\n"));
    ASSERT_TRUE(words);
    EXPECT_EQ(words->version, "1.7");
    auto ascii_mark = read(replace_once(file, "%\xE2\xE3\xCF\xD3", "%abcd"));
    EXPECT_EQ(ascii_mark->binary_mark, "\xBB\xAD\xC0\xDE");

    auto no_header = read("hello world");
    ASSERT_FALSE(no_header);
    EXPECT_EQ(no_header.error().get_if<PdfObjectError::Parse>()->error, FileParseError::InvalidFileHeader);
    EXPECT_FALSE(read("%PDF-1.4"));
}

TEST(Reader, StartxrefLineForms) {
    std::string file = make_pdf(1);
    const std::string offset = std::to_string(file.find("xref\n"));
    auto with_tail = [&](const std::string& tail) { return file.substr(0, file.rfind("startxref")) + tail; };
    // Accepted: CR LF, blanks around the number.
    auto spaced = read(with_tail("startxref\r\n  " + offset + "  \r\n%%EOF\n"));
    ASSERT_TRUE(spaced);
    EXPECT_NE(spaced->xref_start, 0u);
    // Refused forms fall back to scanning, which sets xref_start to 0.
    for (std::string tail : {"startxref  \n" + offset + "\n%%EOF\n", "startxref " + offset + "\n%%EOF\n",
                             "startxref\n" + offset + "\n%%EOF\n" + std::string(600, ' ')}) {
        CaptureSink capture;
        auto doc = read(with_tail(tail));
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->xref_start, 0u) << tail;
        EXPECT_EQ(page_count(*doc), 1u);
        EXPECT_TRUE(capture.contains(Level::Warn, kReader, "recovered by scanning for indirect objects"));
    }
}

TEST(Reader, DamagedFilesAreReconstructed) {
    const std::string file = make_pdf(2);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"truncated before the table", file.substr(0, file.find("xref"))},
        {"wrong startxref", replace_once(file, "startxref\n", "startxref\n9")},
        {"no startxref", replace_once(file, "startxref", "startxrex")},
        {"bad /Length",
         replace_once(file, "/Length " + std::to_string(page_content(1).size()), "/Length 99")},
        {"one byte removed",
         replace_once(file, "/Length " + std::to_string(page_content(1).size()), "/Length 4")},
    };
    for (const Case& c : cases) {
        auto doc = read(c.bytes);
        ASSERT_TRUE(doc) << c.what << ": " << doc.error().debug();
        EXPECT_EQ(page_count(*doc), 2u) << c.what;
        EXPECT_EQ(page_stream(*doc, 1), page_content(1)) << c.what;
    }
}

TEST(Reader, ShiftedOffsetsFallBackToScanning) {
    // Every offset of the table points 7 bytes too early: the table parses,
    // but its entries lead nowhere.
    std::string file = make_pdf(2);
    std::string shifted = replace_once(file, "%\xE2\xE3\xCF\xD3\n", "%\xE2\xE3\xCF\xD3\n% moved\n");
    const auto xref_at = shifted.find("xref\n");
    const std::string tail = shifted.substr(shifted.rfind("startxref\n") + 10);
    shifted = shifted.substr(0, shifted.rfind("startxref\n") + 10) + std::to_string(xref_at) + "\n%%EOF\n";
    (void)tail;
    CaptureSink capture;
    auto doc = read(shifted);
    ASSERT_TRUE(doc) << doc.error().debug();
    EXPECT_EQ(page_count(*doc), 2u);
    EXPECT_EQ(page_stream(*doc, 2), page_content(2));
    EXPECT_TRUE(capture.contains(Level::Warn, kReader, "recovered by scanning for indirect objects"));
}

TEST(Reader, ReconstructionFromAStreamOnlyFile) {
    // A file whose only cross-reference is a stream, with a broken startxref:
    // no "trailer" keyword exists, the stream dictionary supplies the trailer.
    std::vector<std::string> bodies = {
        "<</Type /Catalog /Pages 2 0 R>>", "<</Type /Pages /Kids [3 0 R] /Count 1>>",
        "<</Type /Page /Parent 2 0 R /MediaBox [0 0 10 10]>>",
        stream_body("/Type /XRef /Size 5 /W [1 2 1] /Root 1 0 R /Info 3 0 R", std::string(20, '\0'))};
    std::string file = build_pdf(bodies);
    file = file.substr(0, file.find("xref\n")) + "startxref\n999999\n%%EOF\n";
    auto doc = read(file);
    ASSERT_TRUE(doc) << doc.error().debug();
    EXPECT_EQ(page_count(*doc), 1u);
    EXPECT_TRUE(doc->trailer.contains("Info"));
    EXPECT_FALSE(doc->trailer.contains("W"));

    // No cross-reference stream at all: a catalog found by the scan will do.
    bodies.pop_back();
    std::string bare = build_pdf(bodies);
    bare = bare.substr(0, bare.find("xref\n"));
    auto catalog_only = read(bare);
    ASSERT_TRUE(catalog_only) << catalog_only.error().debug();
    EXPECT_EQ(page_count(*catalog_only), 1u);
}

TEST(Reader, ReconstructionRules) {
    // Headers after two blanks count, after a form feed or other text do not.
    auto markers = scan_object_markers("1 0 obj\n  2 0 obj\n\f3 0 obj\nx 4 0 obj\n");
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[1].number, 2u);
    EXPECT_EQ(markers[1].offset, 10u);
    // Stream data is jumped over: by "endstream", or by a direct /Length.
    EXPECT_EQ(scan_object_markers("1 0 obj<</Length 9>>stream\n5 0 obj\nendstream\n").size(), 1u);
    EXPECT_EQ(scan_object_markers("1 0 obj<</Length 8/X 1>>stream\n5 0 obj\n\n6 0 obj\n").size(), 2u);
    EXPECT_EQ(scan_object_markers("1 0 obj<</Length 8 0 R>>stream\n5 0 obj\n\n6 0 obj\n").size(), 3u);

    CaptureSink capture;
    auto high = scan_object_markers("1000000 0 obj\n1000001 0 obj\n1000002 0 obj\n");
    EXPECT_EQ(high.size(), 1u);
    EXPECT_EQ(capture.count(Level::Warn), 1u);
    EXPECT_TRUE(capture.contains(Level::Warn, kReader, "ignoring object headers numbered above 1000000"));

    // The last definition wins, whatever its generation; an older trailer
    // is used when the newest names an object the scan did not find.
    std::string twice =
        "%PDF-1.4\n1 1 obj<</Type/Catalog/V 1>>endobj\n1 0 obj<</Type/Catalog/V 2>>endobj\n"
        "trailer<</Root 1 0 R>>\ntrailer<</Root 9 0 R>>\n";
    auto rebuilt = reconstruct_xref_by_scanning(twice, PdfObjectError{XrefStartError::Start});
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->table.entries.at(1).generation(), 0u);
    EXPECT_EQ(rebuilt->table.size, 2u);
    EXPECT_EQ(*rebuilt->trailer.find("Root"), PdfObject::reference(1, 0));
    EXPECT_FALSE(
        reconstruct_xref_by_scanning("%PDF-1.4\nnothing here\n", PdfObjectError{XrefStartError::Start}));
}

TEST(Reader, ScanStaysLinearOnHostileStreams) {
    // Many "stream" keywords with neither "endstream" nor a usable length
    // after one "obj" and many "/Length" keys: each would send a naive
    // scan back or forward over the whole file.
    std::string file = "%PDF-1.4\n1 0 obj<<";
    for (int i = 0; i < 40000; ++i) file += "/Length/Length stream\n";
    auto markers = scan_object_markers(file);
    EXPECT_EQ(markers.size(), 1u);
}

TEST(Reader, PrevChainAndPrecedence) {
    // An incremental update redefines object 5; its Prev points at the first section.
    std::string base = make_pdf(1);
    const std::size_t first_xref = std::stoul(base.substr(base.rfind("startxref\n") + 10));
    std::string update = base;
    const std::size_t new_obj = update.size();
    const std::string content = "BT (updated) Tj ET";
    update += "5 0 obj\n" + stream_body("", content) + "\nendobj\n";
    const std::size_t xref2 = update.size();
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", new_obj);
    update += "xref\n5 1\n" + std::string(line) + "trailer\n<</Size 6 /Root 1 0 R /Prev " +
              std::to_string(first_xref) + ">>\nstartxref\n" + std::to_string(xref2) + "\n%%EOF\n";
    auto doc = read(update);
    ASSERT_TRUE(doc) << doc.error().debug();
    EXPECT_EQ(page_stream(*doc, 1), content);
    EXPECT_FALSE(doc->trailer.contains("Prev"));

    // A Prev that loops back to itself ends quietly; a Real Prev too.
    std::string loop =
        replace_once(update, "/Prev " + std::to_string(first_xref), "/Prev " + std::to_string(xref2));
    auto looped = read(loop);
    ASSERT_TRUE(looped);
    EXPECT_EQ(page_stream(*looped, 1), content);
    EXPECT_TRUE(read(replace_once(update, "/Prev " + std::to_string(first_xref), "/Prev 12.5")));
}

TEST(Reader, SizeEntryIsCorrected) {
    CaptureSink capture;
    std::string file = replace_once(make_pdf(1), "<</Size 6", "<</Size 3");
    auto doc = read(file);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(
        capture.contains(Level::Warn, kReader, "Size entry of trailer dictionary is 3, correct value is 6."));
    EXPECT_EQ(doc->max_object_number, 5u);
}

TEST(Reader, UnresolvedLengthIsRepaired) {
    // /Length names object 5, whose table entry carries the wrong
    // generation: unresolved while parsing, repaired once all objects load.
    std::vector<std::size_t> offsets;
    std::vector<std::string> bodies = {"<</Type /Catalog /Pages 2 0 R>>",
                                       "<</Type /Pages /Kids [3 0 R] /Count 1>>",
                                       "<</Type /Page /Parent 2 0 R /Contents 4 0 R>>",
                                       "<</Length 5 0 R>>\nstream\nq Q 1 w\nendstream", "7"};
    std::string file = build_pdf(bodies, "", &offsets);
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n", offsets[4]);
    std::string wrong_generation = line;
    wrong_generation.replace(15, 1, "1");
    auto doc = read(replace_once(file, line, wrong_generation));
    ASSERT_TRUE(doc) << doc.error().debug();
    EXPECT_EQ(page_stream(*doc, 1), "q Q 1 w");
    EXPECT_EQ(*doc->objects.at(ObjectId{4, 0}).if_stream()->dictionary.find("Length"), PdfObject::integer(7));

    CaptureSink capture;
    bodies[3] = "<</Length 9 0 R>>\nstream\nq Q 1 w\nendstream";
    auto missing = read(build_pdf(bodies));
    ASSERT_TRUE(missing);
    EXPECT_EQ(page_stream(*missing, 1), "");
    EXPECT_TRUE(
        capture.contains(Level::Error, kReader, "stream dictionary of '4 0 R' is missing the Length entry"));
}

TEST(Reader, LengthCyclesAndChainsEndQuickly) {
    CaptureSink capture;
    // The stream's /Length is its own object: a cycle, then the repair step.
    std::vector<std::string> bodies = {"<</Type /Catalog /Pages 2 0 R>>",
                                       "<</Type /Pages /Kids [] /Count 0>>",
                                       "<</Length 3 0 R>>\nstream\nabc\nendstream"};
    auto doc = read(build_pdf(bodies));
    ASSERT_TRUE(doc);
    EXPECT_TRUE(capture.contains(Level::Warn, kReader, "reference cycle detected resolving object 3 0"));

    // A chain of 2000 streams whose /Length names the next stream: bounded
    // depth, every object still loads.
    std::vector<std::string> chain = {"<</Type /Catalog /Pages 2 0 R>>",
                                      "<</Type /Pages /Kids [] /Count 0>>"};
    for (int i = 3; i < 2003; ++i) {
        chain.push_back("<</Length " + std::to_string(i + 1) + " 0 R>>\nstream\nx\nendstream");
    }
    chain.push_back("1");
    auto long_chain = read(build_pdf(chain));
    ASSERT_TRUE(long_chain);
    EXPECT_EQ(long_chain->objects.size(), chain.size());
}

TEST(Reader, ObjectStreamBombIsCapped) {
    // An object stream that inflates to far more than the cap is left out;
    // the rest of the file still loads.
    const std::string zeros(64u << 20, '\0');
    uLongf size = compressBound(zeros.size());
    std::string packed(size, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                        reinterpret_cast<const Bytef*>(zeros.data()), zeros.size(), 9),
              Z_OK);
    packed.resize(size);
    std::vector<std::string> bodies = {
        "<</Type /Catalog /Pages 2 0 R>>", "<</Type /Pages /Kids [] /Count 0>>",
        stream_body("/Type /ObjStm /N 1 /First 4 /Filter /FlateDecode", packed)};
    CaptureSink capture;
    auto doc = read(build_pdf(bodies));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->objects.count(ObjectId{3, 0}), 0u);
    EXPECT_EQ(doc->objects.count(ObjectId{1, 0}), 1u);
    EXPECT_TRUE(capture.contains(Level::Error, kReader, "MemoryLimitExceeded"));
}

TEST(Reader, HostileInputsEndWithAnError) {
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"deep nesting", build_pdf({std::string(100000, '['), "1"})},
        {"huge Count", build_pdf({"<</Type /Catalog /Pages 2 0 R>>",
                                  "<</Type /Pages /Kids [2 0 R 2 0 R] /Count 99999999999>>"})},
        {"only a header", "%PDF-1.4\n"},
        {"garbage table",
         "%PDF-1.4\nxref\n0 99999999\n" + std::string(1000, '9') + "\nstartxref\n9\n%%EOF\n"},
        {"huge predictor columns",
         build_pdf(
             {"<</Type /Catalog /Pages 2 0 R>>", "<</Type /Pages /Kids [] /Count 0>>",
              stream_body("/Type /ObjStm /N 1 /First 2 /Filter /FlateDecode /DecodeParms <</Predictor 12 "
                          "/Columns 4000000000>>",
                          "x")})},
    };
    for (const Case& c : cases) {
        auto doc = read(c.bytes);
        if (doc) {
            EXPECT_LE(page_count(*doc), 2u) << c.what;
        } else {
            EXPECT_FALSE(doc.error().display().empty()) << c.what;
        }
    }
}

TEST(Reader, ObjectWindowsAndIdentifiers) {
    // Entry 4 points at an object whose header says 9 0: stored under 9 0.
    std::vector<std::size_t> offsets;
    std::vector<std::string> bodies = {"<</Type /Catalog /Pages 2 0 R>>",
                                       "<</Type /Pages /Kids [] /Count 0>>", "(three)", "(four)"};
    std::string file = build_pdf(bodies, "", &offsets);
    file.replace(offsets[3], 1, "9");
    auto doc = read(file);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->objects.count(ObjectId{4, 0}), 0u);
    EXPECT_EQ(doc->objects.at(ObjectId{9, 0}), PdfObject::string("four"));
    EXPECT_EQ(doc->max_object_number, 9u);

    // An offset beyond the file: one Error record; the scan that follows
    // finds the object where it really is.
    CaptureSink capture;
    std::string beyond = build_pdf(bodies, "", &offsets);
    char line[32];
    std::snprintf(line, sizeof line, "%010zu", offsets[2]);
    beyond = replace_once(beyond, std::string(line) + " 00000 n", "0009999999 00000 n");
    auto skipped = read(beyond);
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->objects.at(ObjectId{3, 0}), PdfObject::string("three"));
    EXPECT_TRUE(
        capture.contains(Level::Error, kReader, "Object load error at offset 9999999: InvalidOffset"));
}

TEST(Reader, LengthsInsideObjectStreams) {
    // Object 4's /Length is object 6, which lives in object stream 5.
    std::vector<std::string> bodies = {
        "<</Type /Catalog /Pages 2 0 R>>", "<</Type /Pages /Kids [3 0 R] /Count 1>>",
        "<</Type /Page /Parent 2 0 R /Contents 4 0 R>>", "<</Length 6 0 R>>\nstream\nq Q\nendstream",
        stream_body("/Type /ObjStm /N 1 /First 4", "6 0 3")};
    auto doc = read(build_xref_stream_pdf(bodies, {{6, 5}}));
    ASSERT_TRUE(doc) << doc.error().debug();
    EXPECT_NE(doc->xref_start, 0u);
    EXPECT_EQ(page_stream(*doc, 1), "q Q");
    EXPECT_EQ(doc->objects.at(ObjectId{6, 0}), PdfObject::integer(3));

    // The container's own /Length names the object inside it: a cycle,
    // reported once, and the read still ends with the container loaded.
    CaptureSink capture;
    bodies[4] = "<</Type /ObjStm /N 1 /First 4 /Length 6 0 R>>\nstream\n6 0 3\nendstream";
    auto cyclic = read(build_xref_stream_pdf(bodies, {{6, 5}}));
    ASSERT_TRUE(cyclic);
    EXPECT_TRUE(capture.contains(Level::Warn, kReader, "reference cycle detected resolving object 6 0"));
}

TEST(Reader, HybridSectionPrecedence) {
    // Object 5 is listed by the first /Prev section and by the section that
    // the newest trailer names under /XRefStm: the /Prev section wins. Without
    // /Prev the /XRefStm section is not followed at all.
    std::vector<std::string> bodies = {"<</Type /Catalog /Pages 2 0 R>>",
                                       "<</Type /Pages /Kids [] /Count 0>>"};
    std::string base = build_pdf(bodies);
    base = base.substr(0, base.find("xref\n"));
    auto entry = [](std::size_t offset) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        return std::string(line);
    };
    const std::size_t from_prev = base.size();
    base += "5 0 obj (from prev) endobj\n";
    const std::size_t from_stream = base.size();
    base += "5 0 obj (from stream) endobj\n";
    const std::size_t prev = base.size();
    base += "xref\n5 1\n" + entry(from_prev) + "trailer\n<</Size 6>>\n";
    const std::size_t stream = base.size();
    base += "xref\n5 1\n" + entry(from_stream) + "trailer\n<</Size 6>>\n";
    const std::size_t main = base.size();
    auto file = [&](const std::string& extra) {
        return base + "xref\n0 3\n0000000000 65535 f \n" + entry(15) + entry(base.find("2 0 obj")) +
               "trailer\n<</Size 6 /Root 1 0 R" + extra + ">>\nstartxref\n" + std::to_string(main) +
               "\n%%EOF\n";
    };
    auto both = read(file(" /Prev " + std::to_string(prev) + " /XRefStm " + std::to_string(stream)));
    ASSERT_TRUE(both) << both.error().debug();
    EXPECT_EQ(both->objects.at(ObjectId{5, 0}), PdfObject::string("from prev"));
    EXPECT_FALSE(both->trailer.contains("XRefStm"));

    auto stream_only = read(file(" /XRefStm " + std::to_string(stream)));
    ASSERT_TRUE(stream_only);
    EXPECT_EQ(stream_only->objects.count(ObjectId{5, 0}), 0u);
    EXPECT_TRUE(stream_only->trailer.contains("XRefStm"));

    auto bad_stream = read(file(" /Prev " + std::to_string(prev) + " /XRefStm 99999999"));
    ASSERT_TRUE(bad_stream);  // Xref(StreamStart), then the scan
    EXPECT_EQ(bad_stream->xref_start, 0u);
}
