#include <gtest/gtest.h>

#include "kestrum/crypt_filters.h"
#include "kestrum/encryption.h"
#include "test_util.h"

namespace kestrum {
namespace {

using Kind = DecryptionError::Kind;

// A small document: a catalog with a text string, a page content stream
// whose dictionary holds a string too, and an info dictionary.
PdfObjectDocument sample_document() {
    PdfObjectDocument doc = new_pdf_object_document();
    PdfDictionary catalog;
    catalog.insert("Type", PdfObject::name("Catalog"));
    catalog.insert("Lang", PdfObject::string("fr-FR"));
    doc.objects[ObjectId{1, 0}] = PdfObject(std::move(catalog));
    PdfDictionary stream_dict;
    stream_dict.insert("Note", PdfObject::string("in the stream dictionary"));
    doc.objects[ObjectId{2, 0}] =
        PdfObject(new_pdf_stream(std::move(stream_dict), "BT /F1 12 Tf (Hello) Tj ET"));
    PdfDictionary info;
    info.insert("Title", PdfObject::string("Secret title", PdfStringFormat::Hexadecimal));
    doc.objects[ObjectId{3, 0}] = PdfObject(std::move(info));
    doc.max_object_number = 3;
    doc.trailer.insert("Root", PdfObject::reference(1, 0));
    doc.trailer.insert("Info", PdfObject::reference(3, 0));
    PdfArray id;
    id.push_back(PdfObject::string(testing_util::hex_bytes("00112233445566778899aabbccddeeff")));
    id.push_back(PdfObject::string(testing_util::hex_bytes("00112233445566778899aabbccddeeff")));
    doc.trailer.insert("ID", PdfObject(std::move(id)));
    return doc;
}

enum class Method { Rc4_40, Rc4_128, Aes128, Aes256 };

// The values of a new encryption, computed in the order their data needs.
PdfEncryptionState new_encryption(Method method, const PdfObjectDocument& doc, std::string_view user,
                                  std::string_view owner) {
    PdfEncryptionParameters params;
    params.p = -3904;
    switch (method) {
        case Method::Rc4_40:
            params.v = 1, params.r = 2, params.key_length = 40;
            break;
        case Method::Rc4_128:
            params.v = 2, params.r = 3, params.key_length = 128;
            break;
        case Method::Aes128:
            params.v = 4, params.r = 4, params.key_length = 128;
            break;
        case Method::Aes256:
            params.v = 5, params.r = 6;
            break;
    }
    PdfEncryptionState state;
    if (params.r <= 4) {
        const ByteString u = prepare_password_pdfdoc(user);
        params.o = *compute_owner_value(params, prepare_password_pdfdoc(owner), u);
        params.u = *compute_user_value(params, doc, u);
        state.key = *compute_file_key(params, doc, u);
    } else {
        state.key = ByteString(32, '\0');
        for (std::size_t i = 0; i < 32; ++i) state.key[i] = static_cast<char>(i * 37 + 11);
        auto [u, ue] = *compute_user_values_r6(6, state.key, *prepare_password_saslprep(user));
        params.u = u, params.ue = ue;
        auto [o, oe] = *compute_owner_values_r6(params, state.key, *prepare_password_saslprep(owner));
        params.o = o, params.oe = oe;
        params.perms = *compute_perms_value(params.p, true, state.key);
    }
    if (method == Method::Aes128 || method == Method::Aes256) {
        state.crypt_filters["StdCF"] = method == Method::Aes128
                                           ? CryptFilterHandle(std::make_shared<Aes128CryptFilter>())
                                           : CryptFilterHandle(std::make_shared<Aes256CryptFilter>());
        state.stream_filter = "StdCF";
        state.string_filter = "StdCF";
    }
    state.key_length = params.key_length;
    state.o = params.o, state.oe = params.oe, state.u = params.u, state.ue = params.ue,
    state.perms = params.perms;
    state.v = params.v, state.r = params.r, state.p = params.p;
    return state;
}

class RoundTrip : public testing::TestWithParam<Method> {};

TEST_P(RoundTrip, EncryptedDocumentOpensWithEitherPasswordAndDecryptsBack) {
    const PdfObjectDocument original = sample_document();
    PdfObjectDocument doc = sample_document();
    const PdfEncryptionState state = new_encryption(GetParam(), doc, "us\xC3\xA9r", "owner");
    ASSERT_TRUE(encrypt_pdf_document(doc, state));
    const ObjectId info_id{3, 0};
    EXPECT_NE(doc.objects.at(info_id), original.objects.at(info_id));

    for (std::string_view password : {"us\xC3\xA9r", "owner"}) {
        auto opened = open_security_handler(doc, password);
        ASSERT_TRUE(opened) << opened.error().debug();
        ASSERT_TRUE(opened->has_value());
        const PdfEncryptionState& read = **opened;
        EXPECT_EQ(read.key, state.key) << password;
        for (const auto& [id, object] : original.objects) {
            PdfObject copy = doc.objects.at(id);
            ASSERT_TRUE(decrypt_pdf_object(read, id.number, id.generation, copy));
            EXPECT_EQ(copy, object) << id.number;
        }
    }
    auto wrong = open_security_handler(doc, "wrong");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind(), PdfObjectErrorKind::InvalidPassword);
    auto none = open_security_handler(doc, std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
}

INSTANTIATE_TEST_SUITE_P(Methods, RoundTrip,
                         testing::Values(Method::Rc4_40, Method::Rc4_128, Method::Aes128, Method::Aes256));

TEST(EmptyUserPassword, OpensWithoutAPassword) {
    for (Method method : {Method::Rc4_128, Method::Aes256}) {
        PdfObjectDocument doc = sample_document();
        ASSERT_TRUE(encrypt_pdf_document(doc, new_encryption(method, doc, "", "owner")));
        auto opened = open_security_handler(doc, std::nullopt);
        ASSERT_TRUE(opened);
        EXPECT_TRUE(opened->has_value());
        // Any password opens it then, the empty one being tried first.
        EXPECT_TRUE(open_security_handler(doc, "anything")->has_value());
    }
}

TEST(OwnerValue, KeyLengthRules) {
    PdfEncryptionParameters params;
    params.r = 2;
    params.key_length = 128;
    const ByteString r2_with_length = *compute_owner_value(params, "own", "usr");
    params.key_length.reset();
    EXPECT_EQ(*compute_owner_value(params, "own", "usr"), r2_with_length);
    EXPECT_EQ(r2_with_length.size(), 32u);
    params.r = 3;
    params.key_length = 136;
    EXPECT_EQ(compute_owner_value(params, "own", "usr").error().kind, Kind::InvalidKeyLength);
    // Passwords count with their first 32 bytes only.
    params.key_length = 128;
    EXPECT_EQ(*compute_owner_value(params, ByteString(32, 'o') + "tail", "u"),
              *compute_owner_value(params, ByteString(32, 'o'), "u"));
}

TEST(UserValue, NeedsTheFileIdentifierAndEndsWithRandomBytes) {
    PdfEncryptionParameters params;
    params.r = 3;
    params.key_length = 128;
    params.o = ByteString(32, 'o');
    PdfObjectDocument doc = sample_document();
    const ByteString first = *compute_user_value(params, doc, "usr");
    const ByteString second = *compute_user_value(params, doc, "usr");
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first.substr(0, 16), second.substr(0, 16));
    EXPECT_NE(first.substr(16), second.substr(16));

    doc.trailer.insert("ID", PdfObject(PdfArray{}));
    EXPECT_EQ(compute_user_value(params, doc, "usr").error().kind, Kind::InvalidType);
    doc.trailer.remove("ID");
    EXPECT_EQ(compute_user_value(params, doc, "usr").error().kind, Kind::MissingFileID);
}

TEST(ModernValues, LongPasswordsCountWithTheirFirst127Bytes) {
    const ByteString key(32, 'k');
    const ByteString long_password(200, 'x');
    auto [u, ue] = *compute_user_values_r6(6, key, long_password);
    PdfEncryptionParameters params;
    params.r = 6;
    params.u = u;
    params.ue = ue;
    params.o = ByteString(48, '\0');
    params.p = -4;
    params.perms = *compute_perms_value(-4, true, key);
    PdfObjectDocument doc;
    EXPECT_EQ(*file_key_from_password(params, doc, long_password), key);
    EXPECT_EQ(*file_key_from_password(params, doc, long_password.substr(0, 127)), key);
    EXPECT_EQ(file_key_from_password(params, doc, long_password.substr(0, 126)).error().kind,
              Kind::IncorrectPassword);
}

TEST(ModernValues, PermsBlockLayout) {
    const ByteString key(32, 'k');
    const ByteString perms = *compute_perms_value(-3904, true, key);
    ASSERT_EQ(perms.size(), 16u);
    // One AES-256 block without chaining: CBC with a zero vector is the same.
    const ByteString plain = testing_util::openssl_aes_cbc(key, ByteString(16, '\0'), perms, false, false);
    EXPECT_EQ(testing_util::to_hex(plain.substr(0, 12)), "c0f0ffffffffffff54616462");
}

TEST(EncryptDictionary, EntriesFollowTheRevision) {
    auto keys = [](const PdfDictionary& d) {
        std::string out;
        for (const auto& [key, value] : d) out += key + " ";
        return out;
    };
    PdfObjectDocument doc = sample_document();
    const PdfEncryptionState aes128 = new_encryption(Method::Aes128, doc, "u", "o");
    EXPECT_EQ(keys(encode_encrypt_dictionary(aes128)),
              "Filter V R Length EncryptMetadata O U P CF StmF StrF ");
    const PdfDictionary cf = *encode_encrypt_dictionary(aes128).find("CF")->if_dictionary();
    EXPECT_EQ(*cf.find("StdCF")->if_dictionary()->find("CFM"), PdfObject::name("AESV2"));
    EXPECT_EQ(keys(encode_encrypt_dictionary(new_encryption(Method::Aes256, doc, "u", "o"))),
              "Filter V R EncryptMetadata O U P CF StmF StrF OE UE Perms ");
    EXPECT_EQ(keys(encode_encrypt_dictionary(new_encryption(Method::Rc4_128, doc, "u", "o"))),
              "Filter V R Length O U P ");
}

TEST(EncryptDocument, AddsTheDictionaryAsANewObject) {
    PdfObjectDocument doc = sample_document();
    doc.max_object_number = 9;
    PdfEncryptionState state = new_encryption(Method::Aes128, doc, "u", "o");
    doc.encryption_state = state;
    ASSERT_TRUE(encrypt_pdf_document(doc, state));
    EXPECT_EQ(*doc.trailer.find("Encrypt"), PdfObject::reference(10, 0));
    EXPECT_EQ(doc.max_object_number, 10u);
    const ObjectId encrypt_id{10, 0};
    EXPECT_TRUE(doc.objects.at(encrypt_id).if_dictionary()->contains("StmF"));
    EXPECT_FALSE(doc.encryption_state);

    const PdfObjectDocument before = doc;
    auto again = encrypt_pdf_document(doc, state);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind(), PdfObjectErrorKind::AlreadyEncrypted);
    EXPECT_EQ(doc.objects, before.objects);
}

}  // namespace
}  // namespace kestrum
