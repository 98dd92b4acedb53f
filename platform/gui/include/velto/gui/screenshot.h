// Reading the drawn frame back from the framebuffer, and writing it as PNG,
// so that a failing window test leaves a picture.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace velto::gui {

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // top row first

    // RGBA of one pixel (x from the left, y from the top); 0 outside.
    std::uint32_t pixel(int x, int y) const;
};

// Reads the back buffer of the current GL context (call before the swap).
std::expected<Screenshot, std::string> read_back_framebuffer(int width, int height);

std::expected<void, std::string> write_png(const std::filesystem::path& file, const Screenshot& shot);

}  // namespace velto::gui
