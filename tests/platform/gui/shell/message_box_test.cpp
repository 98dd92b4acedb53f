#include "velto/gui/message_box.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace velto::gui {
namespace {

TEST(MessageBox, SplitsAtTheFirstBlankLine) {
    struct Case {
        const char* message;
        const char* title;
        const char* body;
    };
    const Case cases[] = {
        {"Titre\n\nCorps\n\nsuite", "Titre", "Corps\n\nsuite"},
        {"Titre\r\n\r\nCorps", "Titre", "Corps"},
        {"Seulement un titre\nsur deux lignes", "Seulement un titre\nsur deux lignes", ""},
        {"", "", ""},
        {"\n\nCorps seul", "", "Corps seul"},
    };
    for (const Case& c : cases) {
        const MessageParts p = split_message(c.message);
        EXPECT_EQ(p.title, c.title) << c.message;
        EXPECT_EQ(p.body, c.body) << c.message;
    }
}

TEST(MessageBox, OutputVariableTakesTheMessageInsteadOfTheBox) {
    const auto file = std::filesystem::path(testing::TempDir()) /
                      ("message-" + std::to_string(::getpid()) + ".txt");
    const std::string message = "Velto PDF n'a pas pu démarrer\n\nAucun moteur graphique « gl » — essayé.";
    ::setenv("ZEZIVIDI_MESSAGE_SORTIE", file.c_str(), 1);
    testing::internal::CaptureStderr();
    auto shown = show_native_message(message);
    const std::string err = testing::internal::GetCapturedStderr();
    ::unsetenv("ZEZIVIDI_MESSAGE_SORTIE");
    ASSERT_TRUE(shown) << shown.error();
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), message);
    EXPECT_EQ(err, "Velto PDF n'a pas pu démarrer\nAucun moteur graphique « gl » — essayé.\n");
    std::filesystem::remove(file);

    ::setenv("ZEZIVIDI_MESSAGE_SORTIE", "/nonexistent-folder/message.txt", 1);
    testing::internal::CaptureStderr();
    shown = show_native_message("Titre\n\nCorps");
    testing::internal::GetCapturedStderr();
    ::unsetenv("ZEZIVIDI_MESSAGE_SORTIE");
    EXPECT_FALSE(shown) << "a file that cannot be written is reported";
}

TEST(MessageBox, WithoutAnyDisplayItReturnsAtOnce) {
    // No X display and no zenity display: nothing can show; the call must
    // not block and must say so.
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    testing::internal::CaptureStderr();
    auto shown = show_native_message("Titre\n\nCorps");
    const std::string err = testing::internal::GetCapturedStderr();
    if (display) ::setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_FALSE(shown);
    EXPECT_EQ(err, "Titre\nCorps\n");
}

}  // namespace
}  // namespace velto::gui
