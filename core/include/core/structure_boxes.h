// One numbered box per structure element and page, to show the reading
// order of a tagged document: the union of the element's marked-content
// boxes on each page, numbered per page in the order of the tree.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace core {

// What the boxes are made from: the elements in the tree's depth-first
// order, each with the marked-content references among its kids (page,
// marked-content id) in kid order, and the box of each marked content.
struct StructureBoxSource {
    struct Element {
        std::uint64_t index = 0;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> marked_content;  // (page, mcid)
    };
    std::vector<Element> elements;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::array<float, 4>>
        boxes;  // x-min, y-min, x-max, y-max
};

struct StructureElementBox {
    std::array<float, 4> box{};
    std::uint64_t element = 0;
    std::uint64_t page = 0;
    std::uint64_t number = 0;  // 1 for the first box on its page
    friend bool operator==(const StructureElementBox&, const StructureElementBox&) = default;
};

std::vector<StructureElementBox> structure_element_boxes(const StructureBoxSource& source);

}  // namespace core
