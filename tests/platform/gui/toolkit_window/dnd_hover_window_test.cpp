// Files dragged over the window: a scripted XDND source (our own small Xlib
// program in a thread) hovers, then leaves, and the tracker follows it.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "harness.h"
#include "velto/gui/dnd_hover.h"

// After gtest: Xlib's None and Bool macros would trip it.
// clang-format off
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on

namespace velto::gui {
namespace {

TEST(UriList, LocalFilePathsOnly) {
    auto paths = paths_from_uri_list(
        "# comment\r\nfile:///tmp/a.pdf\r\nfile://localhost/tmp/b%20c.pdf\r\nhttp://example.org/x.pdf\r\n"
        "file://other-host/tmp/d.pdf\r\nfile:///tmp/bad%2\r\nfile:///tmp/nul%00x\r\nfile:/tmp/e.pdf\n");
    EXPECT_EQ(paths, (std::vector<std::string>{"/tmp/a.pdf", "/tmp/b c.pdf", "/tmp/e.pdf"}));
    EXPECT_TRUE(paths_from_uri_list("").empty());
}

// A drag source: owns XdndSelection, answers text/uri-list, and sends the
// XDND messages to the target window when told.
class DragSource {
public:
    explicit DragSource(Window target) : target_(target) {
        d_ = XOpenDisplay(nullptr);
        win_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
        selection_ = XInternAtom(d_, "XdndSelection", False);
        uri_list_ = XInternAtom(d_, "text/uri-list", False);
        XSetSelectionOwner(d_, selection_, win_, CurrentTime);
        XFlush(d_);
        thread_ = std::thread([this] { serve(); });
    }
    ~DragSource() {
        stop_ = true;
        thread_.join();
        XCloseDisplay(d_);
    }
    void send(const char* type, long l2 = 0) {
        std::lock_guard lock(mutex_);
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = target_;
        ev.xclient.message_type = XInternAtom(d_, type, False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(win_);
        if (std::string_view(type) == "XdndEnter") {
            ev.xclient.data.l[1] = 5L << 24;
            ev.xclient.data.l[2] = static_cast<long>(uri_list_);
        } else if (std::string_view(type) == "XdndPosition") {
            ev.xclient.data.l[2] = l2;
            ev.xclient.data.l[3] = CurrentTime;
            ev.xclient.data.l[4] = static_cast<long>(XInternAtom(d_, "XdndActionCopy", False));
        }
        XSendEvent(d_, target_, False, NoEventMask, &ev);
        XFlush(d_);
    }
    int requests() const { return requests_; }

private:
    void serve() {
        while (!stop_) {
            std::unique_lock lock(mutex_);
            while (XPending(d_)) {
                XEvent ev;
                XNextEvent(d_, &ev);
                if (ev.type != SelectionRequest) continue;
                const XSelectionRequestEvent& r = ev.xselectionrequest;
                ++requests_;
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.time = r.time;
                reply.xselection.property = None;
                if (r.target == uri_list_) {
                    const char list[] = "file:///tmp/rapport.pdf\r\nfile:///tmp/notes%20de%20cours.pdf\r\n";
                    XChangeProperty(d_, r.requestor, r.property, uri_list_, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(list), sizeof list - 1);
                    reply.xselection.property = r.property;
                }
                XSendEvent(d_, r.requestor, False, NoEventMask, &reply);
                XFlush(d_);
            }
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    Display* d_;
    Window win_, target_;
    Atom selection_, uri_list_;
    std::thread thread_;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
};

TEST(DragHoverWindow, HoveringFilesAreKnownBeforeTheDropAndLeaveOrDropClearsThem) {
    VELTO_REQUIRE_DISPLAY();
    for (const char* end : {"XdndLeave", "XdndDrop"}) {
        SCOPED_TRACE(end);
        const bool dropping = std::string_view(end) == "XdndDrop";
        auto tracker = std::make_shared<DragHoverTracker>();
        auto options = test::test_window_options();
        options.event_hooks.push_back([tracker](const SDL_Event& e) { tracker->on_event(e); });
        auto app = std::make_unique<test::ScriptedApp>();
        std::unique_ptr<DragSource> source;
        std::vector<DragHover> seen;  // while hovering, then after the end
        std::vector<std::string> dropped;
        int step = 0, wait = 0;
        app->on_update = [&](Context& ctx) {
            if (!source) {
                SDL_SysWMinfo info;
                SDL_VERSION(&info.version);
                ASSERT_TRUE(SDL_GetWindowWMInfo(ctx.native_window(), &info));
                ASSERT_TRUE(tracker->attach(info.info.x11.window));
                source = std::make_unique<DragSource>(info.info.x11.window);
                int x = 0, y = 0;
                SDL_GetWindowPosition(ctx.native_window(), &x, &y);
                source->send("XdndEnter");
                source->send("XdndPosition", static_cast<long>((x + 100) << 16 | (y + 50)));
            }
            for (const auto& f : ctx.input().dropped_files()) dropped.push_back(f.path);
            DragHover h = tracker->state();
            if (step == 0 && (h.paths_known || ++wait > 200)) {
                seen.push_back(h);
                source->send(end);
                step = 1;
                wait = 0;
            } else if (step == 1 && ((!h.active && dropped.size() == (dropping ? 2u : 0u)) || ++wait > 200)) {
                seen.push_back(h);
                ctx.send_viewport_command(ViewportCommand::close());
                return;
            }
            ctx.request_repaint_after(std::chrono::milliseconds(5));
        };
        RunOutcome out = test::run_app(std::move(app), std::move(options));
        ASSERT_EQ(out.kind, RunOutcome::Kind::Closed) << out.text;
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_TRUE(seen[0].active);
        EXPECT_TRUE(seen[0].paths_known);
        EXPECT_EQ(seen[0].paths, (std::vector<std::string>{"/tmp/rapport.pdf", "/tmp/notes de cours.pdf"}));
        EXPECT_NEAR(seen[0].pos.x, 100, 1);
        EXPECT_NEAR(seen[0].pos.y, 50, 1);
        EXPECT_FALSE(seen[1].active);
        EXPECT_TRUE(seen[1].paths.empty());
        // A leave drops nothing; a drop still reaches SDL, which delivers the files.
        if (dropping)
            EXPECT_EQ(dropped, (std::vector<std::string>{"/tmp/rapport.pdf", "/tmp/notes de cours.pdf"}));
        else
            EXPECT_TRUE(dropped.empty());
        EXPECT_EQ(source->requests(), dropping ? 2 : 1);  // ours while hovering, SDL's at the drop
    }
}

}  // namespace
}  // namespace velto::gui
