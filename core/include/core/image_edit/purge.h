// Removing from a fully saved file the images an edit replaced, once
// nothing uses them any more, with whatever only they used (soft masks,
// colour spaces and the like).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/document.h"
#include "kestrum/document.h"

namespace core {

// The fingerprint the image replacement records: SipHash-1-3 with zero keys
// over the content length, the raw content, then /Width, /Height and
// /BitsPerComponent (each 1 and the integer, or 0 when absent or not an
// integer). Nothing for an object that is not an image stream.
std::optional<std::uint64_t> image_xobject_info(const kestrum::PdfObjectDocument& doc, kestrum::ObjectId id);

// Pushes every indirect reference inside the value (arrays, dictionary
// values, stream dictionaries) onto the stack.
void push_references_in_value(const kestrum::PdfObject& value, std::vector<kestrum::ObjectId>& stack);

// The bytes without the replaced images that are still the recorded image
// and that nothing references, nor what only they referenced. Gives the
// bytes back unchanged when there is nothing to remove, and after a warning
// when the file cannot be read or written again.
Bytes purge_replaced_images(Bytes bytes, const std::optional<std::string>& password,
                            const std::vector<ReplacedImage>& replaced);

}  // namespace core
