#include "kestrum/filters.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>

#include "velto/log_capture.h"

namespace kestrum {
namespace {

using velto::log::CaptureSink;
using velto::log::Level;

ByteString bytes(std::initializer_list<int> values) {
    ByteString out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

PdfObject names(std::initializer_list<const char*> list) {
    PdfArray array;
    for (const char* n : list) array.push_back(PdfObject::name(n));
    return PdfObject(std::move(array));
}

PdfStream stream_with(PdfObject filter, ByteString content) {
    PdfDictionary dict;
    dict.insert("Filter", std::move(filter));
    return new_pdf_stream(std::move(dict), std::move(content));
}

ByteString zlib_compress(const ByteString& data, int window_bits = MAX_WBITS) {
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
    ByteString out(deflateBound(&zs, data.size()) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

ByteString brotli_compress(const ByteString& data) {
    ByteString out(BrotliEncoderMaxCompressedSize(data.size()) + 64, '\0');
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, data.size(),
                                      reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// A plain LZW encoder for the fixtures: 9- to 12-bit codes, a clear code
// first and whenever the table fills, the end code last.
ByteString lzw_compress(const ByteString& data, bool early_change) {
    ByteString out;
    std::uint32_t buffer = 0;
    int bits = 0;
    int width = 9;
    auto put = [&](int code) {
        buffer = (buffer << width) | static_cast<std::uint32_t>(code);
        bits += width;
        while (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>(buffer >> bits));
        }
    };
    std::map<ByteString, int> table;
    int next = 258;
    auto reset = [&] {
        table.clear();
        for (int i = 0; i < 256; ++i) table[ByteString(1, static_cast<char>(i))] = i;
        next = 258;
    };
    reset();
    put(256);
    ByteString w;
    for (char c : data) {
        ByteString wc = w + c;
        if (table.count(wc)) {
            w = wc;
            continue;
        }
        put(table[w]);
        table[wc] = next++;
        if (next + (early_change ? 1 : 0) > (1 << width) && width < 12) ++width;
        if (next == 4094) {
            put(256);
            reset();
            width = 9;
        }
        w = ByteString(1, c);
    }
    if (!w.empty()) put(table[w]);
    put(257);
    if (bits > 0) out.push_back(static_cast<char>(buffer << (8 - bits)));
    return out;
}

std::optional<DecompressError> decompress_error(const PdfResult<ByteString>& r) {
    if (r) return std::nullopt;
    const auto* d = r.error().get_if<PdfObjectError::Decompress>();
    return d ? std::optional(d->error) : std::nullopt;
}

// ---- the text and run-length filters ------------------------------------------

struct TextCase {
    const char* name;
    const char* filter;
    ByteString input;
    std::optional<ByteString> expected;  // nothing: a Decompress failure with `reason`
    const char* reason;
    bool warns;
};

class TextFilters : public testing::TestWithParam<TextCase> {};

TEST_P(TextFilters, Decode) {
    const TextCase& c = GetParam();
    CaptureSink capture;
    auto out = decode_pdf_stream(stream_with(PdfObject::name(c.filter), c.input));
    if (c.expected) {
        ASSERT_TRUE(out) << out.error().debug();
        EXPECT_EQ(*out, *c.expected);
    } else {
        std::optional<DecompressError> e = decompress_error(out);
        ASSERT_TRUE(e);
        EXPECT_STREQ(e->reason, c.reason);
    }
    EXPECT_EQ(capture.contains(Level::Warn, "kestrum::object", "ASCII85 stream is missing its EOD marker"),
              c.warns);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFilters,
    testing::Values(
        TextCase{"a85_z", "ASCII85Decode", "z~>", bytes({0, 0, 0, 0}), "", false},
        TextCase{"a85_group", "ASCII85Decode", "9jqo^~>", ByteString("Man "), "", false},
        TextCase{"a85_no_marker", "ASCII85Decode", "9jqo^", ByteString("Man "), "", true},
        TextCase{"a85_marker_then_newline", "ASCII85Decode", "9jqo^~>\n", ByteString("Man "), "", true},
        TextCase{"a85_white_space", "ASCII85Decode", "9j q\to\r\n^~>", ByteString("Man "), "", false},
        TextCase{"a85_two_digits", "ASCII85Decode", "!!~>", bytes({0}), "", false},
        TextCase{"a85_one_digit", "ASCII85Decode", "r~>", ByteString(), "", false},
        TextCase{"a85_max", "ASCII85Decode", "s8W-!~>", bytes({0xFF, 0xFF, 0xFF, 0xFF}), "", false},
        TextCase{"a85_partial_out_of_range", "ASCII85Decode", "s~>", std::nullopt, "group value out of range",
                 false},
        TextCase{"a85_out_of_range", "ASCII85Decode", "uuuuu~>", std::nullopt, "group value out of range",
                 false},
        TextCase{"a85_z_in_group", "ASCII85Decode", "!z~>", std::nullopt,
                 "z character is not allowed in the middle of a group", false},
        TextCase{"a85_other_byte_ends", "ASCII85Decode", ByteString("9jqo^\0!!!!!~>", 13), ByteString("Man "),
                 "", false},
        TextCase{"hex_pairs", "ASCIIHexDecode", "4142>", ByteString("AB"), "", false},
        TextCase{"hex_odd", "ASCIIHexDecode", "414>", bytes({0x41, 0x40}), "", false},
        TextCase{"hex_spaces", "ASCIIHexDecode", "41 4\n2", ByteString("AB"), "", false},
        TextCase{"hex_end_marker", "ASCIIHexDecode", "41>42", ByteString("A"), "", false},
        TextCase{"hex_lower_case", "ASCIIHexDecode", "6a6B", ByteString("jk"), "", false},
        TextCase{"hex_bad_digit", "ASCIIHexDecode", "4G", std::nullopt, "invalid hexadecimal character",
                 false},
        TextCase{"hex_nul", "ASCIIHexDecode",
                 ByteString("41\0"
                            "42",
                            5),
                 std::nullopt, "invalid hexadecimal character", false},
        TextCase{"rle_runs", "RunLengthDecode", bytes({2, 'a', 'b', 'c', 0xFE, 'x', 0x80, 'z', 'z'}),
                 ByteString("abcxxx"), "", false},
        TextCase{"rle_short_literal", "RunLengthDecode", bytes({5, 'a'}), ByteString("a"), "", false},
        TextCase{"rle_lone_repeat", "RunLengthDecode", bytes({0xC8}), ByteString(), "", false},
        TextCase{"rle_empty", "RunLengthDecode", ByteString(), ByteString(), "", false}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// ---- Flate, LZW, Brotli ------------------------------------------------------

const ByteString kText = [] {
    ByteString s;
    for (int i = 0; i < 300; ++i) s += "line " + std::to_string(i % 17) + " of a page content stream\n";
    return s;
}();

TEST(Flate, DecodesZlibAndIgnoresTrailingBytes) {
    CaptureSink capture;
    auto out = decode_pdf_stream(
        stream_with(PdfObject::name("FlateDecode"), zlib_compress(kText) + "\r\nendstream"));
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, kText);
    EXPECT_EQ(capture.count(Level::Warn), 0u);
}

TEST(Flate, FallsBackToRawDeflateAfterADamagedHeader) {
    CaptureSink capture;
    auto out = decode_pdf_stream(
        stream_with(PdfObject::name("FlateDecode"), bytes({0, 0}) + zlib_compress(kText, -15)));
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, kText);
    EXPECT_EQ(capture.count(Level::Warn), 1u);
}

TEST(Flate, TruncatedDataGivesWhatWasDecoded) {
    CaptureSink capture;
    const ByteString compressed = zlib_compress(kText);
    auto out = decode_pdf_stream(
        stream_with(PdfObject::name("FlateDecode"), compressed.substr(0, compressed.size() / 2)));
    ASSERT_TRUE(out);
    EXPECT_FALSE(out->empty());
    EXPECT_LT(out->size(), kText.size());
    EXPECT_EQ(*out, kText.substr(0, out->size()));
    EXPECT_GE(capture.count(Level::Warn), 1u);
}

TEST(Flate, EmptyContentIsEmptyWithoutWarning) {
    CaptureSink capture;
    auto out = decode_pdf_stream(stream_with(PdfObject::name("FlateDecode"), ""));
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->empty());
    EXPECT_EQ(capture.count(Level::Warn), 0u);
}

TEST(Lzw, DecodesTheReferenceExample) {
    // The classic example: "-----A---B" with early change.
    auto out = decode_pdf_stream(stream_with(PdfObject::name("LZWDecode"),
                                             bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01})));
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "-----A---B");
}

TEST(Lzw, RoundTripsWithAndWithoutEarlyChange) {
    // Long enough to grow through every code width and to clear the table.
    ByteString data;
    for (int i = 0; i < 40000; ++i) data.push_back(static_cast<char>((i * 7919) % 251 ^ (i / 3)));
    for (bool early : {true, false}) {
        PdfStream stream = stream_with(PdfObject::name("LZWDecode"), lzw_compress(data, early));
        if (!early) {
            PdfDictionary parms;
            parms.insert("EarlyChange", PdfObject::integer(0));
            stream.dictionary.insert("DecodeParms", PdfObject(std::move(parms)));
        }
        auto out = decode_pdf_stream(stream);
        ASSERT_TRUE(out);
        EXPECT_EQ(*out, data) << "early change " << early;
    }
}

TEST(Lzw, DamagedDataGivesThePrefixAndWarns) {
    CaptureSink capture;
    ByteString compressed = lzw_compress(kText, true);
    compressed.resize(compressed.size() / 2);  // no end code any more
    auto out = decode_pdf_stream(stream_with(PdfObject::name("LZWDecode"), compressed));
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, kText.substr(0, out->size()));
    EXPECT_EQ(capture.count(Level::Warn), 1u);

    // A first code that is not yet in the table.
    auto bad = decode_pdf_stream(stream_with(PdfObject::name("LZWDecode"), bytes({0x80, 0x40, 0x80})));
    ASSERT_TRUE(bad);
    EXPECT_TRUE(bad->empty());
}

TEST(Brotli, DecodesAndReportsDamage) {
    auto out = decode_pdf_stream(stream_with(PdfObject::name("BrotliDecode"), brotli_compress(kText)));
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, kText);

    auto bad = decode_pdf_stream(stream_with(PdfObject::name("BrotliDecode"), "not brotli at all"));
    ASSERT_FALSE(bad);
    const auto* invalid = bad.error().get_if<PdfObjectError::InvalidStream>();
    ASSERT_NE(invalid, nullptr);
    EXPECT_TRUE(invalid->message.starts_with("Brotli decompression failed: ")) << invalid->message;
}

// ---- the chain -----------------------------------------------------------------

TEST(Chain, FiltersApplyInOrder) {
    const ByteString compressed = zlib_compress(kText);
    ByteString hex;
    for (unsigned char c : compressed) hex += fmt::format("{:02x}", c);
    auto out = decode_pdf_stream(stream_with(names({"ASCIIHexDecode", "FlateDecode"}), hex + ">"));
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, kText);
}

TEST(Chain, UnusableFilterEntriesGiveTheRawContent) {
    const ByteString raw = "raw bytes";
    PdfArray mixed;
    mixed.push_back(PdfObject::name("FlateDecode"));
    mixed.push_back(PdfObject::integer(5));
    for (PdfObject filter :
         {names({}), PdfObject::integer(5), PdfObject(std::move(mixed)), PdfObject::reference(4, 0)}) {
        PdfStream s = stream_with(std::move(filter), raw);
        EXPECT_EQ(*decode_pdf_stream(s), raw);
        EXPECT_EQ(*decode_pdf_stream_limited(s, raw.size()), raw);
        std::optional<DecompressError> e = decompress_error(decode_pdf_stream_limited(s, raw.size() - 1));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind, DecompressError::Kind::MemoryLimitExceeded);
        EXPECT_EQ(e->limit, raw.size() - 1);
    }
    PdfStream no_filter = new_pdf_stream(PdfDictionary(), raw);
    EXPECT_EQ(*decode_pdf_stream(no_filter), raw);
    EXPECT_EQ(stream_filter_names(no_filter).error().kind(), PdfObjectErrorKind::DictKey);
}

TEST(Chain, OtherFilterNamesAreUnimplemented) {
    for (const char* name : {"Fl", "AHx", "DCTDecode", "Crypt", "flatedecode"}) {
        auto out = decode_pdf_stream(stream_with(PdfObject::name(name), "data"));
        ASSERT_FALSE(out);
        const auto* u = out.error().get_if<PdfObjectError::Unimplemented>();
        ASSERT_NE(u, nullptr) << name;
        EXPECT_STREQ(u->feature, "decompression algorithms");
    }
}

TEST(Chain, DecodeParmsArrayGivesEachFilterItsOwnEntry) {
    // Hex text of zlib data whose rows carry PNG Up predictors: only the
    // second filter has parameters.
    const ByteString rows = bytes({0, 1, 2, 3, 4, 2, 1, 1, 1, 1});
    const ByteString compressed = zlib_compress(rows);
    ByteString hex;
    for (unsigned char c : compressed) hex += fmt::format("{:02X}", c);
    PdfStream s = stream_with(names({"ASCIIHexDecode", "FlateDecode"}), hex);
    PdfDictionary predictor;
    predictor.insert("Predictor", PdfObject::integer(12));
    predictor.insert("Columns", PdfObject::integer(4));
    PdfArray parms;
    parms.push_back(PdfObject::null());
    parms.push_back(PdfObject(std::move(predictor)));
    s.dictionary.insert("DecodeParms", PdfObject(std::move(parms)));
    auto out = decode_pdf_stream(s);
    ASSERT_TRUE(out) << out.error().debug();
    EXPECT_EQ(*out, bytes({1, 2, 3, 4, 2, 3, 4, 5}));
}

// ---- limits and bombs -----------------------------------------------------------

struct LimitCase {
    const char* name;
    const char* filter;
    ByteString content;
    std::size_t decoded_size;
};

class Limits : public testing::TestWithParam<LimitCase> {};

TEST_P(Limits, ExactLimitPassesOneByteLessFails) {
    const LimitCase& c = GetParam();
    PdfStream s = stream_with(PdfObject::name(c.filter), c.content);
    auto exact = decode_pdf_stream_limited(s, c.decoded_size);
    ASSERT_TRUE(exact) << exact.error().debug();
    EXPECT_EQ(exact->size(), c.decoded_size);
    std::optional<DecompressError> e = decompress_error(decode_pdf_stream_limited(s, c.decoded_size - 1));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, DecompressError::Kind::MemoryLimitExceeded);
    EXPECT_EQ(e->limit, c.decoded_size - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Filters, Limits,
    testing::Values(LimitCase{"flate", "FlateDecode", zlib_compress(kText), kText.size()},
                    LimitCase{"lzw", "LZWDecode", lzw_compress(kText, true), kText.size()},
                    LimitCase{"brotli", "BrotliDecode", brotli_compress(kText), kText.size()},
                    LimitCase{"ascii85", "ASCII85Decode", "9jqo^9jqo^~>", 8},
                    LimitCase{"asciihex", "ASCIIHexDecode", "414243", 3},
                    LimitCase{"runlength", "RunLengthDecode", bytes({0x81, 'x', 0x81, 'y'}), 256}),
    [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// A stream of 12-bit LZW codes that repeats the longest table entry: each
// code stands for about 3,800 bytes, so a few hundred KiB expand to
// gigabytes.
ByteString lzw_bomb() {
    ByteString out;
    std::uint32_t buffer = 0;
    int bits = 0;
    auto put = [&](int code, int width) {
        buffer = (buffer << width) | static_cast<std::uint32_t>(code);
        bits += width;
        while (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>(buffer >> bits));
        }
    };
    int width = 9;
    put(256, width);
    put(0, width);
    // Code n (from 258) is n - 256 zero bytes; each code read adds the next.
    int next = 258;
    for (int code = 258; code < 4095; ++code) {
        put(code, width);
        ++next;
        if (next + 1 >= (1 << width) && width < 12) ++width;
    }
    for (int i = 0; i < 200000; ++i) put(4094, 12);
    return out;
}

TEST(Bombs, EveryDecoderStopsAtTheLimit) {
    const std::size_t limit = 1 << 20;
    const ByteString zeros(64u << 20, '\0');
    ByteString rle;
    for (int i = 0; i < (1 << 20); ++i) rle += bytes({0x81, 0});
    for (auto [filter, content] :
         {std::pair{"FlateDecode", zlib_compress(zeros)}, std::pair{"BrotliDecode", brotli_compress(zeros)},
          std::pair{"LZWDecode", lzw_bomb()}, std::pair{"RunLengthDecode", rle}}) {
        std::optional<DecompressError> e =
            decompress_error(decode_pdf_stream_limited(stream_with(PdfObject::name(filter), content), limit));
        ASSERT_TRUE(e) << filter;
        EXPECT_EQ(e->kind, DecompressError::Kind::MemoryLimitExceeded) << filter;
    }
}

TEST(Bombs, IntermediateOutputsCountAgainstTheLimit) {
    // The hex text holds 4,000 bytes; the final run-length output is tiny.
    ByteString hex;
    for (int i = 0; i < 2000; ++i) hex += "0061";
    PdfStream s = stream_with(names({"ASCIIHexDecode", "RunLengthDecode"}), hex);
    EXPECT_TRUE(decode_pdf_stream_limited(s, 4000));
    EXPECT_TRUE(decompress_error(decode_pdf_stream_limited(s, 3999)));
}

// ---- compression and plain content -------------------------------------------------

TEST(Compress, CompressesOnlyWhenItSavesAndNoFilterIsSet) {
    PdfStream small = new_pdf_stream(PdfDictionary(), "0123456789");
    ASSERT_TRUE(compress_pdf_stream(small));
    EXPECT_FALSE(small.dictionary.contains("Filter"));
    EXPECT_EQ(small.content, "0123456789");

    PdfStream filtered = stream_with(PdfObject::name("ASCIIHexDecode"), ByteString(1000, '4'));
    ASSERT_TRUE(compress_pdf_stream(filtered));
    EXPECT_EQ(filtered.content, ByteString(1000, '4'));

    PdfStream big = new_pdf_stream(PdfDictionary(), ByteString(1000, 'a'));
    ASSERT_TRUE(compress_pdf_stream(big));
    EXPECT_EQ(*big.dictionary.find("Filter"), PdfObject::name("FlateDecode"));
    EXPECT_EQ(*big.dictionary.find("Length"),
              PdfObject::integer(static_cast<std::int64_t>(big.content.size())));
    EXPECT_LT(big.content.size(), 100u);
    EXPECT_EQ(*decode_pdf_stream(big), ByteString(1000, 'a'));
}

TEST(Compress, DocumentWalkHonoursTheCompressionFlag) {
    PdfObjectDocument doc = new_pdf_object_document();
    const ObjectId allowed{1, 0};
    const ObjectId refused{2, 0};
    doc.objects[allowed] = PdfObject(new_pdf_stream(PdfDictionary(), ByteString(500, 'x')));
    PdfStream kept = new_pdf_stream(PdfDictionary(), ByteString(500, 'y'));
    kept.compression_allowed = false;
    doc.objects[refused] = PdfObject(std::move(kept));
    compress_document_streams(doc);
    EXPECT_TRUE(doc.objects[allowed].if_stream()->dictionary.contains("Filter"));
    EXPECT_FALSE(doc.objects[refused].if_stream()->dictionary.contains("Filter"));
}

TEST(PlainContent, RemovesFilterEntriesAndSetsLength) {
    PdfStream s = stream_with(PdfObject::name("FlateDecode"), "xx");
    s.dictionary.insert("DecodeParms", PdfObject(PdfDictionary()));
    set_pdf_stream_plain_content(s, "plain text");
    EXPECT_FALSE(s.dictionary.contains("Filter"));
    EXPECT_FALSE(s.dictionary.contains("DecodeParms"));
    EXPECT_EQ(*s.dictionary.find("Length"), PdfObject::integer(10));
    EXPECT_EQ(s.content, "plain text");
}

}  // namespace
}  // namespace kestrum
