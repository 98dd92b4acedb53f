// Labels that wrap within a width, or are cut with "…" and then show their
// full text when hovered.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <string_view>

namespace velto::gui {

class Context;

enum class LabelFit : unsigned char { Wrap, Ellipsis };

struct LabelOptions {
    LabelFit fit = LabelFit::Ellipsis;
    float max_width = 0.0f;            // 0: the width left in the row
    ImU32 color = 0;                   // 0: the style's text colour
    ImFont* font = nullptr;            // null: the current font
    std::string_view automation_id{};  // for the accessibility node
};

// Adds a label node (with the full text) to the accessibility tree.
// Returns true when the text was cut.
bool label(Context& ctx, std::string_view text, const LabelOptions& options = {});

// How many bytes of `text` fit before "…" within `max_width` (whole
// characters only); text.size() when the whole text fits without the ellipsis.
std::size_t ellipsis_cut(ImFont* font, float size, std::string_view text, float max_width);

}  // namespace velto::gui
