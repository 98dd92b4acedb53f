#include "velto/gui/clipboard.h"

#include <SDL.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <climits>
#include <cstring>

namespace velto::gui {

std::expected<void, std::string> set_clipboard_text(std::string_view utf8) {
    std::string text(utf8);
    if (SDL_SetClipboardText(text.c_str()) != 0) return std::unexpected(std::string(SDL_GetError()));
    return {};
}

std::expected<std::string, std::string> clipboard_text() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return std::unexpected("video subsystem not started");
    if (!SDL_HasClipboardText()) return std::string();
    char* text = SDL_GetClipboardText();
    if (!text) return std::unexpected(std::string(SDL_GetError()));
    std::string out(text);
    SDL_free(text);
    return out;
}

std::expected<std::string, std::string> encode_png(const RgbaImage& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() !=
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
        return std::unexpected("image size and pixel buffer disagree");
    std::string out;
    auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                                   static_cast<std::size_t>(size));
    };
    if (!stbi_write_png_to_func(append, &out, image.width, image.height, 4, image.pixels.data(),
                                image.width * 4))
        return std::unexpected("PNG encoding failed");
    return out;
}

std::expected<RgbaImage, std::string> decode_png(std::string_view bytes, std::size_t max_pixels) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::unexpected("PNG too large");
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    int len = static_cast<int>(bytes.size());
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(data, len, &w, &h, &comp)) return std::unexpected("not a readable image");
    if (w <= 0 || h <= 0 || static_cast<std::size_t>(w) * static_cast<std::size_t>(h) > max_pixels)
        return std::unexpected("image dimensions out of bounds");
    stbi_uc* pixels = stbi_load_from_memory(data, len, &w, &h, &comp, 4);
    if (!pixels) return std::unexpected(std::string("image decoding failed: ") + stbi_failure_reason());
    RgbaImage image{w, h, {}};
    image.pixels.assign(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    stbi_image_free(pixels);
    return image;
}

}  // namespace velto::gui
