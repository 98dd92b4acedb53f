// The quick check after pages were removed: do the links and named
// destinations of the freshly written bytes still point at pages? Reads only
// the catalog, the page tree, the annotation arrays and the destinations.
#pragma once

#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include "core/saved_xref_table.h"
#include "kestrum/object_id.h"

namespace core {

enum class SavedLinkCheck : std::uint8_t {
    NoDestinations,  // no link with a destination, no named destination
    Intact,          // every destination met points at a remaining page
    Dangling,        // some destination points at no page
    Unreadable,      // no record, catalog or page tree, or another page count
};

SavedLinkCheck check_saved_links(std::string_view bytes, std::uint64_t expected_pages);

// The pages of the tree under `node`, depth first; false for a node that is
// no reference, a loop, more than 32 levels or an unreadable node.
bool collect_saved_page_ids(const SavedObjects& record, const FdfValue& node, int depth,
                            std::set<kestrum::ObjectId>& visited, std::vector<kestrum::ObjectId>& out);

// An explicit destination whose first element is null or a reference to no
// remaining page. Names are not followed here.
bool saved_destination_is_dangling(const SavedObjects& record, const std::set<kestrum::ObjectId>& pages,
                                   const FdfValue& destination, int depth);

}  // namespace core
