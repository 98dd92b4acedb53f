// The shell in a real window: input, repaint wake-ups, discarded passes,
// persisted memory, the accessibility snapshot and screenshots.
#include <imgui.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness.h"
#include "velto/gui/session.h"

namespace velto::gui {
namespace {

using test::ScriptedApp;

// Keeps frames coming until the script has run `last` frames, then closes.
void keep_going(Context& ctx, std::uint64_t last) {
    if (ctx.frame_number() >= last)
        ctx.send_viewport_command(ViewportCommand::close());
    else
        ctx.request_repaint();
}

TEST(ShellWindow, KeyPressedAndReleasedInOneFrameReachesTheHandlerOnce) {
    VELTO_REQUIRE_DISPLAY();
    enum class Consume { No, InRawHook, InUpdate };
    struct Case {
        const char* name;
        Consume consume;
        int expected_imgui_presses;
    };
    for (const Case& c : {Case{"plain", Consume::No, 1}, Case{"consumed before the frame", Consume::InRawHook, 0},
                          Case{"consumed by a shortcut during the pass", Consume::InUpdate, 0}}) {
        auto app = std::make_unique<ScriptedApp>();
        int imgui_presses = 0, imgui_releases = 0, consumed = 0;
        app->on_raw_input = [&](Context&, InputQueue& input) {
            if (c.consume == Consume::InRawHook && input.consume_key(kModNone, SDLK_a)) ++consumed;
        };
        app->on_update = [&](Context& ctx) {
            if (c.consume == Consume::InUpdate && ctx.input().consume_key(kModNone, SDLK_a)) ++consumed;
            if (ImGui::IsKeyPressed(SDL_SCANCODE_A, false)) ++imgui_presses;
            if (ImGui::IsKeyReleased(SDL_SCANCODE_A)) ++imgui_releases;
            if (ctx.frame_number() == 3 && ctx.pass_in_frame() == 0) {
                test::push_key(SDL_SCANCODE_A, true);
                test::push_key(SDL_SCANCODE_A, false);
            }
            keep_going(ctx, 12);
        };
        RunOutcome out = test::run_app(std::move(app), test::test_window_options());
        ASSERT_EQ(out.kind, RunOutcome::Kind::Closed) << out.text;
        EXPECT_EQ(imgui_presses, c.expected_imgui_presses) << c.name;
        EXPECT_EQ(imgui_releases, c.expected_imgui_presses) << c.name;
        EXPECT_EQ(consumed, c.consume == Consume::No ? 0 : 1) << c.name;
    }
}

TEST(ShellWindow, ClickWithinOneFrameLandsOnTheButtonUnderThePress) {
    VELTO_REQUIRE_DISPLAY();
    auto app = std::make_unique<ScriptedApp>();
    int clicks = 0;
    ImVec2 centre{-1, -1};
    app->on_update = [&](Context& ctx) {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({300, 200});
        ImGui::Begin("fenêtre", nullptr, ImGuiWindowFlags_NoDecoration);
        if (ImGui::Button("Aller", {120, 40})) ++clicks;
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        centre = {(a.x + b.x) / 2, (a.y + b.y) / 2};
        ImGui::End();
        if (ctx.frame_number() == 4 && ctx.pass_in_frame() == 0) {
            const int x = static_cast<int>(centre.x), y = static_cast<int>(centre.y);
            test::push_pointer_move(x, y);
            test::push_pointer_button(x, y, SDL_BUTTON_LEFT, true);
            test::push_pointer_button(x, y, SDL_BUTTON_LEFT, false);
            test::push_pointer_move(600, 400);
        }
        keep_going(ctx, 14);
    };
    RunOutcome out = test::run_app(std::move(app), test::test_window_options());
    ASSERT_EQ(out.kind, RunOutcome::Kind::Closed) << out.text;
    EXPECT_EQ(clicks, 1);
}

TEST(ShellWindow, RepaintFromAnotherThreadWakesAnIdleLoop) {
    VELTO_REQUIRE_DISPLAY();
    auto app = std::make_unique<ScriptedApp>();
    std::atomic<std::uint64_t> frames{0};
    std::atomic<bool> requested{false};
    std::uint64_t frames_when_requested = 0;
    bool woke = false;
    std::thread job;
    app->on_update = [&](Context& ctx) {
        frames = ctx.frame_number();
        if (requested && !woke) {
            woke = true;
            ctx.send_viewport_command(ViewportCommand::close());
        }
        if (ctx.frame_number() == 1) {
            // The loop goes idle after its first frames; the job wakes it later.
            job = std::thread([&, notifier = ctx.repaint_notifier()] {
                std::uint64_t seen = 0;
                do {  // wait until the loop has been idle for a while
                    seen = frames;
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                } while (frames != seen);
                frames_when_requested = frames;
                requested = true;
                notifier.request_repaint();
            });
        }
    };
    RunOutcome out = test::run_app(std::move(app), test::test_window_options());
    job.join();
    ASSERT_EQ(out.kind, RunOutcome::Kind::Closed) << out.text;
    EXPECT_TRUE(woke);
    EXPECT_EQ(frames, frames_when_requested + 1) << "exactly one frame for the request";
}

TEST(ShellWindow, DelayedRepaintWakesTheLoopWithoutSpinning) {
    VELTO_REQUIRE_DISPLAY();
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    auto app = std::make_unique<ScriptedApp>();
    Clock::time_point asked;
    int frames_while_waiting = 0;
    milliseconds earliest_wait{0};
    int stage = 0;
    app->on_update = [&](Context& ctx) {
        const auto now = Clock::now();
        const auto waited = std::chrono::duration_cast<milliseconds>(now - asked);
        switch (stage) {
            case 0:  // as an animation does: ask again each frame until its time
                if (ctx.frame_number() < 5) {  // past the window's start-up events
                    ctx.request_repaint();
                    break;
                }
                stage = 1;
                asked = now;
                ctx.request_repaint_after(milliseconds(400));
                break;
            case 1:
                if (waited < milliseconds(400)) {
                    ++frames_while_waiting;
                    ctx.request_repaint_after(milliseconds(400) - waited);
                    break;
                }
                stage = 2;
                asked = now;
                ctx.request_repaint_after(std::chrono::seconds(8));
                ctx.request_repaint_after(milliseconds(100));
                break;
            default:
                earliest_wait = waited;
                ctx.send_viewport_command(ViewportCommand::close());
        }
    };
    ASSERT_EQ(test::run_app(std::move(app), test::test_window_options()).kind, RunOutcome::Kind::Closed);
    EXPECT_EQ(stage, 2);
    // Window events (other test windows come and go on the same display) may
    // bring a few frames meanwhile; a spinning loop brings hundreds.
    EXPECT_LT(frames_while_waiting, 50) << "the loop must sleep until the requested time";
    EXPECT_LT(earliest_wait.count(), 6000) << "the earlier of two requests wins";
}

TEST(ShellWindow, DiscardedPassIsLaidOutAgainBeforeAnythingIsShown) {
    VELTO_REQUIRE_DISPLAY();
    auto app = std::make_unique<ScriptedApp>();
    app->clear = {0.0f, 0.0f, 1.0f, 1.0f};
    struct PassSeen {
        int pass;
        bool clicked;
        std::uint64_t completed_before;
    };
    std::vector<PassSeen> seen_in_frame_6;
    std::optional<Screenshot> shot;
    app->on_update = [&](Context& ctx) {
        if (ctx.frame_number() == 5 && ctx.pass_in_frame() == 0) {
            test::push_pointer_button(50, 50, SDL_BUTTON_LEFT, true);
            test::push_pointer_button(50, 50, SDL_BUTTON_LEFT, false);
        }
        if (ctx.frame_number() == 6) {
            seen_in_frame_6.push_back({ctx.pass_in_frame(), ImGui::IsMouseClicked(0), ctx.completed_passes()});
            if (ctx.pass_in_frame() == 0) {
                // The first layout paints the whole window red, then asks to be redone.
                ImGui::GetBackgroundDrawList()->AddRectFilled({0, 0}, {640, 480}, IM_COL32(255, 0, 0, 255));
                ctx.request_discard("taille des colonnes connue");
                ctx.request_screenshot([&](std::expected<Screenshot, std::string> s) {
                    if (s) shot = std::move(*s);
                });
            }
        }
        keep_going(ctx, 10);
    };
    RunOutcome out = test::run_app(std::move(app), test::test_window_options());
    ASSERT_EQ(out.kind, RunOutcome::Kind::Closed) << out.text;
    ASSERT_EQ(seen_in_frame_6.size(), 2u);
    EXPECT_EQ(seen_in_frame_6[0].pass, 0);
    EXPECT_EQ(seen_in_frame_6[1].pass, 1);
    EXPECT_EQ(seen_in_frame_6[1].completed_before, seen_in_frame_6[0].completed_before + 1);
    EXPECT_TRUE(seen_in_frame_6[0].clicked);
    EXPECT_FALSE(seen_in_frame_6[1].clicked) << "the second pass gets no input again";
    ASSERT_TRUE(shot);
    const std::uint32_t centre = shot->pixel(320, 240);
    if (centre != 0x0000ffffu) test::keep_screenshot(*shot, "discarded_pass");
    EXPECT_EQ(centre, 0x0000ffffu) << "the discarded red layout must never be shown";
}

TEST(ShellWindow, PersistedMemorySurvivesARestart) {
    VELTO_REQUIRE_DISPLAY();
    for (bool persist : {true, false}) {
        auto storage = std::make_shared<test::MemoryStorage>();
        int writes = 0;
        auto options = [&] {
            WindowOptions o = test::test_window_options();
            o.storage = storage;
            o.write_storage = [&](Storage&) -> std::optional<std::string> {
                ++writes;
                return std::nullopt;
            };
            return o;
        };
        auto first = std::make_unique<ScriptedApp>();
        first->persist_memory = persist;
        first->on_save = [](Storage& s) { s.set("app-key", "app-value"); };
        first->on_update = [](Context& ctx) {
            ctx.memory().set_persisted(0x1234, std::string("panneau ouvert"));
            ctx.memory().set_temp(0x1235, 7);
            ctx.send_viewport_command(ViewportCommand::close());
        };
        ASSERT_EQ(test::run_app(std::move(first), options()).kind, RunOutcome::Kind::Closed);
        EXPECT_EQ(storage->get("app-key"), "app-value");
        EXPECT_EQ(writes, 1) << "the final save puts the storage on disk";

        auto second = std::make_unique<ScriptedApp>();
        std::optional<std::string> restored;
        bool temp_survived = true;
        second->on_update = [&](Context& ctx) {
            if (auto* v = ctx.memory().persisted_as<std::string>(0x1234)) restored = *v;
            temp_survived = ctx.memory().temp<int>(0x1235) != nullptr;
            ctx.send_viewport_command(ViewportCommand::close());
        };
        ASSERT_EQ(test::run_app(std::move(second), options()).kind, RunOutcome::Kind::Closed);
        if (persist)
            EXPECT_EQ(restored, "panneau ouvert");
        else
            EXPECT_FALSE(restored);
        EXPECT_FALSE(temp_survived);
    }
}

TEST(ShellWindow, AccessibilitySnapshotHoldsTheWidgetIds) {
    VELTO_REQUIRE_DISPLAY();
    const auto file = test::unique_temp_dir("a11y") / "arbre.json";
    ::setenv("VELTO_A11Y_SNAPSHOT", file.c_str(), 1);
    auto app = std::make_unique<ScriptedApp>();
    app->on_update = [](Context& ctx) {
        A11yTree& tree = ctx.a11y();
        auto node = [](std::uint32_t id, Role role, const char* label, const char* automation_id) {
            A11yNode n;
            n.id = id;
            n.role = role;
            n.label = label;
            n.automation_id = automation_id;
            return n;
        };
        tree.add(node(1, Role::Group, "Pages", "panel.pages"));
        tree.push_parent(1);
        tree.add(node(2, Role::Button, "Zoom avant", "cmd.view.zoom-in"));
        tree.add(node(3, Role::Button, "Zoom arrière", "cmd.view.zoom-out")).enabled = false;
        tree.pop_parent();
        A11yNode& status = tree.add(node(4, Role::Status, "Zoom", "status.zoom"));
        status.value = "100 %";
        status.live_polite = true;
        keep_going(ctx, 3);
    };
    RunOutcome out = test::run_app(std::move(app), test::test_window_options());
    ::unsetenv("VELTO_A11Y_SNAPSHOT");
    ASSERT_EQ(out.kind, RunOutcome::Kind::Closed) << out.text;
    std::ifstream in(file);
    ASSERT_TRUE(in) << file;
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(test::automation_ids(text.str()),
              (std::vector<std::string>{"panel.pages", "cmd.view.zoom-in", "cmd.view.zoom-out", "status.zoom"}));
    EXPECT_NE(text.str().find(R"("id":3,"parent":1,"role":"button","label":"Zoom arrière")"), std::string::npos)
        << text.str();
    EXPECT_NE(text.str().find(R"("enabled":false)"), std::string::npos);
    EXPECT_NE(text.str().find(R"("value":"100 %")"), std::string::npos);
}

TEST(ShellWindow, ScreenshotShowsTheTextDrawn) {
    VELTO_REQUIRE_DISPLAY();
    auto app = std::make_unique<ScriptedApp>();
    app->clear = {0.0f, 0.0f, 0.0f, 1.0f};
    std::optional<Screenshot> shot;
    ImVec2 text_min, text_max;
    app->on_update = [&](Context& ctx) {
        ImGui::SetNextWindowPos({20, 20});
        ImGui::Begin("texte", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_AlwaysAutoResize);
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 255, 255, 255));
        ImGui::TextUnformatted("VELTO PDF");
        ImGui::PopStyleColor();
        text_min = ImGui::GetItemRectMin();
        text_max = ImGui::GetItemRectMax();
        ImGui::End();
        if (ctx.frame_number() == 3)
            ctx.request_screenshot([&](std::expected<Screenshot, std::string> s) {
                ASSERT_TRUE(s) << s.error();
                shot = std::move(*s);
            });
        keep_going(ctx, 5);
    };
    RunOutcome out = test::run_app(std::move(app), test::test_window_options());
    ASSERT_EQ(out.kind, RunOutcome::Kind::Closed) << out.text;
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width, 640);
    EXPECT_EQ(shot->height, 480);
    int lit = 0, stray = 0;
    for (int y = 0; y < shot->height; ++y) {
        for (int x = 0; x < shot->width; ++x) {
            const bool inside = x >= text_min.x && x < text_max.x && y >= text_min.y && y < text_max.y;
            const bool dark = shot->pixel(x, y) == 0x000000ffu;
            if (inside && !dark) ++lit;
            if (!inside && !dark) ++stray;
        }
    }
    const auto file = test::keep_screenshot(*shot, "screenshot_text");
    EXPECT_GT(lit, 60) << "glyph pixels expected in the text's rectangle; see " << file;
    EXPECT_EQ(stray, 0) << "nothing drawn outside the text; see " << file;
}

TEST(ShellWindow, WindowBuilderSeesTheMonitorsAndShapesTheWindow) {
    VELTO_REQUIRE_DISPLAY();
    EXPECT_TRUE(monitor_work_areas().empty()) << "nothing to report before the shell runs";
    std::vector<MonitorArea> areas;
    WindowOptions options = test::test_window_options();
    options.window_builder = [&](WindowAttributes attrs) {
        areas = monitor_work_areas();
        attrs.inner_size = Vec2{500, 300};
        attrs.min_inner_size = Vec2{200, 100};
        return attrs;
    };
    auto app = std::make_unique<ScriptedApp>();
    Vec2 size;
    app->on_update = [&](Context& ctx) {
        size = ctx.viewport().inner_size;
        ctx.send_viewport_command(ViewportCommand::close());
    };
    ASSERT_EQ(test::run_app(std::move(app), std::move(options)).kind, RunOutcome::Kind::Closed);
    ASSERT_FALSE(areas.empty());
    EXPECT_GT(areas[0].width, 0);
    EXPECT_GT(areas[0].height, 0);
    EXPECT_EQ(size.x, 500);
    EXPECT_EQ(size.y, 300);
}

TEST(ShellWindow, WindowGeometryIsRestoredAndRemembered) {
    VELTO_REQUIRE_DISPLAY();
    auto storage = std::make_shared<test::MemoryStorage>();
    storage->set("velto-gui-fenetre", "40 30 420 260 0");
    WindowOptions options = test::test_window_options();
    options.persist_window = true;
    options.storage = storage;
    auto app = std::make_unique<ScriptedApp>();
    Vec2 size;
    app->on_update = [&](Context& ctx) {
        size = ctx.viewport().inner_size;
        ctx.send_viewport_command(ViewportCommand::close());
    };
    ASSERT_EQ(test::run_app(std::move(app), std::move(options)).kind, RunOutcome::Kind::Closed);
    EXPECT_EQ(size.x, 420);
    EXPECT_EQ(size.y, 260);
    const auto stored = storage->get("velto-gui-fenetre");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->ends_with(" 420 260 0")) << *stored;

    // A damaged value is ignored: the window takes its given size.
    storage->set("velto-gui-fenetre", "40 30 -5 x");
    WindowOptions again = test::test_window_options();
    again.persist_window = true;
    again.storage = storage;
    auto second = std::make_unique<ScriptedApp>();
    second->on_update = [&](Context& ctx) {
        size = ctx.viewport().inner_size;
        ctx.send_viewport_command(ViewportCommand::close());
    };
    ASSERT_EQ(test::run_app(std::move(second), std::move(again)).kind, RunOutcome::Kind::Closed);
    EXPECT_EQ(size.x, 640);
    EXPECT_EQ(size.y, 480);
}

TEST(ShellWindow, SessionEndSignalWakesTheWaitingLoop) {
    VELTO_REQUIRE_DISPLAY();
    // As the program does: blocked before any window or thread exists.
    ASSERT_TRUE(block_session_end_signals());
    std::mutex m;
    RepaintNotifier notifier;  // set once the window exists
    std::atomic<bool> end_requested{false};
    auto watcher = SessionEndWatcher::start([&](int) {
        end_requested = true;
        std::lock_guard lock(m);
        notifier.request_repaint();
    });
    ASSERT_TRUE(watcher) << watcher.error();

    auto app = std::make_unique<ScriptedApp>();
    std::thread sender;
    bool ended = false;
    app->on_update = [&](Context& ctx) {
        if (ctx.frame_number() == 1) {
            std::lock_guard lock(m);
            notifier = ctx.repaint_notifier();
            sender = std::thread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the loop waits by then
                ::kill(::getpid(), SIGTERM);
            });
        }
        if (end_requested && !ended) {
            ended = true;
            ctx.send_viewport_command(ViewportCommand::close());
        }
    };
    RunOutcome out = test::run_app(std::move(app), test::test_window_options());
    sender.join();
    watcher->reset();
    EXPECT_EQ(out.kind, RunOutcome::Kind::Closed) << out.text;
    EXPECT_TRUE(ended);
}

TEST(ShellWindow, DroppedFilesReachTheFrame) {
    VELTO_REQUIRE_DISPLAY();
    auto app = std::make_unique<ScriptedApp>();
    std::vector<DroppedFile> dropped;
    int frames_with_drops = 0;
    app->on_update = [&](Context& ctx) {
        if (ctx.frame_number() == 2 && ctx.pass_in_frame() == 0) {
            // As SDL sends a drop: begin, one event per item (SDL owns the text), complete.
            auto push = [](Uint32 type, const char* text) {
                SDL_Event e{};
                e.type = type;
                e.drop.file = text ? SDL_strdup(text) : nullptr;
                SDL_PushEvent(&e);
            };
            push(SDL_DROPBEGIN, nullptr);
            push(SDL_DROPFILE, "/tmp/rapport annuel é.pdf");
            push(SDL_DROPFILE, "/tmp/b.png");
            push(SDL_DROPTEXT, "du texte");
            push(SDL_DROPCOMPLETE, nullptr);
        }
        if (!ctx.input().dropped_files().empty()) {
            ++frames_with_drops;
            dropped = ctx.input().dropped_files();
        }
        keep_going(ctx, 6);
    };
    ASSERT_EQ(test::run_app(std::move(app), test::test_window_options()).kind, RunOutcome::Kind::Closed);
    EXPECT_EQ(frames_with_drops, 1) << "a drop is seen in one frame only";
    ASSERT_EQ(dropped.size(), 3u);
    EXPECT_EQ(dropped[0].path, "/tmp/rapport annuel é.pdf");
    EXPECT_EQ(dropped[1].path, "/tmp/b.png");
    EXPECT_EQ(dropped[2].path, "");
    EXPECT_EQ(dropped[2].text, "du texte");
}

TEST(ShellWindow, CloseRequestCanBeCancelled) {
    VELTO_REQUIRE_DISPLAY();
    auto app = std::make_unique<ScriptedApp>();
    int requests = 0;
    app->on_update = [&](Context& ctx) {
        if (ctx.frame_number() == 2 && ctx.pass_in_frame() == 0) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
        if (ctx.viewport().close_requested && ++requests == 1) {
            // Unsaved work: keep the window and ask again a little later.
            ctx.send_viewport_command(ViewportCommand::cancel_close());
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
    };
    RunOutcome out = test::run_app(std::move(app), test::test_window_options());
    EXPECT_EQ(out.kind, RunOutcome::Kind::Closed) << out.text;
    EXPECT_EQ(requests, 2) << "the first request was cancelled, the second closed the window";
}

TEST(ShellWindow, FailureEscapingTheApplicationIsCaughtAndTheWindowCleanedUp) {
    VELTO_REQUIRE_DISPLAY();
    bool exited = false;
    struct Exploding : ScriptedApp {
        bool* exited = nullptr;
        void on_exit() override { *exited = true; }
    };
    auto app = std::make_unique<Exploding>();
    app->exited = &exited;
    app->on_update = [](Context& ctx) {
        if (ctx.frame_number() == 2) throw std::runtime_error("échec inattendu dans la mise à jour");
    };
    RunOutcome out = test::run_app(std::move(app), test::test_window_options());
    EXPECT_EQ(out.kind, RunOutcome::Kind::Failed);
    EXPECT_EQ(out.text, "échec inattendu dans la mise à jour");
    EXPECT_FALSE(exited) << "a failed run skips the orderly exit";

    // Everything was released: a new window opens in the same process.
    auto again = std::make_unique<ScriptedApp>();
    again->on_update = [](Context& ctx) { ctx.send_viewport_command(ViewportCommand::close()); };
    EXPECT_EQ(test::run_app(std::move(again), test::test_window_options()).kind, RunOutcome::Kind::Closed);
}

TEST(ShellWindow, AutoSaveRunsWhileTheLoopIsIdle) {
    VELTO_REQUIRE_DISPLAY();
    auto app = std::make_unique<ScriptedApp>();
    app->save_interval = std::chrono::milliseconds(100);
    std::atomic<int> saves{0};
    std::atomic<std::uint64_t> frames{0};
    app->on_save = [&](Storage&) { ++saves; };
    app->on_update = [&](Context& ctx) { frames = ctx.frame_number(); };
    WindowOptions options = test::test_window_options();
    options.storage = std::make_shared<test::MemoryStorage>();
    std::thread closer([&] {
        while (saves < 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    RunOutcome out = test::run_app(std::move(app), std::move(options));
    closer.join();
    EXPECT_EQ(out.kind, RunOutcome::Kind::Closed) << out.text;
    EXPECT_GE(saves, 4) << "three while idle, one at the close";
}

}  // namespace
}  // namespace velto::gui
