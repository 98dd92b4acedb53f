#include "core/redact/patterns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using core::PatternMatch;
using core::SensitivePattern;

// The matched texts, for readable expectations.
std::vector<std::u32string> found(SensitivePattern kind, std::u32string_view text) {
    std::vector<std::u32string> out;
    for (const PatternMatch& m : core::find_sensitive_matches(kind, text)) {
        out.emplace_back(text.substr(m.start, m.end - m.start));
    }
    return out;
}

using Found = std::vector<std::u32string>;

TEST(SensitivePatterns, SocialSecurityNumbers) {
    struct Case {
        std::u32string text;
        Found expected;
    };
    const std::vector<Case> cases = {
        {U"n° 1 85 05 78 006 084 36.", {U"1 85 05 78 006 084 36"}},
        {U"185057800608436", {U"185057800608436"}},
        {U"x185057800608436", {}},
        {U"185057800608436x", {}},
        {U"1-85-13-78-006-084-36", {}},
        {U"1 85 43 78 006 084 36", {}},
        {U"1 85 20 78 006 084 36 / 2 90 99 2A 006 084 36",
         {U"1 85 20 78 006 084 36", U"2 90 99 2A 006 084 36"}},
        {U"2 90 55 2b 006 084 36", {U"2 90 55 2b 006 084 36"}},
        {U"5 85 05 78 006 084 36", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(found(SensitivePattern::SocialSecurityNumber, c.text), c.expected);
}

TEST(SensitivePatterns, Ibans) {
    struct Case {
        std::u32string text;
        Found expected;
    };
    const std::vector<Case> cases = {
        {U"IBAN : FR76 3000 6000 0112 3456 7890 189", {U"FR76 3000 6000 0112 3456 7890 189"}},
        {U"de89370400440532013000", {U"de89370400440532013000"}},
        {U"GB82\u00A0WEST\u202F1234 5698 7654 32.", {U"GB82\u00A0WEST\u202F1234 5698 7654 32"}},
        {U"FR 76 3000 6000 0112 3456 7890 189", {}},  // space right after the country code
        {U"FR77 3000 6000 0112 3456 7890 189", {}},   // wrong check
        {U"US76 3000 6000 0112 3456 7890 189", {}},   // not in the table
        {U"FR76 3000 6000 0112 3456 7890 1", {}},     // too short
    };
    for (const Case& c : cases) EXPECT_EQ(found(SensitivePattern::Iban, c.text), c.expected);
    EXPECT_TRUE(core::iban_checksum_is_valid(U"DE89370400440532013000"));
    EXPECT_FALSE(core::iban_checksum_is_valid(U"DE89"));
}

TEST(SensitivePatterns, MailAddresses) {
    struct Case {
        std::u32string text;
        Found expected;
    };
    const std::vector<Case> cases = {
        {U"écrire à jean.dupont+x@exemple.fr.", {U"jean.dupont+x@exemple.fr"}},
        {U"éjean@exemple.fr", {}},
        {U"..jean@exemple.fr", {U"jean@exemple.fr"}},
        {U"jean.@exemple.fr", {}},
        {U"a@b-.fr", {}},
        {U"a@exemple.f", {}},
        {U"a@exemple.f2", {}},
        {U"a@exemple", {}},
        {U"a@b.fr b@c.org", {U"a@b.fr", U"b@c.org"}},
        {U"a@b.frédéric", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(found(SensitivePattern::Email, c.text), c.expected);
    std::u32string long_label(64, U'a');
    EXPECT_FALSE(core::is_valid_mail_domain(long_label + U".fr"));
    EXPECT_TRUE(core::is_valid_mail_domain(std::u32string(63, U'a') + U".fr"));
}

TEST(SensitivePatterns, PhoneNumbers) {
    struct Case {
        std::u32string text;
        Found expected;
    };
    const std::vector<Case> cases = {
        {U"+33 (0)6 12 34 56 78", {U"+33 (0)6 12 34 56 78"}},
        {U"0033 6 12 34 56 78", {U"0033 6 12 34 56 78"}},
        {U"06.12.34.56.78", {U"06.12.34.56.78"}},
        {U"0612345678", {U"0612345678"}},
        {U"06 12 34 56 7", {}},
        {U"+1 555 123 4567", {U"+1 555 123 4567"}},
        {U"+1 555 1234 5678 9012 345", {U"+1 555 1234 5678"}},
        {U"+44 12345", {}},
        {U"x+33 6 12 34 56 78", {}},
        {U"+336 12 34 56 78", {U"+336 12 34 56 78"}},
        // No trunk 0 after +33 outside "(0)": only the national number is found.
        {U"+33 06 12 34 56 78", {U"06 12 34 56 78"}},
    };
    for (const Case& c : cases) EXPECT_EQ(found(SensitivePattern::PhoneNumber, c.text), c.expected);
}

}  // namespace
