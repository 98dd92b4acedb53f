#include "core/view_rects.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace core;

namespace {
using Rect = std::array<float, 4>;
}

TEST(ViewRects, BackToPageSpace) {
    const PageFrame letter{0, 0, 612, 792, 2.0f, 0};
    EXPECT_EQ(view_rect_to_page(letter, {100, 100}, {300, 200}), (Rect{50, 692, 150, 742}));
    EXPECT_EQ(view_rect_to_page(letter, {300, 200}, {100, 100}), (Rect{50, 692, 150, 742}));
    const PageFrame turned{0, 0, 612, 792, 1.0f, 1};
    EXPECT_EQ(view_rect_to_page(turned, {10, 20}, {10, 20}), (Rect{20, 10, 20, 10}));
    const PageFrame half{0, 0, 612, 792, 1.0f, 2};
    EXPECT_EQ(view_rect_to_page(half, {10, 20}, {10, 20}), (Rect{602, 20, 602, 20}));
    const PageFrame three{0, 0, 612, 792, 1.0f, 3};
    EXPECT_EQ(view_rect_to_page(three, {10, 20}, {10, 20}), (Rect{592, 782, 592, 782}));
    EXPECT_EQ(view_rect_to_page(letter, {100, 100}, {NAN, 200}), (Rect{50, 692, 50, 742}));
}

TEST(ViewRects, InverseOfTheViewMapping) {
    for (std::uint8_t rotation = 0; rotation < 4; ++rotation) {
        const PageFrame frame{10, 20, 600, 780, 1.5f, rotation};
        const ViewPoint a = page_point_to_view(frame, 100, 200);
        const ViewPoint b = page_point_to_view(frame, 300, 250);
        const Rect r = view_rect_to_page(frame, a, b);
        EXPECT_NEAR(r[0], 100, 1e-3) << int(rotation);
        EXPECT_NEAR(r[1], 200, 1e-3) << int(rotation);
        EXPECT_NEAR(r[2], 300, 1e-3) << int(rotation);
        EXPECT_NEAR(r[3], 250, 1e-3) << int(rotation);
    }
}
