#include "velto/gui/shell.h"

#include <GL/gl.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <deque>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include <fmt/format.h>

#include "native.h"
#include "repaint_state.h"
#include "sdl_input.h"
#include "velto/gui/input_feeder.h"
#include "velto/log.h"

namespace velto::gui {

namespace {

constexpr std::string_view kTarget = "velto::gui::shell";
// Last normal (not maximised) geometry and the maximised state: "x y w h m".
constexpr std::string_view kWindowKey = "velto-gui-fenetre";
// ImGui needs a frame or two after an input to settle hover and layout.
constexpr int kSettleFrames = 2;

using Clock = std::chrono::steady_clock;

struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
    bool maximized = false;
};

std::optional<Geometry> parse_geometry(std::string_view text) {
    Geometry g;
    int values[5] = {};
    const char* p = text.data();
    const char* end = p + text.size();
    for (int i = 0; i < 5; ++i) {
        while (p < end && *p == ' ') ++p;
        auto res = std::from_chars(p, end, values[i]);
        if (res.ec != std::errc{}) return std::nullopt;
        p = res.ptr;
    }
    if (p != end || values[2] <= 0 || values[3] <= 0) return std::nullopt;
    g = {values[0], values[1], values[2], values[3], values[4] != 0};
    return g;
}

// Owns everything a run creates, and tears it down in the right order
// whichever way the run ends.
class Shell {
public:
    Shell(std::string_view app_name, WindowOptions options)
        : app_name_(app_name), options_(std::move(options)) {}
    ~Shell() { teardown(); }

    RunOutcome run(const AppCreator& creator);

private:
    std::optional<std::string> start();
    void open_window_attributes(WindowAttributes& attrs);
    void handle_event(const SDL_Event& event);
    void run_frame();
    void render();
    void apply_commands();
    void update_viewport_info();
    void save();
    void teardown();

    std::string app_name_;
    WindowOptions options_;

    bool sdl_started_ = false;
    SDL_Window* window_ = nullptr;
    std::unique_ptr<gpu::Device> device_;
    bool imgui_sdl_ = false;
    bool imgui_gl_ = false;
    ImGuiContext* imgui_ = nullptr;
    std::shared_ptr<RepaintState> repaint_;
    std::optional<std::filesystem::path> snapshot_file_;
    std::optional<std::filesystem::path> screenshot_file_;

    Context ctx_;
    InputFeeder feeder_;
    std::unique_ptr<AppLifecycle> app_;

    std::deque<InputEvent> pending_;
    std::vector<DroppedFile> pending_drops_;
    bool need_frame_ = true;
    int settle_frames_ = 0;
    bool running_ = true;
    bool close_requested_ = false;
    std::optional<RunOutcome> end_;
    Geometry normal_geometry_;
    bool maximized_ = false;
    bool check_focus_ = false;  // a focus command waits for the window manager's answer
};

std::optional<std::string> Shell::start() {
    // All our helpers speak X11; on Wayland desktops the program runs through
    // Xwayland. An explicit SDL_VIDEODRIVER in the environment still wins.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // Our signal thread serves SIGINT/SIGTERM/SIGHUP alike.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Closing is decided by the application: the close button only asks.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // SDL would ask the compositor to stop compositing, which suits games only.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // IBus and Fcitx show the text being composed in their own window.
    SDL_SetHint(SDL_HINT_IME_INTERNAL_EDITING, "1");
    SDL_SetHint(SDL_HINT_APP_NAME, app_name_.c_str());

    // Only video: with joystick or sensor subsystems the wait turns into polling.
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return fmt::format("{} : {}", kEventLoopErrorPrefix, SDL_GetError());
    sdl_started_ = true;

    auto prep = gpu::prepare(options_.gpu);
    if (!prep) return prep.error();

    WindowAttributes attrs = options_.attributes;
    open_window_attributes(attrs);

    Uint32 flags = prep->window_flags | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (attrs.resizable) flags |= SDL_WINDOW_RESIZABLE;
    const int w = attrs.inner_size ? static_cast<int>(attrs.inner_size->x) : 1024;
    const int h = attrs.inner_size ? static_cast<int>(attrs.inner_size->y) : 768;
    const int x = attrs.position ? static_cast<int>(attrs.position->x) : static_cast<int>(SDL_WINDOWPOS_CENTERED);
    const int y = attrs.position ? static_cast<int>(attrs.position->y) : static_cast<int>(SDL_WINDOWPOS_CENTERED);
    const std::string title = attrs.title.empty() ? app_name_ : attrs.title;
    window_ = SDL_CreateWindow(title.c_str(), x, y, std::max(w, 1), std::max(h, 1), flags);
    if (!window_) return fmt::format("fenêtre impossible à créer : {}", SDL_GetError());
    if (attrs.min_inner_size)
        SDL_SetWindowMinimumSize(window_, static_cast<int>(attrs.min_inner_size->x),
                                 static_cast<int>(attrs.min_inner_size->y));
    if (attrs.icon && attrs.icon->width > 0 && attrs.icon->height > 0 &&
        attrs.icon->rgba.size() ==
            static_cast<std::size_t>(attrs.icon->width) * static_cast<std::size_t>(attrs.icon->height) * 4) {
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            attrs.icon->rgba.data(), attrs.icon->width, attrs.icon->height, 32, attrs.icon->width * 4,
            SDL_PIXELFORMAT_RGBA32);
        if (surface) {
            SDL_SetWindowIcon(window_, surface);
            SDL_FreeSurface(surface);
        }
    }
    maximized_ = attrs.maximized.value_or(false);
    normal_geometry_ = {0, 0, w, h, false};
    SDL_GetWindowPosition(window_, &normal_geometry_.x, &normal_geometry_.y);

    auto device = gpu::create_device(window_, *prep);
    if (!device) return device.error();
    device_ = std::move(*device);
    SDL_GL_SetSwapInterval(options_.vsync ? 1 : 0);

    IMGUI_CHECKVERSION();
    imgui_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // our memory module keeps what must persist
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;  // the cursors module sets them
    io.ImeSetInputScreenPosFn = [](int ix, int iy) {
        SDL_Rect r{ix, iy, 1, 1};
        SDL_SetTextInputRect(&r);
    };
    if (!ImGui_ImplSDL2_InitForOpenGL(window_, device_->gl_context()))
        return std::string("liaison de la boîte à outils à SDL impossible");
    imgui_sdl_ = true;
    if (!ImGui_ImplOpenGL3_Init("#version 330 core"))
        return std::string("liaison de la boîte à outils à OpenGL 3.3 impossible");
    imgui_gl_ = true;

    repaint_ = std::make_shared<RepaintState>();
    const Uint32 type = SDL_RegisterEvents(1);
    repaint_->event_type = type == static_cast<Uint32>(-1) ? static_cast<Uint32>(SDL_USEREVENT) : type;
    ctx_.attach(window_, device_.get(), RepaintNotifier(repaint_));
    // A lost device ends the run: wake the loop even if nobody else asks.
    device_->set_loss_observer([notifier = RepaintNotifier(repaint_)] { notifier.request_repaint(); });
    ctx_.viewport_mut().scale = desktop_scale(window_);
    ctx_.input().set_consume_listener(
        [this](const KeyEvent& key) { feeder_.hide_key(ImGui::GetIO(), key.physical); });
    snapshot_file_ = A11yTree::snapshot_file_from_env();
    // Test switch: a PNG of every drawn frame, so a test of the whole program
    // can look at what it shows.
    if (const char* shot = std::getenv("VELTO_SCREENSHOT"); shot && *shot) screenshot_file_ = shot;

    if (options_.storage) {
        if (auto text = options_.storage->get(kMemoryStorageKey)) {
            if (!ctx_.memory().restore_persisted(*text))
                velto::log::warn(kTarget, "mémoire de la boîte à outils illisible, ignorée");
        }
    }
    return std::nullopt;
}

void Shell::open_window_attributes(WindowAttributes& attrs) {
    if (options_.persist_window && options_.storage) {
        if (auto text = options_.storage->get(kWindowKey)) {
            if (auto g = parse_geometry(*text)) {
                attrs.position = Vec2{static_cast<float>(g->x), static_cast<float>(g->y)};
                attrs.inner_size = Vec2{static_cast<float>(g->w), static_cast<float>(g->h)};
                attrs.maximized = g->maximized;
            }
        }
    }
    if (options_.window_builder) attrs = options_.window_builder(std::move(attrs));
}

void Shell::handle_event(const SDL_Event& event) {
    for (const auto& hook : options_.event_hooks)
        if (hook) hook(event);

    if (event.type == repaint_->event_type) {
        // Only wakes the wait: whether a frame is due is the deadline's to say
        // (a delayed request just shortens the wait).
        repaint_->wake_taken();
        return;
    }
    switch (event.type) {
        case SDL_QUIT:
            close_requested_ = true;
            need_frame_ = true;
            return;
        case SDL_DROPFILE:
        case SDL_DROPTEXT:
            if (event.drop.file) {
                DroppedFile drop;
                (event.type == SDL_DROPFILE ? drop.path : drop.text) = event.drop.file;
                pending_drops_.push_back(std::move(drop));
                SDL_free(event.drop.file);
            }
            need_frame_ = true;
            return;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) close_requested_ = true;
            need_frame_ = true;
            break;
        case SDL_DISPLAYEVENT:
            need_frame_ = true;
            return;
        default:
            break;
    }
    std::vector<InputEvent> translated;
    translate_sdl_event(event, translated);
    if (!translated.empty()) {
        for (auto& e : translated) pending_.push_back(std::move(e));
        need_frame_ = true;
    }
}

void Shell::update_viewport_info() {
    ViewportInfo& info = ctx_.viewport_mut();
    const Uint32 flags = SDL_GetWindowFlags(window_);
    info.minimized = flags & SDL_WINDOW_MINIMIZED;
    info.maximized = flags & SDL_WINDOW_MAXIMIZED;
    info.focused = flags & SDL_WINDOW_INPUT_FOCUS;
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    info.inner_size = {static_cast<float>(w), static_cast<float>(h)};
    info.close_requested = close_requested_;
    if (!info.minimized && !info.maximized && w > 0 && h > 0) {
        SDL_GetWindowPosition(window_, &normal_geometry_.x, &normal_geometry_.y);
        normal_geometry_.w = w;
        normal_geometry_.h = h;
    }
    maximized_ = info.maximized;
}

void Shell::run_frame() {
    repaint_->frame_started();
    need_frame_ = false;

    InputQueue& input = ctx_.input();
    input.clear();
    InputFeeder::take_frame_events(pending_, input.events());
    for (auto& d : pending_drops_) input.push_dropped(std::move(d));
    pending_drops_.clear();
    const bool had_input = !input.events().empty() || !input.dropped_files().empty();

    update_viewport_info();
    if (check_focus_) {
        // The events after the request are in: without the focus, ask for
        // the user's attention instead (SDL sets the urgency hint).
        check_focus_ = false;
        if (!ctx_.viewport().focused) SDL_FlashWindow(window_, SDL_FLASH_UNTIL_FOCUSED);
    }
    app_->raw_input_hook(ctx_, input);
    app_->before_update(ctx_);

    FrameDriver::Steps steps;
    steps.new_frame = [] {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
    };
    steps.feed_input = [this] { feeder_.feed(ImGui::GetIO(), ctx_.input().events()); };
    steps.update = [this](Context& c) { app_->update(c); };
    if (FrameDriver::run_frame(ctx_, steps)) render();

    bool cancelled = false;
    for (auto& command : ctx_.take_viewport_commands()) {
        if (command.kind == ViewportCommand::Kind::CancelClose) cancelled = true;
        ctx_.send_viewport_command(std::move(command));
    }
    if (close_requested_ && !cancelled) running_ = false;
    close_requested_ = false;
    apply_commands();

    if (had_input) settle_frames_ = kSettleFrames;
    if (!pending_.empty() || !pending_drops_.empty()) {
        need_frame_ = true;  // the rest of the input waits for the next frame
    } else if (settle_frames_ > 0) {
        --settle_frames_;
        need_frame_ = true;
    }
}

void Shell::render() {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    glViewport(0, 0, w, h);
    const auto c = app_->clear_color();
    glClearColor(c[0], c[1], c[2], 1.0f);  // the framebuffer is opaque
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    for (auto& receiver : ctx_.take_screenshot_requests())
        if (receiver) receiver(read_back_framebuffer(w, h));
    if (screenshot_file_) {
        auto shot = read_back_framebuffer(w, h);
        std::filesystem::path tmp = *screenshot_file_;
        tmp += ".tmp.png";
        std::error_code ec;
        if (!shot || !write_png(tmp, *shot)) {
            velto::log::warn(kTarget, "capture d'écran impossible à écrire : {}", screenshot_file_->string());
        } else {
            std::filesystem::rename(tmp, *screenshot_file_, ec);
        }
    }
    if (snapshot_file_ && !ctx_.a11y().write_snapshot(*snapshot_file_))
        velto::log::warn(kTarget, "instantané d'accessibilité impossible à écrire : {}",
                         snapshot_file_->string());
    if (!device_->present() && !end_) {
        end_ = RunOutcome{RunOutcome::Kind::Error,
                          fmt::format("device lost: {}", device_->lost_message())};
        running_ = false;
    }
}

void Shell::apply_commands() {
    for (const auto& command : ctx_.take_viewport_commands()) {
        switch (command.kind) {
            case ViewportCommand::Kind::Close:
                running_ = false;
                break;
            case ViewportCommand::Kind::CancelClose:
                break;
            case ViewportCommand::Kind::Minimized:
                if (command.value)
                    SDL_MinimizeWindow(window_);
                else if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED)
                    SDL_RestoreWindow(window_);
                break;
            case ViewportCommand::Kind::Maximized:
                if (command.value)
                    SDL_MaximizeWindow(window_);
                else
                    SDL_RestoreWindow(window_);
                maximized_ = command.value;
                break;
            case ViewportCommand::Kind::Focus:
                // A request to the window manager (_NET_ACTIVE_WINDOW); it may refuse.
                SDL_RaiseWindow(window_);
                check_focus_ = true;
                break;
            case ViewportCommand::Kind::Title:
                SDL_SetWindowTitle(window_, command.text.c_str());
                break;
            case ViewportCommand::Kind::RequestAttention:
                // SDL sets the urgency hint only while the window is unfocused.
                SDL_FlashWindow(window_, SDL_FLASH_UNTIL_FOCUSED);
                break;
        }
    }
}

void Shell::save() {
    Storage* storage = options_.storage.get();
    if (!storage || !app_) return;
    app_->save(*storage);
    if (app_->persist_toolkit_memory()) storage->set(kMemoryStorageKey, ctx_.memory().serialize_persisted());
    if (options_.persist_window && window_) {
        const Geometry& g = normal_geometry_;
        storage->set(kWindowKey, fmt::format("{} {} {} {} {}", g.x, g.y, g.w, g.h, maximized_ ? 1 : 0));
    }
    storage->flush();
    if (options_.write_storage) {
        if (auto error = options_.write_storage(*storage))
            velto::log::warn(kTarget, "état mémorisé impossible à écrire : {}", *error);
    }
}

void Shell::teardown() {
    if (repaint_) repaint_->shut_down();
    app_.reset();  // may own GL textures: before the context goes
    if (imgui_gl_) ImGui_ImplOpenGL3_Shutdown();
    if (imgui_sdl_) ImGui_ImplSDL2_Shutdown();
    imgui_gl_ = imgui_sdl_ = false;
    if (imgui_) ImGui::DestroyContext(imgui_);
    imgui_ = nullptr;
    device_.reset();
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (sdl_started_) SDL_Quit();
    sdl_started_ = false;
}

RunOutcome Shell::run(const AppCreator& creator) {
    if (auto error = start()) return {RunOutcome::Kind::Error, *error};

    CreationContext creation{ctx_, device_.get(), options_.storage.get(), native_handle_of(window_)};
    app_ = creator ? creator(creation) : nullptr;
    if (!app_) return {RunOutcome::Kind::Error, "aucun objet application n'a été créé"};

    // Paint once with the application's colour before the window shows, then
    // show it (maximised first when asked) so the first sight is not garbage.
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    glViewport(0, 0, w, h);
    const auto c = app_->clear_color();
    glClearColor(c[0], c[1], c[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window_);
    if (maximized_) SDL_MaximizeWindow(window_);
    apply_commands();
    if (options_.attributes.visible) SDL_ShowWindow(window_);

    auto interval = app_->auto_save_interval();
    if (interval.count() <= 0) interval = std::chrono::seconds(30);
    auto next_save = Clock::now() + interval;

    while (running_) {
        const std::int64_t now = RepaintState::now_ns();
        const std::int64_t deadline = repaint_->deadline_ns.load();
        const bool frame_now = need_frame_ || !pending_.empty() || deadline <= now;

        SDL_Event event;
        int got = 0;
        if (frame_now) {
            got = SDL_PollEvent(&event);
        } else {
            auto until_save = std::chrono::duration_cast<std::chrono::milliseconds>(next_save - Clock::now()).count();
            std::int64_t wait_ms = std::max<std::int64_t>(0, until_save);
            if (deadline != RepaintState::kNever)
                wait_ms = std::min<std::int64_t>(wait_ms, (deadline - now + 999'999) / 1'000'000);
            wait_ms = std::clamp<std::int64_t>(wait_ms, 0, INT_MAX);
            got = SDL_WaitEventTimeout(&event, static_cast<int>(wait_ms));
        }
        while (got) {
            handle_event(event);
            got = SDL_PollEvent(&event);
        }
        if (repaint_->deadline_ns.load() <= RepaintState::now_ns()) need_frame_ = true;
        if (device_->lost()) {
            end_ = RunOutcome{RunOutcome::Kind::Error, fmt::format("device lost: {}", device_->lost_message())};
            break;
        }
        if (need_frame_ || close_requested_) run_frame();

        if (Clock::now() >= next_save) {
            save();
            next_save = Clock::now() + interval;
        }
    }

    save();
    app_->on_exit();
    return end_.value_or(RunOutcome{});
}

}  // namespace

std::vector<MonitorArea> monitor_work_areas() {
    std::vector<MonitorArea> areas;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return areas;
    const int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
        SDL_Rect r{};
        // The usable bounds come from _NET_WORKAREA; without one they are the full bounds.
        if (SDL_GetDisplayUsableBounds(i, &r) != 0 && SDL_GetDisplayBounds(i, &r) != 0) continue;
        areas.push_back({r.x, r.y, r.w, r.h});
    }
    return areas;
}

bool is_event_loop_failure(std::string_view error_text) {
    return error_text.starts_with(kEventLoopErrorPrefix);
}

RunOutcome run_native(std::string_view app_name, WindowOptions options, AppCreator creator) {
    try {
        Shell shell(app_name, std::move(options));
        return shell.run(creator);
    } catch (const std::exception& e) {
        return {RunOutcome::Kind::Failed, e.what()};
    } catch (...) {
        return {RunOutcome::Kind::Failed, {}};
    }
}

}  // namespace velto::gui
