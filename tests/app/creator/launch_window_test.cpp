// Where the main window is placed before it is created.
#include <gtest/gtest.h>

#include "app/launch_window.h"

namespace app {
namespace {

using velto::gui::MonitorArea;
using velto::gui::Vec2;
using velto::gui::WindowAttributes;

const std::vector<MonitorArea> kTwoMonitors = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};

struct PlacementCase {
    const char* name;
    std::optional<Vec2> position;
    std::optional<Vec2> inner;
    std::vector<MonitorArea> monitors;
    std::optional<Vec2> want_position;
    Vec2 want_inner;
    Vec2 want_min;
};
void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

class Placement : public testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, FitsTheWindowToTheMonitors) {
    const PlacementCase& c = GetParam();
    WindowAttributes in;
    in.position = c.position;
    in.inner_size = c.inner;
    std::atomic<bool> maximised{true};
    const WindowAttributes out = fit_window_to_monitors(in, c.monitors, maximised);
    EXPECT_FALSE(maximised.load()) << "an unset maximised state counts as no";
    ASSERT_TRUE(out.inner_size && out.min_inner_size);
    ASSERT_EQ(out.position.has_value(), c.want_position.has_value());
    if (c.want_position) {
        EXPECT_FLOAT_EQ(out.position->x, c.want_position->x);
        EXPECT_FLOAT_EQ(out.position->y, c.want_position->y);
    }
    EXPECT_FLOAT_EQ(out.inner_size->x, c.want_inner.x);
    EXPECT_FLOAT_EQ(out.inner_size->y, c.want_inner.y);
    EXPECT_FLOAT_EQ(out.min_inner_size->x, c.want_min.x);
    EXPECT_FLOAT_EQ(out.min_inner_size->y, c.want_min.y);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Placement,
    testing::Values(
        // Default size, centred on the first monitor (frame 16 × 48 around it).
        PlacementCase{"centre", std::nullopt, std::nullopt, kTwoMonitors, Vec2{352, 91}, {1200, 850}, {720, 480}},
        // A restored position on the second monitor stays there.
        PlacementCase{"second", Vec2{2000, 50}, Vec2{1000, 700}, kTwoMonitors, Vec2{2000, 50}, {1000, 700}, {720, 480}},
        // Across both: the monitor it covers most, and kept 8 points inside it.
        PlacementCase{"across", Vec2{1700, 100}, Vec2{1000, 700}, kTwoMonitors, Vec2{1920 + 8, 100}, {1000, 700},
                      {720, 480}},
        // Nowhere on a monitor: back on the first one, inside its area.
        PlacementCase{"lost", Vec2{5000, 5000}, Vec2{800, 600}, kTwoMonitors, Vec2{1920 - 816 - 8, 1080 - 648 - 8},
                      {800, 600}, {720, 480}},
        // A small screen limits the size and lowers the minimum with it.
        PlacementCase{"small", std::nullopt, std::nullopt, {{0, 0, 640, 480}}, Vec2{8, 8}, {608, 416}, {608, 416}},
        // No monitor known: sizes only.
        PlacementCase{"none", std::nullopt, Vec2{900, 700}, {}, std::nullopt, {900, 700}, {720, 480}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Placement, MaximisedStateTravelsInTheFlag) {
    WindowAttributes in;
    in.maximized = true;
    std::atomic<bool> maximised{false};
    const WindowAttributes out = fit_window_to_monitors(in, kTwoMonitors, maximised);
    EXPECT_TRUE(maximised.load());
    EXPECT_FALSE(out.maximized.has_value()) << "the window is created not maximised";
}

}  // namespace
}  // namespace app

#include "app/icon.h"

namespace app {
namespace {

TEST(WindowIcon, BuiltInImageDecodesToRgba) {
    const auto icon = decode_icon(built_in_icon_png());
    ASSERT_TRUE(icon) << icon.error();
    EXPECT_EQ(icon->width, 64);
    EXPECT_EQ(icon->height, 64);
    ASSERT_EQ(icon->rgba.size(), 64u * 64u * 4u);
    EXPECT_EQ(icon->rgba[(32 * 64 + 32) * 4 + 3], 255) << "opaque in the middle";
    EXPECT_EQ(icon->rgba[3], 0) << "transparent outside the rounded corner";
}

TEST(WindowIcon, DamagedImagesAreRefused) {
    const auto png = built_in_icon_png();
    EXPECT_FALSE(decode_icon(png.first(png.size() / 2)));
    EXPECT_FALSE(decode_icon({}));
    const std::uint8_t not_png[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    EXPECT_FALSE(decode_icon(not_png));
}

}  // namespace
}  // namespace app
