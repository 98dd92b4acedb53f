#include "core/page_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/layers.h"

namespace core {
namespace {

using kestrum::PdfDictionary;
using kestrum::PdfObject;
using kestrum::PdfObjectDocument;

constexpr int kMaxParentDepth = 64;

const PdfObject* resolve(const PdfObjectDocument& doc, const PdfObject& value) {
    auto resolved = kestrum::dereference_pdf_object(doc, value);
    return resolved ? resolved->second : nullptr;
}

std::optional<double> number_of(const PdfObject& value) {
    if (const std::int64_t* i = value.if_integer()) return static_cast<double>(*i);
    if (const float* r = std::get_if<float>(&value.value)) {
        if (std::isfinite(*r)) return *r;
    }
    return std::nullopt;
}

const PdfDictionary* page_dict(const PdfObjectDocument& doc, kestrum::ObjectId id) {
    auto page = kestrum::get_pdf_dictionary_by_id(doc, id);
    return page ? *page : nullptr;
}

std::optional<std::array<float, 4>> usable_box(const PdfObjectDocument& doc, const PdfDictionary& page,
                                               std::string_view key) {
    const PdfObject* value = lookup_inherited_key(doc, page, key);
    if (!value) return std::nullopt;
    auto box = pdf_rect_of_value(doc, *value);
    if (!box || !((*box)[0] < (*box)[2]) || !((*box)[1] < (*box)[3])) return std::nullopt;
    return box;
}

}  // namespace

const PdfObject* lookup_inherited_key(const PdfObjectDocument& doc, const PdfDictionary& page,
                                      std::string_view key) {
    const PdfDictionary* node = &page;
    for (int depth = 0; node && depth <= kMaxParentDepth; ++depth) {
        if (const PdfObject* value = node->find(key)) return value;
        const PdfObject* parent = node->find("Parent");
        if (!parent) return nullptr;
        const PdfObject* resolved = resolve(doc, *parent);
        node = resolved ? resolved->if_dictionary() : nullptr;
    }
    return nullptr;
}

std::optional<std::array<float, 4>> pdf_rect_of_value(const PdfObjectDocument& doc, const PdfObject& value) {
    const PdfObject* resolved = resolve(doc, value);
    const kestrum::PdfArray* array = resolved ? resolved->if_array() : nullptr;
    if (!array) return std::nullopt;
    std::vector<float> numbers;
    for (const PdfObject& element : *array) {
        const PdfObject* v = resolve(doc, element);
        if (!v) continue;
        auto n = number_of(*v);
        if (!n) continue;
        numbers.push_back(static_cast<float>(*n));
        if (numbers.size() > 4) return std::nullopt;
    }
    if (numbers.size() != 4) return std::nullopt;
    return std::array<float, 4>{std::min(numbers[0], numbers[2]), std::min(numbers[1], numbers[3]),
                                std::max(numbers[0], numbers[2]), std::max(numbers[1], numbers[3])};
}

PageFrame page_visible_box(const PdfObjectDocument& doc, kestrum::ObjectId id) {
    PageFrame frame{0, 0, 612, 792, 1.0f, 0};
    const PdfDictionary* page = page_dict(doc, id);
    if (!page) return frame;
    if (auto media = usable_box(doc, *page, "MediaBox")) {
        frame.left = (*media)[0], frame.bottom = (*media)[1], frame.right = (*media)[2],
        frame.top = (*media)[3];
    }
    if (auto crop = usable_box(doc, *page, "CropBox")) {
        frame.left = std::max(frame.left, (*crop)[0]);
        frame.right = std::min(frame.right, (*crop)[2]);
        if (frame.left > frame.right) {
            frame.left = frame.bottom = frame.right = frame.top = 0;
        } else {
            frame.bottom = std::max(frame.bottom, (*crop)[1]);
            frame.top = std::min(frame.top, (*crop)[3]);
            if (frame.bottom > frame.top) frame.left = frame.bottom = frame.right = frame.top = 0;
        }
    }
    if (const PdfObject* rotate = lookup_inherited_key(doc, *page, "Rotate")) {
        const PdfObject* v = resolve(doc, *rotate);
        if (auto n = v ? number_of(*v) : std::nullopt) {
            const float as_float = static_cast<float>(*n);
            std::int64_t whole = 0;
            if (std::isnan(as_float))
                whole = 0;
            else if (as_float >= 9.2233720e18f)
                whole = std::numeric_limits<std::int64_t>::max();
            else if (as_float <= -9.2233720e18f)
                whole = std::numeric_limits<std::int64_t>::min();
            else
                whole = static_cast<std::int64_t>(as_float);
            frame.rotation = static_cast<std::uint8_t>((whole / 90) & 3);
        }
    }
    if (const PdfObject* unit = page->find("UserUnit")) {
        const PdfObject* v = resolve(doc, *unit);
        if (auto n = v ? number_of(*v) : std::nullopt) {
            const float as_float = static_cast<float>(*n);
            if (*n > 0 && std::isfinite(as_float) && as_float > 0) frame.scale = as_float;
        }
    }
    return frame;
}

std::vector<AnnotationRef> page_annotation_refs(const PdfObjectDocument& doc, kestrum::ObjectId id) {
    std::vector<AnnotationRef> refs;
    const PdfDictionary* page = page_dict(doc, id);
    if (!page) return refs;
    const kestrum::PdfArray* annots = pdf_dict_get_array(doc, *page, "Annots");
    if (!annots) return refs;
    const std::size_t n = std::min<std::size_t>(annots->size(), 100000);
    refs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const PdfObject& entry = (*annots)[i];
        const PdfObject* v = resolve(doc, entry);
        if (!v) v = &entry;
        refs.push_back(AnnotationRef{i, v->if_dictionary()});
    }
    return refs;
}

}  // namespace core
