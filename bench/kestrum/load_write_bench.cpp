// Usage: kestrum_load_write_bench [in.pdf]
//        kestrum_load_write_bench --make-sample DIR   (writes DIR/sample.pdf)
//
// Reads the file into an object document and writes it back (classic
// cross-reference table), in a child process so its peak memory can be
// measured on its own, then runs `qpdf in.pdf out.pdf` the same way. Without
// an argument it first makes a sample file: many pages with content streams,
// packed by qpdf into object streams.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kestrum/reader.h"
#include "kestrum/writer.h"

namespace {

using namespace kestrum;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// 20000 pages, each with its own content stream and a few shared resources.
std::string make_sample(const std::string& dir) {
    PdfObjectDocument doc;
    doc.reference_table.kind = kXrefKindTable;
    const std::uint32_t pages = 20000;
    PdfArray kids;
    std::uint32_t next = 4;
    PdfDictionary font;
    font.insert("Type", PdfObject::name("Font"));
    font.insert("Subtype", PdfObject::name("Type1"));
    font.insert("BaseFont", PdfObject::name("Helvetica"));
    doc.objects[{3, 0}] = PdfObject(font);
    for (std::uint32_t i = 0; i < pages; ++i) {
        std::string content;
        for (int line = 0; line < 20; ++line)
            content += "BT /F1 10 Tf 72 " + std::to_string(700 - line * 12) + " Td (Line " +
                       std::to_string(line) + " of page " + std::to_string(i) + ") Tj ET\n";
        const std::uint32_t content_id = next++;
        doc.objects[{content_id, 0}] = PdfObject(new_pdf_stream({}, content));
        PdfDictionary fonts;
        fonts.insert("F1", PdfObject::reference(3, 0));
        PdfDictionary resources;
        resources.insert("Font", PdfObject(fonts));
        PdfDictionary page;
        page.insert("Type", PdfObject::name("Page"));
        page.insert("Parent", PdfObject::reference(2, 0));
        page.insert("MediaBox", PdfArray{PdfObject::integer(0), PdfObject::integer(0),
                                         PdfObject::integer(612), PdfObject::integer(792)});
        page.insert("Resources", PdfObject(resources));
        page.insert("Contents", PdfObject::reference(content_id, 0));
        const std::uint32_t page_id = next++;
        doc.objects[{page_id, 0}] = PdfObject(page);
        kids.push_back(PdfObject::reference(page_id, 0));
    }
    PdfDictionary root;
    root.insert("Type", PdfObject::name("Pages"));
    root.insert("Kids", PdfObject(std::move(kids)));
    root.insert("Count", PdfObject::integer(pages));
    doc.objects[{2, 0}] = PdfObject(root);
    PdfDictionary catalog;
    catalog.insert("Type", PdfObject::name("Catalog"));
    catalog.insert("Pages", PdfObject::reference(2, 0));
    doc.objects[{1, 0}] = PdfObject(catalog);
    doc.max_object_number = next - 1;
    doc.trailer.insert("Root", PdfObject::reference(1, 0));
    std::string plain;
    if (!write_pdf_document(doc, plain)) return "";
    const std::string plain_path = dir + "/sample_plain.pdf";
    const std::string packed_path = dir + "/sample.pdf";
    std::ofstream(plain_path, std::ios::binary) << plain;
    const std::string command =
        "qpdf --object-streams=generate --compress-streams=y '" + plain_path + "' '" + packed_path + "'";
    if (std::system(command.c_str()) != 0) return "";
    return packed_path;
}

// Streams the written file to disk, as qpdf does.
class FileSink final : public ByteSink {
public:
    explicit FileSink(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {}
    ~FileSink() override {
        if (file_) std::fclose(file_);
    }
    bool ok() const { return file_ != nullptr; }
    WriteResult write_all(std::string_view bytes) override {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
            return std::unexpected(IoError{IoErrorKind::Other, "write failed"});
        return {};
    }

private:
    std::FILE* file_;
};

struct Figures {
    double seconds = 0;
    long peak_kib = 0;
    int status = -1;
};

template <class Fn>
Figures in_child(Fn&& fn) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) _exit(fn());
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Figures f;
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.peak_kib = usage.ru_maxrss;
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return f;
}

}  // namespace

int load_and_write(const std::string& input, const std::string& output) {
    const std::string bytes = read_file(input);
    auto doc = parse_pdf_file(new_pdf_reader(bytes));
    if (!doc) return 2;
    doc->reference_table.kind = kXrefKindTable;
    FileSink out(output);
    if (!out.ok() || !write_pdf_document(*doc, static_cast<ByteSink&>(out))) return 3;
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--run") return load_and_write(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "--make-sample") {
        const std::string path = make_sample(argv[2]);
        std::printf("%s\n", path.c_str());
        return path.empty() ? 1 : 0;
    }
    const std::string dir =
        std::filesystem::temp_directory_path() / ("kestrum_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string input = argc > 1 ? argv[1] : make_sample(dir);
    if (input.empty()) {
        std::fprintf(stderr, "could not make the sample file (is qpdf installed?)\n");
        return 1;
    }
    const auto file_size = std::filesystem::file_size(input);
    const std::string ours = dir + "/kestrum_out.pdf";
    const std::string theirs = dir + "/qpdf_out.pdf";

    // A fresh process image, so the sample built above does not count.
    const Figures k = in_child([&]() -> int {
        execl("/proc/self/exe", argv[0], "--run", input.c_str(), ours.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
    const Figures q = in_child([&]() -> int {
        execlp("qpdf", "qpdf", input.c_str(), theirs.c_str(), static_cast<char*>(nullptr));
        return 127;
    });

    std::printf("input: %s (%.1f MiB)\n", input.c_str(), file_size / 1048576.0);
    std::printf("kestrum load+write: %.3f s, peak %.1f MiB (%.2fx file), status %d\n", k.seconds,
                k.peak_kib / 1024.0, k.peak_kib * 1024.0 / static_cast<double>(file_size), k.status);
    std::printf("qpdf in out:        %.3f s, peak %.1f MiB (%.2fx file), status %d\n", q.seconds,
                q.peak_kib / 1024.0, q.peak_kib * 1024.0 / static_cast<double>(file_size), q.status);
    std::filesystem::remove_all(dir);
    return k.status == 0 ? 0 : 1;
}
