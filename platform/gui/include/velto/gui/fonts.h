// Interface fonts: named families, each an ordered fallback list of font
// files baked into ImGui's atlas at the sizes actually asked for.
//
// ImGui can only draw glyphs that were baked when the atlas was built, and
// the atlas must not change inside a frame. So `font()` answers from what is
// baked and records what is missing (a new size, a character met in a file
// name); `prepare_frame()`, called between frames, rebuilds when needed.
#pragma once

#include <bitset>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct ImFont;
struct ImFontAtlas;

namespace velto::gui {

// A family: the first file that has a glyph wins (ImGui's merge keeps the
// glyph of the earlier font).
struct FontFamily {
    std::string name;
    std::vector<std::filesystem::path> files;
};

inline constexpr std::string_view kFamilyProportional = "proportional";
inline constexpr std::string_view kFamilyMedium = "medium";
inline constexpr std::string_view kFamilySemibold = "semibold";
inline constexpr std::string_view kFamilyMonospace = "monospace";
inline constexpr std::string_view kFamilyPhosphor = "phosphor";
inline constexpr std::string_view kFamilyPhosphorFill = "phosphor-fill";

inline constexpr float kDefaultFontSize = 14.0f;

// The families the interface uses, with the files of resources/fonts.
std::vector<FontFamily> standard_families(const std::filesystem::path& font_dir);

// The character set baked into every font: Latin, Latin Extended, Greek,
// Cyrillic, General Punctuation, arrows, the icon private-use range, plus
// whatever the catalogues and the coverage tracker add. Only the Basic
// Multilingual Plane fits ImGui's 16-bit characters.
class GlyphSet {
public:
    GlyphSet();  // the base ranges
    bool contains(char32_t c) const { return c < 0x10000 && bits_[c]; }
    // Adds every character of a UTF-8 text; returns how many were new.
    std::size_t add_text(std::string_view utf8);
    bool add(char32_t c);
    // Zero-terminated pairs of inclusive bounds, as ImGui wants them.
    std::vector<uint16_t> ranges() const;

private:
    std::bitset<0x10000> bits_;
};

class FontSystem {
public:
    FontSystem();
    ~FontSystem();
    FontSystem(const FontSystem&) = delete;
    FontSystem& operator=(const FontSystem&) = delete;

    // Replaces every family definition; the first family is the default.
    void set_families(std::vector<FontFamily> families);
    void set_ui_scale(float scale);
    float ui_scale() const { return scale_; }
    // Largest texture side of the GPU; an atlas that does not fit is an error.
    void set_max_texture_side(int side) { max_side_ = side; }

    // Adds every character of a message catalogue file (UTF-8).
    std::expected<void, std::string> add_catalogue_file(const std::filesystem::path& path);

    // Coverage tracker: text about to be shown (file names, document
    // titles). Characters not baked yet make the next frame rebuild.
    void note_text(std::string_view utf8);

    // The font of a family at a size in points. When that exact font is not
    // baked yet it is recorded for the next rebuild and the nearest baked
    // font is returned meanwhile. Null only before the first rebuild.
    ImFont* font(std::string_view family, float size);
    ImFont* default_font() { return font(default_family(), kDefaultFontSize); }
    std::string_view default_family() const;

    bool needs_rebuild() const { return dirty_; }

    // Rebuilds `atlas` from scratch (never call inside a frame: every ImFont
    // pointer handed out before becomes invalid).
    std::expected<void, std::string> rebuild(ImFontAtlas& atlas);

    // Between frames, with the OpenGL back-end running: rebuilds the current
    // context's atlas when needed and uploads it again.
    std::expected<void, std::string> prepare_frame();

    const GlyphSet& glyphs() const { return glyphs_; }

private:
    struct Key {
        std::string family;
        int size_q;  // size in quarter points
        auto operator<=>(const Key&) const = default;
    };
    const FontFamily* find_family(std::string_view name) const;
    const std::vector<unsigned char>* file_bytes(const std::filesystem::path& path);

    std::vector<FontFamily> families_;
    std::map<Key, ImFont*> baked_;
    std::map<std::filesystem::path, std::vector<unsigned char>> files_;
    std::vector<std::string> warned_;
    GlyphSet glyphs_;
    std::vector<uint16_t> ranges_;
    float scale_ = 1.0f;
    int max_side_ = 16384;
    bool dirty_ = true;
};

}  // namespace velto::gui
