// The program's window icon, a PNG image built into the program.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "velto/gui/shell.h"

namespace app {

// The PNG bytes as built in.
std::span<const std::uint8_t> built_in_icon_png();

// Decodes a PNG image to 8-bit RGBA; the error tells why it cannot be read.
std::expected<velto::gui::IconImage, std::string> decode_icon(std::span<const std::uint8_t> png);

}  // namespace app
