// Small readers of a page dictionary that many features share: the visible
// box of a page with its rotation and user unit (inheritance of the page
// tree followed), and the entries of its /Annots array. Neither fails: an
// unreadable page gives the defaults.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/page_frame.h"
#include "kestrum/document.h"
#include "kestrum/object.h"
#include "kestrum/object_id.h"

namespace core {

// The page's visible box (media box cut by the crop box; 0 0 612 792 when
// no usable media box), /Rotate in quarter turns and /UserUnit (1 when
// absent or unusable; never inherited).
PageFrame page_visible_box(const kestrum::PdfObjectDocument& doc, kestrum::ObjectId page);

struct AnnotationRef {
    std::uint64_t position = 0;                          // in /Annots
    const kestrum::PdfDictionary* annotation = nullptr;  // none when not a dictionary
};
// One entry per element of /Annots (at most 100,000), dictionaries borrowed
// from the document.
std::vector<AnnotationRef> page_annotation_refs(const kestrum::PdfObjectDocument& doc,
                                                kestrum::ObjectId page);

// A key of the page dictionary or, when absent, of its /Parent chain (64
// levels at most, a loop stops the walk).
const kestrum::PdfObject* lookup_inherited_key(const kestrum::PdfObjectDocument& doc,
                                               const kestrum::PdfDictionary& page, std::string_view key);

// A value resolved to an array of four finite numbers (others skipped),
// corners ordered as minimum x, minimum y, maximum x, maximum y.
std::optional<std::array<float, 4>> pdf_rect_of_value(const kestrum::PdfObjectDocument& doc,
                                                      const kestrum::PdfObject& value);

}  // namespace core
