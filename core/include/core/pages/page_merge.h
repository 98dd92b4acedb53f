// Putting all pages of one object-model document into another before a
// given page, with everything the pages use copied under new numbers.
#pragma once

#include <cstdint>

#include "core/engine_error.h"
#include "kestrum/document.h"

namespace core {

// Copies the source's pages (with the objects they reach, references to the
// source's page-tree nodes and catalog cut) into the target before the page
// at `index`, rebuilds the target's page tree flat, keeps every page's label
// (the inserted pages bring theirs), and brings over the source's named
// destinations whose names the target does not use, its form fields and its
// bookmarks (after the target's). Structure error when either page tree
// does not list the given number of readable pages; after a failure the
// target may be half changed and is to be dropped.
EngineResult<void> merge_source_pages(kestrum::PdfObjectDocument& target, std::uint64_t target_count,
                                      const kestrum::PdfObjectDocument& source, std::uint64_t source_count,
                                      std::uint64_t index);

}  // namespace core
