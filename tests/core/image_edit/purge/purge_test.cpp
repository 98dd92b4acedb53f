#include "core/image_edit/purge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "core/kestrum_io.h"
#include "pdf_bytes.h"
#include "velto/log_capture.h"

using namespace core;

namespace {

std::string image(const std::string& extra, const std::string& data, int width = 1) {
    return test_support::pdf_stream("/Type/XObject/Subtype/Image/Width " + std::to_string(width) +
                                        "/Height 1/BitsPerComponent 8/ColorSpace/DeviceGray" + extra,
                                    data);
}

// Object 4 is the replaced image with its soft mask 5 (and a back-link to
// the page); the page draws image 6, whose soft mask is `image6_mask`.
std::string document(const std::string& image6_mask = "7 0 R") {
    return test_support::pdf_from_objects({
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]/Resources<</XObject<</Im1 6 0 R>>>>>>",
        image("/SMask 5 0 R/Page 3 0 R", "A"),
        image("", "B"),
        image("/SMask " + image6_mask, "C"),
        image("", "D"),
    });
}

std::uint64_t fingerprint_of(const std::string& bytes, std::uint32_t number) {
    auto model = load_pdf_object_model(bytes, std::nullopt);
    EXPECT_TRUE(model);
    auto fingerprint = image_xobject_info(model->document, {number, 0});
    EXPECT_TRUE(fingerprint);
    return fingerprint.value_or(0);
}

std::vector<std::uint32_t> object_numbers(const std::string& bytes) {
    auto model = load_pdf_object_model(bytes, std::nullopt);
    EXPECT_TRUE(model);
    std::vector<std::uint32_t> out;
    if (model) {
        for (const auto& [id, object] : model->document.objects) out.push_back(id.number);
    }
    return out;
}

bool qpdf_accepts(const std::string& bytes) {
    const std::string path = testing::TempDir() + "/velto-ig-purge-" + std::to_string(getpid()) + ".pdf";
    std::ofstream(path, std::ios::binary) << bytes;
    const int status = std::system(("qpdf --check '" + path + "' >/dev/null 2>&1").c_str());
    std::remove(path.c_str());
    return status == 0;
}

}  // namespace

TEST(ImageFingerprint, CoversContentAndDimensions) {
    const std::string base = test_support::pdf_from_objects(
        {"<</Type/Catalog>>", image("", "A"), image("", "A", 2), image("", "B"), "<</Subtype/Image>>"});
    auto model = load_pdf_object_model(base, std::nullopt);
    ASSERT_TRUE(model);
    const auto a = image_xobject_info(model->document, {2, 0});
    ASSERT_TRUE(a);
    EXPECT_NE(*a, image_xobject_info(model->document, {3, 0}));
    EXPECT_NE(*a, image_xobject_info(model->document, {4, 0}));
    EXPECT_FALSE(image_xobject_info(model->document, {5, 0}));  // not a stream
    EXPECT_FALSE(image_xobject_info(model->document, {1, 0}));
}

TEST(PurgeReplacedImages, RemovesWhatNothingUses) {
    const std::string bytes = document();
    const std::uint64_t fp4 = fingerprint_of(bytes, 4);
    const std::uint64_t fp6 = fingerprint_of(bytes, 6);
    struct Case {
        std::string name;
        std::string bytes;
        std::vector<ReplacedImage> replaced;
        std::vector<std::uint32_t> objects;
    };
    const Case cases[] = {
        // The image goes with its mask; the page it names stays.
        {"unused", bytes, {{{4, 0}, fp4}}, {1, 2, 3, 6, 7}},
        {"still drawn", bytes, {{{6, 0}, fp6}}, {1, 2, 3, 4, 5, 6, 7}},
        {"another image now", bytes, {{{4, 0}, fp4 + 1}}, {1, 2, 3, 4, 5, 6, 7}},
        {"shared mask", document("5 0 R"), {{{4, 0}, fp4}}, {1, 2, 3, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        const std::string out = purge_replaced_images(c.bytes, std::nullopt, c.replaced);
        EXPECT_EQ(object_numbers(out), c.objects) << c.name;
        EXPECT_TRUE(qpdf_accepts(out)) << c.name;
    }
}

TEST(PurgeReplacedImages, UnreadableBytesStayWithAWarning) {
    velto::log::CaptureSink capture;
    const std::string junk = "not a pdf at all";
    EXPECT_EQ(purge_replaced_images(junk, std::nullopt, {{{4, 0}, 1}}), junk);
    EXPECT_TRUE(capture.contains(velto::log::Level::Warn, "zezividi_core::image_edit::purge",
                                 "images remplacées non retirées du fichier"));
    EXPECT_EQ(purge_replaced_images(junk, std::nullopt, {}), junk);
}
