// Files dragged over the window from other programs, known before the drop.
// SDL 2 reports a drag only when it is dropped; this tracker reads the raw
// XDND messages that SDL passes on as window-manager events, and asks the
// drag source for its file list on a connection of its own, so that the
// interface can show where the files would go. SDL still handles the drop.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "velto/gui/input.h"  // Vec2

union SDL_Event;

namespace velto::gui {

struct DragHover {
    bool active = false;
    bool paths_known = false;        // the source answered with its file list
    std::vector<std::string> paths;  // local paths (non-file URIs are left out)
    Vec2 pos;                        // pointer in window coordinates
};

class DragHoverTracker {
public:
    DragHoverTracker();
    ~DragHoverTracker();
    DragHoverTracker(const DragHoverTracker&) = delete;
    DragHoverTracker& operator=(const DragHoverTracker&) = delete;

    // Once the window exists (its X11 id from the shell's native handle).
    std::expected<void, std::string> attach(unsigned long x11_window);
    // Every SDL event, through the shell's raw event hooks.
    void on_event(const SDL_Event& event);
    // The hover as known now (takes the source's answer when it has come).
    DragHover state();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Local paths of a text/uri-list: file URIs only, percent-decoded, comments
// and other schemes left out.
std::vector<std::string> paths_from_uri_list(std::string_view text);

}  // namespace velto::gui
