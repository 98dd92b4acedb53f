// Page sizes as the rest of the system sees them: the rendering library's
// size in default units times the page's /UserUnit, which the library does
// not know.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/document.h"
#include "core/page_tree_listing.h"
#include "kestrum/document.h"

namespace core {

struct PageSize {
    float width = 0;
    float height = 0;
};

// PageOutOfRange for an index at or past the page count; Pdfium when the
// library cannot size the page. Takes the rendering-library lock itself.
EngineResult<PageSize> pdf_page_size_locked(CoreDocument& doc, std::uint64_t page_index);

// The record's factors, computed on the first call (one per page; all 1
// when user units are not possible). Takes the rendering-library lock.
std::vector<float> compute_user_unit_factors(CoreDocument& doc);

// One factor per page for n pages: the page's /UserUnit when it is a
// positive finite number, else 1.
std::vector<float> read_page_user_units(const PageTreeListing& listing, const kestrum::PdfObjectDocument& doc,
                                        std::uint64_t n);

// The factors of a live document (1 for every page when its bytes cannot
// carry a user unit or do not parse). Under the rendering-library lock.
std::vector<float> user_unit_factors_of(const LibraryDocument& live,
                                        const std::optional<std::string>& password,
                                        std::string_view log_target = "zezividi_core::document");

// A worker handle's factors, computed once per handle: empty when every
// factor is 1.
const std::vector<float>& worker_page_user_units(const DocumentWorkerHandle& handle);

}  // namespace core
