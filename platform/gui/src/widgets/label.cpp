#include "velto/gui/widgets/label.h"

#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "../text_utf8.h"
#include "velto/gui/a11y.h"
#include "velto/gui/frame.h"
#include "velto/gui/tooltip.h"

namespace velto::gui {

namespace {
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // …

float text_width(ImFont* font, float size, std::string_view s) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x;
}
}  // namespace

std::size_t ellipsis_cut(ImFont* font, float size, std::string_view text, float max_width) {
    if (text_width(font, size, text) <= max_width) return text.size();
    float room = max_width - text_width(font, size, kEllipsis);
    std::size_t pos = 0, kept = 0;
    float width = 0.0f;
    while (pos < text.size()) {
        std::size_t next = pos;
        char32_t c = detail::next_utf8(text, next);
        const ImFontGlyph* g = c < 0x10000 ? font->FindGlyph(static_cast<ImWchar>(c)) : font->FallbackGlyph;
        float advance = (g ? g->AdvanceX : 0.0f) * size / font->FontSize;
        if (width + advance > room) break;
        width += advance;
        pos = next;
        kept = pos;
    }
    // No trailing space before the ellipsis.
    while (kept > 0 && text[kept - 1] == ' ') --kept;
    return kept;
}

bool label(Context& ctx, std::string_view text, const LabelOptions& o) {
    ImFont* font = o.font ? o.font : ImGui::GetFont();
    float size = o.font ? o.font->FontSize : ImGui::GetFontSize();
    float width = o.max_width > 0.0f ? o.max_width : std::max(1.0f, ImGui::GetContentRegionAvail().x);
    if (o.font) ImGui::PushFont(o.font);
    if (o.color) ImGui::PushStyleColor(ImGuiCol_Text, o.color);
    bool cut = false;
    if (o.fit == LabelFit::Wrap) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::PopTextWrapPos();
    } else {
        // One line: line feeds would break the measure.
        std::string flat;
        if (text.find('\n') != std::string_view::npos) {
            flat.assign(text);
            std::replace(flat.begin(), flat.end(), '\n', ' ');
            text = flat;
        }
        std::size_t kept = ellipsis_cut(font, size, text, width);
        cut = kept < text.size();
        if (cut) {
            std::string shown(text.substr(0, kept));
            shown += kEllipsis;
            ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
        } else {
            ImGui::TextUnformatted(text.data(), text.data() + text.size());
        }
    }
    if (o.color) ImGui::PopStyleColor();
    if (o.font) ImGui::PopFont();
    // Plain text has no ImGui id: one from the text and its place, so that
    // labels do not replace one another in the tree.
    A11yNode node;
    ImVec2 min = ImGui::GetItemRectMin(), box = ImGui::GetItemRectSize();
    std::string key(text);
    key += "@" + std::to_string(static_cast<int>(min.x)) + "," + std::to_string(static_cast<int>(min.y));
    node.id = ImGui::GetID(key.c_str());
    node.role = Role::Label;
    node.label = std::string(text);
    node.automation_id = std::string(o.automation_id);
    node.x = min.x;
    node.y = min.y;
    node.width = box.x;
    node.height = box.y;
    ctx.a11y().add(std::move(node));
    if (cut) item_tooltip(ctx, text);
    return cut;
}

}  // namespace velto::gui
