#include "core/pages/page_cache.h"

#include <gtest/gtest.h>

using namespace core;

namespace {

using Map = std::vector<std::optional<std::uint64_t>>;

PageChange del(std::uint64_t i) {
    return PageChange{PageChange::Delete{i}};
}
PageChange ins(std::uint64_t i, std::uint64_t n) {
    return PageChange{PageChange::Insert{i, n}};
}
PageChange mov(std::uint64_t d, std::vector<std::uint64_t> p) {
    return PageChange{PageChange::Move{d, std::move(p)}};
}

}  // namespace

TEST(PageChangeLists, EditsByChange) {
    struct Case {
        PageChange change;
        std::vector<std::uint8_t> before;
        std::optional<std::vector<std::uint8_t>> after;  // nothing: the list does not fit
    };
    const Case cases[] = {
        {del(1), {1, 2, 3}, std::vector<std::uint8_t>{1, 3}},
        {del(7), {1, 2, 3, 4, 5}, std::nullopt},
        {ins(3, 2), {1, 2, 3}, std::vector<std::uint8_t>{1, 2, 3, 9, 9}},
        {ins(4, 1), {1, 2, 3}, std::nullopt},
        {mov(0, {4, 1}), {'a', 'b', 'c', 'd', 'e'}, std::vector<std::uint8_t>{'e', 'b', 'a', 'c', 'd'}},
        {mov(3, {1}), {0, 1, 2, 3}, std::vector<std::uint8_t>{0, 2, 3, 1}},
        {mov(0, {1, 1}), {0, 1, 2}, std::nullopt},
        {mov(2, {0, 1}), {0, 1, 2}, std::nullopt},  // destination + count > n
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> list = c.before;
        const bool fitted = apply_page_change_to_list(list, c.change, 9);
        EXPECT_EQ(fitted, c.after.has_value());
        EXPECT_EQ(list, c.after.value_or(c.before));
    }
}

TEST(PageChangeLists, InsertedUserUnitsFillWhatTheyCover) {
    std::vector<float> units{1, 1, 2, 1, 1};
    ASSERT_TRUE(apply_page_change_to_list(units, ins(2, 3), std::vector<float>{3}));
    EXPECT_EQ(units, (std::vector<float>{1, 1, 3, 1, 1, 2, 1, 1}));
}

TEST(PageChangeLists, PageMaps) {
    EXPECT_EQ(page_map_after_change(5, del(1)), (Map{0, 2, 3, 4}));
    EXPECT_EQ(page_map_after_change(2, ins(1, 2)), (Map{0, std::nullopt, std::nullopt, 1}));
    EXPECT_EQ(page_map_after_change(3, mov(0, {2})), (Map{2, 0, 1}));
    EXPECT_EQ(page_map_after_change(3, ins(4, 1)), std::nullopt);
    EXPECT_EQ(page_map_after_change(3, mov(2, {0, 1})), std::nullopt);
}

TEST(PageChangeCaches, RecordListsFollowOrAreDropped) {
    CoreDocument doc;
    apply_page_change_to_caches(doc, del(0), std::nullopt);
    EXPECT_FALSE(doc.user_units.has_value());  // not computed stays not computed
    doc.user_units = std::vector<float>{1, 2, 3};
    apply_page_change_to_caches(doc, mov(0, {2}), std::nullopt);
    EXPECT_EQ(doc.user_units, (std::vector<float>{3, 1, 2}));
    apply_page_change_to_caches(doc, del(7), std::nullopt);
    EXPECT_FALSE(doc.user_units.has_value());
}
