// A whole program under test, the way tests of the real program run it: its
// own process, the accessibility snapshot and screenshots switched on through
// the environment, ended by the session's end signal.
#include <imgui.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include <gtest/gtest.h>
#include <stb_image.h>

#include "harness.h"
#include "velto/gui/session.h"

namespace velto::gui {
namespace {

// The program: runs only when started by the test below.
TEST(ProgramChild, Window) {
    if (!std::getenv("VELTO_TEST_CHILD_WINDOW")) GTEST_SKIP() << "started only as a child program";
    ASSERT_TRUE(block_session_end_signals());
    std::mutex m;
    RepaintNotifier notifier;
    std::atomic<bool> end{false};
    auto watcher = SessionEndWatcher::start([&](int) {
        end = true;
        std::lock_guard lock(m);
        notifier.request_repaint();
    });
    ASSERT_TRUE(watcher);
    auto app = std::make_unique<test::ScriptedApp>();
    app->clear = {0.0f, 0.5f, 0.0f, 1.0f};
    app->on_update = [&](Context& ctx) {
        {
            std::lock_guard lock(m);
            notifier = ctx.repaint_notifier();
        }
        ImGui::SetNextWindowPos({10, 10});
        ImGui::Begin("programme", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
        ImGui::TextUnformatted("Prêt");
        add_last_item_node(ctx.a11y(), Role::Status, "Prêt", "status.ready");
        ImGui::End();
        if (end) ctx.send_viewport_command(ViewportCommand::close());
    };
    WindowOptions options = test::test_window_options("programme de test");
    const RunOutcome out = run_native("velto-test", std::move(options), [&](CreationContext&) {
        return std::unique_ptr<AppLifecycle>(std::move(app));
    });
    watcher->reset();
    ASSERT_EQ(out.kind, RunOutcome::Kind::Closed) << out.text;
}

TEST(Program, RunsUnderTestAndEndsOnTheSessionSignal) {
    VELTO_REQUIRE_DISPLAY();
    const auto dir = test::unique_temp_dir("programme");
    const auto snapshot = dir / "arbre.json";
    const auto picture = dir / "image.png";
    auto run = test::ProgramRun::start("/proc/self/exe", {"--gtest_filter=ProgramChild.Window"},
                                       {{"VELTO_TEST_CHILD_WINDOW", "1"},
                                        {"VELTO_A11Y_SNAPSHOT", snapshot.string()},
                                        {"VELTO_SCREENSHOT", picture.string()}});
    ASSERT_TRUE(run) << run.error();
    ASSERT_TRUE((*run)->wait_until(
        [&] {
            const auto ids = test::automation_ids(test::read_text(snapshot));
            return std::find(ids.begin(), ids.end(), "status.ready") != ids.end() && std::filesystem::exists(picture);
        },
        std::chrono::seconds(20)))
        << "the program never showed its ready status";

    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load(picture.c_str(), &w, &h, &channels, 4);
    ASSERT_NE(pixels, nullptr) << picture;
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    const unsigned char* corner = pixels + (static_cast<std::size_t>(h - 1) * w + (w - 1)) * 4;
    EXPECT_EQ(corner[0], 0);
    EXPECT_GE(corner[1], 126);
    EXPECT_LE(corner[1], 128);
    EXPECT_EQ(corner[2], 0) << "the clear colour fills the window";
    stbi_image_free(pixels);

    (*run)->send_signal(SIGTERM);
    EXPECT_EQ((*run)->wait_exit(std::chrono::seconds(20)), 0) << "the end signal closes the window normally";
}

}  // namespace
}  // namespace velto::gui
