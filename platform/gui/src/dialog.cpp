#include "velto/gui/dialog.h"

#include <SDL_keycode.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "velto/gui/a11y.h"
#include "velto/gui/frame.h"
#include "velto/log.h"

namespace velto::gui {

namespace {

struct OpenDialog {
    ImGuiID id = 0;
    DialogOptions options;
    bool close_requested = false;
    bool backdrop_clicked = false;
};

// The dialogs of this pass, innermost last, and those of the pass before
// (the order the user saw, which decides the top-most one).
struct DialogStack {
    int frame = -1;
    std::vector<ImGuiID> previous;
    std::vector<ImGuiID> current;
    std::vector<OpenDialog> open;  // begun and not yet ended
    bool press_on_backdrop = false;
    ImGuiID press_owner = 0;
};

const Id kStackId = 0x646c6731u;

DialogStack& stack_of(Context& ctx) {
    DialogStack& s = ctx.memory().temp_or_insert<DialogStack>(kStackId);
    int frame = ImGui::GetFrameCount();
    if (s.frame != frame) {
        s.previous = std::move(s.current);
        s.current.clear();
        if (!s.open.empty()) {
            velto::log::warn("velto::gui::dialog", "dialogue sans fin dans la passe précédente");
            s.open.clear();
        }
        s.frame = frame;
    }
    return s;
}

}  // namespace

void begin_dialog(Context& ctx, std::string_view id_text, const DialogOptions& options) {
    DialogStack& s = stack_of(ctx);
    std::string name(id_text);
    ImGuiID id = ImHashStr(name.c_str());
    s.current.push_back(id);
    s.open.push_back({id, options, false, false});
    OpenDialog& d = s.open.back();

    const ImGuiViewport* vp = ImGui::GetMainViewport();
    bool appearing = std::find(s.previous.begin(), s.previous.end(), id) == s.previous.end();

    // The backdrop: a window over everything drawn so far that swallows the
    // pointer, so nothing behind the dialog reacts.
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImU32 dim = options.backdrop ? options.backdrop : ImGui::GetColorU32(ImGuiCol_ModalWindowDimBg);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, dim);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    std::string backdrop_name = "##backdrop/" + name;
    ImGui::Begin(backdrop_name.c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoFocusOnAppearing);
    if (appearing) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    // A click is a press and a release both on the backdrop: a drag that
    // started inside the dialog and ends outside it closes nothing.
    bool backdrop_hovered = ImGui::IsWindowHovered();
    if (backdrop_hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        s.press_on_backdrop = true;
        s.press_owner = id;
    }
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Left) && s.press_owner == id) {
        d.backdrop_clicked = s.press_on_backdrop && backdrop_hovered;
        s.press_on_backdrop = false;
        s.press_owner = 0;
    }
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();

    ImGui::SetNextWindowPos({vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f}, ImGuiCond_Always,
                            {0.5f, 0.5f});
    if (options.size.x > 0 || options.size.y > 0) ImGui::SetNextWindowSize(options.size);
    if (appearing) ImGui::SetNextWindowFocus();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, options.rounding);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse;
    if (options.size.x <= 0 && options.size.y <= 0) flags |= ImGuiWindowFlags_AlwaysAutoResize;
    ImGui::Begin(name.c_str(), nullptr, flags);
    ImGui::PopStyleVar();
    if (appearing) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    // The dialog's node holds the nodes of its content.
    A11yNode node;
    node.id = id;
    node.role = Role::Dialog;
    node.label = options.title;
    node.automation_id = options.automation_id;
    ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    node.x = pos.x;
    node.y = pos.y;
    node.width = size.x;
    node.height = size.y;
    ctx.a11y().add(std::move(node));
    ctx.a11y().push_parent(id);
}

void request_dialog_close(Context& ctx) {
    DialogStack& s = stack_of(ctx);
    if (!s.open.empty()) s.open.back().close_requested = true;
}

DialogOutcome end_dialog(Context& ctx) {
    DialogStack& s = stack_of(ctx);
    ImGui::End();
    if (s.open.empty()) return DialogOutcome::Open;
    ctx.a11y().pop_parent();
    OpenDialog d = s.open.back();
    s.open.pop_back();

    bool closed = d.close_requested || (d.options.close_on_backdrop && d.backdrop_clicked);
    // Escape belongs to the dialog that was on top when the user pressed it.
    bool top_most = !s.previous.empty() && s.previous.back() == d.id;
    if (!closed && top_most && d.options.close_on_escape)
        closed = ctx.input().consume_key(kModNone, SDLK_ESCAPE);
    return closed ? DialogOutcome::Closed : DialogOutcome::Open;
}

bool dialog_open(Context& ctx) {
    return !stack_of(ctx).previous.empty();
}

}  // namespace velto::gui
