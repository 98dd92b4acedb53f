#include "app/data_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(DataFolder, FromAppDataThenXdgThenHome) {
    struct Case {
        const char* appdata;
        const char* xdg;
        const char* home;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"/tmp/ad", "/x", "/h", "/tmp/ad/Velto PDF/data"},
        {nullptr, "/x/share", "/h", "/x/share/Velto PDF/data"},
        {"", "relative/share", "/h", "/h/.local/share/Velto PDF/data"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/share/Velto PDF/data"},
        {nullptr, nullptr, nullptr, std::nullopt},
        {"relative", nullptr, "", std::nullopt},
    };
    for (const Case& c : cases) {
        auto set = [](const char* name, const char* value) {
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        };
        set("APPDATA", c.appdata);
        set("XDG_DATA_HOME", c.xdg);
        set("HOME", c.home);
        auto folder = app::find_data_folder(app::kApplicationName);
        if (c.expected) {
            ASSERT_TRUE(folder);
            EXPECT_EQ(folder->native(), *c.expected);
        } else {
            EXPECT_FALSE(folder);
        }
    }
}

}  // namespace
