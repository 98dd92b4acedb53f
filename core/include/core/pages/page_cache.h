// Keeping the per-page lists of an open document in step with its pages.
// A page operation describes what it did to the page sequence as one
// PageChange; the lists are edited in place instead of being rebuilt, and a
// list that does not fit the change is dropped (built again on next use).
// The same change carries every page's label over to its new position.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "core/document.h"

namespace core {

struct PageChange {
    // The page at `index` is removed.
    struct Delete {
        std::uint64_t index = 0;
    };
    // `count` new pages before the page at `index` (the length appends).
    struct Insert {
        std::uint64_t index = 0;
        std::uint64_t count = 0;
    };
    // The listed pages, taken out, go back as one block in the listed order,
    // starting at `destination` of the remaining sequence.
    struct Move {
        std::uint64_t destination = 0;
        std::vector<std::uint64_t> pages;
    };
    std::variant<Delete, Insert, Move> kind;
};

// Whether the change can apply to a sequence of n pages.
bool page_change_fits(const PageChange& change, std::uint64_t n);

// Edits one per-page list by the change; false (the list left as it was)
// when the change does not fit the list's length. Inserted entries take
// `fill`, or for the float list the given values in order while they last.
bool apply_page_change_to_list(std::vector<std::uint8_t>& list, const PageChange& change, std::uint8_t fill);
bool apply_page_change_to_list(std::vector<float>& list, const PageChange& change,
                               const std::optional<std::vector<float>>& inserted);

// One entry per page after the change: the position the page had before,
// or nothing for a new page. Nothing when the change does not fit n.
using PageMap = std::vector<std::optional<std::uint64_t>>;
std::optional<PageMap> page_map_after_change(std::uint64_t n, const PageChange& change);

// Edits the record's computed user units by the change (dropping them when
// they do not fit). The caller holds the rendering-library lock.
void apply_page_change_to_caches(CoreDocument& doc, const PageChange& change,
                                 const std::optional<std::vector<float>>& inserted_user_units);

// The bookkeeping after the library changed the page sequence: the caches
// above, then the committed-change counters. Under the rendering-library lock.
void note_page_change(CoreDocument& doc, const PageChange& change,
                      const std::optional<std::vector<float>>& inserted_user_units);

// True when the library reports a label for the first page. Takes the
// rendering-library lock itself.
bool document_has_page_labels(CoreDocument& doc);

// Keeps every page's label on the page it belonged to, after the change is
// complete (the caller no longer holds the rendering-library lock). Never
// fails towards the caller: failures are logged.
void update_page_labels_after_change(CoreDocument& doc, std::uint64_t count_before, const PageChange& change);

}  // namespace core
