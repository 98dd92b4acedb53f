#include "encryption/primitives.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace kestrum::crypto {
namespace {

struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

ByteVec digest(const EVP_MD* md, std::initializer_list<ByteView> parts) {
    ByteVec out(static_cast<std::size_t>(EVP_MD_get_size(md)), '\0');
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    unsigned int len = 0;
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), md, nullptr) == 1;
    for (ByteView part : parts) {
        if (ok && !part.empty()) ok = EVP_DigestUpdate(ctx.get(), part.data(), part.size()) == 1;
    }
    if (ok) ok = EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len) == 1;
    // A digest that cannot be computed (no memory in libcrypto) yields zeros,
    // which never match a stored hash: the password check fails safely.
    if (!ok) std::fill(out.begin(), out.end(), '\0');
    return out;
}

const EVP_CIPHER* cipher_for(std::size_t key_size, bool cbc) {
    if (key_size == 16) return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    if (key_size == 32) return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    return nullptr;
}

std::optional<ByteVec> run_cipher(ByteView key, const char* iv, ByteView data, bool cbc, bool encrypt) {
    const EVP_CIPHER* cipher = cipher_for(key.size(), cbc);
    if (cipher == nullptr || data.size() % 16 != 0 || data.size() > INT_MAX) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                          reinterpret_cast<const unsigned char*>(iv), encrypt ? 1 : 0) != 1) {
        return std::nullopt;
    }
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    ByteVec out(data.size() + 16, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    int tail = 0;
    if (!data.empty() &&
        EVP_CipherUpdate(ctx.get(), o, &written, reinterpret_cast<const unsigned char*>(data.data()),
                         static_cast<int>(data.size())) != 1) {
        return std::nullopt;
    }
    if (EVP_CipherFinal_ex(ctx.get(), o + written, &tail) != 1) return std::nullopt;
    out.resize(static_cast<std::size_t>(written + tail));
    return out;
}

}  // namespace

ByteVec md5(std::initializer_list<ByteView> parts) {
    return digest(EVP_md5(), parts);
}

ByteVec sha2(int bits, std::initializer_list<ByteView> parts) {
    const EVP_MD* md = bits == 512 ? EVP_sha512() : bits == 384 ? EVP_sha384() : EVP_sha256();
    return digest(md, parts);
}

std::optional<ByteVec> aes_cbc_encrypt_nopad(ByteView key, ByteView iv, ByteView data) {
    if (iv.size() != 16) return std::nullopt;
    return run_cipher(key, iv.data(), data, true, true);
}

std::optional<ByteVec> aes_cbc_decrypt_nopad(ByteView key, ByteView iv, ByteView data) {
    if (iv.size() != 16) return std::nullopt;
    return run_cipher(key, iv.data(), data, true, false);
}

static std::optional<ByteVec> one_block(ByteView key, ByteView block, bool encrypt) {
    if (block.size() != 16) return std::nullopt;
    return run_cipher(key, nullptr, block, false, encrypt);
}

std::optional<ByteVec> aes_block_encrypt(ByteView key, ByteView block) {
    return one_block(key, block, true);
}

std::optional<ByteVec> aes_block_decrypt(ByteView key, ByteView block) {
    return one_block(key, block, false);
}

std::optional<ByteVec> random_bytes(std::size_t count) {
    ByteVec out(count, '\0');
    if (count > INT_MAX) return std::nullopt;
    if (count != 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
        return std::nullopt;
    return out;
}

}  // namespace kestrum::crypto
