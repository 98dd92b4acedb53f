#include "kestrum/predictors.h"

#include <gtest/gtest.h>

namespace kestrum {
namespace {

ByteString bytes(std::initializer_list<int> values) {
    ByteString out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

PdfDictionary params(std::int64_t predictor, std::int64_t colors, std::int64_t bpc, std::int64_t columns) {
    PdfDictionary d;
    d.insert("Predictor", PdfObject::integer(predictor));
    d.insert("Colors", PdfObject::integer(colors));
    d.insert("BitsPerComponent", PdfObject::integer(bpc));
    d.insert("Columns", PdfObject::integer(columns));
    return d;
}

struct PredictorCase {
    const char* name;
    std::int64_t predictor, colors, bpc, columns;
    ByteString input;
    ByteString expected;
};

class PredictorDecode : public testing::TestWithParam<PredictorCase> {};

TEST_P(PredictorDecode, UndoesRows) {
    const PredictorCase& c = GetParam();
    PdfDictionary p = params(c.predictor, c.colors, c.bpc, c.columns);
    auto out = apply_stream_predictor(c.input, &p);
    ASSERT_TRUE(out) << out.error().debug();
    EXPECT_EQ(*out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PredictorDecode,
    testing::Values(
        // PNG: None then Up, Sub, Average, Paeth (1 byte per pixel, row of 4).
        PredictorCase{"png_none_up", 12, 1, 8, 4, bytes({0, 1, 2, 3, 4, 2, 1, 1, 1, 1}),
                      bytes({1, 2, 3, 4, 2, 3, 4, 5})},
        PredictorCase{"png_sub", 10, 1, 8, 4, bytes({1, 1, 1, 1, 1}), bytes({1, 2, 3, 4})},
        // Average: x = raw + floor((a + b) / 2), the sum without 8-bit overflow.
        PredictorCase{"png_average", 13, 1, 8, 2, bytes({0, 200, 250, 3, 10, 0}),
                      bytes({200, 250, 110, 180})},
        // Paeth: the second row picks b then c, the fourth row picks a.
        PredictorCase{"png_paeth", 14, 1, 8, 2, bytes({0, 15, 20, 4, 251, 1, 0, 0, 0, 4, 7, 3}),
                      bytes({15, 20, 10, 16, 0, 0, 7, 10})},
        // Three colours: Sub reaches three bytes back.
        PredictorCase{"png_sub_rgb", 11, 3, 8, 2, bytes({1, 1, 2, 3, 1, 1, 1}), bytes({1, 2, 3, 2, 3, 4})},
        // 1 bit, 10 columns: rows of 2 bytes, one byte per pixel.
        PredictorCase{"png_1bit", 15, 1, 1, 10, bytes({1, 0x0F, 0x01}), bytes({0x0F, 0x10})},
        PredictorCase{"png_empty", 10, 1, 8, 4, ByteString(), ByteString()},
        // TIFF 8 bit, a short last row.
        PredictorCase{"tiff_8", 2, 1, 8, 4, bytes({1, 1, 1, 1, 2, 2, 2, 2, 5, 5}),
                      bytes({1, 2, 3, 4, 2, 4, 6, 8, 5, 10})},
        PredictorCase{"tiff_16_wraps", 2, 1, 16, 2, bytes({0, 1, 0xFF, 0xFF}), bytes({0, 1, 0, 0})},
        // 1 bit: the six low bits of the last byte hold no sample and stay.
        PredictorCase{"tiff_1bit", 2, 1, 1, 10, bytes({0xFF, 0xC0, 0xFF, 0xC3}),
                      bytes({0xAA, 0x80, 0xAA, 0x83})},
        PredictorCase{"tiff_2bit_two_colours", 2, 2, 2, 2, bytes({0x5A}), bytes({0x5F})},
        // Columns 0 and BitsPerComponent -3 count as 1.
        PredictorCase{"tiff_clamped", 2, 1, -3, 0, bytes({0x80}), bytes({0x80})},
        PredictorCase{"other_predictor", 3, 1, 8, 4, bytes({9, 9}), bytes({9, 9})}),
    [](const testing::TestParamInfo<PredictorCase>& info) { return std::string(info.param.name); });

TEST(Predictor, MissingOrMistypedParametersLeaveDataUnchanged) {
    const ByteString data = bytes({2, 1, 2, 3});
    EXPECT_EQ(*apply_stream_predictor(data, nullptr), data);
    PdfDictionary real;
    real.insert("Predictor", PdfObject::real(12.0f));
    EXPECT_EQ(*apply_stream_predictor(data, &real), data);
}

TEST(Predictor, PngFailures) {
    PdfDictionary p = params(12, 1, 8, 4);
    auto bad_type = apply_stream_predictor(bytes({5, 1, 2, 3, 4}), &p);
    ASSERT_FALSE(bad_type);
    const auto* io = bad_type.error().get_if<PdfObjectError::IO>();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->error.kind, IoErrorKind::InvalidData);
    EXPECT_EQ(io->error.message, "invalid PNG filter type (5)");

    // Two whole rows and a lone type byte: a short row is never decoded in part.
    auto short_row = apply_stream_predictor(bytes({0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0}), &p);
    ASSERT_FALSE(short_row);
    io = short_row.error().get_if<PdfObjectError::IO>();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->error.kind, IoErrorKind::UnexpectedEof);
    EXPECT_EQ(io->error.message, "failed to fill whole buffer");
}

TEST(Predictor, HostileSizesFailWithoutHugeAllocations) {
    const std::int64_t huge = std::int64_t{1} << 40;
    // Row sizes beyond 64 bits, or rows far longer than the data, fail
    // before any row buffer is asked for.
    for (PdfDictionary p : {params(12, huge, huge, huge), params(12, 1, 8, huge), params(2, huge, 8, huge)}) {
        auto out = apply_stream_predictor(bytes({0, 1, 2, 3}), &p);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().kind(), PdfObjectErrorKind::IO);
    }
    // TIFF rows are cut to the data, and the running sums of the packed
    // forms to the samples of a row: a huge Colors leaves the data as it is.
    for (PdfDictionary p : {params(2, huge, 8, 1), params(2, huge, 1, 3)}) {
        auto out = apply_stream_predictor(bytes({0xFF, 0x00}), &p);
        ASSERT_TRUE(out) << out.error().debug();
        EXPECT_EQ(*out, bytes({0xFF, 0x00}));
    }
}

TEST(Predictor, TiffRejectsOtherComponentSizes) {
    for (std::int64_t bpc : {3, 32}) {
        PdfDictionary p = params(2, 1, bpc, 4);
        auto out = apply_stream_predictor(bytes({1, 2}), &p);
        ASSERT_FALSE(out);
        const auto* d = out.error().get_if<PdfObjectError::Decompress>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->error.kind, DecompressError::Kind::Predictor);
        EXPECT_STREQ(d->error.reason, "TIFF Predictor 2 supports only 1-, 2-, 4-, 8- or 16-bit components");
    }
}

}  // namespace
}  // namespace kestrum
