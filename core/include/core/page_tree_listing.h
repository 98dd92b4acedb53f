// The page tree of an object-model document: listing the pages in order with
// what they inherit from their ancestors (reporting every irregularity met
// instead of failing), and rebuilding the tree flat.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "core/engine_error.h"
#include "kestrum/document.h"
#include "kestrum/object.h"

namespace core {

// A listed page with the inheritable attributes (/Resources, /MediaBox,
// /CropBox, /Rotate, in that order) that it lacks and an ancestor supplies.
// An entry without id is an unresolved kid (not a reference, or not a
// dictionary).
struct PageTreeEntry {
    std::optional<kestrum::ObjectId> id;
    kestrum::PdfDictionary inherited;

    bool unresolved() const { return !id.has_value(); }
};

struct PageTreeListing {
    std::vector<PageTreeEntry> pages;       // document order
    std::vector<kestrum::ObjectId> nodes;   // /Pages nodes walked, root first
    std::set<kestrum::ObjectId> annots_targets;
    bool regular = true;
    bool inherits = false;
    bool shared_annots = false;
};

inline constexpr int kMaxPageTreeLevel = 1023;

PageTreeListing list_page_tree_pages(const kestrum::PdfObjectDocument& doc);

// Rebuilds the tree flat under a new root. Entries must all be pages.
EngineResult<void> normalize_page_tree(kestrum::PdfObjectDocument& doc, std::vector<PageTreeEntry> entries,
                                       const std::vector<kestrum::ObjectId>& old_nodes);

// Writes each entry's inherited attributes into its page dictionary (keys the
// page has are never overwritten) and empties the entries' dictionaries.
void set_page_tree_entries(kestrum::PdfObjectDocument& doc, std::vector<PageTreeEntry>& entries);

// Gives every page that shares an /Annots array object its own direct copy.
void unshare_page_annots(kestrum::PdfObjectDocument& doc, const std::vector<kestrum::ObjectId>& pages);

}  // namespace core
