#include "core/util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(FileUrl, EscapesEveryUnsafeByte) {
    struct Case {
        const char* path;
        const char* url;
    };
    const std::vector<Case> cases = {
        {"/tmp/a b", "file:///tmp/a%20b"},
        {"/home/u/r\xC3\xA9sum\xC3\xA9.odt", "file:///home/u/r%C3%A9sum%C3%A9.odt"},
        {"/a/-._~/x#?%", "file:///a/-._~/x%23%3F%25"},
        {"C:/a:b", "file:///C:/a%3Ab"},
        {"rel/x", "file:///rel/x"},
        {"", "file:///"},
        {"/bad\xFF", "file:///bad%EF%BF%BD"},
        {"/a\\b", "file:///a%5Cb"},  // an ordinary byte in a file name here
    };
    for (const Case& c : cases) EXPECT_EQ(core::file_url_from_path(c.path), c.url) << c.path;
}

TEST(PathsEqualIgnoringCase, ComponentsTextThenCase) {
    EXPECT_TRUE(core::paths_equal_ignoring_case("/Docs/A.pdf", "/docs/a.PDF"));
    EXPECT_TRUE(core::paths_equal_ignoring_case("/x//y", "/x/y"));
    EXPECT_TRUE(core::paths_equal_ignoring_case("/ÉTÉ/Ω.pdf", "/été/ω.pdf"));
    EXPECT_FALSE(core::paths_equal_ignoring_case("/a/../b.pdf", "/b.pdf"));
    EXPECT_FALSE(core::paths_equal_ignoring_case("/a\xFF", "/a\xFE"));
    EXPECT_TRUE(core::paths_equal_ignoring_case("/a\xFF", "/a\xFF"));
}

TEST(TextsEqualIgnoringSpacing, UnicodeWhiteSpaceCollapsed) {
    EXPECT_TRUE(
        core::texts_equal_ignoring_spacing("a\xC2\xA0"
                                           "b",
                                           "a b"));
    EXPECT_TRUE(core::texts_equal_ignoring_spacing("a b\n", "a b"));
    EXPECT_TRUE(core::texts_equal_ignoring_spacing("  a \t\r\n b\xE2\x80\xAF", "a b"));
    EXPECT_FALSE(core::texts_equal_ignoring_spacing("ab", "a b"));
    EXPECT_EQ(core::collapse_white_space("\xE3\x80\x80x\xE2\x80\xA8y "), "x y");
}

TEST(NonblankLineStarts, OffsetsInCharacters) {
    using Starts = std::vector<std::size_t>;
    EXPECT_EQ(core::nonblank_line_starts("a\n\nb"), (Starts{3}));
    EXPECT_EQ(core::nonblank_line_starts("single line"), Starts{});
    EXPECT_EQ(core::nonblank_line_starts("\n \r\n\t\nonly"), Starts{});
    EXPECT_EQ(core::nonblank_line_starts("é\r\n  x\n\xC2\xA0\ny"), (Starts{3, 9}));
    EXPECT_EQ(core::nonblank_line_starts(""), Starts{});
}

}  // namespace
