// PDF values: dictionary positions, constructors, accessors, text strings
// and the bounded deep copy.
#include "kestrum/object.h"
#include "velto/utf8.h"

#include <array>

namespace kestrum {
namespace {

// Dictionaries up to this size are searched linearly; larger ones get an index.
constexpr std::size_t kIndexThreshold = 32;

using velto::append_utf8;

// Decodes one UTF-8 sequence at bytes[i]; returns the code point and its
// length, or a length of 0 for an invalid sequence (overlong forms,
// surrogates and values above U+10FFFF are invalid).
std::pair<char32_t, std::size_t> next_utf8(std::string_view bytes, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t len;
    char32_t c;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, c = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, c = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        return {0, 0};
    }
    if (i + len > bytes.size()) return {0, 0};
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(bytes[i + k]);
        if ((b & 0xC0) != 0x80) return {0, 0};
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0, 0};
    return {c, len};
}

// The length of the invalid sequence at bytes[i] that one U+FFFD replaces:
// the lead byte and the continuation bytes that could still have completed
// it (the maximal subpart), so a truncated character gives one U+FFFD.
std::size_t invalid_prefix_length(std::string_view bytes, std::size_t i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t len;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 1;
    }
    std::size_t k = 1;
    for (; k < len && i + k < bytes.size(); ++k) {
        const auto b = static_cast<unsigned char>(bytes[i + k]);
        if (b < low || b > high) break;
        low = 0x80;
        high = 0xBF;
    }
    return k;
}

// PDFDocEncoding as this library reads it; 0 marks a byte without a character.
constexpr std::array<char16_t, 256> make_doc_encoding() {
    std::array<char16_t, 256> t{};
    for (int b = 0x20; b <= 0x7E; ++b) t[b] = static_cast<char16_t>(b);
    for (int b = 0xA1; b <= 0xFF; ++b) t[b] = static_cast<char16_t>(b);
    t[0xAD] = 0;
    const char16_t low[] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
    for (int k = 0; k < 8; ++k) t[0x18 + k] = low[k];
    const char16_t high[] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,
                             0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,
                             0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
                             0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E};
    for (int k = 0; k < 31; ++k) t[0x80 + k] = high[k];
    t[0xA0] = 0x20AC;
    return t;
}
constexpr std::array<char16_t, 256> kDocEncoding = make_doc_encoding();

PdfResult<PdfObject> clone_at(const PdfObject& value, std::size_t depth) {
    if (depth > kMaxValueDepth) return std::unexpected(PdfObjectError{PdfObjectError::RecursionLimit{}});
    if (const auto* array = value.if_array()) {
        PdfArray copy;
        copy.reserve(array->size());
        for (const auto& item : *array) {
            auto c = clone_at(item, depth + 1);
            if (!c) return c;
            copy.push_back(std::move(*c));
        }
        return PdfObject(std::move(copy));
    }
    const PdfDictionary* dict = value.if_dictionary();
    const PdfStream* stream = value.if_stream();
    if (stream) dict = &stream->dictionary;
    if (dict) {
        PdfDictionary copy;
        copy.reserve(dict->size());
        for (const auto& [key, item] : *dict) {
            auto c = clone_at(item, depth + 1);
            if (!c) return c;
            copy.insert(key, std::move(*c));
        }
        if (!stream) return PdfObject(std::move(copy));
        PdfStream s;
        s.dictionary = std::move(copy);
        s.content = stream->content;
        s.compression_allowed = stream->compression_allowed;
        s.content_start = stream->content_start;
        return PdfObject(std::move(s));
    }
    return value;  // scalars, names, strings, references
}

template <class T>
const T* payload(const PdfObject& value) {
    return std::get_if<T>(&value.value);
}

}  // namespace

// ---- PdfDictionary ---------------------------------------------------------

PdfDictionary::PdfDictionary() = default;
PdfDictionary::~PdfDictionary() = default;
PdfDictionary::PdfDictionary(PdfDictionary&& other) noexcept = default;
PdfDictionary& PdfDictionary::operator=(PdfDictionary&& other) noexcept = default;

PdfDictionary::PdfDictionary(const PdfDictionary& other) : entries_(other.entries_) {
    if (other.index_) index_ = std::make_unique<Index>(*other.index_);
}

PdfDictionary& PdfDictionary::operator=(const PdfDictionary& other) {
    if (this != &other) {
        PdfDictionary copy(other);
        *this = std::move(copy);
    }
    return *this;
}

bool operator==(const PdfDictionary& a, const PdfDictionary& b) {
    return a.entries_ == b.entries_;
}

std::optional<std::size_t> PdfDictionary::key_index(std::string_view key) const {
    if (index_) {
        auto it = index_->find(key);
        if (it == index_->end()) return std::nullopt;
        return it->second;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].first == key) return i;
    }
    return std::nullopt;
}

const PdfObject* PdfDictionary::find(std::string_view key) const {
    auto i = key_index(key);
    return i ? &entries_[*i].second : nullptr;
}

PdfObject* PdfDictionary::find(std::string_view key) {
    auto i = key_index(key);
    return i ? &entries_[*i].second : nullptr;
}

void PdfDictionary::build_index() {
    index_ = std::make_unique<Index>();
    index_->reserve(entries_.size() * 2);
    for (std::size_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].first, i);
}

std::pair<std::size_t, std::optional<PdfObject>> PdfDictionary::insert(ByteString key, PdfObject value) {
    if (auto i = key_index(key)) {
        std::optional<PdfObject> old(std::move(entries_[*i].second));
        entries_[*i].second = std::move(value);
        return {*i, std::move(old)};
    }
    const std::size_t position = entries_.size();
    if (index_) index_->emplace(key, position);
    entries_.emplace_back(std::move(key), std::move(value));
    if (!index_ && entries_.size() > kIndexThreshold) build_index();
    return {position, std::nullopt};
}

std::optional<PdfObject> PdfDictionary::remove(std::string_view key) {
    auto i = key_index(key);
    if (!i) return std::nullopt;
    std::optional<PdfObject> old(std::move(entries_[*i].second));
    if (index_) index_->erase(index_->find(key));
    const std::size_t last = entries_.size() - 1;
    if (*i != last) {
        entries_[*i] = std::move(entries_[last]);
        if (index_) (*index_)[entries_[*i].first] = *i;
    }
    entries_.pop_back();
    return old;
}

void PdfDictionary::reserve(std::size_t n) {
    entries_.reserve(n);
}

// ---- Dictionary operations ---------------------------------------------------

PdfDictionary new_pdf_dictionary() {
    return PdfDictionary();
}

PdfResult<const PdfObject*> pdf_dict_get(const PdfDictionary& dict, std::string_view key) {
    if (const PdfObject* v = dict.find(key)) return v;
    return std::unexpected(PdfObjectError{PdfObjectError::DictKey{lossy_utf8(key)}});
}

PdfResult<PdfObject*> pdf_dict_get_mut(PdfDictionary& dict, std::string_view key) {
    if (PdfObject* v = dict.find(key)) return v;
    return std::unexpected(PdfObjectError{PdfObjectError::DictKey{lossy_utf8(key)}});
}

std::pair<std::size_t, std::optional<PdfObject>> pdf_dict_insert(PdfDictionary& dict, ByteString key,
                                                                 PdfObject value) {
    return dict.insert(std::move(key), std::move(value));
}

std::optional<PdfObject> pdf_dict_remove(PdfDictionary& dict, std::string_view key) {
    return dict.remove(key);
}

std::optional<std::size_t> pdf_dict_key_index(const PdfDictionary& dict, std::string_view key) {
    return dict.key_index(key);
}

bool pdf_dict_has_type(const PdfDictionary& dict, std::string_view name) {
    const PdfObject* type = dict.find("Type");
    const PdfName* n = type ? type->if_name() : nullptr;
    return n && n->bytes == name;
}

PdfResult<std::string_view> pdf_dict_type_name(const PdfDictionary& dict) {
    const PdfObject* type = dict.find("Type");
    if (const PdfName* n = type ? type->if_name() : nullptr) return std::string_view(n->bytes);
    auto linearized = pdf_dict_get(dict, "Linearized");
    if (!linearized) return std::unexpected(std::move(linearized.error()));
    return std::string_view("Linearized");
}

// ---- Constructors ----------------------------------------------------------

PdfObject new_pdf_name_object(std::string_view bytes) {
    return PdfObject::name(ByteString(bytes));
}

PdfObject new_pdf_text_string(std::string_view text) {
    bool ascii = true;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) return PdfObject::string(ByteString(text), PdfStringFormat::Literal);
    ByteString out = "\xFE\xFF";
    auto put = [&out](char32_t unit) {
        out += static_cast<char>(unit >> 8);
        out += static_cast<char>(unit & 0xFF);
    };
    for (std::size_t i = 0; i < text.size();) {
        auto [c, len] = next_utf8(text, i);
        if (len == 0) {
            c = 0xFFFD;  // text that is not valid UTF-8: each bad byte becomes U+FFFD
            len = 1;
        }
        i += len;
        if (c < 0x10000) {
            put(c);
        } else {
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        }
    }
    return PdfObject::string(std::move(out), PdfStringFormat::Hexadecimal);
}

PdfStream new_pdf_stream(PdfDictionary dict, ByteString content) {
    PdfStream stream;
    dict.insert("Length", PdfObject::integer(static_cast<std::int64_t>(content.size())));
    stream.dictionary = std::move(dict);
    stream.content = std::move(content);
    return stream;
}

void pdf_stream_set_content(PdfStream& stream, ByteString content) {
    stream.content = std::move(content);
    stream.dictionary.insert("Length", PdfObject::integer(static_cast<std::int64_t>(stream.content.size())));
}

PdfResult<PdfObject> clone_pdf_object(const PdfObject& value) {
    return clone_at(value, 0);
}

// ---- Accessors ---------------------------------------------------------------

const char* pdf_object_kind_name(PdfObjectKind kind) {
    switch (kind) {
        case PdfObjectKind::Null:
            return "Null";
        case PdfObjectKind::Boolean:
            return "Boolean";
        case PdfObjectKind::Integer:
            return "Integer";
        case PdfObjectKind::Real:
            return "Real";
        case PdfObjectKind::Name:
            return "Name";
        case PdfObjectKind::String:
            return "String";
        case PdfObjectKind::Array:
            return "Array";
        case PdfObjectKind::Dictionary:
            return "Dictionary";
        case PdfObjectKind::Stream:
            return "Stream";
        case PdfObjectKind::Reference:
            return "Reference";
    }
    return "Null";
}

const char* pdf_object_type_name(const PdfObject& value) {
    return pdf_object_kind_name(value.kind());
}

PdfResult<bool> pdf_object_as_bool(const PdfObject& value) {
    if (const auto* v = payload<bool>(value)) return *v;
    return pdf_type_error("Boolean", pdf_object_type_name(value));
}

PdfResult<std::int64_t> pdf_object_as_integer(const PdfObject& value) {
    if (const auto* v = payload<std::int64_t>(value)) return *v;
    return pdf_type_error("Integer", pdf_object_type_name(value));
}

PdfResult<float> pdf_object_as_real(const PdfObject& value) {
    if (const auto* v = payload<float>(value)) return *v;
    return pdf_type_error("Real", pdf_object_type_name(value));
}

PdfResult<std::string_view> pdf_object_as_name(const PdfObject& value) {
    if (const auto* v = value.if_name()) return std::string_view(v->bytes);
    return pdf_type_error("Name", pdf_object_type_name(value));
}

PdfResult<std::string_view> pdf_object_as_string(const PdfObject& value) {
    if (const auto* v = value.if_string()) return std::string_view(v->bytes);
    return pdf_type_error("String", pdf_object_type_name(value));
}

PdfResult<const PdfArray*> pdf_object_as_array(const PdfObject& value) {
    if (const auto* v = value.if_array()) return v;
    return pdf_type_error("Array", pdf_object_type_name(value));
}

PdfResult<PdfArray*> pdf_object_as_array_mut(PdfObject& value) {
    if (auto* v = value.if_array()) return v;
    return pdf_type_error("Array", pdf_object_type_name(value));
}

PdfResult<const PdfDictionary*> pdf_object_as_dict(const PdfObject& value) {
    if (const auto* v = value.if_dictionary()) return v;
    return pdf_type_error("Dictionary", pdf_object_type_name(value));
}

PdfResult<PdfDictionary*> pdf_object_as_dict_mut(PdfObject& value) {
    if (auto* v = value.if_dictionary()) return v;
    return pdf_type_error("Dictionary", pdf_object_type_name(value));
}

PdfResult<const PdfStream*> pdf_object_as_stream(const PdfObject& value) {
    if (const auto* v = value.if_stream()) return v;
    return pdf_type_error("Stream", pdf_object_type_name(value));
}

PdfResult<PdfStream*> pdf_object_as_stream_mut(PdfObject& value) {
    if (auto* v = value.if_stream()) return v;
    return pdf_type_error("Stream", pdf_object_type_name(value));
}

PdfResult<ObjectId> pdf_object_as_reference(const PdfObject& value) {
    if (const auto* v = value.if_reference()) return *v;
    return pdf_type_error("Reference", pdf_object_type_name(value));
}

// ---- Text strings ------------------------------------------------------------

PdfResult<std::string> decode_pdf_text_bytes(std::string_view b) {
    const auto byte = [&b](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    std::string out;
    if (b.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
        // UTF-16BE; an odd trailing byte becomes the unit (byte * 256).
        auto unit_at = [&](std::size_t i) -> char32_t {
            return i + 1 < b.size() ? (char32_t(byte(i)) << 8) | byte(i + 1) : char32_t(byte(i)) << 8;
        };
        out.reserve(b.size());
        for (std::size_t i = 2; i < b.size(); i += 2) {
            char32_t u = unit_at(i);
            if (u >= 0xDC00 && u <= 0xDFFF)
                return std::unexpected(PdfObjectError{PdfObjectError::TextStringDecode{}});
            if (u >= 0xD800 && u <= 0xDBFF) {
                if (i + 2 >= b.size())
                    return std::unexpected(PdfObjectError{PdfObjectError::TextStringDecode{}});
                char32_t low = unit_at(i + 2);
                if (low < 0xDC00 || low > 0xDFFF)
                    return std::unexpected(PdfObjectError{PdfObjectError::TextStringDecode{}});
                u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
            append_utf8(out, u);
        }
        return out;
    }
    if (b.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
        for (std::size_t i = 0; i < b.size();) {
            auto [c, len] = next_utf8(b, i);
            if (len == 0) return std::unexpected(PdfObjectError{PdfObjectError::TextStringDecode{}});
            i += len;
        }
        return std::string(b);  // the mark stays in the text
    }
    out.reserve(b.size());
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (char16_t c = kDocEncoding[byte(i)]) append_utf8(out, c);
    }
    return out;
}

PdfResult<std::string> decode_pdf_text_string(const PdfObject& value) {
    const PdfString* s = value.if_string();
    if (!s) return pdf_type_error("String", pdf_object_type_name(value));
    return decode_pdf_text_bytes(s->bytes);
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        auto [c, len] = next_utf8(bytes, i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            i += invalid_prefix_length(bytes, i);
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

}  // namespace kestrum
