// Pieces of the file as it was last saved, read straight from its bytes
// without parsing the whole file: the index of its objects (number ->
// generation and offset, from its cross-reference sections), single values
// and stream objects located at their offsets and checked by their framing,
// and the conversion of the values read there into object-model values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "kestrum/document.h"
#include "kestrum/object.h"

namespace core {

// ---- Values of PDF syntax as the form-data reader reads them ---------------

struct FdfValue {
    struct Null {
        friend bool operator==(Null, Null) { return true; }
    };
    struct String {
        std::string bytes;  // literal and hexadecimal strings alike
        friend bool operator==(const String&, const String&) = default;
    };
    struct Name {
        std::string bytes;  // #xx escapes decoded
        friend bool operator==(const Name&, const Name&) = default;
    };
    struct Reference {
        std::uint32_t number = 0;
        std::uint16_t generation = 0;
        friend bool operator==(const Reference&, const Reference&) = default;
    };
    using Array = std::vector<FdfValue>;
    using Dictionary = std::vector<std::pair<std::string, FdfValue>>;  // file order, repeats kept

    std::variant<Null, bool, double, String, Name, Array, Dictionary, Reference> value;

    friend bool operator==(const FdfValue&, const FdfValue&) = default;
};

struct FdfCursor {
    std::string_view bytes;
    std::size_t position = 0;
};

// Skips white space (NUL, TAB, LF, FF, CR, space) and comments, then reads
// 1 to 10 decimal digits. On failure the cursor does not move.
std::optional<std::uint64_t> fdf_skip_whitespace_and_comments(FdfCursor& cursor);

// One value (null, booleans, numbers, strings, names, arrays, dictionaries,
// references) nested at most 64 deep, after white space and comments; the
// cursor ends after it. Errors are French texts; the cursor is then
// unspecified.
std::expected<FdfValue, std::string> parse_fdf_object(FdfCursor& cursor);

// ---- The saved file ------------------------------------------------------------

struct SavedObjectLocation {
    std::uint16_t generation = 0;
    std::uint64_t offset = 0;  // of the object's header in `bytes`
};

struct SavedObjectIndex {
    std::shared_ptr<const std::string> bytes;
    std::unordered_map<std::uint32_t, SavedObjectLocation> objects;  // empty: nothing can be found
};

// Follows the last "startxref" through /XRefStm and /Prev; the newest
// section that names a number decides it (objects inside object streams
// have no offset and are not listed). Unreadable files give an empty map.
SavedObjectIndex read_saved_objects_index(std::shared_ptr<const std::string> bytes);

// Follows references through the saved objects (at most 32 hops); nothing
// when one cannot be read.
std::optional<FdfValue> resolve_saved_value(const SavedObjectIndex& index, const FdfValue& value);

struct SavedStream {
    FdfValue::Dictionary dictionary;
    std::size_t data_start = 0;  // [data_start, data_end) of the saved bytes
    std::size_t data_end = 0;
};

// The stream object (number, generation) located at its recorded offset,
// with its framing and /Length checked; nothing for anything malformed.
std::optional<SavedStream> read_saved_stream(const SavedObjectIndex& index, std::uint32_t number,
                                             std::uint16_t generation);

// Whole numbers below 9e15 become integers, others reals; strings become
// hexadecimal strings.
kestrum::PdfObject pdf_object_from_raw(const FdfValue& value);
// A key written twice keeps its first position and its last value.
kestrum::PdfDictionary pdf_dictionary_from_raw(const FdfValue::Dictionary& entries);
// Whether the dictionary holds "Filter" or "DecodeParms".
bool raw_dictionary_has_filter(const FdfValue::Dictionary& entries);
std::uint32_t max_saved_object_number(const SavedObjectIndex& index);

// ---- Walking two id sets over an object table ------------------------------

// Yields (id, copy of the object) over the union of two id sets in id order,
// each id once; ids without an object and cross-reference streams are
// passed over. The sets and the table must outlive the walk.
class ObjectIdUnionWalk {
public:
    ObjectIdUnionWalk(const std::set<kestrum::ObjectId>& first, const std::set<kestrum::ObjectId>& second,
                      const kestrum::PdfObjectMap& objects);
    std::optional<std::pair<kestrum::ObjectId, kestrum::PdfObject>> next();

private:
    std::set<kestrum::ObjectId>::const_iterator a_, a_end_, b_, b_end_;
    const kestrum::PdfObjectMap* objects_;
};

ObjectIdUnionWalk objects_of_id_union(const std::set<kestrum::ObjectId>& first,
                                      const std::set<kestrum::ObjectId>& second,
                                      const kestrum::PdfObjectMap& objects);

}  // namespace core
