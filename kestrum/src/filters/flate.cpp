// Deflate in both directions through zlib.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <limits>

#include "filters/codecs.h"

namespace kestrum::codec {

std::size_t output_cap(std::optional<std::size_t> limit) {
    if (!limit) return std::numeric_limits<std::size_t>::max();
    return *limit == std::numeric_limits<std::size_t>::max() ? *limit : *limit + 1;
}

void grow_output(ByteVec& out, std::size_t size, std::size_t cap) {
    if (size > out.capacity()) {
        std::size_t next = std::max(size, std::min(cap, out.capacity() * 2));
        // Close to the cap, go straight to it rather than reallocate twice.
        if (cap - next < next / 2) next = cap;
        out.reserve(next);
    }
    out.resize(size);
}

std::optional<std::string> inflate(ByteView in, bool raw, std::size_t cap, ByteVec& out) {
    z_stream zs{};
    if (inflateInit2(&zs, raw ? -MAX_WBITS : MAX_WBITS) != Z_OK)
        return std::string("zlib initialisation failed");

    std::size_t consumed = 0;
    std::optional<std::string> failure;
    constexpr std::size_t kChunk = 64 * 1024;
    while (out.size() < cap) {
        if (zs.avail_in == 0 && consumed < in.size()) {
            std::size_t take = std::min<std::size_t>(in.size() - consumed, UINT_MAX);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + consumed));
            zs.avail_in = static_cast<uInt>(take);
            consumed += take;
        }
        std::size_t old_size = out.size();
        std::size_t room = std::min(kChunk, cap - old_size);
        grow_output(out, old_size + room, cap);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + old_size);
        zs.avail_out = static_cast<uInt>(room);
        int rc = ::inflate(&zs, Z_NO_FLUSH);
        out.resize(old_size + (room - zs.avail_out));
        if (rc == Z_STREAM_END) break;
        if (rc == Z_OK) continue;
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && consumed == in.size()) {
            failure = "unexpected end of deflate stream";
            break;
        }
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) continue;  // more input is waiting
        if (rc == Z_BUF_ERROR) {
            failure = "deflate stream cannot progress";
            break;
        }
        failure = zs.msg != nullptr ? std::string(zs.msg) : std::string("deflate stream is corrupt");
        break;
    }
    inflateEnd(&zs);
    return failure;
}

std::optional<ByteVec> deflate_zlib(ByteView in) {
    z_stream zs{};
    if (deflateInit(&zs, Z_BEST_COMPRESSION) != Z_OK) return std::nullopt;
    ByteVec out;
    std::size_t consumed = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (zs.avail_in == 0 && consumed < in.size()) {
            std::size_t take = std::min<std::size_t>(in.size() - consumed, UINT_MAX);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + consumed));
            zs.avail_in = static_cast<uInt>(take);
            consumed += take;
        }
        int flush = consumed == in.size() ? Z_FINISH : Z_NO_FLUSH;
        std::size_t old_size = out.size();
        std::size_t room = 64 * 1024;
        out.resize(old_size + room);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + old_size);
        zs.avail_out = static_cast<uInt>(room);
        rc = ::deflate(&zs, flush);
        out.resize(old_size + (room - zs.avail_out));
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            deflateEnd(&zs);
            return std::nullopt;
        }
    }
    deflateEnd(&zs);
    return out;
}

}  // namespace kestrum::codec
