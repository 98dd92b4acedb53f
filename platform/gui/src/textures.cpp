#include "velto/gui/textures.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>

namespace velto::gui {

namespace {

GLuint gl_name(ImTextureID id) {
    return static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(id));
}
ImTextureID texture_id(GLuint name) {
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(name));
}

void set_pixels(GLuint name, const RgbaImage& image, TextureFilter filter, bool same_size) {
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, name);
    GLint f = filter == TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (same_size)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE,
                        image.pixels.data());
    else
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     image.pixels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

}  // namespace

void TextureInbox::submit(std::string name, RgbaImage image, TextureFilter filter) {
    {
        std::lock_guard lock(mutex_);
        std::string key = name;
        items_.insert_or_assign(std::move(key), Item{std::move(name), std::move(image), filter});
    }
    notifier_.request_repaint();
}

std::vector<TextureInbox::Item> TextureInbox::take() {
    std::map<std::string, Item, std::less<>> items;
    {
        std::lock_guard lock(mutex_);
        items.swap(items_);
    }
    std::vector<Item> out;
    out.reserve(items.size());
    for (auto& [name, item] : items) out.push_back(std::move(item));
    return out;
}

TextureManager::TextureManager(RepaintNotifier notifier)
    : inbox_(std::make_shared<TextureInbox>(std::move(notifier))) {}

TextureManager::~TextureManager() {
    for (auto& [name, info] : named_) {
        GLuint n = gl_name(info.id);
        glDeleteTextures(1, &n);
    }
    for (auto& info : anonymous_) {
        GLuint n = gl_name(info.id);
        glDeleteTextures(1, &n);
    }
}

int TextureManager::max_texture_side() {
    if (max_side_ == 0) {
        GLint side = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
        max_side_ = side > 0 ? side : 2048;  // GL 3.3 guarantees at least 1024; 2048 in practice
    }
    return max_side_;
}

std::optional<std::string> TextureManager::check(const RgbaImage& image) {
    if (image.width <= 0 || image.height <= 0) return "empty image";
    int side = max_texture_side();
    if (image.width > side || image.height > side)
        return "image of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
               " exceeds the largest texture side " + std::to_string(side);
    if (image.pixels.size() !=
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
        return "pixel buffer does not match the image size";
    return std::nullopt;
}

std::expected<TextureInfo, std::string> TextureManager::create(const RgbaImage& image, TextureFilter filter) {
    if (auto error = check(image)) return std::unexpected(*error);
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0) return std::unexpected("no texture name available");
    set_pixels(name, image, filter, false);
    if (GLenum e = glGetError(); e == GL_OUT_OF_MEMORY) {
        glDeleteTextures(1, &name);
        return std::unexpected("out of GPU memory");
    }
    TextureInfo info{texture_id(name), image.width, image.height};
    anonymous_.push_back(info);
    return info;
}

std::expected<TextureInfo, std::string> TextureManager::upload(std::string_view key, const RgbaImage& image,
                                                               TextureFilter filter) {
    if (auto error = check(image)) return std::unexpected(*error);
    auto it = named_.find(key);
    if (it == named_.end()) {
        GLuint name = 0;
        glGenTextures(1, &name);
        if (name == 0) return std::unexpected("no texture name available");
        it = named_.emplace(std::string(key), TextureInfo{texture_id(name), 0, 0}).first;
    }
    TextureInfo& info = it->second;
    bool same = info.width == image.width && info.height == image.height;
    set_pixels(gl_name(info.id), image, filter, same);
    if (GLenum e = glGetError(); e == GL_OUT_OF_MEMORY) {
        release(key);
        return std::unexpected("out of GPU memory");
    }
    info.width = image.width;
    info.height = image.height;
    return info;
}

std::optional<TextureInfo> TextureManager::find(std::string_view name) const {
    auto it = named_.find(name);
    if (it == named_.end()) return std::nullopt;
    return it->second;
}

void TextureManager::release(std::string_view key) {
    auto it = named_.find(key);
    if (it == named_.end()) return;
    GLuint n = gl_name(it->second.id);
    glDeleteTextures(1, &n);
    named_.erase(it);
}

void TextureManager::release(ImTextureID id) {
    auto it =
        std::find_if(anonymous_.begin(), anonymous_.end(), [&](const TextureInfo& t) { return t.id == id; });
    if (it != anonymous_.end()) {
        GLuint n = gl_name(id);
        glDeleteTextures(1, &n);
        anonymous_.erase(it);
        return;
    }
    for (auto named = named_.begin(); named != named_.end(); ++named) {
        if (named->second.id == id) {
            release(std::string_view(named->first));
            return;
        }
    }
}

std::vector<std::pair<std::string, std::string>> TextureManager::process_inbox() {
    std::vector<std::pair<std::string, std::string>> failures;
    for (auto& item : inbox_->take()) {
        auto done = upload(item.name, item.image, item.filter);
        if (!done) failures.emplace_back(item.name, done.error());
    }
    return failures;
}

}  // namespace velto::gui
