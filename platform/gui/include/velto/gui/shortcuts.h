// The text of a keyboard chord as this platform writes it: the modifiers by
// name, then the key's English name, joined by "+" ("Ctrl+Shift+S",
// "Ctrl+PageDown", "Ctrl+Plus"). Ctrl is the command key here. The
// application translates the key names afterwards where its catalogue has them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velto::gui {

// English name of an SDL key code ("S", "F6", "Space", "Escape", "Equals",
// "Period", "ArrowUp"); empty for keys without a name.
std::string_view key_name(int logical_key);

// `modifiers` uses the kMod* bits of input.h. Empty when the key has no name.
std::string shortcut_text(std::uint8_t modifiers, int logical_key);

}  // namespace velto::gui
