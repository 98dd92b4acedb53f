// Values read from the user's configuration folder.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "velto/settings/user_values.h"

namespace velto::settings {
namespace {

struct ValueCase {
    const char* name;
    std::string text;
    std::optional<std::string> want;
};

TEST(UserValues, ParsesNameValueLines) {
    const ValueCase cases[] = {
        {"plain", "Version=1.0\n", "1.0"},
        {"name trimmed, value as written", "  Version = 1.0 \r\n", " 1.0 "},
        {"sections and comments skipped", "[Contrat]\n; Version=0.1\n# Version=0.2\nVersion=1.0", "1.0"},
        {"later line wins", "Version=1.0\nVersion=1.2\n", "1.2"},
        {"missing", "DateAcceptation=2026\n", std::nullopt},
        {"name compared with case", "version=1.0\n", std::nullopt},
        {"empty value", "Version=\n", ""},
        {"trailing NULs dropped", std::string("Version=1.0\0\0\n", 15), "1.0"},
        {"invalid UTF-8 replaced", "Version=1.\xff" "0\n", "1.\xEF\xBF\xBD" "0"},
        {"255 characters", "Version=" + std::string(255, 'a'), std::string(255, 'a')},
        {"256 characters", "Version=" + std::string(256, 'a'), std::nullopt},
        {"255 two-byte characters", "Version=" + [] {
             std::string s;
             for (int i = 0; i < 255; ++i) s += "é";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 255; ++i) s += "é";
             return std::optional<std::string>(s);
         }()},
    };
    for (const ValueCase& c : cases) EXPECT_EQ(parse_user_value(c.text, "Version"), c.want) << c.name;
}

TEST(UserValues, ReadsOnlyReasonableRegularFiles) {
    const auto dir = std::filesystem::path(testing::TempDir()) / ("valeurs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "dossier.ini");
    std::ofstream(dir / "contrat.ini") << "Version=1.0\n";
    std::ofstream(dir / "grand.ini") << std::string(kMaxFileBytes + 1, '#') << "\nVersion=1.0\n";
    EXPECT_EQ(read_user_value(dir / "contrat.ini", "Version"), "1.0");
    EXPECT_EQ(read_user_value(dir / "absent.ini", "Version"), std::nullopt);
    EXPECT_EQ(read_user_value(dir / "dossier.ini", "Version"), std::nullopt);
    EXPECT_EQ(read_user_value(dir / "grand.ini", "Version"), std::nullopt);
    std::filesystem::remove_all(dir);
}

TEST(UserValues, ConfigurationFolderFromTheEnvironment) {
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> saved_xdg = xdg ? std::optional<std::string>(xdg) : std::nullopt;

    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(user_config_folder("Velto PDF"), std::filesystem::path("/cfg/Velto PDF"));
    ::setenv("XDG_CONFIG_HOME", "relatif", 1);
    ::setenv("HOME", "/maison", 1);
    EXPECT_EQ(user_config_folder("Velto PDF"), std::filesystem::path("/maison/.config/Velto PDF"))
        << "a relative XDG_CONFIG_HOME is ignored";
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    EXPECT_EQ(user_config_folder("Velto PDF"), std::nullopt);

    ::setenv("HOME", home.c_str(), 1);
    if (saved_xdg) ::setenv("XDG_CONFIG_HOME", saved_xdg->c_str(), 1);
}

}  // namespace
}  // namespace velto::settings
