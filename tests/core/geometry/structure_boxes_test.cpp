#include "core/structure_boxes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace core;

TEST(StructureBoxes, NumberedPerPageInTreeOrder) {
    StructureBoxSource source;
    // A paragraph over pages 0 and 1, a heading with two pieces on page 1,
    // a figure whose only marked content has no box, an empty element.
    source.elements = {
        {7, {{0, 1}, {1, 1}}},
        {3, {{1, 2}, {1, 3}}},
        {9, {{1, 99}}},
        {4, {}},
    };
    source.boxes = {
        {{0, 1}, {10, 10, 100, 20}},
        {{1, 1}, {10, 700, 100, 720}},
        {{1, 2}, {10, 600, 50, 620}},
        {{1, 3}, {40, 590, NAN, 615}},
    };
    const std::vector<StructureElementBox> expected{
        {{10, 10, 100, 20}, 7, 0, 1},
        {{10, 700, 100, 720}, 7, 1, 1},
        {{10, 590, 50, 620}, 3, 1, 2},
    };
    EXPECT_EQ(structure_element_boxes(source), expected);
    EXPECT_TRUE(structure_element_boxes(StructureBoxSource{{{1, {}}}, {}}).empty());
}
