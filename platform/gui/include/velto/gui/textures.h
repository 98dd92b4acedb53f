// GPU textures for the interface, made from RGBA pixels on the window's
// thread (the GL context lives there). Worker threads hand their pixels over
// through the inbox; the window's thread uploads them between frames.
// ImTextureID is the GL texture name.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velto/gui/repaint.h"

namespace velto::gui {

// Straight (not premultiplied) RGBA, 8 bits a channel, rows top to bottom.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4
};

enum class TextureFilter : unsigned char { Linear, Nearest };

struct TextureInfo {
    ImTextureID id = nullptr;
    int width = 0;
    int height = 0;
};

// Thread-safe hand-over of pixels from workers. A later image under the same
// name replaces one not yet uploaded.
class TextureInbox {
public:
    explicit TextureInbox(RepaintNotifier notifier = {}) : notifier_(std::move(notifier)) {}
    void submit(std::string name, RgbaImage image, TextureFilter filter = TextureFilter::Linear);
    struct Item {
        std::string name;
        RgbaImage image;
        TextureFilter filter;
    };
    std::vector<Item> take();

private:
    std::mutex mutex_;
    std::map<std::string, Item, std::less<>> items_;
    RepaintNotifier notifier_;
};

class TextureManager {
public:
    // `notifier` wakes the window when a worker submits pixels.
    explicit TextureManager(RepaintNotifier notifier = {});
    // Deletes the GL textures: the GL context must still be current.
    ~TextureManager();
    TextureManager(const TextureManager&) = delete;
    TextureManager& operator=(const TextureManager&) = delete;

    // GL_MAX_TEXTURE_SIZE, read once.
    int max_texture_side();

    // A texture of its own, released with release().
    std::expected<TextureInfo, std::string> create(const RgbaImage& image,
                                                   TextureFilter filter = TextureFilter::Linear);
    // The texture named `name`, made or replaced (in place when the size is unchanged).
    std::expected<TextureInfo, std::string> upload(std::string_view name, const RgbaImage& image,
                                                   TextureFilter filter = TextureFilter::Linear);
    std::optional<TextureInfo> find(std::string_view name) const;
    void release(std::string_view name);
    void release(ImTextureID id);

    // For workers.
    std::shared_ptr<TextureInbox> inbox() const { return inbox_; }
    // Uploads what workers handed over; returns the names that failed with their error.
    std::vector<std::pair<std::string, std::string>> process_inbox();

    std::size_t count() const { return named_.size() + anonymous_.size(); }

private:
    std::optional<std::string> check(const RgbaImage& image);

    std::shared_ptr<TextureInbox> inbox_;
    std::map<std::string, TextureInfo, std::less<>> named_;
    std::vector<TextureInfo> anonymous_;
    int max_side_ = 0;
};

}  // namespace velto::gui
