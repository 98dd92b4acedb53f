// Parses arbitrary bytes as a content stream and as one indirect object.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kestrum/content.h"
#include "kestrum/parser.h"
#include "velto/log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velto::log::set_max_level(velto::log::Level::Off);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)kestrum::parse_content_stream(bytes);
    kestrum::IndirectObjectOptions options;
    options.recovery_allowed = true;
    (void)kestrum::parse_indirect_object(bytes, options);
    return 0;
}
