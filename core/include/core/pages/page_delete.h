// Removing pages, then repairing what named them (labels, bookmarks, links,
// named destinations) only when something may have.
#pragma once

#include <cstdint>
#include <vector>

#include "core/document.h"

namespace core {

// Removes the listed pages (any order, repeats allowed), from the highest
// index down. PageOutOfRange before any removal for an index at or past the
// page count. A failure during the removals leaves the pages already
// removed removed. The repair that follows never fails the deletion: its
// failures are logged. Takes the rendering-library lock itself.
EngineResult<void> delete_pages(CoreDocument& doc, const std::vector<std::uint64_t>& pages);

}  // namespace core
