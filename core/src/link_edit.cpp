#include "core/link_edit.h"

#include <algorithm>
#include <cmath>

#include "core/page_geometry.h"
#include "core/search_form.h"

namespace core {
namespace {

using kestrum::PdfDictionary;
using kestrum::PdfObject;

const PdfObject* resolve(const kestrum::PdfObjectDocument& doc, const PdfObject& value) {
    auto resolved = kestrum::dereference_pdf_object(doc, value);
    return resolved ? resolved->second : nullptr;
}

std::string number_text(float v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(v));
    return buffer;
}

// Unicode white space at both ends.
std::string trim_unicode(const std::string& text) {
    const std::vector<char32_t> cps = decode_utf8(text);
    std::size_t a = 0, b = cps.size();
    auto space = [](char32_t c) {
        return c == U' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
               (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
               c == 0x3000;
    };
    while (a < b && space(cps[a])) ++a;
    while (b > a && space(cps[b - 1])) --b;
    // Count the bytes of the trimmed characters at each end.
    std::size_t start = 0, cp = 0;
    while (cp < a) {
        ++start;
        while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
        ++cp;
    }
    std::size_t end = text.size();
    cp = cps.size();
    while (cp > b) {
        --end;
        while (end > start && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        --cp;
    }
    return text.substr(start, end - start);
}

}  // namespace

std::string debug_string(const PageRect& r) {
    return "PageRect { left: " + number_text(r.left) + ", top: " + number_text(r.top) +
           ", right: " + number_text(r.right) + ", bottom: " + number_text(r.bottom) + " }";
}

std::optional<LinkEntry> LinkAnnotationWalk::next_link_annotation() {
    while (next_ < annots_.size()) {
        const std::size_t position = next_++;
        const PdfObject* entry = resolve(doc_, annots_[position]);
        const PdfDictionary* dict = entry ? entry->if_dictionary() : nullptr;
        if (!dict) continue;
        const PdfObject* subtype = dict->find("Subtype");
        const PdfObject* s = subtype ? resolve(doc_, *subtype) : nullptr;
        if (!s || !s->if_name() || s->if_name()->bytes != "Link") continue;
        const PdfObject* rect = dict->find("Rect");
        const PdfObject* r = rect ? resolve(doc_, *rect) : nullptr;
        const kestrum::PdfArray* array = r ? r->if_array() : nullptr;
        if (!array) continue;
        std::vector<float> numbers;
        for (const PdfObject& element : *array) {
            const PdfObject* v = resolve(doc_, element);
            if (!v) continue;
            if (const std::int64_t* i = v->if_integer())
                numbers.push_back(static_cast<float>(*i));
            else if (const float* f = std::get_if<float>(&v->value); f && std::isfinite(*f))
                numbers.push_back(*f);
            if (numbers.size() > 4) break;
        }
        if (numbers.size() != 4) continue;
        LinkEntry link;
        link.rect[0] = std::min(numbers[0], numbers[2]), link.rect[1] = std::min(numbers[1], numbers[3]);
        link.rect[2] = std::max(numbers[0], numbers[2]), link.rect[3] = std::max(numbers[1], numbers[3]);
        link.position = position;
        return link;
    }
    return std::nullopt;
}

EngineResult<LinkEntry> find_link_slot(const kestrum::PdfObjectDocument& doc, const kestrum::PdfArray& annots,
                                       const PageFrame& geometry, std::uint64_t slot,
                                       const PageRect& expected) {
    LinkAnnotationWalk walk(doc, annots);
    std::vector<LinkEntry> links;
    while (auto link = walk.next_link_annotation()) links.push_back(*link);
    if (slot >= links.size())
        return std::unexpected(
            EngineError{EngineError::InvalidArgument{"lien " + std::to_string(slot) + " introuvable"}});
    const LinkEntry& link = links[slot];
    const ViewPoint a = page_point_to_view(geometry, link.rect[0], link.rect[1]);
    const ViewPoint b = page_point_to_view(geometry, link.rect[2], link.rect[3]);
    const PageRect found{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    auto close = [](float x, float y) { return std::fabs(x - y) <= 0.75f; };
    if (!close(found.left, expected.left) || !close(found.top, expected.top) ||
        !close(found.right, expected.right) || !close(found.bottom, expected.bottom)) {
        return std::unexpected(EngineError{EngineError::InvalidArgument{
            "le lien " + std::to_string(slot) + " n'est plus à sa place (" + debug_string(found) +
            " au lieu de " + debug_string(expected) + ")"}});
    }
    return link;
}

EngineResult<void> set_link_target(const kestrum::PdfObjectDocument& doc,
                                   const std::vector<kestrum::ObjectId>& pages, PdfDictionary& link,
                                   const LinkTarget& target) {
    const std::uint64_t* page = std::get_if<std::uint64_t>(&target.target);
    if (page && *page >= pages.size())
        return std::unexpected(EngineError{EngineError::PageOutOfRange{*page, pages.size()}});
    // Rebuilt rather than removed in place, so the other entries keep their order.
    PdfDictionary kept;
    for (const auto& [key, value] : link)
        if (key != "Dest" && key != "A") kept.insert(key, value);
    link = std::move(kept);
    if (page) {
        const PageFrame frame = page_visible_box(doc, pages[*page]);
        link.insert("Dest", PdfObject(kestrum::PdfArray{PdfObject(pages[*page]), PdfObject::name("XYZ"),
                                                        PdfObject::real(frame.left),
                                                        PdfObject::real(frame.top), PdfObject::null()}));
        return {};
    }
    static const char* hex = "0123456789ABCDEF";
    std::string escaped;
    for (unsigned char c : trim_unicode(std::get<std::string>(target.target))) {
        if (c >= 0x21 && c <= 0x7E) {
            escaped += static_cast<char>(c);
        } else {
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 0xF];
        }
    }
    PdfDictionary action;
    action.insert("S", PdfObject::name("URI"));
    action.insert("URI", PdfObject::string(std::move(escaped)));
    link.insert("A", PdfObject(std::move(action)));
    return {};
}

}  // namespace core
