#include "velto/gui/shaped_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>

namespace velto::gui {

namespace {

std::atomic<std::uint32_t> next_font_id{1};

struct FreeTypeLibrary {
    FT_Library lib = nullptr;
    FreeTypeLibrary() {
        if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    }
    ~FreeTypeLibrary() {
        if (lib) FT_Done_FreeType(lib);
    }
};

FT_Library freetype() {
    static FreeTypeLibrary library;
    return library.lib;
}

std::int32_t size_key(float size_px) {
    return static_cast<std::int32_t>(std::lround(size_px * 64.0f));
}

}  // namespace

struct ShapingFont::Impl {
    std::string bytes;
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    FT_Face ft = nullptr;
    std::mutex ft_mutex;  // FreeType faces are not shared across threads
    unsigned upem = 1000;

    ~Impl() {
        if (ft) FT_Done_Face(ft);
        if (face) hb_face_destroy(face);
        if (blob) hb_blob_destroy(blob);
    }
};

ShapingFont::~ShapingFont() = default;

std::expected<std::shared_ptr<ShapingFont>, std::string> ShapingFont::load(
    const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected("font file unreadable: " + path.string());
    return from_bytes(std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
}

std::expected<std::shared_ptr<ShapingFont>, std::string> ShapingFont::from_bytes(std::string bytes) {
    if (bytes.empty()) return std::unexpected("empty font data");
    if (bytes.size() > 0x7FFFFFFF) return std::unexpected("font data too large");
    if (!freetype()) return std::unexpected("FreeType could not start");
    std::shared_ptr<ShapingFont> font(new ShapingFont());
    font->impl_ = std::make_unique<Impl>();
    Impl& m = *font->impl_;
    m.bytes = std::move(bytes);
    if (FT_New_Memory_Face(freetype(), reinterpret_cast<const FT_Byte*>(m.bytes.data()),
                           static_cast<FT_Long>(m.bytes.size()), 0, &m.ft) != 0)
        return std::unexpected("not a font FreeType can read");
    m.blob = hb_blob_create(m.bytes.data(), static_cast<unsigned>(m.bytes.size()), HB_MEMORY_MODE_READONLY,
                            nullptr, nullptr);
    m.face = hb_face_create(m.blob, 0);
    m.upem = std::max(1u, hb_face_get_upem(m.face));
    hb_face_make_immutable(m.face);
    font->id_ = next_font_id++;
    return font;
}

std::expected<ShapedRun, std::string> shape_text(const std::shared_ptr<ShapingFont>& font,
                                                 std::string_view utf8, float size_px,
                                                 TextDirection direction, std::string_view language) {
    if (!font) return std::unexpected("no font");
    if (!(size_px > 0.0f) || size_px > 4096.0f) return std::unexpected("font size out of range");
    if (utf8.size() > 1u << 24) return std::unexpected("text too long to shape at once");
    ShapingFont::Impl& m = font->impl();
    hb_font_t* hb = hb_font_create(m.face);
    int scale = static_cast<int>(std::lround(size_px * 64.0f));
    hb_font_set_scale(hb, scale, scale);

    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, utf8.data(), static_cast<int>(utf8.size()), 0, static_cast<int>(utf8.size()));
    if (direction == TextDirection::LeftToRight) hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
    if (direction == TextDirection::RightToLeft) hb_buffer_set_direction(buf, HB_DIRECTION_RTL);
    if (!language.empty())
        hb_buffer_set_language(buf,
                               hb_language_from_string(language.data(), static_cast<int>(language.size())));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(hb, buf, nullptr, 0);

    ShapedRun run;
    run.font = font;
    run.size = size_px;
    run.right_to_left = hb_buffer_get_direction(buf) == HB_DIRECTION_RTL;
    unsigned count = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
    run.glyphs.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        ShapedGlyph g;
        g.glyph = info[i].codepoint;
        g.cluster = info[i].cluster;
        g.x_advance = static_cast<float>(pos[i].x_advance) / 64.0f;
        g.y_advance = -static_cast<float>(pos[i].y_advance) / 64.0f;
        g.x_offset = static_cast<float>(pos[i].x_offset) / 64.0f;
        g.y_offset = -static_cast<float>(pos[i].y_offset) / 64.0f;
        run.width += g.x_advance;
        run.glyphs.push_back(g);
    }
    hb_font_extents_t extents{};
    if (hb_font_get_h_extents(hb, &extents)) {
        run.ascent = static_cast<float>(extents.ascender) / 64.0f;
        run.descent = -static_cast<float>(extents.descender) / 64.0f;
    }
    hb_buffer_destroy(buf);
    hb_font_destroy(hb);
    return run;
}

GlyphCache::GlyphCache(int side) : side_(std::clamp(side, 64, 8192)) {
    reset();
}

void GlyphCache::reset() {
    image_.width = side_;
    image_.height = side_;
    image_.pixels.assign(static_cast<std::size_t>(side_) * static_cast<std::size_t>(side_) * 4, 0);
    // Keep the colour white everywhere so that filtering at glyph edges
    // never blends in black.
    for (std::size_t i = 0; i < image_.pixels.size(); i += 4)
        image_.pixels[i] = image_.pixels[i + 1] = image_.pixels[i + 2] = 255;
    entries_.clear();
    shelf_x_ = 1;
    shelf_y_ = 1;
    shelf_h_ = 0;
    dirty_ = true;
}

bool GlyphCache::place(int w, int h, int& x, int& y) {
    if (w + 2 > side_ || h + 2 > side_) return false;
    if (shelf_x_ + w + 1 > side_) {  // next shelf
        shelf_y_ += shelf_h_ + 1;
        shelf_x_ = 1;
        shelf_h_ = 0;
    }
    if (shelf_y_ + h + 1 > side_) return false;
    x = shelf_x_;
    y = shelf_y_;
    shelf_x_ += w + 1;
    shelf_h_ = std::max(shelf_h_, h);
    return true;
}

const GlyphCache::Entry* GlyphCache::glyph(ShapingFont& font, std::uint32_t glyph, float size_px) {
    Key key{font.id(), glyph, size_key(size_px)};
    if (auto it = entries_.find(key); it != entries_.end()) return &it->second;
    ShapingFont::Impl& m = font.impl();
    std::lock_guard lock(m.ft_mutex);
    if (FT_Set_Char_Size(m.ft, 0, size_key(size_px), 72, 72) != 0) return nullptr;
    if (FT_Load_Glyph(m.ft, glyph, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) != 0) return nullptr;
    if (FT_Render_Glyph(m.ft->glyph, FT_RENDER_MODE_NORMAL) != 0) return nullptr;
    const FT_Bitmap& bm = m.ft->glyph->bitmap;
    int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
    Entry e{};
    e.offset = {static_cast<float>(m.ft->glyph->bitmap_left), -static_cast<float>(m.ft->glyph->bitmap_top)};
    if (w > 0 && h > 0 && bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
        int x = 0, y = 0;
        if (!place(w, h, x, y)) {
            reset();
            ++resets_;
            if (!place(w, h, x, y)) return nullptr;  // larger than the whole cache
        }
        for (int row = 0; row < h; ++row) {
            const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(row) * bm.pitch;
            std::uint8_t* dst = image_.pixels.data() + (static_cast<std::size_t>(y + row) * side_ + x) * 4;
            for (int col = 0; col < w; ++col) dst[col * 4 + 3] = src[col];
        }
        float s = static_cast<float>(side_);
        e.uv0 = {static_cast<float>(x) / s, static_cast<float>(y) / s};
        e.uv1 = {static_cast<float>(x + w) / s, static_cast<float>(y + h) / s};
        e.size = {static_cast<float>(w), static_cast<float>(h)};
        dirty_ = true;
    }
    return &entries_.emplace(key, e).first->second;
}

std::expected<ImTextureID, std::string> GlyphCache::upload(TextureManager& textures) {
    if (!dirty_ && texture_) return texture_;
    auto info = textures.upload("velto.glyph-cache", image_, TextureFilter::Nearest);
    if (!info) return std::unexpected(info.error());
    texture_ = info->id;
    dirty_ = false;
    return texture_;
}

bool draw_shaped(ImDrawList* dl, GlyphCache& cache, const ShapedRun& run, ImVec2 origin, ImU32 color) {
    if (!run.font) return true;
    const int resets_before = cache.resets();
    float x = origin.x, y = origin.y;
    for (const ShapedGlyph& g : run.glyphs) {
        const GlyphCache::Entry* e = cache.glyph(*run.font, g.glyph, run.size);
        if (e && e->size.x > 0 && cache.texture()) {
            // Whole pixels: the bitmaps were drawn for the pixel grid.
            float px = std::floor(x + g.x_offset + e->offset.x + 0.5f);
            float py = std::floor(y + g.y_offset + e->offset.y + 0.5f);
            dl->AddImage(cache.texture(), {px, py}, {px + e->size.x, py + e->size.y}, e->uv0, e->uv1, color);
        }
        x += g.x_advance;
        y += g.y_advance;
    }
    return cache.resets() == resets_before;
}

}  // namespace velto::gui
