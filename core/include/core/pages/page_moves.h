// Reordering pages, adding a blank page, and two page queries of the
// document tab's page commands.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/document.h"
#include "kestrum/object_id.h"

namespace core {

inline constexpr float kMinBlankPageSide = 3.0f;
inline constexpr float kMaxBlankPageSide = 14400.0f;

// Moves the listed pages, in the listed order, so that the first of them
// lands at `destination` of the sequence without them. PageOutOfRange for
// an index at or past the page count, or a destination that leaves no room
// for the block. A move that changes nothing succeeds without a change.
EngineResult<void> move_pages(CoreDocument& doc, const std::vector<std::uint64_t>& pages,
                              std::uint64_t destination);

// One empty page of width x height points before the page at `index` (the
// page count appends). InvalidPageSize outside 3 to 14,400 points.
EngineResult<void> insert_blank_page(CoreDocument& doc, std::uint64_t index, float width, float height);

// The record's page list when it has been computed; never computes it.
std::optional<std::vector<kestrum::ObjectId>> computed_page_ids(CoreDocument& doc);

// Whether the page shows less than its media box, and where the visible
// area lies on the page as displayed (origin top-left, y down, rotation and
// user unit applied). The rectangle means something only when cropped.
struct PageCrop {
    bool cropped = false;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The page's boxes as the library reports them.
struct PageBoxes {
    float media[4] = {0, 0, 612, 792};    // x0, y0, x1, y1 with x0 <= x1, y0 <= y1
    float visible[4] = {0, 0, 612, 792};  // the bounding box clipped to the media box
    float user_unit = 1.0f;
    std::uint8_t rotation = 0;  // quarter turns clockwise
};

// The crop answer for given boxes.
PageCrop page_crop_from_boxes(const PageBoxes& boxes);

// Takes the rendering-library lock itself.
EngineResult<PageCrop> page_crop_in_view_locked(CoreDocument& doc, std::uint64_t page_index);

}  // namespace core
