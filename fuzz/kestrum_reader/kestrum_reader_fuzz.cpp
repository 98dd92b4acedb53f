// Reads arbitrary bytes as a PDF file, with and without a password, then
// walks the pages and parses each page's content: nothing may crash, hang or
// exhaust memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kestrum/content.h"
#include "kestrum/filters.h"
#include "kestrum/page_tree.h"
#include "kestrum/reader.h"
#include "velto/log.h"

namespace {

void walk(const kestrum::PdfObjectDocument& doc) {
    auto pages = kestrum::pdf_page_map(doc);
    for (std::uint32_t n = 1; n <= pages.size() && n <= 8; ++n) {
        auto page = kestrum::get_pdf_dictionary_by_id(doc, *pages.page(n));
        if (!page) continue;
        const kestrum::PdfObject* contents = (*page)->find("Contents");
        if (contents == nullptr) continue;
        auto stream = kestrum::dereference_pdf_object(doc, *contents);
        if (!stream || !stream->second->is_stream()) continue;
        auto decoded = kestrum::decode_pdf_stream_limited(*stream->second->if_stream(), std::size_t{1} << 22);
        if (decoded) (void)kestrum::parse_content_stream(*decoded);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velto::log::set_max_level(velto::log::Level::Off);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto plain = kestrum::read_pdf_file(kestrum::new_pdf_reader(bytes));
    if (plain) walk(plain->document);
    if (plain && plain->needs_password) {
        auto with_password =
            kestrum::read_pdf_file(kestrum::new_pdf_reader(bytes, kestrum::ByteString("user")));
        if (with_password) walk(with_password->document);
    }
    return 0;
}
