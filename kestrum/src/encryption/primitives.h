// Thin wrappers over libcrypto for the hashes, AES modes and random bytes
// that the security handler needs. Every wrapper reports failure as an
// empty optional; callers turn that into their own error value.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace kestrum::crypto {

using ByteView = std::string_view;
using ByteVec = std::string;

// One-shot digest (16 bytes for MD5) over the concatenation of `parts`.
ByteVec md5(std::initializer_list<ByteView> parts);
ByteVec sha2(int bits, std::initializer_list<ByteView> parts);  // bits: 256, 384 or 512

// AES in CBC mode without padding: `data` must be a multiple of 16 bytes and
// the key 16 or 32 bytes. Nothing on a bad size or a library failure.
std::optional<ByteVec> aes_cbc_encrypt_nopad(ByteView key, ByteView iv, ByteView data);
std::optional<ByteVec> aes_cbc_decrypt_nopad(ByteView key, ByteView iv, ByteView data);

// One block of AES without chaining (key of 16 or 32 bytes).
std::optional<ByteVec> aes_block_encrypt(ByteView key, ByteView block);
std::optional<ByteVec> aes_block_decrypt(ByteView key, ByteView block);

// Bytes from the cryptographically secure generator (OpenSSL keeps one
// DRBG per thread, seeded and reseeded from the operating system).
std::optional<ByteVec> random_bytes(std::size_t count);

}  // namespace kestrum::crypto
