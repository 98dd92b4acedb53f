// The native message box of the start-up failure. It needs no window, no GL
// context and no SDL_Init, so it still shows when the graphics stack is what
// failed.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace velto::gui {

struct MessageParts {
    std::string title;
    std::string body;
};

// Splits a message at its first blank line into title and body; without a
// blank line the whole text is the title.
MessageParts split_message(std::string_view message);

// Writes title and body to standard error; then, when ZEZIVIDI_MESSAGE_SORTIE
// names a file, writes the message there and returns (tests read it); else
// shows an error box and returns when the user has answered it. The error
// tells why the box or the file could not be had; the text is on standard
// error all the same.
std::expected<void, std::string> show_native_message(std::string_view message);

}  // namespace velto::gui
