// Brotli through libbrotlidec's streaming decoder, so that a limit stops the
// output before it grows past limit + 1 bytes.
#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "filters/codecs.h"

namespace kestrum::codec {
namespace {
struct DecoderFree {
    void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};
}  // namespace

Result brotli_decode(ByteView in, std::optional<std::size_t> limit) {
    Result result;
    ByteVec& out = result.bytes;
    const std::size_t cap = output_cap(limit);
    out.reserve(std::min(cap, in.size() * 2));
    std::unique_ptr<BrotliDecoderState, DecoderFree> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!state) {
        result.failure = Failure{Failure::Kind::Brotli, "", "decoder could not be created"};
        return result;
    }
    // The input is handed over 4 KiB at a time.
    constexpr std::size_t kInputChunk = 4096;
    std::size_t consumed = 0;
    std::size_t avail_in = 0;
    const std::uint8_t* next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    for (;;) {
        if (avail_in == 0 && consumed < in.size()) {
            next_in = reinterpret_cast<const std::uint8_t*>(in.data()) + consumed;
            avail_in = std::min(kInputChunk, in.size() - consumed);
            consumed += avail_in;
        }
        std::size_t old_size = out.size();
        std::size_t room = std::min<std::size_t>(64 * 1024, cap - old_size);
        grow_output(out, old_size + room, cap);
        std::uint8_t* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + old_size;
        std::size_t avail_out = room;
        BrotliDecoderResult rc =
            BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.resize(old_size + (room - avail_out));
        if (rc == BROTLI_DECODER_RESULT_SUCCESS) return result;
        if (rc == BROTLI_DECODER_RESULT_ERROR) {
            result.failure = Failure{Failure::Kind::Brotli, "",
                                     BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get()))};
            return result;
        }
        if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && avail_in == 0 && consumed == in.size()) {
            result.failure = Failure{Failure::Kind::Brotli, "", "unexpected end of input"};
            return result;
        }
        if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT && out.size() >= cap) {
            // The limit is reached: the chain reports it.
            return result;
        }
    }
}

}  // namespace kestrum::codec
