// Rewriting the modification dates inside an XMP packet in place: only the
// values already there change, and the packet keeps its byte length when its
// trailing padding allows, so an in-place update of the metadata stream does
// not move anything else.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace core {

// The XMP basic schema, whose ModifyDate and MetadataDate are rewritten.
inline constexpr std::string_view kXmpBasicNamespace = "http://ns.adobe.com/xap/1.0/";

// Replaces every xmp:ModifyDate and xmp:MetadataDate value (attribute or
// text-only element) with `date_text`. The packet is UTF-8. Fails with the
// XML reader's error text; no DTD or external entity is ever read.
std::expected<std::string, std::string> update_xmp_dates(std::string_view packet, std::string_view date_text);

}  // namespace core
