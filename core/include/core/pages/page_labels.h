// The page labels of an object-model document (the catalog's /PageLabels
// number tree) carried over a change of the page sequence.
#pragma once

#include <cstdint>

#include "core/engine_error.h"
#include "core/pages/page_cache.h"
#include "kestrum/document.h"

namespace core {

// Every new page takes the label of the old page its map entry names (none
// for an empty entry); the ranges are rebuilt from the per-page labels and
// written into the catalog only when they differ from the old ones. Gives
// whether the catalog was changed; an error when there is no catalog.
EngineResult<bool> compute_page_labels(kestrum::PdfObjectDocument& doc, std::uint64_t count_before,
                                       const PageMap& map);

}  // namespace core
