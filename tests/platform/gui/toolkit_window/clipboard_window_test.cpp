// The clipboards against another X client (xclip) under a real X server.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <imgui.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <random>

#include "harness.h"
#include "velto/gui/clipboard.h"

namespace velto::gui {
namespace {

constexpr const char* kQuiet = " >/dev/null 2>&1";

// Runs a shell command and returns its standard output.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[65536];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

RgbaImage noise(int w, int h, unsigned seed) {
    std::mt19937 gen(seed);
    RgbaImage img{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
    for (auto& b : img.pixels) b = static_cast<std::uint8_t>(gen());
    return img;
}

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ImageClipboardTest : public testing::Test {
protected:
    void SetUp() override {
        if (!test::display_available()) GTEST_SKIP() << "no display";
        ASSERT_EQ(std::system("command -v xclip >/dev/null"), 0)
            << "xclip is needed (scripts/debian-packages.txt)";
        dir_ = test::unique_temp_dir("clipboard_image");
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
};

TEST_F(ImageClipboardTest, OtherProgramsReadOurImageSmallAndInPieces) {
    auto clip = ImageClipboard::open({.chunk_bytes = 64 * 1024});
    ASSERT_TRUE(clip) << clip.error();
    for (auto [w, h] : {std::pair{3, 2}, std::pair{400, 300}}) {  // the second is ~480 KB of PNG: INCR
        SCOPED_TRACE(w);
        RgbaImage img = noise(w, h, static_cast<unsigned>(w));
        ASSERT_TRUE((*clip)->set_image(img));
        EXPECT_TRUE((*clip)->owns_clipboard());
        std::string targets = run("xclip -selection clipboard -t TARGETS -o");
        EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
        auto file = dir_ / "out.png";
        run("xclip -selection clipboard -t image/png -o > " + file.string());
        std::string png = slurp(file);
        if (w == 400) {
            EXPECT_GT(png.size(), 64u * 1024u);
        }
        auto back = decode_png(png);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back->width, w);
        EXPECT_EQ(back->height, h);
        EXPECT_TRUE(back->pixels == img.pixels);
    }
}

TEST_F(ImageClipboardTest, ReadsAnImageAnotherProgramOffersAndRefusesText) {
    auto clip = ImageClipboard::open();
    ASSERT_TRUE(clip) << clip.error();
    RgbaImage img = noise(50, 40, 7);
    auto png = encode_png(img);
    ASSERT_TRUE(png);
    auto file = dir_ / "in.png";
    std::ofstream(file, std::ios::binary) << *png;
    // xclip stays in the background as the owner until someone takes the
    // clipboard; it must not keep the test's output open meanwhile.
    ASSERT_EQ(std::system(("xclip -selection clipboard -t image/png -i " + file.string() + kQuiet).c_str()),
              0);
    auto got = (*clip)->image();
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->width, 50);
    EXPECT_TRUE(got->pixels == img.pixels);
    EXPECT_FALSE((*clip)->owns_clipboard());

    ASSERT_EQ(
        std::system(("printf 'du texte' | xclip -selection clipboard -i" + std::string(kQuiet)).c_str()), 0);
    // xclip takes the clipboard in its background process: give it a moment.
    auto none = (*clip)->image();
    for (int i = 0; i < 40 && none; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        none = (*clip)->image();
    }
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().find("image"), std::string::npos) << none.error();
}

TEST_F(ImageClipboardTest, LargeImageTravelsInPiecesBetweenTwoHelpers) {
    auto owner = ImageClipboard::open({.chunk_bytes = 16 * 1024});
    auto reader = ImageClipboard::open();
    ASSERT_TRUE(owner && reader);
    RgbaImage img = noise(200, 150, 3);
    ASSERT_TRUE((*owner)->set_image(img));
    auto got = (*reader)->image();
    ASSERT_TRUE(got) << got.error();
    EXPECT_TRUE(got->pixels == img.pixels);
    // The reader's size limit holds even for data that arrives in pieces.
    auto small = ImageClipboard::open({.max_bytes = 20 * 1024});
    ASSERT_TRUE(small);
    auto refused = (*small)->image();
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("too large"), std::string::npos) << refused.error();
}

TEST(PngCodec, DamagedOrHugeImagesAreRefused) {
    EXPECT_FALSE(decode_png("\x89PNG\r\n\x1a\n garbage"));
    EXPECT_FALSE(decode_png(""));
    auto png = encode_png(noise(64, 64, 1));
    ASSERT_TRUE(png);
    EXPECT_FALSE(decode_png(*png, 64 * 63));  // more pixels than allowed
    EXPECT_FALSE(decode_png(png->substr(0, png->size() / 2)));
    EXPECT_FALSE(encode_png(RgbaImage{2, 2, std::vector<std::uint8_t>(3)}));
}

TEST(TextClipboard, RoundTripWithAnotherClient) {
    VELTO_REQUIRE_DISPLAY();
    ASSERT_EQ(std::system("command -v xclip >/dev/null"), 0);
    auto app = std::make_unique<test::ScriptedApp>();
    std::string read_by_xclip, read_back;
    std::future<std::string> other;
    std::optional<std::chrono::steady_clock::time_point> written_at;
    const std::string text = "D\xC3\xA9j\xC3\xA0 vu \xE2\x82\xAC";  // "Déjà vu €"
    app->on_update = [&](Context& ctx) {
        auto f = ctx.frame_number();
        if (f == 2) {
            ASSERT_TRUE(set_clipboard_text(text));
            // SDL answers the request from its event loop, so xclip runs aside.
            other = std::async(std::launch::async, [] { return run("xclip -selection clipboard -o"); });
        }
        if (f > 2 && other.valid() && other.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            read_by_xclip = other.get();
            EXPECT_EQ(
                std::system(
                    ("printf 'depuis xclip' | xclip -selection clipboard -i" + std::string(kQuiet)).c_str()),
                0);
            written_at = std::chrono::steady_clock::now();
        }
        if (written_at) {
            // xclip takes the clipboard in its background process: read
            // until its text arrives or two seconds have passed.
            auto back = clipboard_text();
            read_back = back ? *back : "error: " + back.error();
            if (read_back == "depuis xclip" || std::chrono::steady_clock::now() - *written_at > std::chrono::seconds(2)) {
                ctx.send_viewport_command(ViewportCommand::close());
                return;
            }
        }
        ctx.request_repaint_after(std::chrono::milliseconds(5));
    };
    RunOutcome out = test::run_app(std::move(app), test::test_window_options());
    ASSERT_EQ(out.kind, RunOutcome::Kind::Closed) << out.text;
    EXPECT_EQ(read_by_xclip, text);
    EXPECT_EQ(read_back, "depuis xclip");
}

}  // namespace
}  // namespace velto::gui
