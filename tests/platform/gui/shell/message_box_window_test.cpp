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
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "harness.h"
#include "velto/gui/message_box.h"

namespace velto::gui {
namespace {

// The X id of the first window whose title is exactly `title`, or "".
std::string find_window(const std::string& title) {
    std::string out;
    if (FILE* p = ::popen("xwininfo -root -tree 2>/dev/null", "r")) {
        std::array<char, 512> line;
        while (std::fgets(line.data(), line.size(), p)) {
            std::string l = line.data();
            const auto q = l.find("\"" + title + "\"");
            if (q == std::string::npos || !out.empty()) continue;
            const auto start = l.find("0x");
            if (start != std::string::npos) out = l.substr(start, l.find(' ', start) - start);
        }
        ::pclose(p);
    }
    return out;
}

TEST(MessageBoxWindow, ShowsAndReturnsWhenAnswered) {
    VELTO_REQUIRE_DISPLAY();
    if (std::system("command -v xwininfo >/dev/null 2>&1") != 0 || test::run_xdotool({"version"}) != 0)
        GTEST_SKIP() << "xwininfo or xdotool missing";
    ::unsetenv("ZEZIVIDI_MESSAGE_SORTIE");
    const std::string title = "Velto PDF — démarrage impossible " + std::to_string(::getpid());
    std::atomic<bool> answered{false};
    std::thread answerer([&] {
        for (int i = 0; i < 200 && !answered; ++i) {
            const std::string id = find_window(title);
            if (!id.empty()) {
                test::run_xdotool({"windowfocus", "--sync", id});
                test::run_xdotool({"key", "--window", id, "Return"});
                answered = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
