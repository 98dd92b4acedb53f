// engine_probe: opens, changes, saves and exports PDF files through the
// document engine, for tests and for checking the engine from outside.
//
//   engine_probe open FILE [--password P]
//   engine_probe save FILE OUT --full|--incremental [--password P]
//                [--rotate PAGE DEGREES] [--set-info KEY VALUE]
//   engine_probe export-images FILE OUTBASE --dpi N --format png|jpeg [--quality Q]
//                [--pages RANGE] [--password P]
//   engine_probe text FILE PAGE
//
// PAGE numbers count from 1; RANGE is "1-3,5". The rendering library is
// looked for as the engine always does (PDFIUM_DYNAMIC_LIB_PATH first).
// Exit status: 0 done, 1 the engine refused (its error on stdout), 2 usage.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/atomic_write.h"
#include "core/document/rotation.h"
#include "core/export.h"
#include "core/text/page_text.h"
#include "core/text/text_cache.h"
#include "core/kestrum_io.h"
#include "core/lib.h"
#include "core/open_normalisation.h"
#include "core/pades/incremental.h"
#include "core/structural_repair.h"
#include "kestrum/object.h"

using namespace core;
namespace fs = std::filesystem;

namespace {

constexpr int kOk = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;

int usage(const std::string& why) {
    std::cerr
        << "engine_probe: " << why << "\n"
        << "usage: engine_probe open FILE [--password P]\n"
        << "       engine_probe save FILE OUT --full|--incremental [--password P] [--rotate PAGE DEGREES]"
           " [--set-info KEY VALUE]\n"
        << "       engine_probe export-images FILE OUTBASE --dpi N --format png|jpeg [--quality Q]"
           " [--pages RANGE] [--password P]\n"
        << "       engine_probe text FILE PAGE\n";
    return kUsage;
}

int refused(const EngineError& error) {
    std::cout << "outcome: error\nkind: " << debug_string(error) << "\nmessage: " << display(error) << "\n";
    if (const auto* t = error.as<EngineError::Truncated>())
        std::cout << "complete pages: " << t->pages << "\n";
    return kRefused;
}

struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::vector<std::string>> options;  // name -> its values
};

// Options with their number of values.
const std::map<std::string, int> kOptions = {
    {"--password", 1}, {"--full", 0},   {"--incremental", 0}, {"--rotate", 2}, {"--set-info", 2},
    {"--dpi", 1},      {"--format", 1}, {"--quality", 1},     {"--pages", 1},
};

std::optional<Args> parse_args(int argc, char** argv, std::string& why) {
    Args args;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        auto known = kOptions.find(a);
        if (known == kOptions.end()) {
            if (a.starts_with("--")) {
                why = "unknown option " + a;
                return std::nullopt;
            }
            args.positional.push_back(a);
            continue;
        }
        if (i + known->second >= argc) {
            why = a + " needs " + std::to_string(known->second) + " value(s)";
            return std::nullopt;
        }
        std::vector<std::string>& values = args.options[a];
        for (int k = 0; k < known->second; ++k) values.push_back(argv[++i]);
    }
    return args;
}

std::optional<long long> to_number(const std::string& s) {
    long long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<std::string> read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::optional<std::string> password_of(const Args& args) {
    auto it = args.options.find("--password");
    if (it == args.options.end()) return std::nullopt;
    return it->second[0];
}

EngineResult<SharedCoreDocument> open_document(const PdfiumLibrary& library, const std::string& path,
                                               const std::optional<std::string>& password) {
    auto bytes = read_whole_file(path);
    if (!bytes) {
        return std::unexpected(
            EngineError{EngineError::Io{path, io_failure(std::make_error_code(std::errc::io_error))}});
    }
    return normalize_document_on_open(library, std::move(*bytes), password);
}

int command_open(const PdfiumLibrary& library, const Args& args) {
    if (args.positional.size() != 1) return usage("open takes one FILE");
    auto doc = open_document(library, args.positional[0], password_of(args));
    if (!doc) return refused(doc.error());
    PdfiumLock lock;
    const int pages = library.functions->FPDF_GetPageCount((*doc)->live->document());
    std::cout << "pages: " << pages << "\noutcome: ok\n"
              << "signed: " << static_cast<int>((*doc)->signature_state.state) << "\n";
    return kOk;
}

// The information dictionary of the model with one key set (made when the
// document has none); the trailer names it.
EngineResult<kestrum::ObjectId> set_info_entry(kestrum::PdfObjectDocument& doc, const std::string& key,
                                               const std::string& value) {
    kestrum::PdfDictionary info;
    std::optional<kestrum::ObjectId> id;
    if (const kestrum::PdfObject* entry = doc.trailer.find("Info")) {
        if (entry->if_reference()) id = *entry->if_reference();
        auto resolved = kestrum::dereference_pdf_object(doc, *entry);
        if (resolved && resolved->second->if_dictionary()) info = *resolved->second->if_dictionary();
    }
    if (!id) {
        std::uint32_t highest = doc.max_object_number;
        if (!doc.objects.empty()) highest = std::max(highest, doc.objects.rbegin()->first.number);
        id = kestrum::ObjectId{highest + 1, 0};
        doc.max_object_number = id->number;
    }
    info.insert(key, kestrum::new_pdf_text_string(value));
    doc.objects.insert_or_assign(*id, kestrum::PdfObject(std::move(info)));
    doc.trailer.insert("Info", kestrum::PdfObject(*id));
    return *id;
}

// An update section appended to `bytes` that holds the changed information
// dictionary.
EngineResult<std::string> append_info_update(std::string bytes, const std::optional<std::string>& password,
                                             const std::string& key, const std::string& value) {
    auto model = load_pdf_object_model(bytes, password);
    if (!model) return std::unexpected(model.error());
    kestrum::PdfObjectDocument& doc = model->document;
    auto id = set_info_entry(doc, key, value);
    if (!id) return std::unexpected(id.error());
    pades::IncrementalBase base;
    base.bytes = bytes;
    base.encryption = model->encryption;
    base.trailer = doc.trailer;
    if (model->encryption) {
        // The decrypting read took /Encrypt out of the trailer; the new
        // section must name it again.
        if (!model->encryption->encrypt_object_id) {
            return std::unexpected(
                structure_error("--set-info: inline /Encrypt not available for an update"));
        }
        base.trailer.insert("Encrypt", kestrum::PdfObject(*model->encryption->encrypt_object_id));
    }
    base.max_object_number = std::max(doc.max_object_number, id->number);
    const pades::IncrementalObject info{id->number, id->generation, doc.objects.at(*id)};
    return pades::build_incremental_update(base, std::span(&info, 1));
}

int command_save(const PdfiumLibrary& library, const Args& args) {
    if (args.positional.size() != 2) return usage("save takes FILE and OUT");
    const bool full = args.options.contains("--full");
    const bool incremental = args.options.contains("--incremental");
    if (full == incremental) return usage("save needs exactly one of --full and --incremental");
    const auto password = password_of(args);
    auto opened = open_document(library, args.positional[0], password);
    if (!opened) return refused(opened.error());
    CoreDocument& doc = **opened;

    bool rotated = false;
    if (auto it = args.options.find("--rotate"); it != args.options.end()) {
        const auto page = to_number(it->second[0]);
        const auto degrees = to_number(it->second[1]);
        if (!page || *page < 1 || !degrees || *degrees % 90 != 0)
            return usage("--rotate PAGE DEGREES (a multiple of 90)");
        const auto turns = static_cast<std::uint64_t>(((*degrees / 90) % 4 + 4) % 4);
        if (auto done = rotate_document_pages(doc, static_cast<std::uint64_t>(*page - 1), turns); !done) {
            return refused(done.error());
        }
        rotated = true;
    }

    EngineResult<std::string> bytes = [&]() -> EngineResult<std::string> {
        PdfiumLock lock;
        if (full)
            return pdfium_save_to_bytes(doc.live->functions(), doc.live->document(),
                                        doc.live->output_version);
        if (!rotated) return *doc.live->opened_bytes();
        return pades::append_incremental_update(
            PdfiumDocumentRef{&doc.live->functions(), doc.live->document(), nullptr},
            doc.live->opened_bytes() ? std::optional<std::size_t>(doc.live->opened_bytes()->size()) : std::nullopt);
    }();
    if (!bytes) return refused(bytes.error());

    if (auto it = args.options.find("--set-info"); it != args.options.end()) {
        const std::string& key = it->second[0];
        const std::string& value = it->second[1];
        if (incremental) {
            bytes = append_info_update(std::move(*bytes), password, key, value);
        } else {
            auto model = load_pdf_object_model(*bytes, password);
            if (!model) return refused(model.error());
            if (auto set = set_info_entry(model->document, key, value); !set) return refused(set.error());
            bytes = serialize_object_document(std::move(*model));
        }
        if (!bytes) return refused(bytes.error());
    }

    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    if (auto written = atomic_write_bytes(args.positional[1], std::span(data, bytes->size())); !written) {
        return refused(written.error());
    }
    std::cout << "outcome: ok\nbytes: " << bytes->size() << "\n";
    return kOk;
}

// "1-3,5" as zero-based page indexes, in order.
std::optional<std::vector<std::uint32_t>> parse_pages(const std::string& text, std::uint64_t count) {
    std::vector<std::uint32_t> pages;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string part = text.substr(at, comma - at);
        const std::size_t dash = part.find('-');
        const auto first = to_number(part.substr(0, dash));
        const auto last = dash == std::string::npos ? first : to_number(part.substr(dash + 1));
        if (!first || !last || *first < 1 || *last < *first || static_cast<std::uint64_t>(*last) > count) {
            return std::nullopt;
        }
        for (long long p = *first; p <= *last; ++p) pages.push_back(static_cast<std::uint32_t>(p - 1));
        at = comma + 1;
    }
    return pages;
}

int command_export(const PdfiumLibrary& library, const Args& args) {
    if (args.positional.size() != 2) return usage("export-images takes FILE and OUTBASE");
    auto dpi = args.options.find("--dpi");
    auto format = args.options.find("--format");
    if (dpi == args.options.end() || format == args.options.end())
        return usage("export-images needs --dpi and --format");
    const auto dots = to_number(dpi->second[0]);
    if (!dots || *dots < 1 || *dots > 2400) return usage("--dpi N (1 to 2400)");
    ExportOptions options;
    options.dpi = static_cast<float>(*dots);
    if (format->second[0] == "png") {
        options.format = ImageFormat::Png;
    } else if (format->second[0] == "jpeg") {
        options.format = ImageFormat::Jpeg;
    } else {
        return usage("--format png|jpeg");
    }
    if (auto q = args.options.find("--quality"); q != args.options.end()) {
        const auto quality = to_number(q->second[0]);
        if (!quality || *quality < 1 || *quality > 100) return usage("--quality Q (1 to 100)");
        options.jpeg_quality = static_cast<std::uint8_t>(*quality);
    }
    auto doc = open_document(library, args.positional[0], password_of(args));
    if (!doc) return refused(doc.error());
    std::uint64_t count = 0;
    {
        PdfiumLock lock;
        const int pages = library.functions->FPDF_GetPageCount((*doc)->live->document());
        count = pages < 0 ? 0 : static_cast<std::uint64_t>(pages);
    }
    if (auto range = args.options.find("--pages"); range != args.options.end()) {
        auto pages = parse_pages(range->second[0], count);
        if (!pages) return usage("--pages RANGE (within 1 to " + std::to_string(count) + ")");
        options.pages = std::move(*pages);
    }
    const fs::path base = args.positional[1];
    options.folder = base.has_parent_path() ? base.parent_path() : fs::path(".");
    options.base_name = base.filename().string();
    const PdfiumDocumentRef ref{library.functions, (*doc)->live->document(), nullptr};
    auto result = export_page_images(ref, options);
    if (!result) return refused(result.error());
    std::cout << "outcome: ok\n";
    for (const fs::path& p : result->paths) std::cout << "file: " << p.string() << "\n";
    return kOk;
}

// Prints the page's text line by line (page numbers count from 1).
int command_text(const PdfiumLibrary& library, const Args& args) {
    if (args.positional.size() != 2) return usage("text FILE PAGE");
    const auto page = to_number(args.positional[1]);
    if (!page || *page < 1) return usage("PAGE counts from 1");
    auto doc = open_document(library, args.positional[0], password_of(args));
    if (!doc) return refused(doc.error());
    auto text = cached_page_text(document_worker_handle(*doc), static_cast<std::uint64_t>(*page - 1));
    if (!text) return refused(text.error());
    std::cout << "outcome: ok\n";
    for (const PageTextLine& line : (*text)->lines)
        std::cout << page_text_of_char_range((*text)->chars, line.start, line.end, true) << "\n";
    return kOk;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage("no command");
    const std::string command = argv[1];
    std::string why;
    auto args = parse_args(argc, argv, why);
    if (!args) return usage(why);
    if (command != "open" && command != "save" && command != "export-images" && command != "text")
        return usage("unknown command " + command);
    auto library = load_pdfium();
    if (!library) return refused(library.error());
    if (command == "open") return command_open(*library, *args);
    if (command == "save") return command_save(*library, *args);
    if (command == "text") return command_text(*library, *args);
    return command_export(*library, *args);
}
