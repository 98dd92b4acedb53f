#include <gtest/gtest.h>

#include "core/search_form.h"

using namespace core;

namespace {
SearchForm form(std::u32string_view s) { return SearchForm(s.begin(), s.end()); }
}  // namespace

TEST(SearchForm, Table) {
    struct Case {
        const char* text;
        SearchOptions options;
        std::u32string_view expected;
    };
    const Case cases[] = {
        {"Éléphant", 0, U"elephant"},
        {"Éléphant", kMatchDiacritics, U"e\u0301le\u0301phant"},
        {"\xEF\xAC\x81n", 0, U"fin"},  // the ligature fi
        {"Œuvre", 0, U"oeuvre"},
        {"Straße", 0, U"strasse"},
        {"Æ", kMatchCase, U"AE"},
        {"²", 0, U"2"},
        {"  deux   mots  ", 0, U"deux mots"},
        {"coupe\xC2\xADment", 0, U"coupement"},  // soft hyphen joins the halves
        {"ΣΑΣ", 0, U"σασ"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_search_text(c.text, c.options), form(c.expected)) << c.text;
}

TEST(SearchForm, QueryKeepsTextAndOptionBytes) {
    auto q = search_query_from_text("Abc", kMatchCase | (0x7Fu << 16));
    EXPECT_EQ(q.text, "Abc");
    EXPECT_EQ(q.form, form(U"Abc"));
    EXPECT_EQ(q.options, 1);
    EXPECT_EQ(q.extra_option, 0x7F);
}

TEST(SearchForm, WordCharacters) {
    const auto text = decode_utf8("l'eau d' a_b-c é");
    EXPECT_TRUE(is_word_char_at(text, 1));   // apostrophe between letters
    EXPECT_FALSE(is_word_char_at(text, 7));  // apostrophe before a space
    EXPECT_TRUE(is_word_char_at(text, 10));  // underscore
    EXPECT_FALSE(is_word_char_at(text, 12)); // hyphen
    EXPECT_TRUE(is_word_char_at(text, 15));  // é
    EXPECT_FALSE(is_word_char_at(text, 99));
}
