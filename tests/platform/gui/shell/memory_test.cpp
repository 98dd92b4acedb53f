#include "velto/gui/memory.h"

#include <gtest/gtest.h>

namespace velto::gui {
namespace {

TEST(Memory, PersistedValuesSurviveTheirTextForm) {
    Memory a;
    a.set_persisted(1, true);
    a.set_persisted(0xfffffffe, std::int64_t{-9'000'000'000});
    a.set_persisted(3, 0.1);
    a.set_persisted(4, std::string("deux lignes\\ et \"guillemets\"\nfin é"));
    a.set_persisted(5, std::vector<double>{1.5, -2.25, 1e300});
    a.set_persisted(6, std::vector<double>{});
    a.set_persisted(7, std::string());
    a.set_temp(8, 42);  // temporary: never written

    Memory b;
    ASSERT_TRUE(b.restore_persisted(a.serialize_persisted()));
    EXPECT_EQ(*b.persisted_as<bool>(1), true);
    EXPECT_EQ(*b.persisted_as<std::int64_t>(0xfffffffe), -9'000'000'000);
    EXPECT_EQ(*b.persisted_as<double>(3), 0.1);
    EXPECT_EQ(*b.persisted_as<std::string>(4), "deux lignes\\ et \"guillemets\"\nfin é");
    EXPECT_EQ(*b.persisted_as<std::vector<double>>(5), (std::vector<double>{1.5, -2.25, 1e300}));
    EXPECT_TRUE(b.persisted_as<std::vector<double>>(6)->empty());
    EXPECT_EQ(*b.persisted_as<std::string>(7), "");
    EXPECT_EQ(b.persisted(8), nullptr);
    EXPECT_EQ(b.temp<int>(8), nullptr);
    EXPECT_EQ(b.persisted_as<double>(1), nullptr) << "a value is only read back as its own type";
}

TEST(Memory, DamagedTextLeavesTheSectionEmpty) {
    const char* damaged[] = {
        "zz b 1\n",             // id not hexadecimal
        "00000001 b 2\n",       // not a boolean
        "00000001 i 12x\n",     // trailing junk
        "00000001 q 1\n",       // unknown kind
        "00000001 s bad\\q\n",  // unknown escape
        "00000001 v 3 1 2\n",   // fewer numbers than announced
        "00000001 v 99999999999999999999\n",
        "00000001\n",
    };
    for (const char* text : damaged) {
        Memory m;
        m.set_persisted(9, true);
        EXPECT_FALSE(m.restore_persisted(text)) << text;
        EXPECT_EQ(m.persisted(9), nullptr) << text;
    }
}

TEST(Memory, RectanglesAreThoseOfThePassBefore) {
    Memory m;
    m.record_rect(5, {{1, 2}, {3, 4}});
    EXPECT_FALSE(m.previous_rect(5));
    m.end_pass();
    ASSERT_TRUE(m.previous_rect(5));
    EXPECT_EQ(m.previous_rect(5)->max.y, 4);
    m.end_pass();
    EXPECT_FALSE(m.previous_rect(5)) << "a widget not drawn in the last pass has no rectangle";
}

}  // namespace
}  // namespace velto::gui
