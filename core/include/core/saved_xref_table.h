// A light, read-only view of PDF bytes that were just written in full:
// the trailer and the offset of every object in use, read from one classic
// cross-reference table. Objects are parsed on demand, nothing is decoded
// or copied. Files it cannot describe that way (a cross-reference stream,
// earlier revisions through /Prev, a hybrid /XRefStm) give no record, and
// the caller takes its slower road.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "core/saved_objects.h"

namespace core {

struct SavedObjectEntry {
    std::uint16_t generation = 0;
    std::uint64_t offset = 0;  // of the object's header
};

struct SavedObjects {
    FdfValue trailer;
    std::unordered_map<std::uint32_t, SavedObjectEntry> entries;  // objects in use only
    std::string_view bytes;  // borrowed: the caller keeps the bytes alive
};

// Never reports an error and never logs: anything it cannot read gives nothing.
std::optional<SavedObjects> read_saved_objects(std::string_view bytes);

// The object (number, generation), checked against its header.
std::optional<FdfValue> saved_object(const SavedObjects& record, std::uint32_t number,
                                     std::uint16_t generation);

// The value itself, or the value its references lead to (at most 31
// references followed; a longer chain or a loop gives nothing).
std::optional<FdfValue> resolve_saved_value(const SavedObjects& record, const FdfValue& value);

// The value of a key of a dictionary value, its last occurrence when
// written twice; nothing for a missing key or a value that is no dictionary.
const FdfValue* fdf_dict_lookup(const FdfValue& value, std::string_view key);

}  // namespace core
