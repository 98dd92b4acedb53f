#include "core/fingerprint.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace core {

namespace {

std::uint64_t rotl(std::uint64_t x, int b) {
    return (x << b) | (x >> (64 - b));
}

void sip_round(std::uint64_t v[4]) {
    v[0] += v[1];
    v[1] = rotl(v[1], 13);
    v[1] ^= v[0];
    v[0] = rotl(v[0], 32);
    v[2] += v[3];
    v[3] = rotl(v[3], 16);
    v[3] ^= v[2];
    v[0] += v[3];
    v[3] = rotl(v[3], 21);
    v[3] ^= v[0];
    v[2] += v[1];
    v[1] = rotl(v[1], 17);
    v[1] ^= v[2];
    v[2] = rotl(v[2], 32);
}

}  // namespace

SipHasher::SipHasher(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1)
    : c_rounds_(c_rounds),
      d_rounds_(d_rounds),
      v_{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
         k1 ^ 0x7465646279746573ULL} {}

void SipHasher::compress(std::uint64_t m) {
    v_[3] ^= m;
    for (int i = 0; i < c_rounds_; ++i) sip_round(v_);
    v_[0] ^= m;
}

void SipHasher::write(const void* data, std::size_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    length_ += length;
    for (std::size_t i = 0; i < length; ++i) {
        tail_ |= std::uint64_t{bytes[i]} << (8 * tail_length_);
        if (++tail_length_ == 8) {
            compress(tail_);
            tail_ = 0;
            tail_length_ = 0;
        }
    }
}

void SipHasher::write_u16(std::uint16_t v) {
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    write(b, 2);
}

void SipHasher::write_u32(std::uint32_t v) {
    std::uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    write(b, 4);
}

void SipHasher::write_u64(std::uint64_t v) {
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    write(b, 8);
}

std::uint64_t SipHasher::finish() const {
    std::uint64_t v[4] = {v_[0], v_[1], v_[2], v_[3]};
    const std::uint64_t b = (length_ << 56) | tail_;
    v[3] ^= b;
    for (int i = 0; i < c_rounds_; ++i) sip_round(v);
    v[0] ^= b;
    v[2] ^= 0xff;
    for (int i = 0; i < d_rounds_; ++i) sip_round(v);
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

SipHasher new_fingerprint_hasher() {
    return SipHasher(1, 3, 0, 0);
}

namespace {

void write_bytes(SipHasher& h, std::string_view bytes) {
    h.write_u64(bytes.size());
    h.write(bytes.data(), bytes.size());
}

bool is_left_out(std::string_view key, bool drop_parent) {
    static constexpr std::string_view kAlways[] = {
        "P", "Thumb", "Length", "Metadata", "PieceInfo", "LastModified", "StructParent", "StructParents"};
    if (std::find(std::begin(kAlways), std::end(kAlways), key) != std::end(kAlways)) return true;
    return drop_parent && key == "Parent";
}

void hash_dictionary(FingerprintContext& ctx, const kestrum::PdfDictionary& dict, SipHasher& h,
                     unsigned depth, bool as_page) {
    const kestrum::PdfObject* subtype = dict.find("Subtype");
    const bool popup = subtype && subtype->if_name() && subtype->if_name()->bytes == "Popup";
    std::vector<const kestrum::PdfDictionary::Entry*> entries;
    entries.reserve(dict.size());
    for (const auto& entry : dict) {
        if (!is_left_out(entry.first, as_page || popup)) entries.push_back(&entry);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto* a, const auto* b) { return a->first < b->first; });
    h.write_u8('<');
    for (const auto* entry : entries) {
        write_bytes(h, entry->first);
        hash_object(ctx, entry->second, h, depth + 1);
    }
    h.write_u8('>');
}

bool is_page_node(const kestrum::PdfObject& value) {
    const kestrum::PdfDictionary* dict = value.if_dictionary();
    return dict && (kestrum::pdf_dict_has_type(*dict, "Page") || kestrum::pdf_dict_has_type(*dict, "Pages"));
}

std::uint64_t reference_value(FingerprintContext& ctx, kestrum::ObjectId id, unsigned depth) {
    if (auto it = ctx.memo.find(id); it != ctx.memo.end()) return it->second;
    for (std::size_t i = 0; i < ctx.stack.size(); ++i) {
        if (ctx.stack[i] == id) return ctx.stack.size() - i;
    }
    auto reached = kestrum::dereference_pdf_object(*ctx.document, kestrum::PdfObject(id));
    if (!reached) return ~std::uint64_t{0};
    const kestrum::PdfObject& target = *reached->second;

    ctx.stack.push_back(id);
    SipHasher inner = new_fingerprint_hasher();
    if (is_page_node(target)) {
        // Pages are named by their number, never walked into, so a link to
        // another page does not pull that page into this fingerprint.
        write_bytes(inner, "page");
        if (auto it = ctx.page_numbers.find(id); it != ctx.page_numbers.end()) {
            inner.write_u64(1);
            inner.write_u32(it->second);
        } else {
            inner.write_u64(0);
        }
    } else {
        hash_object(ctx, target, inner, depth + 1);
    }
    ctx.stack.pop_back();
    const std::uint64_t value = inner.finish();
    ctx.memo.emplace(id, value);
    return value;
}

}  // namespace

FingerprintContext new_fingerprint_context(const kestrum::PdfObjectDocument& document,
                                           const kestrum::PdfPageMap& pages) {
    FingerprintContext ctx;
    ctx.document = &document;
    for (std::size_t i = 0; i < pages.pages.size(); ++i) {
        ctx.page_numbers.emplace(pages.pages[i], static_cast<std::uint32_t>(i + 1));
    }
    return ctx;
}

void hash_object(FingerprintContext& ctx, const kestrum::PdfObject& value, SipHasher& h, unsigned depth) {
    if (depth >= kFingerprintDepthLimit) {
        h.write_u8('!');
        return;
    }
    switch (value.kind()) {
        case kestrum::PdfObjectKind::Null:
            h.write_u8(0x00);
            break;
        case kestrum::PdfObjectKind::Boolean:
            h.write_u8(0x01);
            h.write_u8(std::get<bool>(value.value) ? 1 : 0);
            break;
        case kestrum::PdfObjectKind::Integer:
            h.write_u8(0x02);
            h.write_u64(static_cast<std::uint64_t>(std::get<std::int64_t>(value.value)));
            break;
        case kestrum::PdfObjectKind::Real: {
            h.write_u8(0x03);
            std::uint32_t bits;
            const float f = std::get<float>(value.value);
            std::memcpy(&bits, &f, 4);
            h.write_u32(bits);
            break;
        }
        case kestrum::PdfObjectKind::Name:
            h.write_u8(0x04);
            write_bytes(h, value.if_name()->bytes);
            break;
        case kestrum::PdfObjectKind::String:
            h.write_u8(0x05);
            write_bytes(h, value.if_string()->bytes);
            break;
        case kestrum::PdfObjectKind::Array: {
            const kestrum::PdfArray& array = *value.if_array();
            h.write_u8(0x06);
            h.write_u64(array.size());
            for (const auto& element : array) hash_object(ctx, element, h, depth + 1);
            break;
        }
        case kestrum::PdfObjectKind::Dictionary:
            h.write_u8(0x07);
            hash_dictionary(ctx, *value.if_dictionary(), h, depth, false);
            break;
        case kestrum::PdfObjectKind::Stream: {
            const kestrum::PdfStream& stream = *value.if_stream();
            h.write_u8(0x08);
            hash_dictionary(ctx, stream.dictionary, h, depth, false);
            write_bytes(h, stream.content);
            break;
        }
        case kestrum::PdfObjectKind::Reference:
            h.write_u8(0x09);
            h.write_u64(reference_value(ctx, *value.if_reference(), depth));
            break;
    }
}

void hash_page(FingerprintContext& ctx, kestrum::ObjectId page, SipHasher& h, bool content_only) {
    auto found = kestrum::get_pdf_dictionary_by_id(*ctx.document, page);
    if (!found) {
        h.write_u32(page.number);
        h.write_u16(page.generation);
        return;
    }
    kestrum::PdfDictionary copy = **found;
    for (std::string_view key : {"Resources", "MediaBox", "CropBox", "Rotate"}) {
        if (copy.contains(key)) continue;
        const kestrum::PdfDictionary* node = *found;
        for (int level = 0; level < 64; ++level) {
            const kestrum::PdfObject* parent = node->find("Parent");
            const kestrum::ObjectId* parent_id = parent ? parent->if_reference() : nullptr;
            if (!parent_id) break;
            auto parent_dict = kestrum::get_pdf_dictionary_by_id(*ctx.document, *parent_id);
            if (!parent_dict) break;
            node = *parent_dict;
            if (const kestrum::PdfObject* value = node->find(key)) {
                copy.insert(std::string(key), *value);
                break;
            }
        }
    }
    if (content_only) {
        kestrum::PdfDictionary kept;
        for (const auto& [key, value] : copy) {
            if (key == "CropBox" || key == "Resources" || key == "Contents" || key == "MediaBox")
                kept.insert(key, value);
        }
        copy = std::move(kept);
    }
    hash_dictionary(ctx, copy, h, 0, true);
}

}  // namespace core
