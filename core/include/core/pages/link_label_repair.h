// After pages were removed, what still names them is brought up to date on
// the whole object model: page labels stay with their pages, bookmarks to a
// removed page lose their destination, link annotations to one leave their
// page, named destinations to one leave the /Dests dictionary and the name
// tree. The document's bytes are replaced only when something changed.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/document.h"
#include "kestrum/document.h"

namespace core {

struct LinkRepairContext {
    const kestrum::PdfObjectDocument* document = nullptr;
    std::set<kestrum::ObjectId> remaining_pages;
    // Name -> destination; the /Dests dictionary wins over the name tree.
    std::unordered_map<std::string, kestrum::PdfObject> named_destinations;
};

// The pairs of the catalog's /Dests dictionary, then those of the
// /Names /Dests name tree (its /Kids followed once each).
std::vector<std::pair<std::string, kestrum::PdfObject>> collect_named_destinations(
    const kestrum::PdfObjectDocument& doc);

// True when the destination points at a removed page: an explicit
// destination whose first element is null or a reference to no remaining
// page; names are followed through the context's table, at most 5 steps.
bool destination_is_dangling(const LinkRepairContext& context, const kestrum::PdfObject& destination,
                             int depth = 0);

// Its /Dest, else its /A GoTo action's /D, is dangling.
bool link_action_is_dangling(const LinkRepairContext& context, const kestrum::PdfDictionary& dictionary);

// `bytes`: the library's document as the caller already wrote it, if any.
// `page_map`: for every remaining page, its index before the removal.
// Gives whether new bytes were committed; on failure nothing is committed.
EngineResult<bool> repair_links_after_page_removal(CoreDocument& doc, std::optional<std::string> bytes,
                                                   std::uint64_t count_before,
                                                   const std::vector<std::uint64_t>& page_map, bool tagged);

}  // namespace core
