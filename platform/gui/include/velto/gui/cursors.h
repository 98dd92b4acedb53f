// Pointer shapes: SDL's system cursors where it has them; the others (grab,
// zoom, help, copy, column and row resize) from the desktop's X cursor
// theme, else our own picture (zoom) or the nearest system shape. Hidden
// hides the pointer. (PointerShape and Hidden stay clear of the CursorShape
// and None macros of the X11 headers.)
#pragma once

#include <cstdint>
#include <optional>

struct SDL_Cursor;
struct SDL_Window;

namespace velto::gui {

enum class PointerShape : std::uint8_t {
    Default,
    Text,
    PointingHand,
    Grab,
    Grabbing,
    Move,
    Crosshair,
    NotAllowed,
    ResizeHorizontal,
    ResizeVertical,
    ResizeNeSw,
    ResizeNwSe,
    ResizeColumn,
    ResizeRow,
    ZoomIn,
    ZoomOut,
    Wait,
    Progress,
    Help,
    Copy,
    Hidden,  // no pointer drawn
};
inline constexpr int kPointerShapeCount = static_cast<int>(PointerShape::Hidden) + 1;

// Where a shape's picture comes from.
enum class CursorSource : std::uint8_t { System, Theme, BuiltIn, Substitute, Hidden };

// The X cursor theme names tried for a shape that SDL lacks (none for the others).
const char* theme_cursor_name(PointerShape shape);

class Cursors {
public:
    // `window` gives the X display whose theme is read (may be null: then
    // only system shapes are used).
    explicit Cursors(SDL_Window* window = nullptr);
    // Without a window (or with a theme lacking a shape) the fallbacks show.
    ~Cursors();
    Cursors(const Cursors&) = delete;
    Cursors& operator=(const Cursors&) = delete;

    // At the start of a frame: nothing asked yet.
    void begin_frame() { wanted_.reset(); }
    // The shape for this frame; the last call of the frame wins.
    void set(PointerShape shape) { wanted_ = shape; }
    std::optional<PointerShape> wanted() const { return wanted_; }
    // At the end of the frame: shows the shape asked for, or the one ImGui
    // wants (text fields, resize grips) when none was asked.
    void apply();
    PointerShape shown() const { return shown_; }
    // Loads the shape's cursor if needed and tells where it came from.
    CursorSource source(PointerShape shape);

private:
    SDL_Cursor* cursor_for(PointerShape shape);

    SDL_Window* window_;
    SDL_Cursor* cursors_[kPointerShapeCount] = {};
    CursorSource sources_[kPointerShapeCount] = {};
    std::optional<PointerShape> wanted_;
    PointerShape shown_ = PointerShape::Default;
    bool hidden_ = false;
    bool first_ = true;
};

}  // namespace velto::gui
