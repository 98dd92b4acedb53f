#include <gtest/gtest.h>

#include "kestrum/crypt_filters.h"
#include "kestrum/encryption.h"

namespace kestrum {
namespace {

using Kind = DecryptionError::Kind;

// A dictionary of valid revision 4 entries, changed per case.
PdfDictionary base_r4() {
    PdfDictionary d;
    d.insert("Filter", PdfObject::name("Standard"));
    d.insert("V", PdfObject::integer(4));
    d.insert("R", PdfObject::integer(4));
    d.insert("O", PdfObject::string(ByteString(32, 'o')));
    d.insert("U", PdfObject::string(ByteString(32, 'u')));
    d.insert("P", PdfObject::integer(-4));
    return d;
}

PdfDictionary base_r6() {
    PdfDictionary d = base_r4();
    d.insert("V", PdfObject::integer(5));
    d.insert("R", PdfObject::integer(6));
    d.insert("O", PdfObject::string(ByteString(48, 'o')));
    d.insert("U", PdfObject::string(ByteString(48, 'u')));
    d.insert("OE", PdfObject::string(ByteString(32, 'e')));
    d.insert("UE", PdfObject::string(ByteString(32, 'f')));
    d.insert("Perms", PdfObject::string(ByteString(16, 'p')));
    return d;
}

PdfObjectDocument document_with(PdfDictionary encrypt) {
    PdfObjectDocument doc = new_pdf_object_document();
    doc.objects[ObjectId{7, 0}] = PdfObject(std::move(encrypt));
    doc.trailer.insert("Encrypt", PdfObject::reference(7, 0));
    return doc;
}

struct ParamCase {
    const char* name;
    PdfDictionary dict;
    std::optional<Kind> error;                // a Decryption failure
    std::optional<PdfObjectErrorKind> other;  // or another kind
    std::optional<std::int64_t> key_length;
};

PdfDictionary with(PdfDictionary d, const char* key, PdfObject value) {
    d.insert(key, std::move(value));
    return d;
}
PdfDictionary without(PdfDictionary d, const char* key) {
    d.remove(key);
    return d;
}
PdfDictionary v2_length(std::int64_t bits) {
    PdfDictionary d = with(base_r4(), "V", PdfObject::integer(2));
    return with(std::move(d), "Length", PdfObject::integer(bits));
}

class Parameters : public testing::TestWithParam<ParamCase> {};

TEST_P(Parameters, Validation) {
    const ParamCase& c = GetParam();
    auto params = read_encryption_parameters(document_with(c.dict));
    if (c.error) {
        ASSERT_FALSE(params);
        const auto* d = params.error().get_if<PdfObjectError::Decryption>();
        ASSERT_NE(d, nullptr) << params.error().debug();
        EXPECT_EQ(d->error.kind, *c.error);
    } else if (c.other) {
        ASSERT_FALSE(params);
        EXPECT_EQ(params.error().kind(), *c.other);
    } else {
        ASSERT_TRUE(params) << params.error().debug();
        EXPECT_EQ(params->key_length, c.key_length);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Parameters,
    testing::Values(
        ParamCase{"v2_40", v2_length(40), {}, {}, 40}, ParamCase{"v2_48", v2_length(48), {}, {}, 48},
        ParamCase{"v2_128", v2_length(128), {}, {}, 128},
        ParamCase{"v2_36", v2_length(36), Kind::InvalidKeyLength, {}, {}},
        ParamCase{"v2_44", v2_length(44), Kind::InvalidKeyLength, {}, {}},
        ParamCase{"v2_136", v2_length(136), Kind::InvalidKeyLength, {}, {}},
        ParamCase{"v2_no_length", with(base_r4(), "V", PdfObject::integer(2)), {}, {}, std::nullopt},
        ParamCase{"v1_128", with(v2_length(128), "V", PdfObject::integer(1)), Kind::InvalidKeyLength, {}, {}},
        ParamCase{"v4_no_length", base_r4(), {}, {}, 128},
        ParamCase{
            "v5_128", with(base_r6(), "Length", PdfObject::integer(128)), Kind::InvalidKeyLength, {}, {}},
        ParamCase{"v3", with(base_r4(), "V", PdfObject::integer(3)), Kind::InvalidVersion, {}, {}},
        ParamCase{"v0", with(base_r4(), "V", PdfObject::integer(0)), Kind::InvalidVersion, {}, {}},
        ParamCase{"v6", with(base_r4(), "V", PdfObject::integer(6)), Kind::UnsupportedVersion, {}, {}},
        ParamCase{
            "v_negative", with(base_r4(), "V", PdfObject::integer(-1)), Kind::UnsupportedVersion, {}, {}},
        ParamCase{"no_v", without(base_r4(), "V"), Kind::MissingVersion, {}, {}},
        ParamCase{"no_r", without(base_r4(), "R"), Kind::MissingRevision, {}, {}},
        ParamCase{"length_negative",
                  with(base_r4(), "Length", PdfObject::integer(-8)),
                  {},
                  PdfObjectErrorKind::TryFromInt,
                  {}},
        ParamCase{"length_real",
                  with(base_r4(), "Length", PdfObject::real(128.0f)),
                  {},
                  PdfObjectErrorKind::ObjectType,
                  {}},
        ParamCase{"r4_o_33",
                  with(base_r4(), "O", PdfObject::string(ByteString(33, 'o'))),
                  Kind::InvalidHashLength,
                  {},
                  {}},
        ParamCase{"r4_o_empty", with(base_r4(), "O", PdfObject::string("")), Kind::InvalidHashLength, {}, {}},
        ParamCase{"o_reference", with(base_r4(), "O", PdfObject::reference(9, 0)), Kind::InvalidType, {}, {}},
        ParamCase{"no_o", without(base_r4(), "O"), Kind::MissingOwnerPassword, {}, {}},
        ParamCase{"no_u", without(base_r4(), "U"), Kind::MissingUserPassword, {}, {}},
        ParamCase{"no_p", without(base_r4(), "P"), Kind::MissingPermissions, {}, {}},
        ParamCase{"r6_long_o", with(base_r6(), "O", PdfObject::string(ByteString(127, 'o'))), {}, {}, 256},
        ParamCase{"r6_no_perms", without(base_r6(), "Perms"), Kind::InvalidCipherTextLength, {}, {}},
        ParamCase{"r6_perms_15",
                  with(base_r6(), "Perms", PdfObject::string(ByteString(15, 'p'))),
                  Kind::InvalidCipherTextLength,
                  {},
                  {}},
        ParamCase{"r6_no_ue", without(base_r6(), "UE"), Kind::InvalidCipherTextLength, {}, {}},
        ParamCase{
            "r3_short_perms", with(base_r4(), "Perms", PdfObject::string(ByteString(10, 'p'))), {}, {}, 128},
        ParamCase{"metadata_integer",
                  with(base_r4(), "EncryptMetadata", PdfObject::integer(0)),
                  Kind::InvalidType,
                  {},
                  {}}),
    [](const testing::TestParamInfo<ParamCase>& info) { return std::string(info.param.name); });

TEST(Parameters, KeepsValuesAndCutsModernHashes) {
    auto params = read_encryption_parameters(
        document_with(with(base_r6(), "O", PdfObject::string(ByteString(60, 'o')))));
    ASSERT_TRUE(params);
    EXPECT_EQ(params->o, ByteString(48, 'o'));
    EXPECT_EQ(params->r, 6);
    EXPECT_EQ(params->p, -4);
    EXPECT_TRUE(params->encrypt_metadata);
    EXPECT_EQ(params->perms, ByteString(16, 'p'));
}

TEST(EncryptionDictionary, MissingOrInlineDictionary) {
    PdfObjectDocument plain = new_pdf_object_document();
    auto missing = read_encryption_parameters(plain);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().get_if<PdfObjectError::Decryption>()->error.kind,
              Kind::MissingEncryptDictionary);
    EXPECT_EQ(authenticate_password(plain, "x").error().kind(), PdfObjectErrorKind::NotEncrypted);
    EXPECT_TRUE(read_crypt_filters(plain).empty());

    // Written inline in the trailer, the dictionary serves all the same.
    PdfObjectDocument inline_doc = new_pdf_object_document();
    inline_doc.trailer.insert("Encrypt", PdfObject(base_r4()));
    auto params = read_encryption_parameters(inline_doc);
    ASSERT_TRUE(params) << params.error().debug();
    EXPECT_EQ(params->v, 4);
    // The handler looks at it: a wrong password, not an unencrypted document.
    inline_doc.trailer.insert("ID", PdfObject(PdfArray{PdfObject::string("id")}));
    auto auth = authenticate_password(inline_doc, "x");
    ASSERT_FALSE(auth);
    ASSERT_EQ(auth.error().kind(), PdfObjectErrorKind::Decryption);
    EXPECT_EQ(auth.error().get_if<PdfObjectError::Decryption>()->error.kind, Kind::IncorrectPassword);
}

TEST(PasswordPreparation, PdfDocEncoding) {
    EXPECT_EQ(prepare_password_pdfdoc("abc"), "abc");
    EXPECT_EQ(prepare_password_pdfdoc("\xC3\xA9t\xC3\xA9"), "\xE9t\xE9");  // été
    EXPECT_EQ(prepare_password_pdfdoc("\xE2\x82\xAC"), "\xA0");            // euro sign
    EXPECT_EQ(prepare_password_pdfdoc("\xE2\x80\xA2"), "\x80");            // bullet
    EXPECT_EQ(prepare_password_pdfdoc("a\tb\xE4\xB8\xAD"
                                      "c"),
              "abc");  // tab and a Chinese character vanish
    EXPECT_EQ(prepare_password_pdfdoc("\t\xE4\xB8\xAD\xF0\x9F\x98\x80"), "");  // nothing left
    EXPECT_EQ(prepare_password_pdfdoc("x\xFFy\xC3"), "xy");                    // malformed UTF-8 skipped
}

TEST(PasswordPreparation, SaslPrep) {
    struct Case {
        const char* input;
        const char* expected;
    };
    for (const Case& c :
         {Case{"user", "user"}, Case{"", ""}, Case{"I\xC2\xADX", "IX"},  // soft hyphen removed
          Case{"\xC2\xAA", "a"},                                         // NFKC
          Case{"\xE2\x85\xA8", "IX"},                                    // roman numeral nine
          Case{"a\xC2\xA0"
               "b",
               "a b"},                             // non-ASCII space
          Case{"cafe\xCC\x81", "caf\xC3\xA9"}}) {  // composed
        auto out = prepare_password_saslprep(c.input);
        ASSERT_TRUE(out) << c.input;
        EXPECT_EQ(*out, c.expected);
    }
    auto control = prepare_password_saslprep("a\x07");
    ASSERT_FALSE(control);
    EXPECT_EQ(control.error().cause, StringPrepError::Cause::ProhibitedCharacter);
    EXPECT_EQ(control.error().character, U'\u0007');
    EXPECT_EQ(DecryptionError(control.error()).display(), "prohibited character `\a`");

    auto private_use = prepare_password_saslprep("ab\xF3\xB0\x80\x80");  // U+F0000, outside the BMP
    ASSERT_FALSE(private_use);
    EXPECT_EQ(private_use.error().character, U'\U000F0000');

    auto bidi = prepare_password_saslprep(
        "\xD8\xA7"
        "1");  // Arabic letter then a digit
    ASSERT_FALSE(bidi);
    EXPECT_EQ(bidi.error().cause, StringPrepError::Cause::ProhibitedBidirectionalText);

    EXPECT_EQ(prepare_password(6, "a\x07").error().kind, Kind::StringPrep);
    EXPECT_EQ(prepare_password(7, "a").error().kind, Kind::UnsupportedRevision);
    EXPECT_EQ(*prepare_password(3, "\xC3\xA9"), "\xE9");
}

TEST(CryptFilters, UsableEntriesOnly) {
    auto filter = [](std::optional<const char*> type, std::optional<const char*> cfm) {
        PdfDictionary d;
        if (type) d.insert("Type", PdfObject::name(*type));
        if (cfm) d.insert("CFM", PdfObject::name(*cfm));
        return PdfObject(std::move(d));
    };
    PdfDictionary cf;
    cf.insert("StdCF", filter("CryptFilter", "AESV2"));
    cf.insert("X", filter(std::nullopt, "None"));
    cf.insert("Y", filter(std::nullopt, std::nullopt));
    cf.insert("Z", filter("Foo", "V2"));
    cf.insert("R", filter(std::nullopt, "V2"));
    cf.insert("Ref", PdfObject::reference(3, 0));
    PdfObjectDocument doc = document_with(with(base_r4(), "CF", PdfObject(std::move(cf))));
    CryptFilterMap map = read_crypt_filters(doc);
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map.at("StdCF")->method_name(), "AESV2");
    EXPECT_EQ(map.at("Y")->method_name(), "Identity");
    EXPECT_EQ(map.at("R")->method_name(), "V2");
}

}  // namespace
}  // namespace kestrum
