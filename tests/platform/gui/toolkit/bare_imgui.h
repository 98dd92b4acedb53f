// An ImGui context without a window: ImGui's built-in font in an atlas built
// in memory, a fixed display size, and frames stepped by hand with the
// pointer and keys set directly.
#pragma once

#include <imgui.h>

#include <functional>

namespace velto::gui::testing_support {

class BareImGui {
public:
    BareImGui() {
        ctx_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = {800, 600};
        io.Fonts->AddFontDefault();
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
        for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;  // key index = ImGuiKey
    }
    ~BareImGui() { ImGui::DestroyContext(ctx_); }
    BareImGui(const BareImGui&) = delete;
    BareImGui& operator=(const BareImGui&) = delete;

    // One whole frame running `body`, `dt` seconds after the previous one.
    void frame(const std::function<void()>& body, float dt = 1.0f / 60.0f) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = dt;
        ImGui::NewFrame();
        body();
        ImGui::Render();
    }
    void pointer(ImVec2 pos, bool down = false) {
        ImGui::GetIO().MousePos = pos;
        ImGui::GetIO().MouseDown[0] = down;
    }
    void key(ImGuiKey key, bool down) { ImGui::GetIO().KeysDown[key] = down; }

private:
    ImGuiContext* ctx_;
};

}  // namespace velto::gui::testing_support
