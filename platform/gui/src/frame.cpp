#include "velto/gui/frame.h"

#include <imgui.h>

#include "velto/gui/focus.h"
#include "velto/log.h"

namespace velto::gui {

Context::Context() = default;
Context::~Context() = default;

void Context::add_hook(std::vector<NamedHook>& hooks, std::string name, PassHook hook) {
    for (auto& h : hooks) {
        if (h.name == name) {
            h.hook = std::move(hook);
            return;
        }
    }
    hooks.push_back({std::move(name), std::move(hook)});
}

void Context::add_begin_pass_hook(std::string name, PassHook hook) {
    add_hook(begin_hooks_, std::move(name), std::move(hook));
}

void Context::add_end_pass_hook(std::string name, PassHook hook) {
    add_hook(end_hooks_, std::move(name), std::move(hook));
}

void Context::add_between_frames_hook(std::string name, PassHook hook) {
    add_hook(between_hooks_, std::move(name), std::move(hook));
}

void Context::request_discard(std::string reason) {
    if (pass_in_frame_ > 0 || discard_reason_) return;
    discard_reason_ = std::move(reason);
}

std::vector<ViewportCommand> Context::take_viewport_commands() {
    std::vector<ViewportCommand> out;
    out.swap(commands_);
    return out;
}

void Context::attach(SDL_Window* window, gpu::Device* device, RepaintNotifier notifier) {
    window_ = window;
    device_ = device;
    notifier_ = std::move(notifier);
}

bool FrameDriver::run_frame(Context& ctx, const Steps& steps) {
    ++ctx.frame_number_;
    for (int pass = 0; pass < 2; ++pass) {
        ctx.pass_in_frame_ = pass;
        ctx.discard_reason_.reset();
        if (pass == 0) {
            auto between = ctx.between_hooks_;
            for (auto& h : between) h.hook(ctx);
            if (steps.new_frame) steps.new_frame();
            if (steps.feed_input) steps.feed_input();
        } else {
            // The pass again with no new input: ImGui derives clicks from press
            // transitions and dropped typed characters at EndFrame, so nothing
            // of the first pass repeats.
            ctx.input_.clear();
            ImGui::GetIO().DeltaTime = 1e-4f;
        }
        ImGui::NewFrame();
        ctx.a11y_.begin_pass();
        // Copies: a hook may register further hooks.
        auto begin_hooks = ctx.begin_hooks_;
        for (auto& h : begin_hooks) h.hook(ctx);
        if (steps.update) steps.update(ctx);
        auto end_hooks = ctx.end_hooks_;
        for (auto& h : end_hooks) h.hook(ctx);

        const bool discard = pass == 0 && ctx.discard_reason_.has_value();
        focus_end_pass(ctx);
        ctx.memory_.end_pass();
        ctx.a11y_.end_pass();
        ++ctx.completed_passes_;
        if (discard) {
            velto::log::debug("velto::gui::frame", "passe rejetée, nouvelle mise en page : {}",
                              *ctx.discard_reason_);
            ImGui::EndFrame();
            continue;
        }
        ImGui::Render();
        return true;
    }
    return false;  // not reached: the second pass never discards
}

}  // namespace velto::gui
