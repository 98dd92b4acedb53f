// Structural fingerprints of pages: a 64-bit hash of a page's dictionary and
// of everything it reaches through references, blind to bookkeeping (object
// numbers, key order, thumbnails, modification stamps, structure back-links),
// so that the comparison of two documents can skip the pages that are
// structurally the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "kestrum/document.h"
#include "kestrum/page_tree.h"
#include "kestrum/parser.h"

namespace core {

// SipHash with c compression and d finalisation rounds over a byte stream.
// Fingerprints use SipHash-1-3 with both key halves 0.
class SipHasher {
public:
    SipHasher(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1);
    void write(const void* data, std::size_t length);
    void write_u8(std::uint8_t v) { write(&v, 1); }
    void write_u16(std::uint16_t v);  // little-endian
    void write_u32(std::uint32_t v);
    void write_u64(std::uint64_t v);
    std::uint64_t finish() const;

private:
    void compress(std::uint64_t m);

    int c_rounds_;
    int d_rounds_;
    std::uint64_t v_[4];
    std::uint64_t tail_ = 0;  // bytes not yet compressed, low byte first
    std::size_t tail_length_ = 0;
    std::uint64_t length_ = 0;
};

SipHasher new_fingerprint_hasher();

// One per document, for all its fingerprints: referenced objects are hashed
// once per document.
struct FingerprintContext {
    const kestrum::PdfObjectDocument* document = nullptr;
    std::unordered_map<kestrum::ObjectId, std::uint32_t, kestrum::ObjectIdHash> page_numbers;
    std::unordered_map<kestrum::ObjectId, std::uint64_t, kestrum::ObjectIdHash> memo;
    std::vector<kestrum::ObjectId> stack;  // objects being hashed, innermost last
};

FingerprintContext new_fingerprint_context(const kestrum::PdfObjectDocument& document,
                                           const kestrum::PdfPageMap& pages);

// Values nested this deep contribute "!" instead of their content.
inline constexpr unsigned kFingerprintDepthLimit = 65;

void hash_object(FingerprintContext& context, const kestrum::PdfObject& value, SipHasher& hasher,
                 unsigned depth);

// The page with its inherited Resources, MediaBox, CropBox and Rotate; with
// content_only, only those and Contents.
void hash_page(FingerprintContext& context, kestrum::ObjectId page, SipHasher& hasher, bool content_only);

}  // namespace core
