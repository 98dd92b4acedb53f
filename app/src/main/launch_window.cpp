#include "app/launch_window.h"

#include <algorithm>

#include "velto/log.h"

namespace app {
namespace {

constexpr float kFrameWidth = 16;   // window frame around the inner size
constexpr float kFrameHeight = 48;
constexpr float kMarginWidth = 32;  // kept free of the work area
constexpr float kMarginHeight = 64;
constexpr float kInset = 8;

float overlap(float a0, float a1, float b0, float b1) {
    return std::max(0.0f, std::min(a1, b1) - std::max(a0, b0));
}

}  // namespace

velto::gui::WindowAttributes fit_window_to_monitors(velto::gui::WindowAttributes attributes,
                                                    const std::vector<velto::gui::MonitorArea>& monitors,
                                                    std::atomic<bool>& maximised) {
    maximised.store(attributes.maximized.value_or(false));
    attributes.maximized.reset();
    velto::gui::Vec2 inner = attributes.inner_size.value_or(velto::gui::Vec2{1200, 850});
    velto::gui::Vec2 minimum = attributes.min_inner_size.value_or(velto::gui::Vec2{720, 480});
    attributes.inner_size = inner;
    attributes.min_inner_size = minimum;
    if (monitors.empty()) return attributes;

    const velto::gui::MonitorArea* area = &monitors.front();
    if (attributes.position) {
        const float x0 = attributes.position->x, y0 = attributes.position->y;
        const float x1 = x0 + inner.x + kFrameWidth, y1 = y0 + inner.y + kFrameHeight;
        float best = 0;
        for (const auto& m : monitors) {
            const float covered = overlap(x0, x1, static_cast<float>(m.x), static_cast<float>(m.x + m.width)) *
                                  overlap(y0, y1, static_cast<float>(m.y), static_cast<float>(m.y + m.height));
            if (covered > best) {
                best = covered;
                area = &m;
            }
        }
    }
    const float ax = static_cast<float>(area->x), ay = static_cast<float>(area->y);
    const float aw = static_cast<float>(area->width), ah = static_cast<float>(area->height);
    inner.x = std::max(1.0f, std::min(inner.x, aw - kMarginWidth));
    inner.y = std::max(1.0f, std::min(inner.y, ah - kMarginHeight));
    const float outer_w = inner.x + kFrameWidth, outer_h = inner.y + kFrameHeight;
    velto::gui::Vec2 position;
    if (attributes.position) {
        // Right and bottom first, so that a window too large for the area
        // keeps its top-left corner visible.
        position.x = std::max(ax + kInset, std::min(attributes.position->x, ax + aw - outer_w - kInset));
        position.y = std::max(ay + kInset, std::min(attributes.position->y, ay + ah - outer_h - kInset));
    } else {
        position.x = ax + std::max(0.0f, (aw - outer_w) / 2);
        position.y = ay + std::max(0.0f, (ah - outer_h) / 2);
    }
    attributes.position = position;
    attributes.inner_size = inner;
    minimum.x = std::min(minimum.x, inner.x);
    minimum.y = std::min(minimum.y, inner.y);
    attributes.min_inner_size = minimum;
    return attributes;
}

void first_paint(velto::gui::CreationContext& creation, bool maximised) {
    if (maximised) creation.ctx.send_viewport_command(velto::gui::ViewportCommand::maximized(true));
    if (creation.native.kind == velto::gui::NativeHandle::Kind::None &&
        velto::log::enabled(velto::log::Level::Warn)) {
        velto::log::warn("zezividi_app::platform::launch_window",
                         "la fenêtre principale n'a pas de poignée native : son premier affichage est laissé à "
                         "l'interface graphique");
    }
}

}  // namespace app
