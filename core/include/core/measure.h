// Measured values of measurement annotations: the real-world length of a
// distance or perimeter, the area of an outline (nonzero winding, so that
// self-intersecting outlines count right), and the text shown for them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace core {

enum class MeasureKind : std::uint8_t { Distance = 0, Perimeter = 1, Area = 2 };

// Unit indexes 0 to 7: mm, cm, m, km, in, ft, yd, pt.
struct MeasureScale {
    double page_value = 1;
    double real_value = 1;
    std::uint8_t precision = 2;
    std::uint8_t page_unit = 4;
    std::uint8_t real_unit = 4;
    bool decimal_comma = false;
};

struct Measurement {
    std::vector<std::pair<float, float>> points;  // page space, in points
    MeasureKind kind = MeasureKind::Distance;
    std::optional<std::string> label;
    MeasureScale scale;
};

// The unit's label ("mm" ... "pt"); "" for an index past the table.
const char* measure_unit_label(std::uint8_t unit);

// Outlines with more vertices than this are not measured as areas (the
// sweep grows with the cube of the vertex count): their area is NaN.
// Measurements written by the program never have more.
inline constexpr std::size_t kMaxAreaVertices = 1000;

// Length in real_unit, or area in square real_unit.
double measured_value(const Measurement& measurement);

// The value with the scale's precision (at most 4 decimals), its decimal
// mark, a space and the unit label, "²" after it for an area: "12,50 m²".
std::string format_measurement(const MeasureScale& scale, MeasureKind kind, double value);

// The user's label when it is not blank (as typed), else the formatted value.
std::string measurement_label_text(const Measurement& measurement);

}  // namespace core
