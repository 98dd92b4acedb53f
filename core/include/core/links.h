// The links of a page as the page view uses them: rectangles in view
// coordinates and where each link goes (a page of the document with an
// optional point, or a web address).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/document.h"
#include "core/engine_error.h"

namespace core {

struct LinkPageTarget {
    std::uint64_t page = 0;
    bool has_point = false;
    float x = 0;  // view coordinates of the target page
    float y = 0;
    friend bool operator==(const LinkPageTarget&, const LinkPageTarget&) = default;
};
struct LinkWebTarget {
    std::string uri;
    friend bool operator==(const LinkWebTarget&, const LinkWebTarget&) = default;
};
struct LinkNoTarget {
    friend bool operator==(const LinkNoTarget&, const LinkNoTarget&) = default;
};

struct PageLink {
    std::variant<LinkPageTarget, LinkWebTarget, LinkNoTarget> target;
    float rect[4] = {0, 0, 0, 0};  // min x, min y, max x, max y in view coordinates
};

// At most 100,000 links, in the page's order. PageOutOfRange past the page
// count; Pdfium when the page cannot be loaded. Takes the rendering-library
// lock itself and holds it throughout.
EngineResult<std::vector<PageLink>> page_links(CoreDocument& doc, std::uint64_t page_index);

}  // namespace core
