// Window-test helpers: run a scripted application in a real window (under
// Xvfb in CI), push input through SDL's queue, keep screenshots of failures,
// read the accessibility snapshot.
#pragma once

#include <SDL.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velto/gui/shell.h"

namespace velto::gui::test {

// True when an X display answers; window tests skip themselves otherwise.
bool display_available();
#define VELTO_REQUIRE_DISPLAY()                                                   \
    do {                                                                          \
        if (!::velto::gui::test::display_available()) GTEST_SKIP() << "no display"; \
    } while (0)

// An application whose operations are plain functions. The frame counter is
// the number of update calls so far.
struct ScriptedApp : AppLifecycle {
    std::function<void(Context&)> on_update;
    std::function<void(Context&, InputQueue&)> on_raw_input;
    std::function<void(Storage&)> on_save;
    std::array<float, 4> clear = {0.1f, 0.12f, 0.14f, 1.0f};
    bool persist_memory = true;
    NativeHandle native;  // set by run_app when the window exists
    std::chrono::milliseconds save_interval = std::chrono::hours(1);

    void update(Context& ctx) override {
        if (on_update) on_update(ctx);
    }
    void raw_input_hook(Context& ctx, InputQueue& input) override {
        if (on_raw_input) on_raw_input(ctx, input);
    }
    void save(Storage& storage) override {
        if (on_save) on_save(storage);
    }
    std::array<float, 4> clear_color() const override { return clear; }
    bool persist_toolkit_memory() const override { return persist_memory; }
    std::chrono::milliseconds auto_save_interval() const override { return save_interval; }
};

// A storage held in memory.
class MemoryStorage : public Storage {
public:
    std::optional<std::string> get(std::string_view key) const override;
    void set(std::string_view key, std::string_view value) override;
    void remove(std::string_view key) override;
    void flush() override { ++flushes; }

    std::map<std::string, std::string, std::less<>> values;
    int flushes = 0;
};

// Options for a small test window: 640 × 480, no vsync (Xvfb), and a watchdog
// that asks the window to close after `limit` so that a broken loop cannot hang
// the test run.
WindowOptions test_window_options(std::string title = "test");

// Runs the window with `app`, closing it after `limit` at the latest.
RunOutcome run_app(std::unique_ptr<ScriptedApp> app, WindowOptions options,
                   std::chrono::milliseconds limit = std::chrono::seconds(60));

// Input pushed onto SDL's queue; it travels the same road as real input.
void push_key(SDL_Scancode scancode, bool down, Uint16 mod = KMOD_NONE);
void push_text(const char* utf8);
void push_pointer_move(int x, int y);
void push_pointer_button(int x, int y, Uint8 button, bool down);

// Runs xdotool with `args` (real X input, the road the user's input takes);
// returns its exit status. Bare Xvfb has no window manager: give the window
// the focus first with {"windowfocus", "--sync", <id>}.
int run_xdotool(const std::vector<std::string>& args);

// A program started for a test (the real program, or a test binary in a
// child mode), with extra environment variables. Killed when destroyed if it
// still runs.
class ProgramRun {
public:
    static std::expected<std::unique_ptr<ProgramRun>, std::string> start(
        const std::filesystem::path& program, const std::vector<std::string>& args,
        const std::vector<std::pair<std::string, std::string>>& env);
    ~ProgramRun();

    // Polls `ready` every 20 ms until it answers true or `limit` passes.
    bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit);
    // The exit status once the program ended within `limit` (128 + n for a
    // signal n), or none.
    std::optional<int> wait_exit(std::chrono::milliseconds limit);
    void send_signal(int signal);
    int pid() const { return pid_; }

private:
    ProgramRun() = default;
    int pid_ = -1;
    std::optional<int> status_;
};

// The whole text of a file, or "" when it cannot be read.
std::string read_text(const std::filesystem::path& file);

// Folder where window tests leave their pictures: <build>/tests/screenshots.
std::filesystem::path screenshot_dir();
// Writes the shot as <screenshot_dir>/<name>.png and returns the path.
std::filesystem::path keep_screenshot(const Screenshot& shot, const std::string& name);

// Automation ids of the nodes in an accessibility snapshot (JSON text).
std::vector<std::string> automation_ids(const std::string& snapshot_json);

// A fresh folder for one test.
std::filesystem::path unique_temp_dir(const std::string& stem);

}  // namespace velto::gui::test
