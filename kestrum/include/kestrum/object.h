// PDF values: PdfObject and its ten variants, PdfDictionary, PdfStream.
//
// Byte strings: the whole library uses ByteString (std::string) for raw bytes
// (names, string values, stream content, keys, passwords). A ByteString holds
// arbitrary bytes, NUL included; it is not assumed to be text. Decoded text
// (decode_pdf_text_string) is UTF-8 in a std::string.
//
// Values are plain owned data: copying is deep and nothing is shared. Streams
// are held behind a pointer so that a PdfObject stays small (48 bytes), which
// matters for arrays and dictionaries of numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "kestrum/error.h"
#include "kestrum/object_id.h"

namespace kestrum {

using ByteString = std::string;

// Values nested deeper than this are refused by the deep copy and the writer
// (RecursionLimit) rather than risk the stack. The parser's own budget is far
// below it, so values read from files never reach it.
inline constexpr std::size_t kMaxValueDepth = 256;

enum class PdfStringFormat : std::uint8_t { Literal = 0, Hexadecimal = 1 };

// Same order as the alternatives of PdfObject::Value.
enum class PdfObjectKind : std::uint8_t {
    Null,
    Boolean,
    Integer,
    Real,
    Name,
    String,
    Array,
    Dictionary,
    Stream,
    Reference,
};

class PdfObject;
using PdfArray = std::vector<PdfObject>;

struct PdfNull {
    friend bool operator==(PdfNull, PdfNull) { return true; }
};

struct PdfName {
    ByteString bytes;  // without the leading solidus
    friend bool operator==(const PdfName&, const PdfName&) = default;
};

struct PdfString {
    ByteString bytes;
    PdfStringFormat format = PdfStringFormat::Literal;
    friend bool operator==(const PdfString&, const PdfString&) = default;
};

// Insertion-ordered map from key bytes to values. A new key is appended;
// replacing a value keeps its position; removing a key moves the last entry
// into the freed position. Lookups are linear for small dictionaries; large
// ones keep a hash index so hostile files with huge dictionaries stay linear.
class PdfDictionary {
public:
    using Entry = std::pair<ByteString, PdfObject>;

    PdfDictionary();
    ~PdfDictionary();
    PdfDictionary(const PdfDictionary& other);
    PdfDictionary(PdfDictionary&& other) noexcept;
    PdfDictionary& operator=(const PdfDictionary& other);
    PdfDictionary& operator=(PdfDictionary&& other) noexcept;

    std::size_t size() const;
    bool empty() const;
    bool contains(std::string_view key) const { return key_index(key).has_value(); }
    std::optional<std::size_t> key_index(std::string_view key) const;

    // The value under key, or nullptr.
    const PdfObject* find(std::string_view key) const;
    PdfObject* find(std::string_view key);

    // Stores value under key; returns the entry's position and the value it
    // replaced. An existing key keeps its position and its stored key.
    std::pair<std::size_t, std::optional<PdfObject>> insert(ByteString key, PdfObject value);
    // Removes key and returns its value; the last entry takes its position.
    std::optional<PdfObject> remove(std::string_view key);

    void reserve(std::size_t n);

    // Entries in position order. Iteration for change may change values, never keys.
    const Entry& entry(std::size_t position) const;
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }
    std::vector<Entry>::iterator begin() { return entries_.begin(); }
    std::vector<Entry>::iterator end() { return entries_.end(); }

    friend bool operator==(const PdfDictionary& a, const PdfDictionary& b);

private:
    void build_index();

    std::vector<Entry> entries_;
    // Looks keys up by view, without building a string per lookup.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
    };
    using Index = std::unordered_map<ByteString, std::size_t, KeyHash, std::equal_to<>>;
    // Key -> position, present only once the dictionary has grown large.
    std::unique_ptr<Index> index_;
};

struct PdfStream {
    PdfDictionary dictionary;
    ByteString content;  // as stored: encoded by its filters unless decoded
    bool compression_allowed = true;
    std::optional<std::size_t> content_start;  // set by the parsing code only

    friend bool operator==(const PdfStream&, const PdfStream&) = default;
};

// Owns one PdfStream on the heap; copies are deep.
class PdfStreamBox {
public:
    explicit PdfStreamBox(PdfStream stream) : ptr_(std::make_unique<PdfStream>(std::move(stream))) {}
    PdfStreamBox(const PdfStreamBox& other) : ptr_(std::make_unique<PdfStream>(*other.ptr_)) {}
    PdfStreamBox(PdfStreamBox&&) noexcept = default;
    PdfStreamBox& operator=(const PdfStreamBox& other) {
        if (this != &other) ptr_ = std::make_unique<PdfStream>(*other.ptr_);
        return *this;
    }
    PdfStreamBox& operator=(PdfStreamBox&&) noexcept = default;

    PdfStream& operator*() { return *ptr_; }
    const PdfStream& operator*() const { return *ptr_; }
    PdfStream* operator->() { return ptr_.get(); }
    const PdfStream* operator->() const { return ptr_.get(); }
    PdfStream* get() { return ptr_.get(); }
    const PdfStream* get() const { return ptr_.get(); }

    friend bool operator==(const PdfStreamBox& a, const PdfStreamBox& b) { return *a.ptr_ == *b.ptr_; }

private:
    std::unique_ptr<PdfStream> ptr_;
};

class PdfObject {
public:
    using Value = std::variant<PdfNull, bool, std::int64_t, float, PdfName, PdfString, PdfArray,
                               PdfDictionary, PdfStreamBox, ObjectId>;

    PdfObject() = default;                                         // Null
    PdfObject(PdfNull) {}                                          // NOLINT
    PdfObject(PdfName n) : value(std::move(n)) {}                  // NOLINT
    PdfObject(PdfString s) : value(std::move(s)) {}                // NOLINT
    PdfObject(PdfArray a) : value(std::move(a)) {}                 // NOLINT
    PdfObject(PdfDictionary d) : value(std::move(d)) {}            // NOLINT
    PdfObject(PdfStream s) : value(PdfStreamBox(std::move(s))) {}  // NOLINT
    PdfObject(ObjectId id) : value(id) {}                          // NOLINT

    // Scalars have named constructors so that 0, 1.5f or true never pick the
    // wrong variant by accident.
    static PdfObject null() { return PdfObject(); }
    static PdfObject boolean(bool b) { return from_value(b); }
    static PdfObject integer(std::int64_t i) { return from_value(i); }
    static PdfObject real(float f) { return from_value(f); }
    static PdfObject name(ByteString bytes) { return PdfObject(PdfName{std::move(bytes)}); }
    static PdfObject string(ByteString bytes, PdfStringFormat format = PdfStringFormat::Literal) {
        return PdfObject(PdfString{std::move(bytes), format});
    }
    static PdfObject reference(std::uint32_t number, std::uint16_t generation) {
        return PdfObject(ObjectId{number, generation});
    }

    PdfObjectKind kind() const { return static_cast<PdfObjectKind>(value.index()); }
    bool is_null() const { return kind() == PdfObjectKind::Null; }
    bool is_reference() const { return kind() == PdfObjectKind::Reference; }
    bool is_dictionary() const { return kind() == PdfObjectKind::Dictionary; }
    bool is_stream() const { return kind() == PdfObjectKind::Stream; }

    // Pointers to the payload, or nullptr for another variant. The checked
    // accessors below give the library's type error instead.
    const PdfDictionary* if_dictionary() const { return std::get_if<PdfDictionary>(&value); }
    PdfDictionary* if_dictionary() { return std::get_if<PdfDictionary>(&value); }
    const PdfStream* if_stream() const;
    PdfStream* if_stream();
    const PdfArray* if_array() const { return std::get_if<PdfArray>(&value); }
    PdfArray* if_array() { return std::get_if<PdfArray>(&value); }
    const ObjectId* if_reference() const { return std::get_if<ObjectId>(&value); }
    const std::int64_t* if_integer() const { return std::get_if<std::int64_t>(&value); }
    const PdfName* if_name() const { return std::get_if<PdfName>(&value); }
    const PdfString* if_string() const { return std::get_if<PdfString>(&value); }

    friend bool operator==(const PdfObject&, const PdfObject&) = default;

    Value value;

private:
    template <class T>
    static PdfObject from_value(T v) {
        PdfObject o;
        o.value = v;
        return o;
    }
};

// Defined here, once PdfObject is complete (the entries hold PdfObjects).
inline std::size_t PdfDictionary::size() const { return entries_.size(); }
inline bool PdfDictionary::empty() const { return entries_.empty(); }
inline const PdfDictionary::Entry& PdfDictionary::entry(std::size_t position) const { return entries_[position]; }

inline const PdfStream* PdfObject::if_stream() const {
    auto* box = std::get_if<PdfStreamBox>(&value);
    return box ? box->get() : nullptr;
}
inline PdfStream* PdfObject::if_stream() {
    auto* box = std::get_if<PdfStreamBox>(&value);
    return box ? box->get() : nullptr;
}

// ---- Dictionary operations -------------------------------------------------

PdfDictionary new_pdf_dictionary();
// Missing key: DictKey carrying the key as text.
PdfResult<const PdfObject*> pdf_dict_get(const PdfDictionary& dict, std::string_view key);
PdfResult<PdfObject*> pdf_dict_get_mut(PdfDictionary& dict, std::string_view key);
std::pair<std::size_t, std::optional<PdfObject>> pdf_dict_insert(PdfDictionary& dict, ByteString key,
                                                                 PdfObject value);
std::optional<PdfObject> pdf_dict_remove(PdfDictionary& dict, std::string_view key);
std::optional<std::size_t> pdf_dict_key_index(const PdfDictionary& dict, std::string_view key);
// True when "Type" is a Name with exactly these bytes.
bool pdf_dict_has_type(const PdfDictionary& dict, std::string_view name);
// The "Type" name; else "Linearized" when that key exists; else DictKey "Linearized".
PdfResult<std::string_view> pdf_dict_type_name(const PdfDictionary& dict);

// ---- Constructors --------------------------------------------------------

PdfObject new_pdf_name_object(std::string_view bytes);
// Text (UTF-8) as a PDF text string: plain ASCII stays literal, anything
// else becomes UTF-16BE with a byte-order mark in hexadecimal form.
PdfObject new_pdf_text_string(std::string_view text);
// Sets "Length" to the content length first.
PdfStream new_pdf_stream(PdfDictionary dict, ByteString content);
void pdf_stream_set_content(PdfStream& stream, ByteString content);
// Deep copy; RecursionLimit when the value nests deeper than kMaxValueDepth.
PdfResult<PdfObject> clone_pdf_object(const PdfObject& value);

// ---- Accessors -----------------------------------------------------------

const char* pdf_object_type_name(const PdfObject& value);
const char* pdf_object_kind_name(PdfObjectKind kind);

PdfResult<bool> pdf_object_as_bool(const PdfObject& value);
PdfResult<std::int64_t> pdf_object_as_integer(const PdfObject& value);
PdfResult<float> pdf_object_as_real(const PdfObject& value);
PdfResult<std::string_view> pdf_object_as_name(const PdfObject& value);
PdfResult<std::string_view> pdf_object_as_string(const PdfObject& value);
PdfResult<const PdfArray*> pdf_object_as_array(const PdfObject& value);
PdfResult<PdfArray*> pdf_object_as_array_mut(PdfObject& value);
PdfResult<const PdfDictionary*> pdf_object_as_dict(const PdfObject& value);
PdfResult<PdfDictionary*> pdf_object_as_dict_mut(PdfObject& value);
PdfResult<const PdfStream*> pdf_object_as_stream(const PdfObject& value);
PdfResult<PdfStream*> pdf_object_as_stream_mut(PdfObject& value);
PdfResult<ObjectId> pdf_object_as_reference(const PdfObject& value);

// The text (UTF-8) of a String read as a PDF text string.
PdfResult<std::string> decode_pdf_text_string(const PdfObject& value);
PdfResult<std::string> decode_pdf_text_bytes(std::string_view bytes);

// Key bytes as UTF-8 text, each invalid sequence replaced by U+FFFD (for
// DictKey errors and log lines).
std::string lossy_utf8(std::string_view bytes);

}  // namespace kestrum
