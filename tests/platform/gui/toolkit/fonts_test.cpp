#include "velto/gui/fonts.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <fstream>

#include "velto/log_capture.h"

namespace velto::gui {
namespace {

const std::filesystem::path kFonts = std::filesystem::path(VELTO_SOURCE_DIR) / "resources/fonts";

// A bare ImGui context: the atlas is built in memory, no window needed.
class FontsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kFonts / "Inter-Regular.otf")) << "run scripts/install-fonts";
        ctx_ = ImGui::CreateContext();
        fonts_.set_families(standard_families(kFonts));
    }
    void TearDown() override { ImGui::DestroyContext(ctx_); }
    ImFontAtlas& atlas() { return *ImGui::GetIO().Fonts; }

    ImGuiContext* ctx_ = nullptr;
    FontSystem fonts_;
};

TEST_F(FontsTest, FirstFontOfTheFamilyWinsAndLaterOnesFillTheGaps) {
    fonts_.note_text("\xE2\x99\x94");  // chess king, outside the base ranges
    ASSERT_TRUE(fonts_.rebuild(atlas()));
    ImFont* ui = fonts_.font(kFamilyProportional, 14);
    ASSERT_NE(ui, nullptr);
    EXPECT_FALSE(fonts_.needs_rebuild());

    // Compare with Inter alone and Noto Sans alone: 'W' must be Inter's.
    FontSystem inter, noto;
    inter.set_families({{"x", {kFonts / "Inter-Regular.otf"}}});
    noto.set_families({{"x", {kFonts / "NotoSans-Regular.ttf"}}});
    ImFontAtlas a1, a2;
    ASSERT_TRUE(inter.rebuild(a1));
    ASSERT_TRUE(noto.rebuild(a2));
    float inter_w = inter.font("x", 14)->FindGlyphNoFallback(L'W')->AdvanceX;
    float noto_w = noto.font("x", 14)->FindGlyphNoFallback(L'W')->AdvanceX;
    ASSERT_NE(inter_w, noto_w);
    EXPECT_EQ(ui->FindGlyphNoFallback(L'W')->AdvanceX, inter_w);

    // Glyphs Inter lacks come from the later files of the family.
    EXPECT_NE(ui->FindGlyphNoFallback(0xE136), nullptr);  // icon caret-down (Phosphor)
    EXPECT_NE(ui->FindGlyphNoFallback(0x2654), nullptr);  // chess king (symbols)
    EXPECT_NE(fonts_.font(kFamilyPhosphorFill, 14)->FindGlyphNoFallback(0xE4F6), nullptr);
}

TEST_F(FontsTest, NewSizeIsBakedOnTheNextRebuildAndScaleMultipliesPixels) {
    ASSERT_TRUE(fonts_.rebuild(atlas()));
    ImFont* base = fonts_.font(kFamilyProportional, 14);
    ImFont* meanwhile = fonts_.font(kFamilyProportional, 20);
    EXPECT_EQ(meanwhile, base);  // nearest baked font until the rebuild
    EXPECT_TRUE(fonts_.needs_rebuild());
    ASSERT_TRUE(fonts_.rebuild(atlas()));
    EXPECT_FLOAT_EQ(fonts_.font(kFamilyProportional, 20)->FontSize, 20);

    fonts_.set_ui_scale(1.5f);
    EXPECT_TRUE(fonts_.needs_rebuild());
    ASSERT_TRUE(fonts_.rebuild(atlas()));
    EXPECT_FLOAT_EQ(fonts_.font(kFamilyProportional, 20)->FontSize, 30);
    EXPECT_FLOAT_EQ(fonts_.font(kFamilyMedium, 14)->FontSize, 14 * 1.5f);
}

TEST_F(FontsTest, CoverageTrackerRebuildsOnceForCharactersMetButMissing) {
    ASSERT_TRUE(fonts_.rebuild(atlas()));
    fonts_.note_text("Ωmega");  // all in the base ranges
    EXPECT_FALSE(fonts_.needs_rebuild());
    fonts_.note_text("rapport \xE0\xB8\x81.pdf");  // Thai ko kai, not in the base ranges
    EXPECT_TRUE(fonts_.needs_rebuild());
    ASSERT_TRUE(fonts_.rebuild(atlas()));
    EXPECT_TRUE(fonts_.glyphs().contains(0x0E01));
    // Met again: known now, even though no carried font draws it.
    fonts_.note_text("\xE0\xB8\x81");
    EXPECT_FALSE(fonts_.needs_rebuild());
    // Outside the 16-bit range and malformed bytes change nothing.
    fonts_.note_text("\xF0\x9F\x98\x80 \xC3");
    EXPECT_FALSE(fonts_.needs_rebuild());
}

TEST_F(FontsTest, CatalogueCharactersJoinTheGlyphSet) {
    auto path = std::filesystem::path(testing::TempDir()) /
                ("fonts_test_catalogue_" + std::to_string(getpid()) + ".txt");
    std::ofstream(path) << "greeting = \xE4\xBD\xA0\xE5\xA5\xBD\n";  // two CJK ideographs
    ASSERT_TRUE(fonts_.add_catalogue_file(path));
    EXPECT_TRUE(fonts_.glyphs().contains(0x4F60));
    EXPECT_TRUE(fonts_.glyphs().contains(0x597D));
    EXPECT_FALSE(fonts_.add_catalogue_file(path.string() + ".absent"));
    std::filesystem::remove(path);
}

TEST_F(FontsTest, UnreadableFilesAreSkippedAndAFamilyWithoutAnyStillDraws) {
    velto::log::CaptureSink capture;
    fonts_.set_families({{"text", {kFonts / "absent.ttf", kFonts / "Inter-Regular.otf"}},
                         {"gone", {kFonts / "absent-too.ttf"}}});
    ASSERT_TRUE(fonts_.rebuild(atlas()));
    ImFont* text = fonts_.font("text", 14);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(text->FindGlyphNoFallback(L'A'), nullptr);
    EXPECT_TRUE(capture.contains(velto::log::Level::Warn, "velto::gui::fonts", "absent.ttf"));
    fonts_.font("gone", 14);
    ASSERT_TRUE(fonts_.rebuild(atlas()));
    ImFont* gone = fonts_.font("gone", 14);
    ASSERT_NE(gone, nullptr);  // ImGui's built-in font
    EXPECT_NE(gone->FindGlyphNoFallback(L'A'), nullptr);
    // An unknown family name falls back to the default family.
    EXPECT_EQ(fonts_.font("nope", 14), fonts_.font("text", 14));
}

TEST_F(FontsTest, AtlasLargerThanTheTextureLimitIsAnError) {
    fonts_.set_max_texture_side(64);
    auto built = fonts_.rebuild(atlas());
    ASSERT_FALSE(built);
    EXPECT_NE(built.error().find("largest texture side"), std::string::npos);
}

TEST(GlyphSet, RangesAreMergedInclusivePairs) {
    GlyphSet set;
    set.add(0x3041);
    set.add(0x3042);
    set.add(0x3044);
    auto r = set.ranges();
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r.back(), 0);
    EXPECT_EQ(r[0], 0x20);
    EXPECT_EQ(r[1], 0x7E);
    bool pair_seen = false, single_seen = false;
    for (std::size_t i = 0; i + 1 < r.size(); i += 2) {
        pair_seen |= r[i] == 0x3041 && r[i + 1] == 0x3042;
        single_seen |= r[i] == 0x3044 && r[i + 1] == 0x3044;
    }
    EXPECT_TRUE(pair_seen);
    EXPECT_TRUE(single_seen);
}

}  // namespace
}  // namespace velto::gui
