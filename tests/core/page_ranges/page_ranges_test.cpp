#include "core/page_ranges.h"

#include <gtest/gtest.h>

using namespace core;

namespace {

using Ranges = std::vector<PageRange>;
using Result = std::expected<Ranges, PageRangeError>;

Result ok(Ranges r) {
    return r;
}
Result err(PageRangeError e) {
    return std::unexpected(e);
}
PageRangeError invalid(const char* item) {
    return {PageRangeError::Invalid{item}};
}
PageRangeError out(std::uint64_t page, std::uint64_t count) {
    return {PageRangeError::OutOfRange{page, count}};
}

}  // namespace

TEST(PageRanges, Cases) {
    const struct {
        const char* text;
        std::uint64_t count;
        Result expected;
    } cases[] = {
        {"1-3, 5, 8-", 10, ok({{0, 2}, {4, 4}, {7, 9}})},
        {"5-3", 10, err({PageRangeError::Reversed{"5-3"}})},
        {"3\xE2\x80\x93"
         "5",
         10, ok({{2, 4}})},
        {"-2", 10, ok({{0, 1}})},
        {"-", 10, err(invalid("-"))},
        {"0", 10, err(out(0, 10))},
        {"11", 10, err(out(11, 10))},
        {"a", 10, err(invalid("a"))},
        {"2, x", 10, err(invalid("x"))},
        {"3, 1, 2", 10, ok({{0, 2}})},
        {"1-5, 3-4", 10, ok({{0, 4}})},
        {"1-3, 4-6", 10, ok({{0, 5}})},
        {"1,,3", 10, ok({{0, 0}, {2, 2}})},
        {"", 10, err({PageRangeError::Empty{}})},
        {" ; , ", 10, err({PageRangeError::Empty{}})},
        {"+4", 10, ok({{3, 3}})},
        {"4+", 10, err(invalid("4+"))},
        {"007", 10, ok({{6, 6}})},
        {"8-", 0, err(out(1, 0))},
        {"\xC2\xA0 2 - 4\xE3\x80\x80", 10, ok({{1, 3}})},
        {"99999999999999999999", 10, err(invalid("99999999999999999999"))},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_page_ranges(c.text, c.count), c.expected) << c.text;
}

TEST(PageRanges, MessagesOfTheErrors) {
    EXPECT_STREQ(message_id(out(3, 1)), "range-error-out-of-range");
    EXPECT_EQ(display(out(3, 1)), "La page 3 n'existe pas (le document compte 1 page).");
    EXPECT_EQ(display(out(12, 10)), "La page 12 n'existe pas (le document en compte 10).");
    EXPECT_EQ(display(invalid("x")), "« x » n'est pas une plage de pages. Exemple : 1-3, 5.");
    EXPECT_EQ(display({PageRangeError::Reversed{"5-3"}}),
              "La plage « 5-3 » est à l'envers : écrivez le plus petit numéro de page en premier.");
}
