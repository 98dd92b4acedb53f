// The pages of a document in reading order, from the catalog's "Pages"
// through the "Kids" arrays. The walk never fails: whatever it cannot follow
// it skips, and it is bounded in depth (256 pending levels) and in the kids
// it visits (as many as the document has objects), so damaged or cyclic
// trees give a shorter list instead of an error or an endless loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kestrum/document.h"
#include "kestrum/object.h"

namespace kestrum {

// The kids of one "Kids" array not yet visited. Points into the document,
// which must not change while a walk is in use.
struct PdfKidList {
    const PdfArray* kids = nullptr;
    std::size_t position = 0;

    bool has_more() const { return kids && position < kids->size(); }
};

struct PdfPageTreeWalk {
    const PdfObjectDocument* document = nullptr;
    std::vector<PdfKidList> pending;
    std::optional<PdfKidList> current;
    std::size_t visit_budget = 0;
};

// Page number n (from 1) is pages[n - 1]; a page reached twice is listed twice.
struct PdfPageMap {
    std::vector<ObjectId> pages;

    std::size_t size() const { return pages.size(); }
    std::optional<ObjectId> page(std::uint32_t number) const {
        if (number == 0 || number > pages.size()) return std::nullopt;
        return pages[number - 1];
    }
};

PdfPageTreeWalk pdf_page_tree_walk_start(const PdfObjectDocument& doc);
std::optional<ObjectId> pdf_page_tree_walk_next(PdfPageTreeWalk& walk);
PdfPageMap pdf_page_map(const PdfObjectDocument& doc);

// The pages the walk still expects: "Count" of each node kid left to visit
// and 1 for any other kid. The sum saturates and is capped by the number of
// objects, so a hostile "Count" cannot make the page map reserve huge room.
std::size_t pdf_page_tree_expected_pages(const PdfPageTreeWalk& walk);

}  // namespace kestrum
