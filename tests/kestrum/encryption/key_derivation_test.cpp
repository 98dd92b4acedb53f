#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "kestrum/encryption.h"
#include "test_util.h"

namespace kestrum {
namespace {

using Kind = DecryptionError::Kind;

PdfObjectDocument document_with_id(std::string_view id0) {
    PdfObjectDocument doc = new_pdf_object_document();
    PdfArray id{PdfObject::string(ByteString(id0))};
    doc.trailer.insert("ID", PdfObject(std::move(id)));
    return doc;
}

PdfEncryptionParameters rc4_params(std::int64_t r, std::optional<std::int64_t> key_length) {
    PdfEncryptionParameters params;
    params.r = r;
    params.v = r == 2 ? 1 : 2;
    params.key_length = key_length;
    params.o = ByteString(32, 'o');
    params.u = ByteString(32, 'u');
    params.p = -4;
    return params;
}

TEST(FileKey, LengthFollowsRevisionAndKeyLength) {
    const PdfObjectDocument doc = document_with_id("id");
    EXPECT_EQ(compute_file_key(rc4_params(2, 128), doc, "pw")->size(), 5u);
    EXPECT_EQ(compute_file_key(rc4_params(3, 128), doc, "pw")->size(), 16u);
    EXPECT_EQ(compute_file_key(rc4_params(3, std::nullopt), doc, "pw")->size(), 5u);
    EXPECT_EQ(compute_file_key(rc4_params(4, 256), doc, "pw").error().kind, Kind::InvalidKeyLength);

    // Revision 2: MD5 of padded password, /O, /P and the first /ID element.
    const ByteString padded =
        ByteString("pw") +
        testing_util::hex_bytes("28bf4e5e4e758a4164004e56fffa01082e2e00b6d0683e802f0ca9fe6453");
    const ByteString expected =
        testing_util::openssl_md5(padded + ByteString(32, 'o') + testing_util::hex_bytes("fcffffff") + "id");
    EXPECT_EQ(*compute_file_key(rc4_params(2, std::nullopt), doc, "pw"), expected.substr(0, 5));
}

TEST(FileKey, OnlyTheLowBitsOfPAndMetadataFromRevision4) {
    const PdfObjectDocument doc = document_with_id("");
    PdfEncryptionParameters params = rc4_params(3, 128);
    const ByteString base = *compute_file_key(params, doc, "pw");
    params.p = (std::int64_t{1} << 40) - 4;  // same low 32 bits as -4
    EXPECT_EQ(*compute_file_key(params, doc, "pw"), base);
    params.encrypt_metadata = false;  // revision 3 ignores the flag
    EXPECT_EQ(*compute_file_key(params, doc, "pw"), base);
    params.r = 4;
    const ByteString r4_clear = *compute_file_key(params, doc, "pw");
    params.encrypt_metadata = true;
    EXPECT_NE(*compute_file_key(params, doc, "pw"), r4_clear);
}

TEST(FileKey, IdentifierRules) {
    PdfObjectDocument doc = new_pdf_object_document();
    EXPECT_EQ(compute_file_key(rc4_params(3, 128), doc, "").error().kind, Kind::MissingFileID);
    doc.trailer.insert("ID", PdfObject::reference(3, 0));
    EXPECT_EQ(compute_file_key(rc4_params(3, 128), doc, "").error().kind, Kind::InvalidType);
    PdfArray not_string{PdfObject::integer(1)};
    doc.trailer.insert("ID", PdfObject(not_string));
    EXPECT_EQ(compute_file_key(rc4_params(3, 128), doc, "").error().kind, Kind::InvalidType);
    EXPECT_EQ(check_user_password_r2_r4(rc4_params(5, 128), doc, "").error().kind, Kind::InvalidRevision);
}

TEST(OwnerCheck, SkippedWhenTheOwnerKeyWouldBeTooLong) {
    // V 5 with revision 4: neither route derives a 32-byte key.
    PdfDictionary d;
    d.insert("Filter", PdfObject::name("Standard"));
    d.insert("V", PdfObject::integer(5));
    d.insert("R", PdfObject::integer(4));
    d.insert("O", PdfObject::string(ByteString(32, 'o')));
    d.insert("U", PdfObject::string(ByteString(32, 'u')));
    d.insert("P", PdfObject::integer(-4));
    PdfObjectDocument doc = document_with_id("id");
    doc.objects[ObjectId{1, 0}] = PdfObject(std::move(d));
    doc.trailer.insert("Encrypt", PdfObject::reference(1, 0));
    auto result = authenticate_password(doc, "pw");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().get_if<PdfObjectError::Decryption>()->error.kind, Kind::InvalidKeyLength);
}

TEST(PasswordHash, Revision5IsOneSha256) {
    unsigned char digest[32];
    const ByteString input = ByteString("secret") + "saltsalt";
    SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    EXPECT_EQ(compute_password_hash(5, "secret", "saltsalt", std::nullopt),
              ByteString(reinterpret_cast<char*>(digest), 32));
    EXPECT_NE(compute_password_hash(6, "secret", "saltsalt", std::nullopt),
              ByteString(reinterpret_cast<char*>(digest), 32));
}

TEST(ModernKey, OwnerRouteSkipsThePermsCheck) {
    const ByteString key(32, 'K');
    PdfEncryptionParameters params;
    params.v = 5;
    params.r = 6;
    params.p = -4;
    std::tie(params.u, params.ue) = *compute_user_values_r6(6, key, "user");
    std::tie(params.o, params.oe) = *compute_owner_values_r6(params, key, "owner");
    params.perms = *compute_perms_value(-8, true, key);  // disagrees with /P
    const PdfObjectDocument doc;
    EXPECT_EQ(*file_key_from_password(params, doc, "owner"), key);
    EXPECT_EQ(file_key_from_password(params, doc, "user").error().kind, Kind::IncorrectPassword);
    params.perms = *compute_perms_value(-4, false, key);  // disagrees with the metadata flag
    EXPECT_EQ(file_key_from_password(params, doc, "user").error().kind, Kind::IncorrectPassword);
    params.perms = *compute_perms_value(-4, true, key);
    EXPECT_EQ(*file_key_from_password(params, doc, "user"), key);
    EXPECT_TRUE(check_user_password(params, doc, "user"));
    params.r = 7;
    EXPECT_EQ(file_key_from_password(params, doc, "user").error().kind, Kind::UnsupportedRevision);
}

}  // namespace
}  // namespace kestrum
