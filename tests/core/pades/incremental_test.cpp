#include "core/pades/incremental.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/lib.h"
#include "kestrum/encryption.h"
#include "kestrum/filters.h"
#include "pades_test_util.h"

using namespace core::pades;
using namespace pades_test;
using kestrum::ObjectId;

namespace {

IncrementalBase base_of(const std::string& bytes, const kestrum::PdfObjectDocument& doc) {
    IncrementalBase base;
    base.bytes = bytes;
    base.encryption = doc.encryption_state;
    base.trailer = doc.trailer;
    base.max_object_number = doc.max_object_number;
    return base;
}

IncrementalObject whole(std::uint32_t number, std::uint16_t generation, PdfObject value) {
    return IncrementalObject{number, generation, std::move(value)};
}

std::string structure_text(const core::EngineError& e) {
    const auto* s = e.as<core::EngineError::Structure>();
    return s ? s->text : core::debug_string(e);
}

std::string value_text(const PdfObject& v) {
    std::string out;
    write_pdf_value(out, v);
    return out;
}

}  // namespace

TEST(IncrementalValueText, Serialisation) {
    PdfDictionary d =
        dict({{"Type", PdfObject::name("A B#")},
              {"N", PdfArray{PdfObject::integer(-3), PdfObject::real(0.5f), PdfObject::boolean(true),
                             PdfObject::null(), PdfObject::reference(7, 1)}},
              {"S", PdfObject::string("a(", kestrum::PdfStringFormat::Literal)}});
    EXPECT_EQ(value_text(d), "<</Type /A#20B#23 /N [-3 0.5 true null 7 1 R] /S <6128> >>");
    EXPECT_EQ(
        value_text(kestrum::PdfStream{dict({{"Length", PdfObject::integer(99)}}), "abc", true, std::nullopt}),
        "<</Length 3 >>\nstream\nabc\nendstream");

    struct Case {
        double value;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{1.0, "1"},
                                           {0.1234567, "0.123457"},
                                           {-0.0000001, "0"},
                                           {-2.5, "-2.5"},
                                           {1e12, "1000000000000"},
                                           {1.0 / 0.0, "0"}}) {
        std::string out;
        append_pdf_number(out, c.value, 6);
        EXPECT_EQ(out, c.text) << c.value;
    }
}

TEST(IncrementalStartxref, LastOffsetInTheTail) {
    struct Case {
        std::string bytes;
        std::optional<std::uint64_t> offset;
    };
    const std::string body(100, 'x');
    const std::vector<Case> cases = {
        {body + "startxref\n42\n%%EOF", 42},
        {body + "startxref 9\nstartxref\r\n\t 17 %%EOF", 17},
        {body + "startxref\n100000\n%%EOF", std::nullopt},  // beyond the end
        {body + "startxref\n%%EOF", std::nullopt},
        {body + "startxref\n99999999999999999999999\n", std::nullopt},
        {body + "%%EOF", std::nullopt},
        {"startxref\n5\n" + std::string(70000, ' '), std::nullopt},  // outside the last 64 KiB
    };
    for (const Case& c : cases)
        EXPECT_EQ(last_startxref_offset(c.bytes), c.offset) << c.bytes.substr(100, 40);
}

TEST(IncrementalRuns, ConsecutiveNumbers) {
    const std::vector<XrefEntry> entries = {{3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {9, 0, 0}};
    auto runs = consecutive_runs(entries);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].front().number, 3u);
    EXPECT_EQ(runs[0].size(), 3u);
    EXPECT_EQ(runs[1].front().number, 9u);
    EXPECT_EQ(runs[1].size(), 1u);
    EXPECT_TRUE(consecutive_runs({}).empty());
}

TEST(IncrementalUpdate, TableFormKeepsThePrefixAndReadsBack) {
    const std::string original = one_page_file(kestrum::kXrefKindTable);
    auto doc = parse(original);
    IncrementalBase base = base_of(original, doc);
    base.max_object_number = 12;
    std::vector<IncrementalObject> objects = {
        whole(9, 0, PdfObject::integer(9)),
        whole(12, 1, PdfObject::integer(121)),
        whole(5, 0, dict({{"Title", PdfObject::string("After")}})),
        whole(3, 0, doc.objects.at({3, 0})),
        whole(12, 0, PdfObject::integer(120)),
        whole(4, 0, doc.objects.at({4, 0})),
    };
    auto updated = build_incremental_update(base, objects);
    ASSERT_TRUE(updated) << structure_text(updated.error());
    ASSERT_TRUE(updated->starts_with(original));

    const std::string section = updated->substr(original.size());
    const std::size_t xref = section.find("xref\n");
    ASSERT_NE(xref, std::string::npos);
    EXPECT_TRUE(section.substr(xref).starts_with("xref\n3 3\n"));
    EXPECT_NE(section.find(" n \n9 1\n", xref), std::string::npos);
    EXPECT_NE(section.find(" n \n12 1\n", xref), std::string::npos);
    EXPECT_EQ(section.find("12 1 obj"), std::string::npos);
    EXPECT_NE(section.find("/Prev " + std::to_string(*last_startxref_offset(original))), std::string::npos);
    EXPECT_NE(section.find("/Size 13"), std::string::npos);
    EXPECT_TRUE(section.ends_with("%%EOF\n"));
    EXPECT_EQ(qpdf_problems(*updated), "");

    auto reread = parse(*updated);
    EXPECT_EQ(*reread.objects.at({12, 0}).if_integer(), 120);
    EXPECT_EQ(reread.objects.at({5, 0}).if_dictionary()->find("Title")->if_string()->bytes, "After");

    // The section alone is what the whole update appends.
    auto alone = write_incremental_update(base, objects);
    ASSERT_TRUE(alone);
    EXPECT_EQ(*alone, section);
}

TEST(IncrementalUpdate, LineEndAddedBeforeTheFirstObject) {
    const std::string original = one_page_file(kestrum::kXrefKindTable);  // ends in "%%EOF"
    ASSERT_FALSE(original.ends_with("\n"));
    auto doc = parse(original);
    for (const std::string& ending : {std::string(), std::string("\r")}) {
        const std::string bytes = original + ending;
        auto updated = build_incremental_update(base_of(bytes, doc), {});
        ASSERT_TRUE(updated);
        EXPECT_EQ(updated->substr(bytes.size() - ending.size(), ending.size() + 10),
                  ending + "\nxref\n0 0\n");
        EXPECT_EQ(qpdf_problems(*updated), "");
    }
}

TEST(IncrementalUpdate, StreamFormFollowsAStreamSection) {
    const std::string original = one_page_file(kestrum::kXrefKindStream);
    auto doc = parse(original);
    IncrementalBase base = base_of(original, doc);
    ASSERT_EQ(base.max_object_number, 6u);  // the old cross-reference stream is 6
    base.max_object_number = 9;

    auto empty = build_incremental_update(base, {});
    ASSERT_TRUE(empty);
    const std::string empty_section = empty->substr(original.size());
    EXPECT_NE(empty_section.find("10 0 obj\n"), std::string::npos);
    EXPECT_NE(empty_section.find("/Index [10 1]"), std::string::npos);
    EXPECT_NE(empty_section.find("/Prev "), std::string::npos);
    EXPECT_EQ(qpdf_problems(*empty), "");

    std::vector<IncrementalObject> objects = {
        whole(3, 0, doc.objects.at({3, 0})), whole(4, 0, doc.objects.at({4, 0})),
        whole(5, 0, doc.objects.at({5, 0})), whole(9, 0, PdfObject::integer(1))};
    auto updated = build_incremental_update(base, objects);
    ASSERT_TRUE(updated);
    const std::string section = updated->substr(original.size());
    for (const char* part : {"/Type /XRef", "/Size 11", "/W [1 4 2]", "/Index [3 3 9 2]", "/Length 35"})
        EXPECT_NE(section.find(part), std::string::npos) << part << " in " << section;
    EXPECT_EQ(qpdf_problems(*updated), "");
    EXPECT_EQ(*parse(*updated).objects.at({9, 0}).if_integer(), 1);
}

TEST(IncrementalUpdate, RawEntriesAreWrittenByteForByte) {
    const std::string original = one_page_file(kestrum::kXrefKindTable);
    auto doc = parse(original);
    RawDictionary raw;
    raw.entries.push_back({"Type", PdfObject::name("XObject")});
    raw.entries.push_back({"Placeholder", std::string("<" + std::string(16, '0') + ">")});
    raw.entries.push_back({"Length", PdfObject::integer(999)});
    raw.stream = "q Q";
    auto updated =
        build_incremental_update(base_of(original, doc), std::vector<IncrementalObject>{{7, 0, raw}});
    ASSERT_TRUE(updated);
    EXPECT_NE(
        updated->find("7 0 obj\n<</Type /XObject /Placeholder <0000000000000000> /Length 3>>\nstream\nq Q\n"
                      "endstream\nendobj\n"),
        std::string::npos);
    EXPECT_EQ(updated->find("999"), std::string::npos);
    EXPECT_EQ(qpdf_problems(*updated), "");
}

TEST(IncrementalUpdate, Failures) {
    auto doc = one_page_document(kestrum::kXrefKindTable);
    const std::string no_startxref = "%PDF-1.7\n1 0 obj\n<<>>\nendobj\n";
    auto r = build_incremental_update(base_of(no_startxref, doc), {});
    ASSERT_FALSE(r);
    EXPECT_EQ(structure_text(r.error()), "table des références croisées introuvable");

    const std::string original = one_page_file(kestrum::kXrefKindTable);
    IncrementalBase encrypted = base_of(original, doc);
    encrypted.encryption = kestrum::PdfEncryptionState{};
    r = build_incremental_update(encrypted, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(structure_text(r.error()), "dictionnaire /Encrypt introuvable");
}

// A file protected by qpdf: changed strings are encrypted with their object's
// key, raw values and the signature's /Contents are not.
TEST(IncrementalUpdate, EncryptedBaseEncryptsObjectValues) {
    const std::string plain_path = write_temp("plain", one_page_file(kestrum::kXrefKindTable));
    const std::string protected_path = unique_path("protected");
    int status = 0;
    const std::string report =
        run("qpdf --encrypt u o 256 -- '" + plain_path + "' '" + protected_path + "'", &status);
    ASSERT_EQ(status, 0) << report;
    const std::string original = read_file(protected_path);
    auto doc = parse(original, "u");
    ASSERT_TRUE(doc.encryption_state);

    IncrementalBase base = base_of(original, doc);
    const std::uint32_t sig = doc.max_object_number + 1;
    base.max_object_number = sig + 1;
    base.signature_object = ObjectId{sig, 0};
    RawDictionary raw;
    raw.entries.push_back({"Secret", PdfObject::string("PLAINSECRETTEXT")});
    raw.entries.push_back({"Kept", std::string("<ABCDEF0123>")});
    const std::uint32_t info = doc.trailer.find("Info")->if_reference()->number;
    std::vector<IncrementalObject> objects = {
        whole(info, 0, dict({{"Title", PdfObject::string("After")}})),
        whole(sig, 0,
              dict({{"Type", PdfObject::name("Sig")},
                    {"Contents", PdfObject::string("SIGNATURECONTENTS")},
                    {"Name", PdfObject::string("SIGNERNAME")}})),
        IncrementalObject{sig + 1, 0, raw},
    };
    auto updated = build_incremental_update(base, objects);
    ASSERT_TRUE(updated) << structure_text(updated.error());
    ASSERT_TRUE(updated->starts_with(original));
    std::string hex;
    write_pdf_hex_string(hex, "SIGNATURECONTENTS");
    EXPECT_NE(updated->find("/Contents " + hex + " >>"), std::string::npos);  // in clear, last
    hex.clear();
    write_pdf_hex_string(hex, "SIGNERNAME");
    EXPECT_EQ(updated->find(hex), std::string::npos);
    hex.clear();
    write_pdf_hex_string(hex, "PLAINSECRETTEXT");
    EXPECT_EQ(updated->find(hex), std::string::npos);
    EXPECT_NE(updated->find("/Kept <ABCDEF0123>"), std::string::npos);
    EXPECT_NE(
        updated->find("/Encrypt " + std::to_string(doc.encryption_state->encrypt_object_id->number) + " 0 R"),
        std::string::npos);
    EXPECT_EQ(qpdf_problems(*updated, "u"), "");

    auto reread = parse(*updated, "u");
    EXPECT_EQ(reread.objects.at({info, 0}).if_dictionary()->find("Title")->if_string()->bytes, "After");
    EXPECT_EQ(reread.objects.at({sig, 0}).if_dictionary()->find("Name")->if_string()->bytes, "SIGNERNAME");
    EXPECT_EQ(reread.objects.at({sig + 1, 0}).if_dictionary()->find("Secret")->if_string()->bytes,
              "PLAINSECRETTEXT");
}

TEST(IncrementalLibraryRepair, CrossReferenceStreamGetsEndobj) {
    const std::string head = "%PDF-1.7\nbody\n";
    auto section = [&](const std::string& dict, const std::string& tail) {
        return head + "8 0 obj\n" + dict + "stream\nDATA\nendstream" + tail + "startxref\n" +
               std::to_string(head.size()) + "\n%%EOF\n";
    };
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {section("<</W[1 2 1]/Size 9>>", "\n"),
         head + "8 0 obj\n<</Type/XRef/W[1 2 1]/Size 9>>stream\nDATA\nendstream\r\nendobj\nstartxref\n" +
             std::to_string(head.size()) + "\n%%EOF\n"},
        {section("<</Type/XRef/W[1 2 1]/Size 9>>", "\n"),
         head + "8 0 obj\n<</Type/XRef/W[1 2 1]/Size 9>>stream\nDATA\nendstream\r\nendobj\nstartxref\n" +
             std::to_string(head.size()) + "\n%%EOF\n"},
        // Left as they are: endobj present, something before startxref, no /W, a table.
        {section("<</W[1 2 1]/Size 9>>", "\nendobj\n"), ""},
        {section("<</W[1 2 1]/Size 9>>", "\n% note\n"), ""},
        {section("<</Size 9>>", "\n"), ""},
        {head + "xref\n0 1\n0000000000 65535 f \ntrailer\n<</Size 1>>\nstartxref\n" +
             std::to_string(head.size()) + "\n%%EOF\n",
         ""},
        {head + "startxref\n-3\n%%EOF", ""},
    };
    for (const Case& c : cases) {
        std::string bytes = c.in;
        repair_library_xref_stream(bytes);
        EXPECT_EQ(bytes, c.out.empty() ? c.in : c.out);
    }
    // A section of the opened bytes themselves is never touched.
    std::string opened = cases[0].in;
    repair_library_xref_stream(opened, head.size() + 1);
    EXPECT_EQ(opened, cases[0].in);
}

TEST(IncrementalLibrary, RotatedPageAppendedToTheOriginal) {
    setenv("PDFIUM_DYNAMIC_LIB_PATH", (fs::path(VELTO_BINARY_DIR) / "bin").c_str(), 1);
    auto library = core::load_pdfium();
    if (!library) GTEST_SKIP() << "rendering library not built";
    const core::PdfiumFunctions& f = *library->functions;
    core::PdfiumLock lock;
    for (std::uint8_t kind : {kestrum::kXrefKindTable, kestrum::kXrefKindStream}) {
        const std::string original = one_page_file(kind);
        FPDF_DOCUMENT doc = f.FPDF_LoadMemDocument64(original.data(), original.size(), nullptr);
        ASSERT_NE(doc, nullptr);
        FPDF_PAGE page = f.FPDF_LoadPage(doc, 0);
        ASSERT_NE(page, nullptr);
        f.FPDFPage_SetRotation(page, 1);
        f.FPDF_ClosePage(page);
        auto saved = append_incremental_update(core::PdfiumDocumentRef{&f, doc, nullptr}, original.size());
        f.FPDF_CloseDocument(doc);
        ASSERT_TRUE(saved) << core::display(saved.error());
        EXPECT_TRUE(saved->starts_with(original));
        EXPECT_GT(saved->size(), original.size());
        EXPECT_EQ(qpdf_problems(*saved), "");
        auto reread = parse(*saved);
        EXPECT_EQ(*reread.objects.at({3, 0}).if_dictionary()->find("Rotate")->if_integer(), 90);
    }
    EXPECT_FALSE(append_incremental_update(core::PdfiumDocumentRef{&f, nullptr, nullptr}));

    // A file the library had to rebuild cannot take an update of its own.
    std::string damaged = one_page_file(kestrum::kXrefKindTable);
    damaged.replace(damaged.rfind("startxref\n") + 10, 1, "9");
    FPDF_DOCUMENT repaired = f.FPDF_LoadMemDocument64(damaged.data(), damaged.size(), nullptr);
    ASSERT_NE(repaired, nullptr);
    FPDF_PAGE page = f.FPDF_LoadPage(repaired, 0);
    f.FPDFPage_SetRotation(page, 1);
    f.FPDF_ClosePage(page);
    auto refused = append_incremental_update(core::PdfiumDocumentRef{&f, repaired, nullptr}, damaged.size());
    f.FPDF_CloseDocument(repaired);
    ASSERT_FALSE(refused);
    EXPECT_EQ(structure_text(refused.error()), "enregistrement incrémental refusé par PDFium");
}

TEST(ObjectComparison, EqualityRules) {
    auto flate = [](const std::string& text) {
        kestrum::PdfStream s{PdfDictionary(), text, true, std::nullopt};
        EXPECT_TRUE(kestrum::compress_pdf_stream(s));
        return PdfObject(std::move(s));
    };
    const std::string long_text(400, 'a');
    const PdfObject plain =
        kestrum::PdfStream{dict({{"K", PdfObject::integer(1)}}), long_text, true, std::nullopt};
    PdfObject packed = flate(long_text);
    packed.if_stream()->dictionary.insert("K", PdfObject::integer(1));
    ASSERT_TRUE(packed.if_stream()->dictionary.contains("Filter"));
    PdfObject broken = packed;
    broken.if_stream()->content = "not flate";

    struct Case {
        PdfObject a, b;
        bool tolerant;
        bool equal;
    };
    const std::vector<Case> cases = {
        {PdfObject::integer(3), PdfObject::real(3.0f), false, true},
        {PdfObject::real(1.0f), PdfObject::real(1.0000005f), false, false},
        {PdfObject::real(1.0f), PdfObject::real(1.0000005f), true, true},
        {PdfObject::real(1000.0f), PdfObject::real(1000.01f), true, false},
        {PdfObject::integer(5), PdfObject::integer(6), true, false},
        {PdfObject::string("ab"), PdfObject::string("ab", kestrum::PdfStringFormat::Hexadecimal), false,
         true},
        {PdfObject::name("ab"), PdfObject::string("ab"), false, false},
        {dict({{"A", PdfObject::integer(1)}, {"B", PdfObject::integer(2)}}),
         dict({{"B", PdfObject::integer(2)}, {"A", PdfObject::integer(1)}}), false, true},
        {dict({{"A", PdfObject::integer(1)}}), dict({{"A", PdfObject::integer(1)}, {"B", PdfObject::null()}}),
         false, false},
        {PdfArray{PdfObject::integer(1)}, PdfArray{PdfObject::integer(1), PdfObject::integer(2)}, false,
         false},
        {plain, packed, false, true},
        {plain, flate(long_text + "b"), false, false},
        {broken, broken, false, true},
        {broken, plain, false, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(pdf_objects_equal(cases[i].a, cases[i].b, cases[i].tolerant), cases[i].equal)
            << "case " << i;
}

TEST(ObjectComparison, OversizedDecodeCountsAsAFailure) {
    // Deflated zeros and the same zeros stored plainly decode alike; past the
    // decode limit only the stored bytes are compared, and they differ.
    for (std::size_t size : {std::size_t{4096}, kStreamCompareDecodeLimit + 1024}) {
        kestrum::PdfStream plain{PdfDictionary(), std::string(size, '\0'), true, std::nullopt};
        kestrum::PdfStream packed = plain;
        ASSERT_TRUE(kestrum::compress_pdf_stream(packed));
        EXPECT_EQ(pdf_streams_equal(PdfObject(std::move(plain)), PdfObject(std::move(packed)), false),
                  size < kStreamCompareDecodeLimit);
    }
}
