#include "velto/gui/fonts.h"

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "text_utf8.h"
#include "velto/log.h"

namespace velto::gui {

namespace {

constexpr std::string_view kTarget = "velto::gui::fonts";

// Base ranges every interface font carries.
constexpr std::pair<char32_t, char32_t> kBaseRanges[] = {
    {0x0020, 0x007E},  // Basic Latin
    {0x00A0, 0x024F},  // Latin-1 Supplement, Latin Extended-A and -B
    {0x0370, 0x03FF},  // Greek and Coptic
    {0x0400, 0x052F},  // Cyrillic and its supplement
    {0x1E00, 0x1EFF},  // Latin Extended Additional
    {0x2000, 0x206F},  // General Punctuation
    {0x20AC, 0x20AC},  // euro sign
    {0x2190, 0x21FF},  // Arrows
    {0xE000, 0xEDFF},  // icon private-use range
    {0xFFFD, 0xFFFD},  // replacement character
};

std::vector<unsigned char> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::vector<FontFamily> standard_families(const std::filesystem::path& dir) {
    // The text families fall back to Noto Sans, the icons, emoji and symbols.
    auto text = [&](const char* first) {
        return std::vector<std::filesystem::path>{dir / first, dir / "NotoSans-Regular.ttf",
                                                  dir / "Phosphor.ttf", dir / "NotoEmoji-Regular.ttf",
                                                  dir / "NotoSansSymbols2-Regular.ttf"};
    };
    return {
        {std::string(kFamilyProportional), text("Inter-Regular.otf")},
        {std::string(kFamilyMedium), text("Inter-Medium.otf")},
        {std::string(kFamilySemibold), text("Inter-SemiBold.otf")},
        {std::string(kFamilyMonospace), text("Hack-Regular.ttf")},
        {std::string(kFamilyPhosphor), {dir / "Phosphor.ttf"}},
        {std::string(kFamilyPhosphorFill), {dir / "Phosphor-Fill.ttf"}},
    };
}

GlyphSet::GlyphSet() {
    for (auto [lo, hi] : kBaseRanges)
        for (char32_t c = lo; c <= hi; ++c) bits_.set(c);
}

bool GlyphSet::add(char32_t c) {
    if (c >= 0x10000 || c < 0x20 || bits_[c]) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    bits_.set(c);
    return true;
}

std::size_t GlyphSet::add_text(std::string_view utf8) {
    std::size_t added = 0, pos = 0;
    while (pos < utf8.size()) added += add(detail::next_utf8(utf8, pos)) ? 1 : 0;
    return added;
}

std::vector<uint16_t> GlyphSet::ranges() const {
    std::vector<uint16_t> out;
    for (uint32_t c = 1; c < 0x10000; ++c) {
        if (!bits_[c]) continue;
        uint32_t end = c;
        while (end + 1 < 0x10000 && bits_[end + 1]) ++end;
        out.push_back(static_cast<uint16_t>(c));
        out.push_back(static_cast<uint16_t>(end));
        c = end;
    }
    out.push_back(0);
    return out;
}

FontSystem::FontSystem() = default;
FontSystem::~FontSystem() = default;

void FontSystem::set_families(std::vector<FontFamily> families) {
    families_ = std::move(families);
    dirty_ = true;
}

void FontSystem::set_ui_scale(float scale) {
    if (!(scale > 0.0f) || scale == scale_) return;
    scale_ = scale;
    dirty_ = true;
}

std::expected<void, std::string> FontSystem::add_catalogue_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected("catalogue unreadable: " + path.string());
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (glyphs_.add_text(text) > 0) dirty_ = true;
    return {};
}

void FontSystem::note_text(std::string_view utf8) {
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t c = detail::next_utf8(utf8, pos);
        if (glyphs_.add(c)) dirty_ = true;
    }
}

std::string_view FontSystem::default_family() const {
    return families_.empty() ? kFamilyProportional : std::string_view(families_.front().name);
}

const FontFamily* FontSystem::find_family(std::string_view name) const {
    for (const auto& f : families_)
        if (f.name == name) return &f;
    return nullptr;
}

ImFont* FontSystem::font(std::string_view family, float size) {
    if (!find_family(family)) {
        std::string name(family);
        if (std::find(warned_.begin(), warned_.end(), name) == warned_.end()) {
            velto::log::warn(kTarget, "famille de polices inconnue : {}", name);
            warned_.push_back(name);
        }
        family = default_family();
    }
    Key key{std::string(family), std::max(1, static_cast<int>(std::lround(size * 4.0f)))};
    if (auto it = baked_.find(key); it != baked_.end() && it->second) return it->second;
    if (!baked_.contains(key)) {
        baked_.emplace(key, nullptr);
        dirty_ = true;
    }
    // Meanwhile: the same family at the nearest baked size, else any font.
    ImFont* best = nullptr;
    int best_gap = 0;
    for (const auto& [k, f] : baked_) {
        if (!f) continue;
        int gap = std::abs(k.size_q - key.size_q) + (k.family == key.family ? 0 : 1 << 20);
        if (!best || gap < best_gap) best = f, best_gap = gap;
    }
    return best;
}

const std::vector<unsigned char>* FontSystem::file_bytes(const std::filesystem::path& path) {
    auto it = files_.find(path);
    if (it == files_.end()) it = files_.emplace(path, read_file(path)).first;
    if (it->second.empty()) {
        if (std::find(warned_.begin(), warned_.end(), path.string()) == warned_.end()) {
            velto::log::warn(kTarget, "fichier de police illisible : {}", path.string());
            warned_.push_back(path.string());
        }
        return nullptr;
    }
    return &it->second;
}

std::expected<void, std::string> FontSystem::rebuild(ImFontAtlas& atlas) {
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    ranges_ = glyphs_.ranges();
    static_assert(sizeof(ImWchar) == sizeof(uint16_t));
    const auto* ranges = reinterpret_cast<const ImWchar*>(ranges_.data());

    baked_.try_emplace(Key{std::string(default_family()), static_cast<int>(kDefaultFontSize * 4)}, nullptr);
    ImFont* fallback_font = nullptr;
    for (auto& [key, font] : baked_) {
        font = nullptr;
        const FontFamily* family = find_family(key.family);
        if (!family) continue;
        float pixels = key.size_q / 4.0f * scale_;
        for (const auto& path : family->files) {
            const auto* bytes = file_bytes(path);
            if (!bytes) continue;
            ImFontConfig cfg;
            cfg.FontDataOwnedByAtlas = false;
            cfg.MergeMode = font != nullptr;
            cfg.OversampleH = 1;
            cfg.OversampleV = 1;
            cfg.PixelSnapH = true;
            std::snprintf(cfg.Name, sizeof cfg.Name, "%s %.2f", key.family.c_str(), pixels);
            ImFont* added = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes->data()),
                                                       static_cast<int>(bytes->size()), pixels, &cfg, ranges);
            if (!font) font = added;
        }
        if (!font) {
            // No file of the family could be read: ImGui's built-in font
            // keeps the interface legible.
            if (!fallback_font) {
                ImFontConfig cfg;
                cfg.SizePixels = std::round(kDefaultFontSize * scale_);
                fallback_font = atlas.AddFontDefault(&cfg);
            }
            font = fallback_font;
        }
    }
    if (!atlas.Build()) {
        atlas.Clear();
        for (auto& entry : baked_) entry.second = nullptr;
        return std::unexpected("font atlas build failed");
    }
    if (atlas.TexWidth > max_side_ || atlas.TexHeight > max_side_) {
        atlas.Clear();
        for (auto& entry : baked_) entry.second = nullptr;
        return std::unexpected("font atlas larger than the largest texture side");
    }
    dirty_ = false;
    return {};
}

std::expected<void, std::string> FontSystem::prepare_frame() {
    if (!dirty_) return {};
    ImGuiIO& io = ImGui::GetIO();
    // Before the back-end's first frame there is no texture yet: its first
    // NewFrame makes one from the atlas built here.
    const bool had_texture = io.Fonts->TexID != nullptr;
    if (had_texture) ImGui_ImplOpenGL3_DestroyFontsTexture();
    auto built = rebuild(*io.Fonts);
    io.FontDefault = built ? default_font() : nullptr;
    if (!built) {
        velto::log::error(kTarget, "reconstruction des polices impossible : {}", built.error());
        dirty_ = false;  // do not retry every frame; the next change tries again
        io.Fonts->AddFontDefault();
        io.Fonts->Build();
    }
    if (had_texture && !ImGui_ImplOpenGL3_CreateFontsTexture())
        return std::unexpected("font texture upload failed");
    return built;
}

}  // namespace velto::gui
