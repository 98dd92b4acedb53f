#include "app/fluent.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using app::fluent::Arguments;
using app::fluent::Bundle;
using app::fluent::Number;

std::string format(const Bundle& bundle, std::string_view id, const Arguments* args,
                   std::vector<std::string>* errors_out = nullptr) {
    std::vector<std::string> errors;
    const auto* m = bundle.message(id);
    if (!m || !m->value) return "<absent>";
    std::string text = bundle.format(*m->value, args, errors);
    if (errors_out) *errors_out = errors;
    return text;
}

Bundle make_bundle(std::string_view source, std::vector<std::string>* parse_errors = nullptr) {
    app::fluent::Resource r = app::fluent::parse(source);
    if (parse_errors) *parse_errors = r.errors;
    Bundle bundle({nullptr, [](double v) { return v == 1 ? std::string("one") : std::string("other"); }});
    bundle.add_resource(std::move(r));
    return bundle;
}

TEST(Fluent, MultiLinePatternsLoseTheirCommonIndentAndTrailingBlanks) {
    Bundle b = make_bundle(
        "# comment\n"
        "## section\n"
        "a = first\n"
        "    second\n"
        "\n"
        "      third   \n"
        "b =\n"
        "    next line only\n"
        "c = \"{ \"{\" }\\u00E9\" { \"x\\\"y\" }\n");
    EXPECT_EQ(format(b, "a", nullptr), "first\nsecond\n\n  third");
    EXPECT_EQ(format(b, "b", nullptr), "next line only");
    EXPECT_EQ(format(b, "c", nullptr), "\"{\\u00E9\" x\"y");
}

TEST(Fluent, SelectsByNumberKeyPluralCategoryTextKeyOrDefault) {
    Bundle b = make_bundle(
        "n = { $count ->\n"
        "    [0] none\n"
        "    [one] one item\n"
        "   *[other] { $count } items\n"
        "}\n"
        "k = { $kind ->\n"
        "    [end] at the end\n"
        "   *[number] at { NUMBER($n, minimumFractionDigits: 2) }\n"
        "  }\n");
    auto args = [](Arguments a) { return a; };
    Arguments zero = args({{"count", Number{0}}});
    Arguments one = args({{"count", Number{1}}});
    Arguments many = args({{"count", Number{7}}});
    EXPECT_EQ(format(b, "n", &zero), "none");
    EXPECT_EQ(format(b, "n", &one), "one item");
    EXPECT_EQ(format(b, "n", &many), "7 items");
    Arguments end = args({{"kind", std::string("end")}, {"n", Number{1.5}}});
    Arguments other = args({{"kind", std::string("zzz")}, {"n", Number{1.5}}});
    EXPECT_EQ(format(b, "k", &end), "at the end");
    EXPECT_EQ(format(b, "k", &other), "at 1.50");
}

TEST(Fluent, FailedPlaceablesShowTheirSourceAndReportAnError) {
    Bundle b = make_bundle("m = Page { $page } of { other } { self }\nself = { self }\n");
    std::vector<std::string> errors;
    EXPECT_EQ(format(b, "m", nullptr, &errors), "Page {$page} of {other} {self}");
    EXPECT_EQ(errors.size(), 3u);
}

TEST(Fluent, BadEntriesAreSkippedAndTheOthersKept) {
    struct Case {
        const char* entry;
    };
    const Case cases[] = {
        {"bad = { $x\n"},                 // unclosed placeable
        {"bad = {\n"},                    // nothing inside
        {"bad = { $x ->\n  [a] x\n}\n"},  // no default variant
        {"bad = { -term }\n"},            // terms are not used
        {"bad\n"},                        // no "="
        {"bad =\n"},                      // no value
        {"bad = { \"open\n"},             // unterminated string
        {"bad = x }\n"},                  // stray brace
        {"-term = x\n"},
        {"bad = { $x ->\n *[a] x\n *[b] y\n}\n"},  // two defaults
        {"bad = { msg ->\n *[a] x\n}\n"},          // a message as selector
    };
    for (const Case& c : cases) {
        std::string source = std::string("before = B\n") + c.entry + "after = A\n";
        std::vector<std::string> errors;
        Bundle b = make_bundle(source, &errors);
        EXPECT_EQ(errors.size(), 1u) << c.entry;
        EXPECT_EQ(format(b, "before", nullptr), "B") << c.entry;
        EXPECT_EQ(format(b, "after", nullptr), "A") << c.entry;
        EXPECT_FALSE(b.has_message("bad")) << c.entry;
    }
}

TEST(Fluent, MultiplyingReferencesStopWithinABudget) {
    std::string source = "m0 = { \"\" }\n";
    for (int i = 1; i < 30; ++i)
        source += "m" + std::to_string(i) + " = { m" + std::to_string(i - 1) + " }{ m" +
                  std::to_string(i - 1) + " }\n";
    Bundle b = make_bundle(source);
    std::vector<std::string> errors;
    format(b, "m29", nullptr, &errors);
    EXPECT_EQ(errors.size(), 1u);
}

TEST(Fluent, DuplicateIdsKeepTheFirstDefinition) {
    Bundle b({nullptr, nullptr});
    auto duplicates = b.add_resource(app::fluent::parse("x = first\ny = y\nx = second\n"));
    ASSERT_EQ(duplicates.size(), 1u);
    EXPECT_EQ(format(b, "x", nullptr), "first");
}

TEST(Fluent, DeeplyNestedInputFailsCleanly) {
    std::string deep = "x = " + std::string(100000, '{') + "\nok = fine\n";
    std::vector<std::string> errors;
    Bundle b = make_bundle(deep, &errors);
    EXPECT_FALSE(errors.empty());
    EXPECT_EQ(format(b, "ok", nullptr), "fine");
}

TEST(Fluent, DefaultNumberText) {
    EXPECT_EQ(app::fluent::default_number_text({1234}), "1234");
    EXPECT_EQ(app::fluent::default_number_text({12345.5}), "12345.5");
    EXPECT_EQ(app::fluent::default_number_text({0.1}), "0.1");
    EXPECT_EQ(app::fluent::default_number_text({-3, 2}), "-3.00");
    EXPECT_EQ(app::fluent::default_number_text({2.5, 1}), "2.5");
}

}  // namespace
