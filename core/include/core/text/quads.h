// Quadrilaterals of a text range, one per line the range crosses, oriented
// along the line's reading direction: what text-markup and redaction
// annotations record.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/page_frame.h"
#include "core/text/page_text.h"

namespace core {

// Start and end of the reading direction on the first edge, then the two
// opposite corners in the same order.
using TextQuad = std::array<ViewPoint, 4>;

std::vector<TextQuad> text_range_quads(const PageText& text, std::uint64_t start, std::uint64_t end);

}  // namespace core
