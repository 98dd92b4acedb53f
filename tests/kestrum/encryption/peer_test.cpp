// Checks against qpdf: files that qpdf encrypts open here with the same file
// key, and files encrypted here open in qpdf.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kestrum/crypt_filters.h"
#include "kestrum/encryption.h"
#include "kestrum/parser.h"
#include "kestrum/writer.h"
#include "test_util.h"

namespace kestrum {
namespace {

namespace fs = std::filesystem;
using Kind = DecryptionError::Kind;

// A fresh folder under the test temporary directory, removed afterwards.
struct ScratchDir {
    explicit ScratchDir(const std::string& name) {
        static std::atomic<int> counter{0};
        path = fs::path(testing::TempDir()) /
               ("kestrum_peer_" + name + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
        fs::create_directories(path);
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path operator/(const char* name) const { return path / name; }
    fs::path path;
};

// Runs a command, giving its exit status and standard output.
std::pair<int, std::string> run(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return {-1, ""};
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

ByteString read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// A one-page document with a literal title in its info dictionary.
PdfObjectDocument page_document() {
    PdfObjectDocument doc = new_pdf_object_document();
    doc.reference_table.kind = kXrefKindTable;
    auto dict = [](std::initializer_list<std::pair<const char*, PdfObject>> entries) {
        PdfDictionary d;
        for (const auto& [k, v] : entries) d.insert(k, v);
        return PdfObject(std::move(d));
    };
    PdfArray kids{PdfObject::reference(5, 0)};
    PdfArray box{PdfObject::integer(0), PdfObject::integer(0), PdfObject::integer(200),
                 PdfObject::integer(200)};
    doc.objects[ObjectId{1, 0}] = dict({{"Type", PdfObject::name("Catalog")},
                                        {"Pages", PdfObject::reference(4, 0)},
                                        {"Lang", PdfObject::string("fr-FR")}});
    doc.objects[ObjectId{2, 0}] =
        PdfObject(new_pdf_stream(PdfDictionary(), "BT /F1 12 Tf 20 100 Td (Hello) Tj ET"));
    doc.objects[ObjectId{3, 0}] = dict({{"Title", PdfObject::string("Secret title")}});
    doc.objects[ObjectId{4, 0}] = dict(
        {{"Type", PdfObject::name("Pages")}, {"Kids", PdfObject(kids)}, {"Count", PdfObject::integer(1)}});
    doc.objects[ObjectId{5, 0}] = dict({{"Type", PdfObject::name("Page")},
                                        {"Parent", PdfObject::reference(4, 0)},
                                        {"MediaBox", PdfObject(box)},
                                        {"Contents", PdfObject::reference(2, 0)}});
    doc.max_object_number = 5;
    doc.trailer.insert("Root", PdfObject::reference(1, 0));
    doc.trailer.insert("Info", PdfObject::reference(3, 0));
    PdfArray id{PdfObject::string(testing_util::hex_bytes("0f1e2d3c4b5a69788796a5b4c3d2e1f0")),
                PdfObject::string(testing_util::hex_bytes("0f1e2d3c4b5a69788796a5b4c3d2e1f0"))};
    doc.trailer.insert("ID", PdfObject(id));
    return doc;
}

// The indirect object `number` 0 of a file written without object streams.
std::optional<PdfObject> object_in(const ByteString& file, std::uint32_t number) {
    const std::string header = "\n" + std::to_string(number) + " 0 obj";
    std::size_t at = file.find(header);
    if (at == std::string::npos) return std::nullopt;
    auto parsed = parse_direct_object(skip_space(std::string_view(file).substr(at + header.size())), 100);
    if (!parsed.matched()) return std::nullopt;
    return parsed.value;
}

// The trailer and the encryption dictionary (and the info dictionary) of a
// file that qpdf wrote with a classic cross-reference table.
struct Fixture {
    PdfObjectDocument doc;
    ObjectId info;
};

std::optional<Fixture> load_fixture(const fs::path& path) {
    const ByteString file = read_file(path);
    std::size_t at = file.rfind("trailer");
    if (at == std::string::npos) return std::nullopt;
    auto trailer = parse_direct_object(skip_space(std::string_view(file).substr(at + 7)), 100);
    if (!trailer.matched() || !trailer.value.if_dictionary()) return std::nullopt;
    Fixture f;
    f.doc = new_pdf_object_document();
    f.doc.trailer = *trailer.value.if_dictionary();
    for (const char* key : {"Encrypt", "Info"}) {
        const PdfObject* ref = f.doc.trailer.find(key);
        if (ref == nullptr || !ref->if_reference()) return std::nullopt;
        auto object = object_in(file, ref->if_reference()->number);
        if (!object) return std::nullopt;
        f.doc.objects[*ref->if_reference()] = std::move(*object);
    }
    f.info = *f.doc.trailer.find("Info")->if_reference();
    return f;
}

ByteString write_plain(const fs::path& path) {
    PdfObjectDocument doc = page_document();
    ByteString out;
    EXPECT_TRUE(write_pdf_document(doc, out));
    std::ofstream(path, std::ios::binary) << out;
    return out;
}

struct QpdfCase {
    const char* name;
    const char* key_options;
    std::int64_t revision;
    const char* user;
};

class QpdfEncrypted : public testing::TestWithParam<QpdfCase> {};

TEST_P(QpdfEncrypted, OpensWithQpdfsFileKey) {
    const QpdfCase& c = GetParam();
    const ScratchDir dir(c.name);
    write_plain(dir / "plain.pdf");
    auto [status, out] =
        run("qpdf --allow-weak-crypto --object-streams=disable --encrypt " + quoted(c.user) + " own " +
            c.key_options + " -- " + (dir / "plain.pdf").string() + " " + (dir / "enc.pdf").string());
    ASSERT_EQ(status, 0) << out;
    auto [key_status, key_out] =
        run("qpdf --show-encryption-key --show-encryption --password=" + quoted(c.user) + " " +
            (dir / "enc.pdf").string());
    ASSERT_EQ(key_status, 0) << key_out;
    const std::size_t key_at = key_out.find("Encryption key = ");
    ASSERT_NE(key_at, std::string::npos) << key_out;
    const std::string qpdf_key = key_out.substr(key_at + 17, key_out.find('\n', key_at) - key_at - 17);

    std::optional<Fixture> fixture = load_fixture(dir / "enc.pdf");
    ASSERT_TRUE(fixture);
    const PdfObjectDocument& doc = fixture->doc;
    auto params = read_encryption_parameters(doc);
    ASSERT_TRUE(params) << params.error().debug();
    EXPECT_EQ(params->r, c.revision);

    for (std::string_view password : {std::string_view(c.user), std::string_view("own")}) {
        EXPECT_TRUE(authenticate_password(doc, password)) << password;
        auto key = file_key_from_password(*params, doc, *prepare_password(params->r, password));
        ASSERT_TRUE(key) << password;
        EXPECT_EQ(testing_util::to_hex(*key), qpdf_key) << password;
    }
    auto wrong = authenticate_password(doc, "wrong");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().get_if<PdfObjectError::Decryption>()->error.kind, Kind::IncorrectPassword);

    auto state = open_security_handler(doc, c.user);
    ASSERT_TRUE(state && state->has_value());
    PdfObject info = doc.objects.at(fixture->info);
    ASSERT_TRUE(decrypt_pdf_object(**state, fixture->info.number, fixture->info.generation, info));
    EXPECT_EQ(info.if_dictionary()->find("Title")->if_string()->bytes, "Secret title");
}

INSTANTIATE_TEST_SUITE_P(
    Revisions, QpdfEncrypted,
    testing::Values(QpdfCase{"rc4_40", "40", 2, "usr"}, QpdfCase{"rc4_128", "128 --use-aes=n", 3, "usr"},
                    QpdfCase{"rc4_128_v4", "128 --use-aes=n --force-V4", 4, "usr"},
                    QpdfCase{"aes_128", "128 --use-aes=y", 4, "usr"}, QpdfCase{"aes_256", "256", 6, "usr"},
                    QpdfCase{"aes_128_accented", "128 --use-aes=y", 4, "p\xC3\xA4sswort"},
                    QpdfCase{"aes_256_accented", "256", 6, "p\xC3\xA4sswort"},
                    QpdfCase{"aes_256_empty_user", "256", 6, ""},
                    QpdfCase{"aes_256_r5", "256 --force-R5", 5, "usr"},
                    QpdfCase{"aes_128_clear_metadata", "128 --use-aes=y --cleartext-metadata", 4, "usr"},
                    QpdfCase{"aes_256_clear_metadata", "256 --cleartext-metadata", 6, "usr"}),
    [](const testing::TestParamInfo<QpdfCase>& info) { return std::string(info.param.name); });

// ---- the other direction ----------------------------------------------------------

PdfEncryptionState protection(bool aes256, const PdfObjectDocument& doc, std::string_view user,
                              std::string_view owner) {
    PdfEncryptionParameters params;
    params.p = -3904;
    params.v = aes256 ? 5 : 4;
    params.r = aes256 ? 6 : 4;
    PdfEncryptionState state;
    if (aes256) {
        state.key = ByteString(32, '\x5a');
        auto [u, ue] = *compute_user_values_r6(6, state.key, *prepare_password_saslprep(user));
        params.u = u, params.ue = ue;
        auto [o, oe] = *compute_owner_values_r6(params, state.key, *prepare_password_saslprep(owner));
        params.o = o, params.oe = oe;
        params.perms = *compute_perms_value(params.p, true, state.key);
        state.crypt_filters["StdCF"] = std::make_shared<Aes256CryptFilter>();
    } else {
        params.key_length = 128;
        params.o =
            *compute_owner_value(params, prepare_password_pdfdoc(owner), prepare_password_pdfdoc(user));
        params.u = *compute_user_value(params, doc, prepare_password_pdfdoc(user));
        state.key = *compute_file_key(params, doc, prepare_password_pdfdoc(user));
        state.crypt_filters["StdCF"] = std::make_shared<Aes128CryptFilter>();
    }
    state.stream_filter = state.string_filter = "StdCF";
    state.key_length = params.key_length;
    state.o = params.o, state.oe = params.oe, state.u = params.u, state.ue = params.ue,
    state.perms = params.perms;
    state.v = params.v, state.r = params.r, state.p = params.p;
    return state;
}

TEST(QpdfReads, DocumentsEncryptedHere) {
    for (bool aes256 : {false, true}) {
        const ScratchDir dir(aes256 ? "aes256" : "aes128");
        PdfObjectDocument doc = page_document();
        ASSERT_TRUE(encrypt_pdf_document(doc, protection(aes256, doc, "us\xC3\xA9r", "owner")));
        ByteString bytes;
        ASSERT_TRUE(write_pdf_document(doc, bytes));
        std::ofstream(dir / "out.pdf", std::ios::binary) << bytes;
        const std::string file = (dir / "out.pdf").string();

        for (std::string_view password : {"us\xC3\xA9r", "owner"}) {
            auto [status, out] = run("qpdf --check --password=" + quoted(password) + " " + file);
            EXPECT_EQ(status, 0) << out;
            EXPECT_NE(out.find("No syntax or stream encoding errors"), std::string::npos) << out;
        }
        auto [info_status, info] = run("qpdf --password=owner --show-object=3 " + file);
        EXPECT_NE(info.find("Secret title"), std::string::npos) << info;
        auto [stream_status, stream] =
            run("qpdf --password=owner --show-object=2 --filtered-stream-data " + file);
        EXPECT_EQ(stream, "BT /F1 12 Tf 20 100 Td (Hello) Tj ET");
        auto [wrong_status, wrong] = run("qpdf --check --password=nope " + file);
        EXPECT_NE(wrong_status, 0) << wrong;
    }
}

}  // namespace
}  // namespace kestrum
