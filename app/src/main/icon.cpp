#include "app/icon.h"

#include <stb_image.h>

#include <climits>
#include <cstring>

// The icon file is assembled into the program.
asm(".section .rodata\n"
    ".global velto_icon_png_begin\n"
    ".hidden velto_icon_png_begin\n"
    ".balign 16\n"
    "velto_icon_png_begin:\n"
    ".incbin \"" VELTO_ICON_FILE "\"\n"
    ".global velto_icon_png_end\n"
    ".hidden velto_icon_png_end\n"
    "velto_icon_png_end:\n"
    ".previous\n");
extern "C" const std::uint8_t velto_icon_png_begin[];
extern "C" const std::uint8_t velto_icon_png_end[];

namespace app {

std::span<const std::uint8_t> built_in_icon_png() {
    return {velto_icon_png_begin, static_cast<std::size_t>(velto_icon_png_end - velto_icon_png_begin)};
}

std::expected<velto::gui::IconImage, std::string> decode_icon(std::span<const std::uint8_t> png) {
    if (png.empty() || png.size() > INT_MAX) return std::unexpected(std::string("image vide ou trop grande"));
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels))
        return std::unexpected(std::string(stbi_failure_reason()));
    // A window icon is small; anything larger is not the icon.
    if (w <= 0 || h <= 0 || w > 1024 || h > 1024) return std::unexpected(std::string("dimensions refusées"));
    stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 4);
    if (!pixels) return std::unexpected(std::string(stbi_failure_reason()));
    velto::gui::IconImage icon;
    icon.width = w;
    icon.height = h;
    icon.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    stbi_image_free(pixels);
    return icon;
}

}  // namespace app
