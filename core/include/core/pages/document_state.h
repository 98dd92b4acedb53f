// What the page operations ask of a document before they change it: whether
// it is tagged, and where its bookmarks point.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/document.h"

namespace core {

// The library's tagged answer; when it says no, the record's own answer
// (the catalog has /StructTreeRoot), computed once. Takes the
// rendering-library lock itself.
bool query_pdfium_document_state(CoreDocument& doc);

struct OutlineItem {
    std::string title;
    std::optional<std::uint64_t> target_page;  // zero-based
    std::vector<OutlineItem> children;
};

// The bookmarks as the library reports them, in order. A loop in the
// outline ends the walk; at most 32 levels and 100,000 items are read.
std::vector<OutlineItem> read_outline_items(CoreDocument& doc);

}  // namespace core
