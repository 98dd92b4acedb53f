// Shaped text for document text drawn in the interface with the document's
// own fonts: HarfBuzz makes the glyph runs (ligatures, kerning, right-to-left),
// FreeType draws the glyphs into a cache texture, and the runs are drawn as
// textured quads. ImGui's atlas draws one glyph per character and cannot.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "velto/gui/textures.h"

namespace velto::gui {

// One font file, ready for shaping and rasterising.
class ShapingFont {
public:
    static std::expected<std::shared_ptr<ShapingFont>, std::string> load(const std::filesystem::path& path);
    static std::expected<std::shared_ptr<ShapingFont>, std::string> from_bytes(std::string bytes);
    ~ShapingFont();
    ShapingFont(const ShapingFont&) = delete;
    ShapingFont& operator=(const ShapingFont&) = delete;

    std::uint32_t id() const { return id_; }
    struct Impl;
    Impl& impl() { return *impl_; }

private:
    ShapingFont() = default;
    std::unique_ptr<Impl> impl_;
    std::uint32_t id_ = 0;
};

enum class TextDirection : unsigned char { Auto, LeftToRight, RightToLeft };

// Positions in pixels; y grows downwards.
struct ShapedGlyph {
    std::uint32_t glyph = 0;
    std::uint32_t cluster = 0;  // byte offset of the glyph's characters in the text
    float x_advance = 0;
    float y_advance = 0;
    float x_offset = 0;
    float y_offset = 0;
};

struct ShapedRun {
    std::shared_ptr<ShapingFont> font;
    float size = 0;  // pixels per em
    bool right_to_left = false;
    float width = 0;
    float ascent = 0;                 // above the baseline, positive
    float descent = 0;                // below the baseline, positive
    std::vector<ShapedGlyph> glyphs;  // in visual order, left to right
};

// `language` is a BCP 47 tag ("fr", "ar"); empty lets HarfBuzz guess.
std::expected<ShapedRun, std::string> shape_text(const std::shared_ptr<ShapingFont>& font,
                                                 std::string_view utf8, float size_px,
                                                 TextDirection direction = TextDirection::Auto,
                                                 std::string_view language = {});

// Glyph bitmaps packed in rows into one RGBA texture (white, coverage in
// alpha). When full it starts again empty; what was drawn that frame is
// redrawn from the new contents at the next upload.
class GlyphCache {
public:
    explicit GlyphCache(int side = 1024);

    struct Entry {
        ImVec2 uv0, uv1;
        ImVec2 offset;  // from the pen position on the baseline to the bitmap's top-left
        ImVec2 size;    // 0 × 0 for glyphs without pixels (spaces)
    };
    // Rasterises the glyph when not cached yet; null when FreeType cannot or
    // the glyph is larger than the whole cache. The entry stays valid until a
    // later call empties the full cache.
    const Entry* glyph(ShapingFont& font, std::uint32_t glyph, float size_px);

    const RgbaImage& image() const { return image_; }
    bool dirty() const { return dirty_; }
    // How many times the cache was emptied because it was full.
    int resets() const { return resets_; }
    // Sends the pixels to the texture named "velto.glyph-cache" when they changed.
    std::expected<ImTextureID, std::string> upload(TextureManager& textures);
    ImTextureID texture() const { return texture_; }

private:
    using Key = std::tuple<std::uint32_t, std::uint32_t, std::int32_t>;  // font, glyph, size in 1/64 px
    bool place(int w, int h, int& x, int& y);
    void reset();

    int side_;
    RgbaImage image_;
    std::map<Key, Entry> entries_;
    int shelf_x_ = 1, shelf_y_ = 1, shelf_h_ = 0;
    bool dirty_ = true;
    int resets_ = 0;
    ImTextureID texture_ = nullptr;
};

// Draws a run with its baseline starting at `origin`. Upload the cache
// once before the first frame and again at the end of each pass (an
// end-of-pass hook), so the texture holds every glyph drawn. Returns false
// when the cache had to be emptied while drawing: quads drawn earlier in
// the pass then point at stale places, and the pass should be discarded
// and laid out again (Context::request_discard).
bool draw_shaped(ImDrawList* dl, GlyphCache& cache, const ShapedRun& run, ImVec2 origin, ImU32 color);

}  // namespace velto::gui
