// Putting all pages of another open document into a document: at the object
// level first (pages with what they use, named destinations and form
// fields), by the rendering library's page copy when that road fails and a
// document is protected.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/document.h"

namespace core {

// Inserts every page of `source` before the page at `index` of `target`
// (its page count appends). OwnerPasswordRequired when the source forbids
// printing, copying, changing or annotating; PageOutOfRange for an index
// past the target's page count. The target changes only on success; the
// source is only read. Gives the merge's notes (none at present).
EngineResult<std::vector<std::string>> insert_document_pages(CoreDocument& target, std::uint64_t index,
                                                             CoreDocument& source);

// The fallback: the library copies the pages alone. `cause` is the error
// that stopped the object-level road (logged).
EngineResult<std::vector<std::string>> copy_pages_through_library(CoreDocument& target, std::uint64_t index,
                                                                  CoreDocument& source,
                                                                  const EngineError& cause);

}  // namespace core
