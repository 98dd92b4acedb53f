// Animations kept in per-id memory: a boolean that fades between 0 and 1 and
// a value that moves towards its target, both linear in the toolkit's clock.
// While one moves the window keeps drawing frames.
#pragma once

#include <cstdint>

namespace velto::gui {

class Context;

inline constexpr float kAnimationTime = 0.15f;  // seconds: hover lifts, fades

// 1 when `value` has been true for `duration`, 0 when false for as long,
// linear in between. The first call for an id starts at the end state.
// A duration of 0 (reduced motion) jumps at once.
float animate_bool(Context& ctx, std::uint32_t id, bool value, float duration = kAnimationTime);

// Moves linearly from where it was towards `target` in `duration` after the
// target changes; the first call for an id starts at the target.
float animate_value(Context& ctx, std::uint32_t id, float target, float duration = kAnimationTime);

}  // namespace velto::gui
