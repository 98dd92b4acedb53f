#include "harness.h"

#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

// Last: Xlib defines macros (None, Bool, Status) that clash with other headers.
#include <X11/Xlib.h>

namespace velto::gui::test {

bool display_available() {
    // The connection stays open for the whole test process: a bare Xvfb
    // resets itself when its last client leaves, and a window opened during
    // that reset fails with "x11 not available".
    static Display* keeper = []() -> Display* {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name) return nullptr;
        // Another test process may just have left and started such a reset.
        for (int attempt = 0; attempt < 30; ++attempt) {
            if (Display* d = XOpenDisplay(name)) return d;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return nullptr;
    }();
    return keeper != nullptr;
}

std::optional<std::string> MemoryStorage::get(std::string_view key) const {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

void MemoryStorage::set(std::string_view key, std::string_view value) {
    values.insert_or_assign(std::string(key), std::string(value));
}

void MemoryStorage::remove(std::string_view key) {
    auto it = values.find(key);
    if (it != values.end()) values.erase(it);
}

WindowOptions test_window_options(std::string title) {
    WindowOptions options;
    options.attributes.title = std::move(title);
    options.attributes.inner_size = Vec2{640, 480};
    options.vsync = false;
    options.persist_window = false;
    return options;
}

RunOutcome run_app(std::unique_ptr<ScriptedApp> app, WindowOptions options, std::chrono::milliseconds limit) {
    // The watchdog pushes SDL_QUIT, which the shell treats as a close request.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, limit, [&] { return done; })) {
            ADD_FAILURE() << "window test ran past its limit; closing it";
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            // Keep asking: an application that cancels the close still ends.
            while (!cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return done; }))
                SDL_PushEvent(&quit);
        }
    });
    ScriptedApp* raw = app.release();
    RunOutcome outcome = run_native("velto-test", std::move(options), [raw](CreationContext& creation) {
        raw->native = creation.native;
        return std::unique_ptr<AppLifecycle>(raw);
    });
    {
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_all();
    watchdog.join();
    return outcome;
}

void push_key(SDL_Scancode scancode, bool down, Uint16 mod) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    e.key.keysym.mod = mod;
    e.key.timestamp = SDL_GetTicks();
    SDL_PushEvent(&e);
}

void push_text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
    SDL_PushEvent(&e);
}

void push_pointer_move(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

void push_pointer_button(int x, int y, Uint8 button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

int run_xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv_text = {"xdotool"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    // xdotool can wait forever (windowfocus --sync on a window that never
    // gets the focus): a test must fail, not hang.
    int status = 0;
    for (int waited_ms = 0;; waited_ms += 10) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) return -1;
        if (waited_ms >= 15000) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "xdotool " << (args.empty() ? "" : args.front()) << " did not finish";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::expected<std::unique_ptr<ProgramRun>, std::string> ProgramRun::start(
    const std::filesystem::path& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& env) {
    std::vector<std::string> argv_text = {program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        const auto name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [k, v] : env) replaced = replaced || k == name;
        if (!replaced) env_text.emplace_back(entry);
    }
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::unique_ptr<ProgramRun> run(new ProgramRun());
    pid_t pid = 0;
    if (int err = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()); err != 0)
        return std::unexpected("posix_spawn " + program.string() + ": " + std::strerror(err));
    run->pid_ = pid;
    return run;
}

ProgramRun::~ProgramRun() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

bool ProgramRun::wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ready();
}

std::optional<int> ProgramRun::wait_exit(std::chrono::milliseconds limit) {
    if (status_) return status_;
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        if (done < 0) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

void ProgramRun::send_signal(int signal) {
    if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return "";
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text;
}

std::filesystem::path screenshot_dir() {
    std::filesystem::path dir = std::filesystem::path(VELTO_BINARY_DIR) / "tests" / "screenshots";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

std::filesystem::path keep_screenshot(const Screenshot& shot, const std::string& name) {
    std::filesystem::path file = screenshot_dir() / (name + ".png");
    if (auto written = write_png(file, shot); !written) ADD_FAILURE() << written.error();
    return file;
}

std::vector<std::string> automation_ids(const std::string& json) {
    std::vector<std::string> ids;
    const std::string key = "\"automation_id\":\"";
    for (std::size_t pos = json.find(key); pos != std::string::npos; pos = json.find(key, pos)) {
        pos += key.size();
        std::string id;
        while (pos < json.size() && json[pos] != '"') {
            if (json[pos] == '\\' && pos + 1 < json.size()) ++pos;
            id += json[pos++];
        }
        if (!id.empty()) ids.push_back(id);
    }
    return ids;
}

std::filesystem::path unique_temp_dir(const std::string& stem) {
    static std::atomic<int> counter{0};
    std::filesystem::path dir = std::filesystem::path(testing::TempDir()) /
                                (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace velto::gui::test
