// The identifier of an indirect object: object number and generation.
#pragma once

#include <compare>
#include <cstdint>

namespace kestrum {

struct ObjectId {
    std::uint32_t number = 0;
    std::uint16_t generation = 0;

    // Ordered by number first, then generation: the object table relies on it.
    friend constexpr auto operator<=>(const ObjectId&, const ObjectId&) = default;
    friend constexpr bool operator==(const ObjectId&, const ObjectId&) = default;
};

}  // namespace kestrum
