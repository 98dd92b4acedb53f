#include "velto/gui/layout.h"

#include <algorithm>

namespace velto::gui {

std::vector<ImVec2> strip_positions(const std::vector<ImVec2>& sizes, const StripOptions& o, float width) {
    std::vector<ImVec2> out(sizes.size());
    // Rows first (left to right), then mirrored or centred within the width.
    std::size_t row_start = 0;
    float x = 0, y = 0, row_h = 0;
    auto finish_row = [&](std::size_t end) {
        if (end == row_start) return;
        float used = out[end - 1].x + sizes[end - 1].x;
        for (std::size_t i = row_start; i < end; ++i) {
            if (o.right_to_left) out[i].x = width - out[i].x - sizes[i].x;
            if (o.center_rows)
                out[i].x += (o.right_to_left ? -1.0f : 1.0f) * std::max(0.0f, (width - used) * 0.5f);
        }
    };
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        bool first = i == row_start;
        if (!first && o.wrap && x + sizes[i].x > width) {
            finish_row(i);
            row_start = i;
            x = 0;
            y += row_h + o.spacing.y;
            row_h = 0;
        }
        out[i] = {x, y};
        x += sizes[i].x + o.spacing.x;
        row_h = std::max(row_h, sizes[i].y);
    }
    finish_row(sizes.size());
    return out;
}

Strip::Strip(std::vector<ImVec2> sizes, const StripOptions& options) : sizes_(std::move(sizes)) {
    origin_ = ImGui::GetCursorScreenPos();
    width_ = options.width > 0.0f ? options.width : std::max(1.0f, ImGui::GetContentRegionAvail().x);
    places_ = strip_positions(sizes_, options, width_);
}

void Strip::next() {
    if (index_ >= places_.size()) return;  // more items than sizes: left where ImGui puts them
    ImGui::SetCursorScreenPos({origin_.x + places_[index_].x, origin_.y + places_[index_].y});
    ++index_;
}

void Strip::end() {
    float bottom = 0;
    for (std::size_t i = 0; i < places_.size(); ++i) bottom = std::max(bottom, places_[i].y + sizes_[i].y);
    ImGui::SetCursorScreenPos(origin_);
    ImGui::Dummy({width_, bottom});
}

}  // namespace velto::gui
