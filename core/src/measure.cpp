#include "core/measure.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace core {

namespace {

constexpr const char* kUnitLabels[8] = {"mm", "cm", "m", "km", "in", "ft", "yd", "pt"};
constexpr double kUnitsPerInch[8] = {25.4, 2.54, 0.0254, 0.0000254, 1.0, 1.0 / 12.0, 1.0 / 36.0, 72.0};

// Real units per point of page length. The page unit alone decides the
// factor; the real unit only names the result.
double scale_factor(const MeasureScale& scale) {
    const double per_inch = scale.page_unit < 8 ? kUnitsPerInch[scale.page_unit] : std::nan("");
    return per_inch / 72.0 * scale.real_value / scale.page_value;
}

double path_length(const std::vector<std::pair<float, float>>& points) {
    double sum = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double dx = static_cast<double>(points[i].first) - static_cast<double>(points[i - 1].first);
        const double dy = static_cast<double>(points[i].second) - static_cast<double>(points[i - 1].second);
        sum += std::hypot(dx, dy);
    }
    return sum;
}

struct Edge {
    double x0, y0, x1, y1;
    double y_at(double x) const {
        if (x1 == x0) return y0;
        return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
    }
};

bool total_less(double a, double b) {
    return std::strong_order(a, b) < 0;
}

// The area in square points, by vertical slabs between every vertex and
// crossing x: inside each slab no two edges cross, so the region of nonzero
// winding is a stack of trapezoids.
double winding_area(const std::vector<std::pair<float, float>>& points) {
    std::vector<Edge> edges;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto& a = points[i];
        const auto& b = points[(i + 1) % points.size()];
        if (a.first == b.first && a.second == b.second) continue;
        edges.push_back({a.first, a.second, b.first, b.second});
    }

    std::vector<double> breaks;
    for (const auto& p : points) breaks.push_back(p.first);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const double dix = edges[i].x1 - edges[i].x0;
        const double diy = edges[i].y1 - edges[i].y0;
        for (std::size_t j = i + 1; j < edges.size(); ++j) {
            const double djx = edges[j].x1 - edges[j].x0;
            const double djy = edges[j].y1 - edges[j].y0;
            const double denominator = dix * djy - diy * djx;
            if (denominator == 0) continue;
            const double ex = edges[j].x0 - edges[i].x0;
            const double ey = edges[j].y0 - edges[i].y0;
            const double t = (ex * djy - ey * djx) / denominator;
            const double s = (ex * diy - ey * dix) / denominator;
            if (t > 0 && t < 1 && s > 0 && s < 1) breaks.push_back(edges[i].x0 + t * dix);
        }
    }
    std::stable_sort(breaks.begin(), breaks.end(), total_less);
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());

    struct Crossing {
        double mid, left, right;
        int direction;
    };
    std::vector<Crossing> crossings;
    double area = 0;
    for (std::size_t k = 0; k + 1 < breaks.size(); ++k) {
        const double left = breaks[k];
        const double right = breaks[k + 1];
        if (!(left < right)) continue;
        const double middle = (left + right) / 2;
        crossings.clear();
        for (const Edge& e : edges) {
            if (std::min(e.x0, e.x1) <= left && right <= std::max(e.x0, e.x1)) {
                crossings.push_back({e.y_at(middle), e.y_at(left), e.y_at(right), e.x1 > e.x0 ? 1 : -1});
            }
        }
        if (crossings.size() < 2) continue;
        std::stable_sort(crossings.begin(), crossings.end(),
                         [](const Crossing& a, const Crossing& b) { return total_less(a.mid, b.mid); });
        int winding = 0;
        for (std::size_t c = 0; c + 1 < crossings.size(); ++c) {
            winding += crossings[c].direction;
            if (winding == 0) continue;
            const Crossing& lo = crossings[c];
            const Crossing& hi = crossings[c + 1];
            area += ((hi.left - lo.left) + (hi.right - lo.right)) / 2 * (right - left);
        }
    }
    return area;
}

// The sweep costs up to the cube of the vertex count, and the panels and
// the canvas ask for the same outlines on every frame: results are kept by
// the outline's exact coordinates (never by where the measurement lives,
// which a new measurement may reuse).
class AreaCache {
public:
    double area_of(const std::vector<std::pair<float, float>>& points) {
        std::string key(points.size() * sizeof(points[0]), '\0');
        if (!points.empty()) std::memcpy(key.data(), points.data(), key.size());
        {
            std::lock_guard lock(mutex_);
            if (auto it = entries_.find(key); it != entries_.end()) return it->second;
        }
        const double area = winding_area(points);
        std::lock_guard lock(mutex_);
        if (entries_.size() >= kEntries) entries_.clear();
        entries_.emplace(std::move(key), area);
        return area;
    }

private:
    static constexpr std::size_t kEntries = 256;
    std::mutex mutex_;
    std::unordered_map<std::string, double> entries_;
};

AreaCache& area_cache() {
    static AreaCache cache;
    return cache;
}

bool is_blank(const std::string& text) {
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) return false;
    }
    return true;
}

}  // namespace

const char* measure_unit_label(std::uint8_t unit) {
    return unit < 8 ? kUnitLabels[unit] : "";
}

double measured_value(const Measurement& m) {
    const double f = scale_factor(m.scale);
    if (m.kind != MeasureKind::Area) {
        if (m.points.size() < 2) return 0;
        return f * path_length(m.points);
    }
    if (m.points.size() < 3) return 0;
    if (m.points.size() > kMaxAreaVertices) return std::nan("");
    return f * f * area_cache().area_of(m.points);
}

std::string format_measurement(const MeasureScale& scale, MeasureKind kind, double value) {
    const int decimals = std::min<int>(scale.precision, 4);
    std::string text = fmt::format("{:.{}f}", value, decimals);
    if (scale.decimal_comma) std::replace(text.begin(), text.end(), '.', ',');
    text += ' ';
    text += measure_unit_label(scale.real_unit);
    if (kind == MeasureKind::Area) text += "²";
    return text;
}

std::string measurement_label_text(const Measurement& m) {
    if (m.label && !is_blank(*m.label)) return *m.label;
    return format_measurement(m.scale, m.kind, measured_value(m));
}

}  // namespace core
