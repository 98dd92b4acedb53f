// Parses arbitrary bytes as a content stream, as one indirect object, as a
// cross-reference section and as the decoded data of an object stream.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kestrum/content.h"
#include "kestrum/object_stream.h"
#include "kestrum/parser.h"
#include "kestrum/xref.h"
#include "velto/log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velto::log::set_max_level(velto::log::Level::Off);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)kestrum::parse_content_stream(bytes);

    kestrum::IndirectObjectOptions options;
    options.recovery_allowed = true;
    (void)kestrum::parse_indirect_object(bytes, options);

    (void)kestrum::read_xref_section(bytes, 0, nullptr, std::size_t{1} << 20);

    // The first byte chooses /First; the rest is the object stream's data.
    if (size > 1) {
        kestrum::PdfDictionary dict;
        kestrum::pdf_dict_insert(dict, "N", kestrum::PdfObject::integer(4));
        kestrum::pdf_dict_insert(dict, "First", kestrum::PdfObject::integer(data[0] % size));
        (void)kestrum::new_object_stream(
            kestrum::new_pdf_stream(std::move(dict), kestrum::ByteString(bytes.substr(1))));
    }
    return 0;
}
