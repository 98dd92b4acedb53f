#include "velto/gui/input_feeder.h"

#include <SDL.h>
#include <imgui.h>

#include <gtest/gtest.h>

namespace velto::gui {
namespace {

InputEvent key(int scancode, bool down) { return {0, KeyEvent{scancode, 0, kModNone, down, false}}; }
InputEvent button(float x, float y, bool down) {
    return {0, PointerButtonEvent{{x, y}, PointerButton::Primary, down, kModNone, 1}};
}
InputEvent move(float x, float y) { return {0, PointerMovedEvent{{x, y}}}; }
InputEvent text(const char* t) { return {0, TextEvent{t}}; }

// How many events each frame takes, frame after frame, until none is left.
std::vector<std::size_t> frames_of(std::deque<InputEvent> pending) {
    std::vector<std::size_t> sizes;
    while (!pending.empty()) {
        std::vector<InputEvent> frame;
        InputFeeder::take_frame_events(pending, frame);
        sizes.push_back(frame.size());
        if (frame.empty()) break;
    }
    return sizes;
}

TEST(InputFeeder, SpreadsConflictingChangesOverFrames) {
    const int a = SDL_SCANCODE_A, b = SDL_SCANCODE_B;
    struct Case {
        const char* name;
        std::deque<InputEvent> events;
        std::vector<std::size_t> frames;
    };
    const Case cases[] = {
        {"press and release of one key", {key(a, true), key(a, false)}, {1, 1}},
        {"two keys together", {key(a, true), key(b, true), key(a, false), key(b, false)}, {2, 2}},
        {"text never splits", {text("é"), key(a, true), text("a"), text("€")}, {4}},
        {"click lands where pressed", {move(5, 5), button(5, 5, true), button(5, 5, false), move(90, 90)}, {2, 1, 1}},
        {"press, then moves, then release", {button(1, 1, true), move(2, 2), move(3, 3), button(3, 3, false)}, {1, 3}},
        {"repeats do not count as changes", {key(a, true), InputEvent{0, KeyEvent{a, 0, kModNone, true, true}}}, {2}},
    };
    for (const Case& c : cases) EXPECT_EQ(frames_of(c.events), c.frames) << c.name;
}

TEST(InputFeeder, HiddenKeyStaysUpUntilReleased) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    InputFeeder feeder;
    feeder.feed(io, {key(SDL_SCANCODE_A, true)});
    EXPECT_TRUE(io.KeysDown[SDL_SCANCODE_A]);
    feeder.hide_key(io, SDL_SCANCODE_A);
    EXPECT_FALSE(io.KeysDown[SDL_SCANCODE_A]);
    feeder.feed(io, {});
    EXPECT_FALSE(io.KeysDown[SDL_SCANCODE_A]) << "still held, but consumed";
    feeder.feed(io, {key(SDL_SCANCODE_A, false)});
    feeder.feed(io, {key(SDL_SCANCODE_A, true)});
    EXPECT_TRUE(io.KeysDown[SDL_SCANCODE_A]) << "a new press is seen again";
    feeder.feed(io, {InputEvent{0, FocusEvent{false}}});
    EXPECT_FALSE(io.KeysDown[SDL_SCANCODE_A]) << "focus loss releases everything";
    ImGui::DestroyContext();
}

}  // namespace
}  // namespace velto::gui
