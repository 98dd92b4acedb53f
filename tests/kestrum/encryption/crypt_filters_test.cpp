#include "kestrum/crypt_filters.h"

#include <gtest/gtest.h>

#include "kestrum/filters.h"
#include "test_util.h"

namespace kestrum {
namespace {

using testing_util::hex_bytes;
using testing_util::openssl_aes_cbc;
using testing_util::openssl_md5;
using testing_util::to_hex;
using Kind = DecryptionError::Kind;

TEST(Rc4, KnownVectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher_hex;
    };
    for (const Case& c : {Case{"Key", "Plaintext", "bbf316e8d940af0ad3"}, Case{"Wiki", "pedia", "1021bf0420"},
                          Case{"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"}}) {
        auto out = Rc4CryptFilter().encrypt(c.key, c.plain);
        ASSERT_TRUE(out);
        EXPECT_EQ(to_hex(*out), c.cipher_hex) << c.key;
        EXPECT_EQ(*Rc4CryptFilter().decrypt(c.key, *out), c.plain);
    }
    EXPECT_EQ(Rc4CryptFilter().encrypt("", "x").error().kind, Kind::InvalidKeyLength);
}

TEST(ObjectKey, Md5KeysTakeThreeNumberBytesTwoGenerationBytesAndTheSalt) {
    const ByteString key5 = hex_bytes("0102030405");
    const ByteString key16 = hex_bytes("000102030405060708090a0b0c0d0e0f");
    // Object number 0x01020304: its high byte is dropped.
    auto rc4_key = Rc4CryptFilter().object_key(key5, 0x01020304, 0x0506);
    ASSERT_TRUE(rc4_key);
    EXPECT_EQ(*rc4_key, openssl_md5(key5 + hex_bytes("0403020605")).substr(0, 10));
    EXPECT_EQ(Rc4CryptFilter().object_key(key16, 7, 0)->size(), 16u);

    auto aes_key = Aes128CryptFilter().object_key(key16, 12, 1);
    ASSERT_TRUE(aes_key);
    EXPECT_EQ(*aes_key, openssl_md5(key16 + hex_bytes("0c00000100") + "sAlT"));

    EXPECT_EQ(*Aes256CryptFilter().object_key(key16, 5, 5), key16);
    EXPECT_EQ(*IdentityCryptFilter().object_key(key5, 5, 5), key5);
}

TEST(Aes, DecryptsWhatOpenSslEncrypts) {
    const ByteString iv = hex_bytes("000102030405060708090a0b0c0d0e0f");
    for (const ByteString& key : {ByteString(16, 'k'), ByteString(32, 'K')}) {
        for (const ByteString& plain : {ByteString(), ByteString("sixteen bytes!!!"), ByteString(100, 'p')}) {
            const ByteString data = iv + openssl_aes_cbc(key, iv, plain, true, true);
            auto out = key.size() == 16 ? Aes128CryptFilter().decrypt(key, data)
                                        : Aes256CryptFilter().decrypt(key, data);
            ASSERT_TRUE(out);
            EXPECT_EQ(*out, plain);
        }
    }
}

TEST(Aes, EncryptionAddsVectorAndPaddingAndRoundTrips) {
    const ByteString key(16, 'k');
    for (auto [size, expected] : {std::pair{0, 32}, std::pair{16, 48}, std::pair{17, 48}}) {
        const ByteString plain(static_cast<std::size_t>(size), 'x');
        auto out = Aes128CryptFilter().encrypt(key, plain);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->size(), static_cast<std::size_t>(expected));
        // OpenSSL agrees on the padding.
        EXPECT_EQ(openssl_aes_cbc(key, out->substr(0, 16), out->substr(16), false, true), plain);
        EXPECT_EQ(*Aes128CryptFilter().decrypt(key, *out), plain);
    }
    // A fresh vector every time.
    EXPECT_NE(*Aes128CryptFilter().encrypt(key, "same"), *Aes128CryptFilter().encrypt(key, "same"));
}

TEST(Aes, Failures) {
    const ByteString key(16, 'k');
    const ByteString iv(16, 'i');
    EXPECT_EQ(*Aes128CryptFilter().decrypt(key, ""), "");
    EXPECT_EQ(*Aes128CryptFilter().decrypt(key, iv), "");
    EXPECT_EQ(Aes128CryptFilter().decrypt(key, ByteString(17, 'x')).error().kind,
              Kind::InvalidCipherTextLength);
    EXPECT_EQ(Aes128CryptFilter().decrypt(ByteString(10, 'k'), ByteString(32, 'x')).error().kind,
              Kind::InvalidKeyLength);
    EXPECT_EQ(Aes256CryptFilter().encrypt(key, "x").error().kind, Kind::InvalidKeyLength);
    // Last plain byte 0 or 17, and a pad byte that disagrees: all bad padding.
    for (const ByteString& block :
         {ByteString(15, 'a') + '\0', ByteString(15, 'a') + '\x11', ByteString(13, 'a') + "\x01\x03\x03"}) {
        const ByteString data = iv + openssl_aes_cbc(key, iv, block, true, false);
        EXPECT_EQ(Aes128CryptFilter().decrypt(key, data).error().kind, Kind::Padding);
    }
}

TEST(Aes, FilterNames) {
    std::string name;
    Aes256CryptFilter().debug_name(name);
    EXPECT_EQ(name, "Aes256CryptFilter");
    EXPECT_EQ(Aes256CryptFilter().method_name(), "AESV3");
    EXPECT_EQ(Aes128CryptFilter().method_name(), "AESV2");
    EXPECT_EQ(Rc4CryptFilter().method_name(), "V2");
    EXPECT_EQ(IdentityCryptFilter().method_name(), "Identity");
}

// ---- filter choice and traversal ------------------------------------------------

PdfEncryptionState rc4_state() {
    PdfEncryptionState state;
    state.v = 2;
    state.r = 3;
    state.key = hex_bytes("0102030405");
    return state;
}

ByteString rc4_of(const PdfEncryptionState& state, std::uint32_t number, std::string_view data) {
    Rc4CryptFilter rc4;
    return *rc4.encrypt(*rc4.object_key(state.key, number, 0), data);
}

std::string filter_name(const CryptFilterHandle& filter) {
    std::string name;
    filter->debug_name(name);
    return name;
}

TEST(FilterChoice, ByVersionAndMap) {
    PdfEncryptionState state = rc4_state();
    EXPECT_EQ(filter_name(crypt_filter_for_name(state, "")), "Rc4CryptFilter");
    EXPECT_EQ(filter_name(crypt_filter_for_name(state, "Identity")), "Rc4CryptFilter");
    state.v = 4;
    state.crypt_filters["StdCF"] = std::make_shared<Aes128CryptFilter>();
    EXPECT_EQ(filter_name(crypt_filter_for_name(state, "StdCF")), "Aes128CryptFilter");
    EXPECT_EQ(filter_name(crypt_filter_for_name(state, "")), "IdentityCryptFilter");
    EXPECT_EQ(filter_name(crypt_filter_for_name(state, "Identity")), "IdentityCryptFilter");
    EXPECT_EQ(filter_name(crypt_filter_for_name(state, "Missing")), "Rc4CryptFilter");
}

TEST(Traversal, NestedStringsUseTheKeyOfTheEnclosingObject) {
    const PdfEncryptionState state = rc4_state();
    PdfDictionary inner;
    inner.insert("T", PdfObject::string("in dict", PdfStringFormat::Hexadecimal));
    PdfArray nested;
    nested.push_back(PdfObject::string("nested"));
    PdfArray top;
    top.push_back(PdfObject::string("top"));
    top.push_back(PdfObject(std::move(nested)));
    top.push_back(PdfObject(std::move(inner)));
    top.push_back(PdfObject::name("Name"));
    PdfObject object(std::move(top));
    const PdfObject original = object;

    ASSERT_TRUE(encrypt_pdf_object(state, 9, 0, object));
    const PdfArray& a = *object.if_array();
    EXPECT_EQ(a[0].if_string()->bytes, rc4_of(state, 9, "top"));
    EXPECT_EQ((*a[1].if_array())[0].if_string()->bytes, rc4_of(state, 9, "nested"));
    EXPECT_EQ(a[2].if_dictionary()->find("T")->if_string()->bytes, rc4_of(state, 9, "in dict"));
    EXPECT_EQ(a[2].if_dictionary()->find("T")->if_string()->format, PdfStringFormat::Hexadecimal);
    EXPECT_EQ(a[3], PdfObject::name("Name"));

    ASSERT_TRUE(decrypt_pdf_object(state, 9, 0, object));
    EXPECT_EQ(object, original);
}

TEST(Traversal, StreamsProcessContentAndDictionaryStrings) {
    const PdfEncryptionState state = rc4_state();
    PdfDictionary dict;
    dict.insert("Note", PdfObject::string("dictionary string"));
    PdfObject stream(new_pdf_stream(std::move(dict), "stream data"));
    ASSERT_TRUE(encrypt_pdf_object(state, 4, 0, stream));
    EXPECT_EQ(stream.if_stream()->content, rc4_of(state, 4, "stream data"));
    EXPECT_EQ(stream.if_stream()->dictionary.find("Note")->if_string()->bytes,
              rc4_of(state, 4, "dictionary string"));

    // Cross-reference streams are left entirely alone; a plain dictionary
    // typed XRef is not a stream and is processed.
    PdfDictionary xref_dict;
    xref_dict.insert("Type", PdfObject::name("XRef"));
    xref_dict.insert("ID", PdfObject::string("id"));
    PdfObject xref(new_pdf_stream(xref_dict, "entries"));
    ASSERT_TRUE(encrypt_pdf_object(state, 5, 0, xref));
    EXPECT_EQ(xref.if_stream()->content, "entries");
    EXPECT_EQ(xref.if_stream()->dictionary.find("ID")->if_string()->bytes, "id");
    PdfObject plain(xref_dict);
    ASSERT_TRUE(encrypt_pdf_object(state, 5, 0, plain));
    EXPECT_EQ(plain.if_dictionary()->find("ID")->if_string()->bytes, rc4_of(state, 5, "id"));
}

TEST(Traversal, MetadataFollowsTheFlag) {
    PdfEncryptionState state = rc4_state();
    PdfDictionary dict;
    dict.insert("Type", PdfObject::name("Metadata"));
    const PdfObject original(new_pdf_stream(dict, "<x:xmpmeta/>"));
    state.encrypt_metadata = false;
    PdfObject kept = original;
    ASSERT_TRUE(encrypt_pdf_object(state, 3, 0, kept));
    EXPECT_EQ(kept, original);
    state.encrypt_metadata = true;
    PdfObject processed = original;
    ASSERT_TRUE(encrypt_pdf_object(state, 3, 0, processed));
    EXPECT_EQ(processed.if_stream()->content, rc4_of(state, 3, "<x:xmpmeta/>"));
}

TEST(Traversal, SignatureContentsStayInClear) {
    const PdfEncryptionState state = rc4_state();
    for (const char* type : {"Sig", "DocTimeStamp"}) {
        PdfDictionary sig;
        sig.insert("Type", PdfObject::name(type));
        sig.insert("Contents", PdfObject::string("\x30\x82 signature", PdfStringFormat::Hexadecimal));
        sig.insert("Reason", PdfObject::string("approved"));
        PdfObject object(std::move(sig));
        ASSERT_TRUE(encrypt_pdf_object(state, 8, 0, object));
        EXPECT_EQ(object.if_dictionary()->find("Contents")->if_string()->bytes, "\x30\x82 signature");
        EXPECT_EQ(object.if_dictionary()->find("Reason")->if_string()->bytes, rc4_of(state, 8, "approved"));
        ASSERT_TRUE(decrypt_pdf_object(state, 8, 0, object));
        EXPECT_EQ(object.if_dictionary()->find("Contents")->if_string()->bytes, "\x30\x82 signature");
        EXPECT_EQ(object.if_dictionary()->find("Reason")->if_string()->bytes, "approved");
    }
}

TEST(Traversal, CryptFilterInTheStreamsOwnFilterList) {
    PdfEncryptionState state = rc4_state();
    state.v = 4;
    state.stream_filter = "Unknown";  // not in the map: RC4
    state.crypt_filters["Ident"] = std::make_shared<IdentityCryptFilter>();
    auto stream_with_parms = [](std::optional<PdfObject> parms) {
        PdfDictionary dict;
        PdfArray filters;
        filters.push_back(PdfObject::name("FlateDecode"));
        filters.push_back(PdfObject::name("Crypt"));
        dict.insert("Filter", PdfObject(std::move(filters)));
        if (parms) dict.insert("DecodeParms", std::move(*parms));
        return PdfObject(new_pdf_stream(std::move(dict), "payload"));
    };
    PdfDictionary named;
    named.insert("Name", PdfObject::name("Ident"));
    PdfDictionary unnamed;
    struct Case {
        std::optional<PdfObject> parms;
        bool identity;
    };
    for (Case& c : std::vector<Case>{{PdfObject(PdfArray{}), false},
                                     {PdfObject(unnamed), true},
                                     {PdfObject(named), true},
                                     {std::nullopt, false}}) {
        PdfObject s = stream_with_parms(c.parms);
        ASSERT_TRUE(encrypt_pdf_object(state, 2, 0, s));
        EXPECT_EQ(s.if_stream()->content, c.identity ? ByteString("payload") : rc4_of(state, 2, "payload"));
    }
}

TEST(Traversal, FailuresAndHostileNesting) {
    PdfEncryptionState state;
    state.v = 4;
    state.key = ByteString(5, 'k');  // too short for an AES-128 object key
    state.crypt_filters["StdCF"] = std::make_shared<Aes128CryptFilter>();
    state.string_filter = "StdCF";
    PdfObject s = PdfObject::string("x");
    EXPECT_EQ(encrypt_pdf_object(state, 1, 0, s).error().kind, Kind::InvalidKeyLength);

    // Far deeper than any parsed value: refused, not a stack overflow.
    PdfObject deep = PdfObject::string("bottom");
    for (int i = 0; i < 100000; ++i) {
        PdfArray wrap;
        wrap.push_back(std::move(deep));
        deep = PdfObject(std::move(wrap));
    }
    const PdfEncryptionState rc4 = rc4_state();
    EXPECT_EQ(decrypt_pdf_object(rc4, 1, 0, deep).error().kind, Kind::NotDecryptable);
    // Unwind the value iteratively so that its destructor is not the test's problem.
    while (PdfArray* a = deep.if_array()) {
        if (a->empty()) break;
        PdfObject inner = std::move(a->front());
        deep = std::move(inner);
    }
}

}  // namespace
}  // namespace kestrum
