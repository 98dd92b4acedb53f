// Files written by qpdf, Ghostscript and mutool at test time, read back and
// compared with qpdf's own view of the same file: page counts and decoded
// page content, for every cross-reference form and encryption revision.
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "kestrum/filters.h"
#include "kestrum/page_tree.h"
#include "kestrum/reader.h"

using namespace kestrum;
using namespace kestrum_test;

namespace {

constexpr int kPages = 3;

struct PeerFile {
    std::string path;
    std::string bytes;
};

// Writes the base file and runs `command` (with IN and OUT replaced).
PeerFile make_variant(const TempDir& dir, std::string command, const std::string& base = make_pdf(kPages)) {
    const std::string in = dir.file("in.pdf");
    const std::string out = dir.file("out.pdf");
    write_file(in, base);
    command.replace(command.find("IN"), 2, shell_quote(in));
    command.replace(command.find("OUT"), 3, shell_quote(out));
    const int status = run_command(command);
    EXPECT_TRUE(status == 0 || status == 3) << command << " exited " << status;
    return PeerFile{out, read_file(out)};
}

std::string password_arg(const std::string& password) {
    return password.empty() ? "" : " --password=" + shell_quote(password);
}

// Checks page count and every page's decoded content against qpdf.
void expect_same_as_qpdf(const PeerFile& file, const PdfObjectDocument& doc,
                         const std::string& password = "") {
    const std::string npages =
        command_output("qpdf --show-npages" + password_arg(password) + " " + shell_quote(file.path));
    auto pages = pdf_page_map(doc);
    ASSERT_EQ(std::to_string(pages.size()) + "\n", npages);
    for (std::size_t number = 1; number <= pages.size(); ++number) {
        const ObjectId id = *pages.page(static_cast<std::uint32_t>(number));
        auto page = get_pdf_dictionary_by_id(doc, id);
        ASSERT_TRUE(page);
        const PdfObject* contents = (*page)->find("Contents");
        ASSERT_NE(contents, nullptr);
        const ObjectId* ref = contents->if_reference();
        ASSERT_NE(ref, nullptr);
        auto stream = get_pdf_object_by_id(doc, *ref);
        ASSERT_TRUE(stream && (*stream)->is_stream());
        auto decoded = decode_pdf_stream(*(*stream)->if_stream());
        ASSERT_TRUE(decoded) << decoded.error().debug();
        const std::string theirs =
            command_output("qpdf --show-object=" + std::to_string(ref->number) + " --filtered-stream-data" +
                           password_arg(password) + " " + shell_quote(file.path));
        EXPECT_EQ(*decoded, theirs) << "page " << number;
    }
}

PdfResult<PdfReadOutcome> read(const PeerFile& file, std::optional<ByteString> password = std::nullopt) {
    return read_pdf_file(new_pdf_reader(file.bytes, std::move(password)));
}

}  // namespace

TEST(ReaderPeers, QpdfCrossReferenceForms) {
    KESTRUM_REQUIRE_TOOL("qpdf");
    struct Case {
        const char* command;
        std::uint8_t kind;
    } cases[] = {
        {"qpdf IN OUT", kXrefKindTable},
        {"qpdf --object-streams=generate IN OUT", kXrefKindStream},
        {"qpdf --linearize IN OUT", kXrefKindTable},
        {"qpdf --linearize --object-streams=generate IN OUT", kXrefKindStream},
        {"qpdf --compress-streams=y --recompress-flate --object-streams=generate IN OUT", kXrefKindStream},
        {"qpdf --qdf --object-streams=generate IN OUT", kXrefKindStream},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        TempDir dir;
        PeerFile file = make_variant(dir, c.command);
        auto outcome = read(file);
        ASSERT_TRUE(outcome) << outcome.error().debug();
        EXPECT_FALSE(outcome->needs_password);
        EXPECT_EQ(outcome->document.reference_table.kind, c.kind);
        EXPECT_NE(outcome->document.xref_start, 0u) << "read without reconstruction";
        expect_same_as_qpdf(file, outcome->document);
    }
}

TEST(ReaderPeers, GhostscriptAndMutoolFiles) {
    struct Case {
        const char* tool;
        const char* command;
    } cases[] = {
        {"gs", "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=OUT IN"},
        {"mutool", "mutool clean -gg -z IN OUT"},
        {"mutool", "mutool clean -l IN OUT"},
    };
    if (!have_tool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    for (const Case& c : cases) {
        if (!have_tool(c.tool)) continue;
        SCOPED_TRACE(c.command);
        TempDir dir;
        PeerFile file = make_variant(dir, c.command);
        auto outcome = read(file);
        ASSERT_TRUE(outcome) << outcome.error().debug();
        expect_same_as_qpdf(file, outcome->document);
    }
}

TEST(ReaderPeers, EveryEncryptionRevision) {
    KESTRUM_REQUIRE_TOOL("qpdf");
    struct Case {
        const char* what;
        std::string options;
        std::int64_t revision;
    } cases[] = {
        {"R2 RC4 40", "40 --", 2},
        {"R3 RC4 128", "128 --use-aes=n --", 3},
        {"R4 AES 128", "128 --use-aes=y --", 4},
        {"R5 AES 256", "256 --force-R5 --", 5},
        {"R6 AES 256", "256 --", 6},
        {"R6 with object streams", "256 -- --object-streams=generate", 6},
        {"R4 with object streams", "128 --use-aes=y -- --object-streams=generate", 4},
    };
    const std::string user = "user-pw";
    const std::string owner = "owner-pw";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        PeerFile file = make_variant(
            dir, "qpdf --allow-weak-crypto --encrypt " + user + " " + owner + " " + c.options + " IN OUT");
        for (const std::string& password : {user, owner}) {
            auto outcome = read(file, password);
            ASSERT_TRUE(outcome) << password << ": " << outcome.error().debug();
            const PdfObjectDocument& doc = outcome->document;
            ASSERT_TRUE(doc.encryption_state.has_value());
            EXPECT_EQ(doc.encryption_state->r, c.revision);
            EXPECT_FALSE(doc.trailer.contains("Encrypt"));
            ASSERT_TRUE(doc.encryption_state->encrypt_object_id.has_value());
            EXPECT_EQ(doc.objects.count(*doc.encryption_state->encrypt_object_id), 0u);
            expect_same_as_qpdf(file, doc, password);
        }
        auto none = read(file);
        ASSERT_TRUE(none);
        EXPECT_TRUE(none->needs_password);
        EXPECT_TRUE(none->document.trailer.contains("Encrypt"));
        EXPECT_FALSE(none->document.encryption_state.has_value());
        EXPECT_LE(none->document.objects.size(), 1u);

        auto wrong = read(file, ByteString("wrong"));
        ASSERT_FALSE(wrong);
        EXPECT_EQ(wrong.error().kind(), PdfObjectErrorKind::InvalidPassword);
    }
}

TEST(ReaderPeers, EmptyAndNonAsciiPasswords) {
    KESTRUM_REQUIRE_TOOL("qpdf");
    {
        TempDir dir;
        PeerFile file = make_variant(dir, "qpdf --encrypt '' owner 256 -- IN OUT");
        for (std::optional<ByteString> password :
             {std::optional<ByteString>(), std::optional<ByteString>("anything")}) {
            auto outcome = read(file, password);
            ASSERT_TRUE(outcome) << outcome.error().debug();
            EXPECT_FALSE(outcome->needs_password);
            expect_same_as_qpdf(file, outcome->document);
        }
    }
    for (const std::string bits : {"128 --use-aes=y", "256"}) {
        SCOPED_TRACE(bits);
        TempDir dir;
        const std::string user = "p\xC3\xA4sswort";  // "pässwort" in UTF-8
        PeerFile file =
            make_variant(dir, "qpdf --encrypt " + shell_quote(user) + " owner " + bits + " -- IN OUT");
        auto outcome = read(file, user);
        ASSERT_TRUE(outcome) << outcome.error().debug();
        expect_same_as_qpdf(file, outcome->document, user);
    }
}

TEST(ReaderPeers, InlineEncryptDictionary) {
    KESTRUM_REQUIRE_TOOL("qpdf");
    TempDir dir;
    PeerFile file =
        make_variant(dir, "qpdf --encrypt user owner 128 --use-aes=y -- --object-streams=disable IN OUT");
    // Put the encryption dictionary into the trailer itself; the table and
    // startxref stay valid because the trailer follows the table.
    std::string bytes = file.bytes;
    const std::size_t trailer = bytes.rfind("trailer");
    ASSERT_NE(trailer, std::string::npos);
    const std::size_t key = bytes.find("/Encrypt ", trailer);
    ASSERT_NE(key, std::string::npos);
    const std::size_t ref_end = bytes.find('R', key);
    const std::string number = bytes.substr(key + 9, bytes.find(' ', key + 9) - key - 9);
    const std::size_t obj = bytes.find("\n" + number + " 0 obj");
    ASSERT_NE(obj, std::string::npos);
    const std::size_t dict_start = bytes.find("<<", obj);
    const std::size_t dict_end = bytes.find("endobj", dict_start);
    const std::string dict = bytes.substr(dict_start, dict_end - dict_start);
    bytes.replace(key, ref_end + 1 - key, "/Encrypt " + dict);
    write_file(file.path, bytes);
    file.bytes = bytes;

    auto outcome = read(file, ByteString("user"));
    ASSERT_TRUE(outcome) << outcome.error().debug();
    ASSERT_TRUE(outcome->document.encryption_state.has_value());
    EXPECT_EQ(pdf_page_map(outcome->document).size(), static_cast<std::size_t>(kPages));
    EXPECT_FALSE(outcome->document.trailer.contains("Encrypt"));
}

TEST(ReaderPeers, EncryptedObjectsWithoutEndobj) {
    // Every "endobj" is damaged: each object's bytes then end at the next
    // known object offset instead of running to the end of the file.
    KESTRUM_REQUIRE_TOOL("qpdf");
    TempDir dir;
    PeerFile file = make_variant(dir, "qpdf --encrypt user owner 256 -- --object-streams=disable IN OUT");
    std::string bytes = file.bytes;
    for (std::size_t at = bytes.find("endobj"); at != std::string::npos; at = bytes.find("endobj", at)) {
        bytes.replace(at, 6, "%ndobj");
    }
    file.bytes = bytes;
    auto outcome = read(file, ByteString("user"));
    ASSERT_TRUE(outcome) << outcome.error().debug();
    auto pages = pdf_page_map(outcome->document);
    EXPECT_EQ(pages.size(), static_cast<std::size_t>(kPages));
}

TEST(ReaderPeers, DamagedQpdfFiles) {
    KESTRUM_REQUIRE_TOOL("qpdf");
    TempDir dir;
    PeerFile stream_file = make_variant(dir, "qpdf --object-streams=generate IN OUT");
    const std::string& b = stream_file.bytes;
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"junk before the header", std::string(333, '#') + b},
        {"wrong startxref", b.substr(0, b.rfind("startxref")) + "startxref\n17\n%%EOF\n"},
        {"truncated xref stream", b.substr(0, b.rfind("startxref") - 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto outcome = read_pdf_file(new_pdf_reader(c.bytes));
        ASSERT_TRUE(outcome) << outcome.error().debug();
        EXPECT_EQ(pdf_page_map(outcome->document).size(), static_cast<std::size_t>(kPages));
    }
}
