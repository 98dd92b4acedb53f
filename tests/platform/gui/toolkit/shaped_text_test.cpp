#include "velto/gui/shaped_text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velto::gui {
namespace {

const std::filesystem::path kFonts = std::filesystem::path(VELTO_SOURCE_DIR) / "resources/fonts";

std::shared_ptr<ShapingFont> load(const char* name) {
    auto font = ShapingFont::load(kFonts / name);
    EXPECT_TRUE(font) << name << ": " << (font ? "" : font.error()) << " (run scripts/install-fonts)";
    return font ? *font : nullptr;
}

float sum_advances(const ShapedRun& run) {
    float w = 0;
    for (const auto& g : run.glyphs) w += g.x_advance;
    return w;
}

TEST(ShapedText, KerningAndLigaturesChangeTheRun) {
    auto sans = load("LiberationSans-Regular.ttf");
    ASSERT_TRUE(sans);
    auto av = shape_text(sans, "AV", 40);
    auto a = shape_text(sans, "A", 40);
    auto v = shape_text(sans, "V", 40);
    ASSERT_TRUE(av && a && v);
    EXPECT_LT(av->width, a->width + v->width - 1.0f);  // the pair is kerned
    EXPECT_FLOAT_EQ(av->width, sum_advances(*av));
    EXPECT_GT(av->ascent, 0);
    EXPECT_GT(av->descent, 0);

    auto carlito = load("Carlito-Regular.ttf");
    ASSERT_TRUE(carlito);
    auto office = shape_text(carlito, "office", 20);
    ASSERT_TRUE(office);
    EXPECT_LT(office->glyphs.size(), 6u);  // "ffi" (or "ff") became one glyph
    EXPECT_EQ(office->glyphs.front().cluster, 0u);
}

TEST(ShapedText, RightToLeftRunsComeInVisualOrder) {
    auto sans = load("NotoSans-Regular.ttf");
    ASSERT_TRUE(sans);
    auto forced = shape_text(sans, "abc", 16, TextDirection::RightToLeft);
    ASSERT_TRUE(forced);
    EXPECT_TRUE(forced->right_to_left);
    ASSERT_EQ(forced->glyphs.size(), 3u);
    EXPECT_EQ(forced->glyphs[0].cluster, 2u);
    EXPECT_EQ(forced->glyphs[2].cluster, 0u);
    auto latin = shape_text(sans, "abc", 16);
    ASSERT_TRUE(latin);
    EXPECT_FALSE(latin->right_to_left);
    EXPECT_EQ(latin->glyphs[0].cluster, 0u);
}

TEST(ShapedText, BadInputGivesErrorsOrEmptyRuns) {
    auto sans = load("NotoSans-Regular.ttf");
    ASSERT_TRUE(sans);
    EXPECT_FALSE(shape_text(sans, "x", 0));
    EXPECT_FALSE(shape_text(sans, "x", std::nanf("")));
    EXPECT_FALSE(shape_text(nullptr, "x", 12));
    auto empty = shape_text(sans, "", 12);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->glyphs.empty());
    auto broken = shape_text(sans, "a\xC3(\xFF", 12);  // malformed UTF-8 is shaped as replacement characters
    ASSERT_TRUE(broken);
    EXPECT_FALSE(broken->glyphs.empty());
    EXPECT_FALSE(ShapingFont::from_bytes("not a font at all"));
    EXPECT_FALSE(ShapingFont::load(kFonts / "absent.ttf"));
}

TEST(GlyphCache, RasterisesOnceAndStartsAgainWhenFull) {
    auto sans = load("NotoSans-Regular.ttf");
    ASSERT_TRUE(sans);
    auto run = shape_text(sans, "A ", 32);
    ASSERT_TRUE(run);
    GlyphCache cache(256);
    const auto* a = cache.glyph(*sans, run->glyphs[0].glyph, 32);
    ASSERT_NE(a, nullptr);
    EXPECT_GT(a->size.x, 10);
    EXPECT_LT(a->offset.y, -10);                                 // the bitmap starts above the baseline
    EXPECT_EQ(cache.glyph(*sans, run->glyphs[0].glyph, 32), a);  // cached
    // Coverage lands inside the glyph's rectangle of the image.
    const RgbaImage& img = cache.image();
    int x0 = static_cast<int>(a->uv0.x * img.width), y0 = static_cast<int>(a->uv0.y * img.height);
    int covered = 0;
    for (int y = y0; y < y0 + static_cast<int>(a->size.y); ++y)
        for (int x = x0; x < x0 + static_cast<int>(a->size.x); ++x)
            covered += img.pixels[(y * img.width + x) * 4 + 3] > 128;
    EXPECT_GT(covered, 20);
    const auto* space = cache.glyph(*sans, run->glyphs[1].glyph, 32);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->size.x, 0);

    // Many large glyphs overflow a small cache: it empties and goes on.
    auto many = shape_text(sans, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 64);
    ASSERT_TRUE(many);
    for (const auto& g : many->glyphs) EXPECT_NE(cache.glyph(*sans, g.glyph, 64), nullptr);
    EXPECT_GE(cache.resets(), 1);
    // A glyph bigger than the whole cache is refused, not drawn out of bounds.
    EXPECT_EQ(cache.glyph(*sans, run->glyphs[0].glyph, 900), nullptr);
}

}  // namespace
}  // namespace velto::gui
