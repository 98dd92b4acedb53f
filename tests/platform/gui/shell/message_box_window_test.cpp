// The real message box under X: it shows without any window or GL context of
// ours, blocks, and returns when answered with Return.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "harness.h"
#include "velto/gui/message_box.h"

namespace velto::gui {
namespace {

// The X id of the first window whose title is exactly `title`, or "".
// The listing goes through a file, not a pipe: SDL forks the box's process,
// which would inherit a pipe's write end and keep the reader waiting.
std::string find_window(const std::string& title, const std::filesystem::path& listing) {
    const std::string command = "xwininfo -root -tree > '" + listing.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return "";
    std::ifstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("\"" + title + "\"") == std::string::npos) continue;
        const auto start = line.find("0x");
        if (start != std::string::npos) return line.substr(start, line.find(' ', start) - start);
    }
    return "";
}

TEST(MessageBoxWindow, ShowsAndReturnsWhenAnswered) {
    VELTO_REQUIRE_DISPLAY();
    if (std::system("command -v xwininfo >/dev/null 2>&1") != 0 || test::run_xdotool({"version"}) != 0)
        GTEST_SKIP() << "xwininfo or xdotool missing";
    ::unsetenv("ZEZIVIDI_MESSAGE_SORTIE");
    const std::string title = "Velto PDF — démarrage impossible " + std::to_string(::getpid());
    std::atomic<bool> answered{false};
    const auto listing = test::unique_temp_dir("boite") / "fenetres.txt";
    std::thread answerer([&] {
        // The box may be mapped before it listens to keys: answer again until
        // the call returns.
        for (int i = 0; i < 400 && !answered; ++i) {
            const std::string id = find_window(title, listing);
            if (!id.empty()) {
                test::run_xdotool({"windowfocus", id});
                test::run_xdotool({"key", "Return"});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    testing::internal::CaptureStderr();
    auto shown = show_native_message(title + "\n\nAucun moteur graphique n'a pu afficher la fenêtre.");
    testing::internal::GetCapturedStderr();
    answered = true;
    answerer.join();
    ASSERT_TRUE(shown) << shown.error();
}

}  // namespace
}  // namespace velto::gui
