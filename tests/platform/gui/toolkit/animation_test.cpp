#include "velto/gui/animation.h"

#include <gtest/gtest.h>

#include "bare_imgui.h"
#include "velto/gui/frame.h"

namespace velto::gui {
namespace {

TEST(Animation, BooleanFadesLinearlyAndValueRetargetsFromWhereItIs) {
    testing_support::BareImGui gui;
    Context ctx;
    float b = -1, v = -1;
    auto step = [&](float dt, bool on, float target, float duration = 0.2f) {
        gui.frame(
            [&] {
                b = animate_bool(ctx, 1, on, duration);
                v = animate_value(ctx, 2, target, duration);
            },
            dt);
    };
    step(0.1f, false, 10);
    EXPECT_EQ(b, 0);  // first call: at the end state
    EXPECT_EQ(v, 10);
    step(0.1f, true, 20);  // both start moving at this frame's time
    EXPECT_NEAR(b, 0, 1e-5);
    step(0.05f, true, 20);
    EXPECT_NEAR(b, 0.25, 1e-3);
    EXPECT_NEAR(v, 12.5, 1e-2);
    step(0.05f, true, 0);  // re-targeted half way: starts from 15
    EXPECT_NEAR(v, 15, 1e-2);
    step(0.1f, true, 0);
    EXPECT_NEAR(b, 1, 1e-5);
    EXPECT_NEAR(v, 7.5, 1e-2);
    step(1.0f, true, 0);
    EXPECT_NEAR(v, 0, 1e-5);
    step(0.001f, false, 0, 0);  // no duration (reduced motion): at once
    EXPECT_EQ(b, 0);
    step(0.001f, true, 5, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(v, 5);
}

}  // namespace
}  // namespace velto::gui
