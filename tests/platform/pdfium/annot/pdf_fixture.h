// Small PDFs written byte by byte for the rendering-library tests, and a
// loaded-document holder that closes everything at the end of a test.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "pdfium_api.h"

namespace pdf_fixture {

// Objects are numbered from 1 in the order they are added; the catalogue is
// whatever object `build` is told.
class Builder {
public:
    int add(std::string body) {
        objects_.push_back(std::move(body));
        return static_cast<int>(objects_.size());
    }
    // Reserves a number for an object written later with set().
    int reserve() { return add("null"); }
    void set(int num, std::string body) { objects_[static_cast<size_t>(num - 1)] = std::move(body); }

    // A stream object with the given extra dictionary entries.
    int add_stream(const std::string& dict_entries, const std::string& data) {
        return add("<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                   "\nendstream");
    }

    std::string build(int root) const {
        std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
        std::vector<size_t> offsets;
        for (size_t i = 0; i < objects_.size(); ++i) {
            offsets.push_back(out.size());
            out += std::to_string(i + 1) + " 0 obj\n" + objects_[i] + "\nendobj\n";
        }
        size_t xref = out.size();
        out += "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
        for (size_t off : offsets) {
            char line[32];
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
            out += line;
        }
        out += "trailer\n<< /Size " + std::to_string(objects_.size() + 1) + " /Root " + std::to_string(root) +
               " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out;
    }

private:
    std::vector<std::string> objects_;
};

inline std::string ref(int num) { return std::to_string(num) + " 0 R"; }

// A document opened from bytes the holder keeps alive, with its first page.
struct Doc {
    std::string bytes;
    FPDF_DOCUMENT doc = nullptr;
    FPDF_PAGE page = nullptr;

    explicit Doc(std::string data) : bytes(std::move(data)) {
        FPDF_InitLibrary();
        doc = FPDF_LoadMemDocument64(bytes.data(), bytes.size(), nullptr);
        if (doc) page = FPDF_LoadPage(doc, 0);
    }
    ~Doc() {
        if (page) FPDF_ClosePage(page);
        if (doc) FPDF_CloseDocument(doc);
    }
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;
};

// UTF-16LE text for FPDF_WIDESTRING arguments.
inline FPDF_WIDESTRING ws(const std::u16string& s) { return reinterpret_cast<FPDF_WIDESTRING>(s.c_str()); }

// Reads a text getter twice (size, then copy) the way the program does.
template <typename Fn>
std::u16string read_text(Fn fn) {
    unsigned long need = fn(nullptr, 0);
    if (need < 2) return u"<fail>";
    std::vector<FPDF_WCHAR> buf(need / 2);
    if (fn(buf.data(), need) != need) return u"<changed>";
    return std::u16string(buf.begin(), buf.end() - 1);
}

// Renders the page at one pixel per point over white (BGRx) and returns
// the bitmap; the caller destroys it.
inline FPDF_BITMAP render_white(FPDF_PAGE page, int w, int h, int flags) {
    FPDF_BITMAP bmp = FPDFBitmap_Create(w, h, 0);
    FPDFBitmap_FillRect(bmp, 0, 0, w, h, 0xFFFFFFFF);
    FPDF_RenderPageBitmap(bmp, page, 0, 0, w, h, 0, flags);
    return bmp;
}

struct Bgr {
    int b, g, r;
};

// Pixel at page point (x, y) of a bitmap rendered at one pixel per point.
inline Bgr pixel_at(FPDF_BITMAP bmp, int x, int y_up) {
    int h = FPDFBitmap_GetHeight(bmp);
    const unsigned char* p = static_cast<const unsigned char*>(FPDFBitmap_GetBuffer(bmp)) +
                             (h - 1 - y_up) * FPDFBitmap_GetStride(bmp) + x * 4;
    return Bgr{p[0], p[1], p[2]};
}

// Saves the document (full save) and returns the bytes; empty on failure.
inline std::string save(FPDF_DOCUMENT doc, FPDF_DWORD flags = 0) {
    struct Writer : FPDF_FILEWRITE {
        std::string out;
    } w;
    w.version = 1;
    w.WriteBlock = [](FPDF_FILEWRITE* self, const void* data, unsigned long size) {
        static_cast<Writer*>(self)->out.append(static_cast<const char*>(data), size);
        return 1;
    };
    if (!FPDF_SaveAsCopy(doc, &w, flags)) return {};
    return w.out;
}

// Runs `qpdf --check` on bytes written to `path`; true when qpdf finds no
// error (warnings allowed, exit status 0 or 3).
inline bool qpdf_accepts(const std::string& bytes, const std::string& path) {
    {
        std::ofstream f(path, std::ios::binary);
        f << bytes;
    }
    int status = std::system(("qpdf --check '" + path + "' > /dev/null 2>&1").c_str());
    std::remove(path.c_str());
    return status != -1 && WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3);
}

}  // namespace pdf_fixture
