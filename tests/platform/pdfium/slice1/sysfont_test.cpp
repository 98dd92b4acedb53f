// The system-font record: MuPDF's requests for fonts a file does not embed
// reach the program's mapper, and the bytes it returns are used.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pdf_fixture.h"

namespace {

using fixture::Doc;

struct Recorder : FPDF_SYSFONTINFO {
    struct Request {
        int weight;
        int italic;
        int charset;
        std::string face;
    };
    std::vector<Request> requests;
    std::string font_bytes;  // served when non-empty
    int deleted = 0;

    Recorder() {
        version = 1;
        Release = nullptr;
        EnumFonts = nullptr;
        GetFont = nullptr;
        GetFaceName = nullptr;
        GetFontCharset = nullptr;
        MapFont = [](FPDF_SYSFONTINFO *self, int weight, FPDF_BOOL italic, int charset, int, const char *face,
                     FPDF_BOOL *) -> void * {
            auto *r = static_cast<Recorder *>(self);
            r->requests.push_back({weight, italic, charset, face ? face : "<null>"});
            return r->font_bytes.empty() ? nullptr : r;
        };
        GetFontData = [](FPDF_SYSFONTINFO *self, void *, unsigned int, unsigned char *buffer,
                         unsigned long size) -> unsigned long {
            auto *r = static_cast<Recorder *>(self);
            if (buffer && size >= r->font_bytes.size()) std::memcpy(buffer, r->font_bytes.data(), r->font_bytes.size());
            return static_cast<unsigned long>(r->font_bytes.size());
        };
        DeleteFont = [](FPDF_SYSFONTINFO *self, void *) { ++static_cast<Recorder *>(self)->deleted; };
    }
};

std::string text_page(const std::string &font) {
    return fixture::one_page("/MediaBox [0 0 200 50] /Resources << /Font << /F1 5 0 R >> >>",
                             "BT /F1 40 Tf 5 10 Td (Hello) Tj ET",
                             {"<< /Type /Font /Subtype /TrueType /BaseFont /" + font + " >>"});
}

int ink(FPDF_PAGE page) {
    FPDF_BITMAP bmp = FPDFBitmap_Create(200, 50, 1);
    FPDF_RenderPageBitmap(bmp, page, 0, 0, 200, 50, 0, 0);
    int count = 0;
    auto *p = static_cast<unsigned char *>(FPDFBitmap_GetBuffer(bmp));
    for (int i = 0; i < 200 * 50; ++i) count += p[i * 4 + 3] > 128;
    FPDFBitmap_Destroy(bmp);
    return count;
}

TEST(SystemFonts, MapperIsAskedAndItsFontUsed) {
    Recorder recorder;
    FPDF_SetSystemFontInfo(&recorder);
    {
        Doc doc(text_page("Helvetica-Bold"));
        FPDF_PAGE page = FPDF_LoadPage(doc.get(), 0);
        int builtin_ink = ink(page);
        EXPECT_GT(builtin_ink, 0);  // the built-in substitute when the mapper has nothing
        ASSERT_FALSE(recorder.requests.empty());
        EXPECT_EQ(recorder.requests[0].face, "Helvetica-Bold");
        EXPECT_EQ(recorder.requests[0].weight, 700);
        EXPECT_EQ(recorder.requests[0].charset, 0);
        FPDF_ClosePage(page);
    }
    const char *mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    if (std::filesystem::exists(mono)) {
        recorder.font_bytes = fixture::read_file(mono);
        recorder.requests.clear();
        Doc doc(text_page("SomeUnknownFace"));
        FPDF_PAGE page = FPDF_LoadPage(doc.get(), 0);
        EXPECT_GT(ink(page), 0);
        ASSERT_FALSE(recorder.requests.empty());
        EXPECT_EQ(recorder.requests[0].face, "SomeUnknownFace");
        EXPECT_EQ(recorder.requests[0].weight, 400);
        EXPECT_GE(recorder.deleted, 1);
        FPDF_ClosePage(page);
    }
    FPDF_SetSystemFontInfo(nullptr);
}

}  // namespace
