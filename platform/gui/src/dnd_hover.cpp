#include "velto/gui/dnd_hover.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cctype>

namespace velto::gui {

namespace {

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::vector<std::string> paths_from_uri_list(std::string_view text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (!line.starts_with("file:")) continue;
        line.remove_prefix(5);
        if (line.starts_with("//")) {  // file://host/path: only this machine
            line.remove_prefix(2);
            std::size_t slash = line.find('/');
            if (slash == std::string_view::npos) continue;
            std::string_view host = line.substr(0, slash);
            if (!host.empty() && host != "localhost") continue;
            line.remove_prefix(slash);
        }
        if (line.empty() || line.front() != '/') continue;
        std::string path;
        bool bad = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '%' && i + 2 < line.size()) {
                int hi = hex(line[i + 1]), lo = hex(line[i + 2]);
                if (hi < 0 || lo < 0) {
                    bad = true;
                    break;
                }
                char c = static_cast<char>(hi * 16 + lo);
                if (c == '\0') {
                    bad = true;
                    break;
                }
                path += c;
                i += 2;
            } else if (line[i] == '%') {
                bad = true;
                break;
            } else {
                path += line[i];
            }
        }
        if (!bad) out.push_back(std::move(path));
    }
    return out;
}

struct DragHoverTracker::Impl {
    Display* display = nullptr;  // our own connection
    Window window = 0;           // the SDL window
    Window receiver = 0;         // ours, receives the file list
    Atom enter = 0, position = 0, leave = 0, drop = 0, selection = 0, uri_list = 0, property = 0;
    DragHover hover;
    Window source = 0;
    bool asked = false;

    ~Impl() {
        if (display) {
            if (receiver) XDestroyWindow(display, receiver);
            XCloseDisplay(display);
        }
    }

    void take_answer() {
        if (!display || !asked || hover.paths_known) return;
        while (XPending(display)) {
            XEvent ev;
            XNextEvent(display, &ev);
            if (ev.type != SelectionNotify || ev.xselection.requestor != receiver) continue;
            asked = false;
            if (ev.xselection.property == None) return;  // the source refused
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // A file list is small; a list of more than 4 MB is not read.
            if (XGetWindowProperty(display, receiver, property, 0, (4 << 20) / 4, True, AnyPropertyType,
                                   &type, &format, &count, &after, &data) == Success &&
                data && format == 8 && after == 0) {
                hover.paths = paths_from_uri_list({reinterpret_cast<char*>(data), count});
                hover.paths_known = true;
            }
            if (data) XFree(data);
            return;
        }
    }
};

DragHoverTracker::DragHoverTracker() : impl_(std::make_unique<Impl>()) {}
DragHoverTracker::~DragHoverTracker() = default;

std::expected<void, std::string> DragHoverTracker::attach(unsigned long x11_window) {
    Impl& m = *impl_;
    if (m.display) return {};
    m.display = XOpenDisplay(nullptr);
    if (!m.display) return std::unexpected("X display unavailable");
    m.window = x11_window;
    m.receiver = XCreateSimpleWindow(m.display, DefaultRootWindow(m.display), -10, -10, 1, 1, 0, 0, 0);
    m.enter = XInternAtom(m.display, "XdndEnter", False);
    m.position = XInternAtom(m.display, "XdndPosition", False);
    m.leave = XInternAtom(m.display, "XdndLeave", False);
    m.drop = XInternAtom(m.display, "XdndDrop", False);
    m.selection = XInternAtom(m.display, "XdndSelection", False);
    m.uri_list = XInternAtom(m.display, "text/uri-list", False);
    m.property = XInternAtom(m.display, "VELTO_DND_HOVER", False);
    XFlush(m.display);
    // SDL drops window-manager events unless asked for them.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return {};
}

void DragHoverTracker::on_event(const SDL_Event& event) {
    Impl& m = *impl_;
    if (!m.display || event.type != SDL_SYSWMEVENT || !event.syswm.msg) return;
    if (event.syswm.msg->subsystem != SDL_SYSWM_X11) return;
    const XEvent& xe = event.syswm.msg->msg.x11.event;
    if (xe.type != ClientMessage || xe.xclient.window != m.window) return;
    const XClientMessageEvent& c = xe.xclient;
    if (c.message_type == m.enter) {
        // An answer meant for an earlier drag must not be taken for this one.
        while (XPending(m.display)) {
            XEvent stale;
            XNextEvent(m.display, &stale);
        }
        m.hover = DragHover{};
        m.hover.active = true;
        m.source = static_cast<Window>(c.data.l[0]);
        m.asked = false;
    } else if (c.message_type == m.position && m.hover.active) {
        int root_x = static_cast<int>((c.data.l[2] >> 16) & 0xFFFF);
        int root_y = static_cast<int>(c.data.l[2] & 0xFFFF);
        int x = 0, y = 0;
        Window child;
        if (XTranslateCoordinates(m.display, DefaultRootWindow(m.display), m.window, root_x, root_y, &x, &y,
                                  &child))
            m.hover.pos = {static_cast<float>(x), static_cast<float>(y)};
        if (!m.hover.paths_known && !m.asked) {
            // Asked once, with the time of the source's message, as XDND wants.
            XConvertSelection(m.display, m.selection, m.uri_list, m.property, m.receiver,
                              static_cast<Time>(c.data.l[3]));
            XFlush(m.display);
            m.asked = true;
        }
    } else if (c.message_type == m.leave || c.message_type == m.drop) {
        m.hover = DragHover{};
        m.asked = false;
    }
}

DragHover DragHoverTracker::state() {
    impl_->take_answer();
    return impl_->hover;
}

}  // namespace velto::gui
