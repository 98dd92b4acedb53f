// Changing where a link of a page goes. The link editor names a link by its
// slot (its rank among the page's link annotations) with the rectangle the
// user saw; the slot is checked against the document before anything is
// touched, since the document may have changed in between.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/engine_error.h"
#include "core/page_frame.h"
#include "kestrum/document.h"
#include "kestrum/object.h"

namespace core {

// View space, y growing downwards.
struct PageRect {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};
// "PageRect { left: …, top: …, right: …, bottom: … }"
std::string debug_string(const PageRect& rect);

struct LinkEntry {
    float rect[4] = {0, 0, 0, 0};  // page space: min x, min y, max x, max y
    std::uint64_t position = 0;    // index in /Annots
};

// Walks the link annotations of an /Annots array.
class LinkAnnotationWalk {
public:
    LinkAnnotationWalk(const kestrum::PdfObjectDocument& doc, const kestrum::PdfArray& annots)
        : doc_(doc), annots_(annots) {}
    std::optional<LinkEntry> next_link_annotation();

private:
    const kestrum::PdfObjectDocument& doc_;
    const kestrum::PdfArray& annots_;
    std::size_t next_ = 0;
};

// The link in `slot` when it is still where the user saw it (each side
// within 0.75 view units); InvalidArgument otherwise.
EngineResult<LinkEntry> find_link_slot(const kestrum::PdfObjectDocument& doc, const kestrum::PdfArray& annots,
                                       const PageFrame& geometry, std::uint64_t slot,
                                       const PageRect& expected);

struct LinkTarget {
    std::variant<std::uint64_t, std::string> target;  // page index or address
};

// Replaces /Dest and /A of the link: a page gets [page /XYZ left top null],
// an address a URI action with its bytes escaped. PageOutOfRange leaves the
// dictionary untouched.
EngineResult<void> set_link_target(const kestrum::PdfObjectDocument& doc,
                                   const std::vector<kestrum::ObjectId>& pages, kestrum::PdfDictionary& link,
                                   const LinkTarget& target);

}  // namespace core
