// The pages a user types for the decoration tool ("1-3, 5, 8-") as sorted,
// merged, zero-based inclusive ranges, or the reason the text is refused.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace core {

struct PageRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    friend bool operator==(const PageRange&, const PageRange&) = default;
};

struct PageRangeError {
    struct Empty {
        friend bool operator==(const Empty&, const Empty&) = default;
    };
    struct Invalid {
        std::string item;
        friend bool operator==(const Invalid&, const Invalid&) = default;
    };
    struct OutOfRange {
        std::uint64_t page = 0;
        std::uint64_t count = 0;
        friend bool operator==(const OutOfRange&, const OutOfRange&) = default;
    };
    struct Reversed {
        std::string item;
        friend bool operator==(const Reversed&, const Reversed&) = default;
    };
    std::variant<Empty, Invalid, OutOfRange, Reversed> kind;
    friend bool operator==(const PageRangeError&, const PageRangeError&) = default;
};

// "range-error-empty", "range-error-invalid", "range-error-out-of-range",
// "range-error-reversed": the panel's message ids.
const char* message_id(const PageRangeError& error);
// The French text shown under the field.
std::string display(const PageRangeError& error);

std::expected<std::vector<PageRange>, PageRangeError> parse_page_ranges(std::string_view text,
                                                                        std::uint64_t page_count);

// One page number of an item: its zero-based index.
std::expected<std::uint64_t, PageRangeError> parse_page_number(std::string_view item, std::string_view part,
                                                               std::uint64_t page_count);

}  // namespace core
