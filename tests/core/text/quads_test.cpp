#include "core/text/quads.h"

#include <gtest/gtest.h>

#include "text_records.h"

using namespace core;

namespace {

bool same(const TextQuad& q, const TextQuad& expected) {
    for (int i = 0; i < 4; ++i)
        if (q[i].x != expected[i].x || q[i].y != expected[i].y) return false;
    return true;
}

// One line of four characters running in `direction`, 10 units each way.
PageText line_running(int direction) {
    std::vector<TextCharRecord> records;
    for (int i = 0; i < 4; ++i) {
        const float at = static_cast<float>(direction == 2 || direction == 3 ? 30 - 10 * i : 10 * i);
        const bool vertical = direction == 1 || direction == 3;
        auto r = text_fixture::glyph(U'a', vertical ? 0 : at, vertical ? at : 0, vertical ? 10 : at + 10,
                                     vertical ? at + 10 : 10);
        r.direction = static_cast<std::uint8_t>(direction);
        records.push_back(r);
    }
    return build_text_lines(0, 100, 100, {}, records);
}

}  // namespace

TEST(TextQuads, OrientedAlongTheLine) {
    const ViewPoint c0{0, 0}, c1{40, 0}, c2{40, 10}, c3{0, 10};
    auto quads = text_range_quads(line_running(0), 0, 4);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_TRUE(same(quads[0], TextQuad{c0, c1, c3, c2}));
    quads = text_range_quads(line_running(2), 0, 4);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_TRUE(same(quads[0], TextQuad{c2, c3, c1, c0}));
    // Growing y: c1, c2, c0, c3 of the box (0, 0)-(10, 40).
    quads = text_range_quads(line_running(1), 0, 4);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_TRUE(
        same(quads[0], TextQuad{ViewPoint{10, 0}, ViewPoint{10, 40}, ViewPoint{0, 0}, ViewPoint{0, 40}}));
    // One character of a right-to-left line keeps the line's orientation.
    quads = text_range_quads(line_running(2), 1, 2);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_TRUE(
        same(quads[0], TextQuad{ViewPoint{30, 10}, ViewPoint{20, 10}, ViewPoint{30, 0}, ViewPoint{20, 0}}));
}

TEST(TextQuads, OnePerLineWithVisibleCharacters) {
    const PageText text = text_fixture::page({U"ab", U"cd", U"ef"});
    EXPECT_EQ(text_range_quads(text, 1, 7).size(), 3u);
    std::vector<TextCharRecord> blanks{text_fixture::generated(U' '), text_fixture::glyph(0x01, 0, 0, 5, 5)};
    EXPECT_TRUE(text_range_quads(build_text_lines(0, 1, 1, {}, blanks), 0, 2).empty());
    EXPECT_TRUE(text_range_quads(text, 5, 2).empty());
}
