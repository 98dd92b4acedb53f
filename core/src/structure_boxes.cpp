#include "core/structure_boxes.h"

#include <algorithm>
#include <cmath>

namespace core {

std::vector<StructureElementBox> structure_element_boxes(const StructureBoxSource& source) {
    std::vector<StructureElementBox> out;
    std::map<std::uint64_t, std::uint64_t> counters;
    for (const StructureBoxSource::Element& element : source.elements) {
        // Pages in the order of their first box.
        std::vector<std::pair<std::uint64_t, std::array<float, 4>>> pages;
        for (const auto& reference : element.marked_content) {
            auto found = source.boxes.find(reference);
            if (found == source.boxes.end()) continue;
            const std::array<float, 4>& b = found->second;
            auto page = std::find_if(pages.begin(), pages.end(),
                                     [&](const auto& p) { return p.first == reference.first; });
            if (page == pages.end()) {
                pages.emplace_back(reference.first, b);
                continue;
            }
            // A bound that is not a number leaves the old one (fmin/fmax).
            std::array<float, 4>& u = page->second;
            u[0] = std::fmin(u[0], b[0]), u[1] = std::fmin(u[1], b[1]);
            u[2] = std::fmax(u[2], b[2]), u[3] = std::fmax(u[3], b[3]);
        }
        for (const auto& [page, box] : pages)
            out.push_back(StructureElementBox{box, element.index, page, ++counters[page]});
    }
    return out;
}

}  // namespace core
