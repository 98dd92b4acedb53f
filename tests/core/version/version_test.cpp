#include <gtest/gtest.h>

#include "core/version.h"

using namespace core;

TEST(Version, AcceptedTexts) {
    auto v = parse_version_string("V1.2.3-rc.1");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 1u);
    ASSERT_EQ(v->prerelease.size(), 2u);
    EXPECT_EQ(std::get<std::string>(v->prerelease[0]), "rc");
    EXPECT_EQ(std::get<std::uint64_t>(v->prerelease[1]), 1u);

    v = parse_version_string("1.2.3-beta+exp.sha.5114f85");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->build, "exp.sha.5114f85");
    EXPECT_EQ(std::get<std::string>(v->prerelease[0]), "beta");

    EXPECT_EQ(parse_version_string("0.1.25"), (SemanticVersion{0, 1, 25, {}, {}}));
    EXPECT_EQ(std::get<std::string>(parse_version_string("1.2.3-rc-1")->prerelease[0]), "rc-1");
    EXPECT_EQ(std::get<std::string>(parse_version_string("1.2.3-0a")->prerelease[0]), "0a");
}

TEST(Version, RefusedTexts) {
    for (const char* text : {"1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3+", "1.2.3-01", "vv1.2.3", "1.2.x",
                             "1.2.3-a..b", "18446744073709551616.0.0"})
        EXPECT_FALSE(parse_version_string(text)) << text;
    EXPECT_FALSE(parse_version_string("1.2.3-" + std::string(123, 'a')));  // 129 bytes
}

TEST(CivilDate, FromUnixSeconds) {
    EXPECT_EQ(civil_date_from_unix_seconds(0), (CivilDate{1970, 1, 1}));
    EXPECT_EQ(civil_date_from_unix_seconds(-1), (CivilDate{1969, 12, 31}));
    EXPECT_EQ(civil_date_from_unix_seconds(951782400), (CivilDate{2000, 2, 29}));
    EXPECT_EQ(civil_date_from_unix_seconds(253402300799), (CivilDate{9999, 12, 31}));
    EXPECT_FALSE(civil_date_from_unix_seconds(253402300800));
    EXPECT_EQ(civil_date_from_unix_seconds(-62135596800), (CivilDate{1, 1, 1}));
    EXPECT_FALSE(civil_date_from_unix_seconds(-62135596801));
}
