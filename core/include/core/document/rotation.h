// Turning pages by quarter turns, reading a page's rotation and the page
// labels, on the live document of a record. Each takes the
// rendering-library lock itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/document.h"

namespace core {

// Adds quarter turns clockwise (only the value modulo 4 counts). A turn that
// changes nothing leaves the document unmodified.
EngineResult<void> rotate_document_pages(CoreDocument& doc, std::uint64_t page_index,
                                         std::uint64_t quarter_turns);

// The page's rotation, 0 to 3 quarter turns.
EngineResult<std::uint8_t> page_rotation_locked(CoreDocument& doc, std::uint64_t page_index);

// One label per page (empty for a page without one).
std::vector<std::string> page_labels_locked(CoreDocument& doc);

}  // namespace core
