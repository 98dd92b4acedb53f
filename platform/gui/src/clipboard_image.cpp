// The X11 side of the image clipboard: one connection and thread that owns
// CLIPBOARD and answers requests, one connection used by the caller's thread
// to read what another program offers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "velto/gui/clipboard.h"
#include "velto/log.h"

namespace velto::gui {

namespace {

constexpr std::string_view kTarget = "velto::gui::clipboard";

// A requestor may vanish in the middle of a transfer; its BadWindow must not
// end the process (Xlib's default handler exits). Errors on our connections
// are ignored, the others go to the handler that was there before.
std::mutex g_handler_mutex;
std::vector<Display*> g_our_displays;
XErrorHandler g_previous_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
    {
        std::lock_guard lock(g_handler_mutex);
        for (Display* d : g_our_displays)
            if (d == display) return 0;
    }
    return g_previous_handler ? g_previous_handler(display, event) : 0;
}

void register_display(Display* d) {
    std::lock_guard lock(g_handler_mutex);
    if (g_our_displays.empty()) {
        XErrorHandler previous = XSetErrorHandler(on_x_error);
        if (previous != on_x_error) g_previous_handler = previous;
    }
    g_our_displays.push_back(d);
}

void unregister_display(Display* d) {
    std::lock_guard lock(g_handler_mutex);
    std::erase(g_our_displays, d);
}

struct Atoms {
    Atom clipboard, targets, png, incr, property;
};

Atoms intern(Display* d) {
    return {XInternAtom(d, "CLIPBOARD", False), XInternAtom(d, "TARGETS", False),
            XInternAtom(d, "image/png", False), XInternAtom(d, "INCR", False),
            XInternAtom(d, "VELTO_CLIPBOARD", False)};
}

Window make_window(Display* d) {
    XSetWindowAttributes attrs{};
    attrs.event_mask = PropertyChangeMask;
    return XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                         CopyFromParent, CWEventMask, &attrs);
}

}  // namespace

struct ImageClipboard::Impl {
    ImageClipboard::Options options;
    Display* owner = nullptr;
    Window owner_window = 0;
    Atoms owner_atoms{};
    Display* reader = nullptr;
    Window reader_window = 0;
    Atoms reader_atoms{};
    int wake[2] = {-1, -1};
    std::thread thread;

    std::mutex mutex;
    std::string png;  // what we offer
    bool want_ownership = false;
    bool stop = false;
    std::atomic<bool> owned{false};

    struct Transfer {
        Window requestor;
        Atom property;
        std::string data;
        std::size_t offset = 0;
    };
    std::vector<Transfer> transfers;  // owner thread only

    ~Impl() {
        if (thread.joinable()) {
            {
                std::lock_guard lock(mutex);
                stop = true;
            }
            poke();
            thread.join();
        }
        for (Display* d : {owner, reader}) {
            if (!d) continue;
            unregister_display(d);
            XCloseDisplay(d);
        }
        for (int fd : wake)
            if (fd >= 0) close(fd);
    }

    void poke() {
        char c = 1;
        [[maybe_unused]] auto n = write(wake[1], &c, 1);
    }

    void run() {
        const int fd = ConnectionNumber(owner);
        for (;;) {
            if (!XPending(owner)) {
                pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
                poll(fds, 2, -1);
                if (fds[1].revents & POLLIN) {
                    char buf[64];
                    while (read(wake[0], buf, sizeof buf) > 0) {
                    }
                }
            }
            {
                std::lock_guard lock(mutex);
                if (stop) return;
                if (want_ownership) {
                    want_ownership = false;
                    XSetSelectionOwner(owner, owner_atoms.clipboard, owner_window, CurrentTime);
                    bool ok = XGetSelectionOwner(owner, owner_atoms.clipboard) == owner_window;
                    owned = ok;
                    if (!ok) velto::log::warn(kTarget, "presse-papiers : prise de possession refusée");
                }
            }
            while (XPending(owner)) {
                XEvent event;
                XNextEvent(owner, &event);
                handle(event);
            }
            XFlush(owner);
        }
    }

    void handle(const XEvent& event) {
        switch (event.type) {
            case SelectionRequest:
                answer(event.xselectionrequest);
                break;
            case SelectionClear:
                if (event.xselectionclear.selection == owner_atoms.clipboard) {
                    owned = false;
                    std::lock_guard lock(mutex);
                    png.clear();
                }
                break;
            case PropertyNotify:
                if (event.xproperty.state == PropertyDelete) continue_transfer(event.xproperty);
                break;
            default:
                break;
        }
    }

    void answer(const XSelectionRequestEvent& r) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = owner;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.property = None;
        reply.xselection.time = r.time;
        Atom property = r.property == None ? r.target : r.property;  // obsolete clients
        std::string data;
        {
            std::lock_guard lock(mutex);
            data = png;
        }
        if (r.selection == owner_atoms.clipboard && owned && !data.empty()) {
            if (r.target == owner_atoms.targets) {
                Atom list[] = {owner_atoms.targets, owner_atoms.png};
                XChangeProperty(owner, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(list), 2);
                reply.xselection.property = property;
            } else if (r.target == owner_atoms.png) {
                if (data.size() <= options.chunk_bytes) {
                    XChangeProperty(owner, r.requestor, property, owner_atoms.png, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(data.data()),
                                    static_cast<int>(data.size()));
                } else {
                    // INCR: announce the size, then one piece each time the
                    // requestor deletes the property.
                    XSelectInput(owner, r.requestor, PropertyChangeMask);
                    long size = static_cast<long>(data.size());
                    XChangeProperty(owner, r.requestor, property, owner_atoms.incr, 32, PropModeReplace,
                                    reinterpret_cast<unsigned char*>(&size), 1);
                    // A requestor that gave up never deletes the property
                    // again; keep only the newest transfers.
                    if (transfers.size() >= 16) transfers.erase(transfers.begin());
                    transfers.push_back({r.requestor, property, std::move(data), 0});
                }
                reply.xselection.property = property;
            }
        }
        XSendEvent(owner, r.requestor, False, NoEventMask, &reply);
    }

    void continue_transfer(const XPropertyEvent& e) {
        for (auto it = transfers.begin(); it != transfers.end(); ++it) {
            if (it->requestor != e.window || it->property != e.atom) continue;
            std::size_t n = std::min(options.chunk_bytes, it->data.size() - it->offset);
            XChangeProperty(owner, it->requestor, it->property, owner_atoms.png, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(it->data.data() + it->offset),
                            static_cast<int>(n));
            it->offset += n;
            if (n == 0) {  // the empty piece ends the transfer
                XSelectInput(owner, it->requestor, NoEventMask);
                transfers.erase(it);
            }
            return;
        }
    }

    // Reader side: waits for an event on the reader's window.
    bool wait_for(int type, Atom property_or_none, std::chrono::steady_clock::time_point deadline,
                  XEvent& out) {
        const int fd = ConnectionNumber(reader);
        for (;;) {
            while (XPending(reader)) {
                XNextEvent(reader, &out);
                if (out.type != type) continue;
                if (type == SelectionNotify && out.xselection.requestor == reader_window) return true;
                if (type == PropertyNotify && out.xproperty.window == reader_window &&
                    out.xproperty.atom == property_or_none && out.xproperty.state == PropertyNewValue)
                    return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
        }
    }

    // Reads and deletes the property; false when it is missing.
    bool take_property(Atom& type, std::string& out) {
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long max_longs = static_cast<long>(options.max_bytes / 4 + 1);
        if (XGetWindowProperty(reader, reader_window, reader_atoms.property, 0, max_longs, True,
                               AnyPropertyType, &type, &format, &count, &after, &data) != Success)
            return false;
        std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
        if (data) out.assign(reinterpret_cast<char*>(data), count * unit);
        if (data) XFree(data);
        return type != None && after == 0;
    }
};

ImageClipboard::ImageClipboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ImageClipboard::~ImageClipboard() = default;

std::expected<std::unique_ptr<ImageClipboard>, std::string> ImageClipboard::open(Options options) {
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    if (impl->options.chunk_bytes == 0) impl->options.chunk_bytes = 256 * 1024;
    impl->owner = XOpenDisplay(nullptr);
    impl->reader = impl->owner ? XOpenDisplay(nullptr) : nullptr;
    if (!impl->owner || !impl->reader) return std::unexpected("X display unavailable");
    register_display(impl->owner);
    register_display(impl->reader);
    impl->owner_atoms = intern(impl->owner);
    impl->reader_atoms = intern(impl->reader);
    impl->owner_window = make_window(impl->owner);
    impl->reader_window = make_window(impl->reader);
    XFlush(impl->owner);
    XFlush(impl->reader);
    if (pipe2(impl->wake, O_NONBLOCK | O_CLOEXEC) != 0) return std::unexpected("wake-up pipe unavailable");
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<ImageClipboard>(new ImageClipboard(std::move(impl)));
}

std::expected<void, std::string> ImageClipboard::set_image(const RgbaImage& image) {
    auto png = encode_png(image);
    if (!png) return std::unexpected(png.error());
    {
        std::lock_guard lock(impl_->mutex);
        impl_->png = std::move(*png);
        impl_->want_ownership = true;
    }
    impl_->poke();
    // Ownership is taken on the helper's thread; wait briefly so that a read
    // right after this call finds it.
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard lock(impl_->mutex);
            if (!impl_->want_ownership) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!impl_->owned) return std::unexpected("the clipboard could not be taken");
    return {};
}

bool ImageClipboard::owns_clipboard() const {
    return impl_->owned;
}

std::expected<RgbaImage, std::string> ImageClipboard::image(std::chrono::milliseconds timeout) {
    Impl& m = *impl_;
    if (m.owned) {
        std::string png;
        {
            std::lock_guard lock(m.mutex);
            png = m.png;
        }
        if (!png.empty()) return decode_png(png);
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    const Atoms& a = m.reader_atoms;
    XConvertSelection(m.reader, a.clipboard, a.png, a.property, m.reader_window, CurrentTime);
    XFlush(m.reader);
    XEvent event;
    if (!m.wait_for(SelectionNotify, None, deadline, event))
        return std::unexpected("the clipboard owner did not answer");
    if (event.xselection.property == None) return std::unexpected("no image on the clipboard");
    Atom type = None;
    std::string data;
    if (!m.take_property(type, data)) return std::unexpected("the clipboard image could not be read");
    XFlush(m.reader);
    if (type == a.incr) {
        data.clear();
        for (;;) {
            if (!m.wait_for(PropertyNotify, a.property, deadline, event))
                return std::unexpected("the clipboard owner stopped sending the image");
            std::string piece;
            if (!m.take_property(type, piece))
                return std::unexpected("the clipboard image could not be read");
            XFlush(m.reader);
            if (piece.empty()) break;
            data += piece;
            if (data.size() > m.options.max_bytes) return std::unexpected("the clipboard image is too large");
        }
    } else if (type != a.png) {
        return std::unexpected("the clipboard holds no PNG image");
    }
    return decode_png(data);
}

}  // namespace velto::gui
