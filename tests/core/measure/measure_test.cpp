#include "core/measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using core::MeasureKind;
using core::Measurement;
using Points = std::vector<std::pair<float, float>>;

core::MeasureScale inch_scale() {
    return {1, 1, 2, 4, 4, false};
}

Measurement make(MeasureKind kind, Points points, core::MeasureScale scale = inch_scale()) {
    Measurement m;
    m.kind = kind;
    m.points = std::move(points);
    m.scale = scale;
    return m;
}

TEST(MeasuredValue, LengthsAndAreas) {
    struct Case {
        const char* what;
        Measurement m;
        double expected;
    };
    const Points square = {{0, 0}, {72, 0}, {72, 72}, {0, 72}};
    Points twice = square;
    twice.insert(twice.end(), square.begin(), square.end());
    const std::vector<Case> cases = {
        {"inch", make(MeasureKind::Distance, {{0, 0}, {72, 0}}), 1},
        {"1 cm is 1 m", make(MeasureKind::Distance, {{0, 0}, {72, 0}}, {1, 1, 2, 1, 2, false}), 2.54},
        {"open perimeter", make(MeasureKind::Perimeter, {{0, 0}, {72, 0}, {72, 72}}), 2},
        {"one point", make(MeasureKind::Distance, {{5, 5}}), 0},
        {"square", make(MeasureKind::Area, square), 1},
        {"square twice round", make(MeasureKind::Area, twice), 1},
        {"clockwise square", make(MeasureKind::Area, {{0, 0}, {0, 72}, {72, 72}, {72, 0}}), 1},
        {"bow-tie", make(MeasureKind::Area, {{0, 0}, {72, 72}, {72, 0}, {0, 72}}), 0.5},
        {"repeated vertex", make(MeasureKind::Area, {{0, 0}, {0, 0}, {72, 0}, {72, 72}}), 0.5},
        {"collinear", make(MeasureKind::Area, {{0, 0}, {36, 36}, {72, 72}}), 0},
        {"two points", make(MeasureKind::Area, {{0, 0}, {72, 72}}), 0},
        // Square centimetres: the factor counts twice.
        {"triangle, 1 in is 2 cm",
         make(MeasureKind::Area, {{0, 0}, {72, 0}, {0, 72}}, {1, 2, 2, 4, 1, false}), 2},
    };
    for (const Case& c : cases) EXPECT_NEAR(core::measured_value(c.m), c.expected, 1e-9) << c.what;
}

TEST(MeasuredValue, CachedAreaFollowsTheOutline) {
    // Same storage, new contents: the second answer is that of the new outline.
    Measurement m = make(MeasureKind::Area, {{0, 0}, {72, 0}, {72, 72}, {0, 72}});
    EXPECT_NEAR(core::measured_value(m), 1, 1e-9);
    m.points[2] = {144, 72};
    m.points[1] = {144, 0};
    EXPECT_NEAR(core::measured_value(m), 2, 1e-9);
    m.scale.page_value = 2;  // the scale is applied outside the cache
    EXPECT_NEAR(core::measured_value(m), 0.5, 1e-9);
}

TEST(MeasuredValue, OversizedOutlineIsNotMeasured) {
    Points many;
    for (std::size_t i = 0; i <= core::kMaxAreaVertices; ++i) {
        const double a = 2 * M_PI * static_cast<double>(i) / (core::kMaxAreaVertices + 1);
        many.push_back({static_cast<float>(100 * std::cos(a)), static_cast<float>(100 * std::sin(a))});
    }
    EXPECT_TRUE(std::isnan(core::measured_value(make(MeasureKind::Area, many))));
    EXPECT_GT(core::measured_value(make(MeasureKind::Perimeter, many)), 8);
}

TEST(MeasurementLabel, LabelOrFormattedValue) {
    Measurement m = make(MeasureKind::Distance, {{0, 0}, {72, 0}}, {1, 12.5, 2, 4, 2, true});
    EXPECT_EQ(core::measurement_label_text(m), "12,50 m");
    m.label = " \xC2\xA0\t";
    EXPECT_EQ(core::measurement_label_text(m), "12,50 m");
    m.label = " 12 m ";
    EXPECT_EQ(core::measurement_label_text(m), " 12 m ");

    EXPECT_EQ(core::format_measurement({1, 1, 9, 4, 7, false}, MeasureKind::Area, 2.123456), "2.1235 pt²");
    EXPECT_EQ(core::format_measurement({1, 1, 0, 4, 0, false}, MeasureKind::Perimeter, 2.5), "2 mm");
}

}  // namespace
