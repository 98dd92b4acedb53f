// The page labels of an object-model document (the catalog's /PageLabels
// number tree) carried over a change of the page sequence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine_error.h"
#include "core/pages/page_cache.h"
#include "kestrum/document.h"

namespace core {

// A page's label: numbering style (D, R, r, A or a; none for no number),
// prefix and the number shown.
struct PageLabel {
    std::optional<std::string> style;
    std::optional<std::string> prefix;
    std::int64_t number = 1;
};

// The label of each of the first `count` pages (nothing for a page no range covers).
std::vector<std::optional<PageLabel>> read_page_labels(const kestrum::PdfObjectDocument& doc,
                                                       std::uint64_t count);

// Rebuilds the ranges from per-page labels and writes them into the catalog
// when they differ from those of `old_labels`. Gives whether it wrote.
EngineResult<bool> write_page_labels(kestrum::PdfObjectDocument& doc,
                                     const std::vector<std::optional<PageLabel>>& old_labels,
                                     const std::vector<std::optional<PageLabel>>& new_labels);

// Every new page takes the label of the old page its map entry names (none
// for an empty entry); the ranges are rebuilt from the per-page labels and
// written into the catalog only when they differ from the old ones. Gives
// whether the catalog was changed; an error when there is no catalog.
EngineResult<bool> compute_page_labels(kestrum::PdfObjectDocument& doc, std::uint64_t count_before,
                                       const PageMap& map);

}  // namespace core
