// The system clipboard: text through SDL, images (PNG) through our own X11
// selection helper, since SDL 2 carries text only.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "velto/gui/textures.h"  // RgbaImage

namespace velto::gui {

std::expected<void, std::string> set_clipboard_text(std::string_view utf8);
// The clipboard's text; empty when it holds none.
std::expected<std::string, std::string> clipboard_text();

// Owns the CLIPBOARD selection for images on a connection and thread of its
// own (answers TARGETS and image/png, large images in INCR pieces) and reads
// image/png from whichever program owns it.
class ImageClipboard {
public:
    struct Options {
        std::size_t chunk_bytes = 256 * 1024;  // larger PNGs go in INCR pieces
        std::size_t max_bytes = 256u << 20;    // refuse bigger PNGs when reading
    };
    // Connects to the X display named by DISPLAY.
    static std::expected<std::unique_ptr<ImageClipboard>, std::string> open(Options options);
    static std::expected<std::unique_ptr<ImageClipboard>, std::string> open() { return open(Options{}); }
    ~ImageClipboard();
    ImageClipboard(const ImageClipboard&) = delete;
    ImageClipboard& operator=(const ImageClipboard&) = delete;

    // Encodes the image as PNG and takes the clipboard.
    std::expected<void, std::string> set_image(const RgbaImage& image);
    // The clipboard's image; an error when it holds none or the owner does
    // not answer within `timeout`.
    std::expected<RgbaImage, std::string> image(std::chrono::milliseconds timeout = std::chrono::seconds(2));
    // Whether we still own the clipboard (another program may take it).
    bool owns_clipboard() const;

    struct Impl;

private:
    explicit ImageClipboard(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// PNG helpers (also used by tests).
std::expected<std::string, std::string> encode_png(const RgbaImage& image);
std::expected<RgbaImage, std::string> decode_png(std::string_view bytes, std::size_t max_pixels = 1u << 28);

}  // namespace velto::gui
