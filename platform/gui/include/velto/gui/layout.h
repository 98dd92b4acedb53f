// Strips of items placed one after another, wrapping onto new rows when the
// width runs out, from the left or from the right. ImGui's SameLine knows
// neither, so the places are computed from the items' sizes.
#pragma once

#include <imgui.h>

#include <vector>

namespace velto::gui {

struct StripOptions {
    float width = 0.0f;  // 0: the width left in the row
    ImVec2 spacing{8, 6};
    bool wrap = true;
    bool right_to_left = false;
    bool center_rows = false;  // each row centred in the width
};

// Top-left corners, relative to the strip's origin, for items of `sizes`.
// An item wider than the whole width gets a row of its own.
std::vector<ImVec2> strip_positions(const std::vector<ImVec2>& sizes, const StripOptions& options,
                                    float width);

// ImGui form: the sizes of all items are given first (measured with
// CalcTextSize and the style's padding); next() puts the cursor where the
// next item goes, and end() moves it below the strip.
class Strip {
public:
    Strip(std::vector<ImVec2> sizes, const StripOptions& options = {});
    void next();
    void end();

private:
    std::vector<ImVec2> sizes_;
    std::vector<ImVec2> places_;
    ImVec2 origin_;
    float width_;
    std::size_t index_ = 0;
};

}  // namespace velto::gui
