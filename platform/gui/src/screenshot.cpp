#include "velto/gui/screenshot.h"

#include <GL/gl.h>

#include <cstring>

#include <fmt/format.h>
#include <stb_image_write.h>


namespace velto::gui {

std::uint32_t Screenshot::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(x)) *
                          4;
    return (std::uint32_t{rgba[i]} << 24) | (std::uint32_t{rgba[i + 1]} << 16) |
           (std::uint32_t{rgba[i + 2]} << 8) | std::uint32_t{rgba[i + 3]};
}

std::expected<Screenshot, std::string> read_back_framebuffer(int width, int height) {
    if (width <= 0 || height <= 0) return std::unexpected(std::string("image vide"));
    Screenshot shot;
    shot.width = width;
    shot.height = height;
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> flipped(row * static_cast<std::size_t>(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
    if (GLenum err = glGetError(); err != GL_NO_ERROR)
        return std::unexpected(fmt::format("lecture de l'image impossible (erreur GL {:#x})", err));
    // OpenGL's first row is the bottom one.
    shot.rgba.resize(flipped.size());
    for (int y = 0; y < height; ++y)
        std::memcpy(shot.rgba.data() + static_cast<std::size_t>(y) * row,
                    flipped.data() + static_cast<std::size_t>(height - 1 - y) * row, row);
    return shot;
}

std::expected<void, std::string> write_png(const std::filesystem::path& file, const Screenshot& shot) {
    if (shot.width <= 0 || shot.height <= 0 ||
        shot.rgba.size() != static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height) * 4)
        return std::unexpected(std::string("image vide ou incomplète"));
    if (stbi_write_png(file.c_str(), shot.width, shot.height, 4, shot.rgba.data(), shot.width * 4) == 0)
        return std::unexpected(fmt::format("écriture de {} impossible", file.string()));
    return {};
}

}  // namespace velto::gui
