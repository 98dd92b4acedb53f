// The main window before its first frame: where it is placed on the
// monitors, and what is done to it at the first paint.
#pragma once

#include <atomic>
#include <vector>

#include "velto/gui/shell.h"

namespace app {

// The window-building step: the maximised state moves into `maximised` (the
// window is created not maximised); unset sizes become 1,200 × 850 and a
// minimum of 720 × 480; the size is limited to the chosen monitor's work
// area less 32 × 64; a restored position stays at least 8 points inside
// that area, otherwise the window is centred on the first monitor.
velto::gui::WindowAttributes fit_window_to_monitors(velto::gui::WindowAttributes attributes,
                                                    const std::vector<velto::gui::MonitorArea>& monitors,
                                                    std::atomic<bool>& maximised);

// The first paint: maximises a window that was stored maximised; without a
// native window, leaves its first display to the shell (logged).
void first_paint(velto::gui::CreationContext& creation, bool maximised);

}  // namespace app
