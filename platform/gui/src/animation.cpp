#include "velto/gui/animation.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "velto/gui/frame.h"

namespace velto::gui {

namespace {

struct ValueAnimation {
    float from = 0;
    float to = 0;
    double start = 0;  // toolkit time when `to` was set
};

// Animation records live under ids of their own, apart from the widget's.
Id animation_key(std::uint32_t id) {
    return id ^ 0x616e696du;
}

float current(const ValueAnimation& a, double now, float duration) {
    if (duration <= 0.0f) return a.to;
    float t = static_cast<float>((now - a.start) / duration);
    if (!(t < 1.0f)) return a.to;
    return a.from + (a.to - a.from) * std::max(0.0f, t);
}

}  // namespace

float animate_value(Context& ctx, std::uint32_t id, float target, float duration) {
    double now = ImGui::GetTime();
    Id key = animation_key(id);
    ValueAnimation* a = ctx.memory().temp<ValueAnimation>(key);
    if (!a) {
        ctx.memory().set_temp(key, ValueAnimation{target, target, now});
        return target;
    }
    if (a->to != target) *a = ValueAnimation{current(*a, now, duration), target, now};
    float v = current(*a, now, duration);
    if (v != a->to) ctx.request_repaint_after(std::chrono::milliseconds(16));
    return v;
}

float animate_bool(Context& ctx, std::uint32_t id, bool value, float duration) {
    return animate_value(ctx, id, value ? 1.0f : 0.0f, duration);
}

}  // namespace velto::gui
