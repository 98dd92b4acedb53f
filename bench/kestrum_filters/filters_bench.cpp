// Usage: kestrum_filters_bench
//
// Prints, for each case, the wall time and the growth of the process's
// peak resident memory:
//   - FlateDecode of 64 MiB of text-like data, without a limit;
//   - a Flate bomb of 4 GiB of zeros (about 4 MiB stored) decoded under a
//     256 MiB limit: it must fail within seconds, near the limit in memory;
//   - opening a revision 6 (AES-256) document with its user password.
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "kestrum/crypt_filters.h"
#include "kestrum/encryption.h"
#include "kestrum/filters.h"

namespace {

using namespace kestrum;

long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void measure(const char* name, const std::function<std::string()>& work) {
    const long before = peak_kib();
    const auto start = std::chrono::steady_clock::now();
    const std::string outcome = work();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-28s %8.3f s   peak +%7ld KiB   %s\n", name, seconds, peak_kib() - before, outcome.c_str());
}

// zlib stream of `total` bytes produced by `chunk`, compressed as it goes.
ByteString deflate_repeated(const ByteString& chunk, std::size_t total, int level) {
    z_stream zs{};
    deflateInit(&zs, level);
    ByteString out;
    ByteString buffer(1 << 20, '\0');
    for (std::size_t done = 0; done < total; done += chunk.size()) {
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
        zs.avail_in = static_cast<uInt>(chunk.size());
        const int flush = done + chunk.size() >= total ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buffer.data());
            zs.avail_out = static_cast<uInt>(buffer.size());
            deflate(&zs, flush);
            out.append(buffer.data(), buffer.size() - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return out;
}

PdfStream flate_stream(ByteString content) {
    PdfDictionary dict;
    dict.insert("Filter", PdfObject::name("FlateDecode"));
    return new_pdf_stream(std::move(dict), std::move(content));
}

}  // namespace

int main() {
    ByteString text;
    for (int i = 0; text.size() < (1 << 20); ++i)
        text += "q 1 0 0 1 " + std::to_string(i % 977) + " 0 cm (glyphs) Tj Q\n";
    text.resize(1 << 20);
    const PdfStream content = flate_stream(deflate_repeated(text, std::size_t{64} << 20, 6));
    measure("flate 64 MiB", [&] {
        auto out = decode_pdf_stream(content);
        return out ? std::to_string(out->size() >> 20) + " MiB" : out.error().display();
    });

    const PdfStream bomb = flate_stream(deflate_repeated(ByteString(1 << 20, '\0'), std::size_t{4} << 30, 6));
    std::printf("bomb stored size: %zu bytes\n", bomb.content.size());
    measure("flate bomb, 256 MiB limit", [&] {
        auto out = decode_pdf_stream_limited(bomb, std::size_t{256} << 20);
        return out ? std::string("decoded?!") : out.error().display() + ": " + out.error().debug();
    });

    PdfObjectDocument doc = new_pdf_object_document();
    PdfEncryptionParameters params;
    params.v = 5;
    params.r = 6;
    params.p = -3904;
    PdfEncryptionState state;
    state.key = ByteString(32, 'k');
    std::tie(params.u, params.ue) = *compute_user_values_r6(6, state.key, "user");
    std::tie(params.o, params.oe) = *compute_owner_values_r6(params, state.key, "owner");
    params.perms = *compute_perms_value(params.p, true, state.key);
    state.v = 5, state.r = 6, state.p = params.p;
    state.o = params.o, state.oe = params.oe, state.u = params.u, state.ue = params.ue,
    state.perms = params.perms;
    state.crypt_filters["StdCF"] = std::make_shared<Aes256CryptFilter>();
    state.stream_filter = state.string_filter = "StdCF";
    if (!encrypt_pdf_document(doc, state)) return 1;
    measure("open revision 6", [&] {
        auto opened = open_security_handler(doc, "user");
        return opened && *opened ? std::string("opened") : std::string("failed");
    });
    return 0;
}
