#include "core/document_scans.h"

#include <algorithm>
#include <array>

#include "core/page_geometry.h"
#include "kestrum/page_tree.h"

namespace core {
using namespace kestrum;
namespace {

constexpr std::array<std::string_view, 16> kCommentSubtypes = {
    "Text",      "FreeText",  "Line",     "Square",    "Circle", "Polygon", "PolyLine", "Highlight",
    "Underline", "Squiggly",  "StrikeOut", "Stamp",    "Caret",  "Ink",     "Sound",    "Redact",
};

// The annotation's subtype name, references followed (128 at most); none
// when it cannot be read.
std::optional<std::string_view> subtype_of(const PdfObjectDocument& doc, const PdfDictionary& annotation) {
    const PdfObject* subtype = annotation.find("Subtype");
    if (!subtype) return std::nullopt;
    auto resolved = dereference_pdf_object(doc, *subtype);
    if (!resolved) return std::nullopt;
    const PdfName* name = resolved->second->if_name();
    if (!name) return std::nullopt;
    return std::string_view(name->bytes);
}

template <typename Visit>
void for_each_page_annotation(const PdfObjectDocument& doc, Visit visit) {
    const PdfPageMap pages = pdf_page_map(doc);
    for (std::uint64_t index = 0; index < pages.pages.size(); ++index) {
        for (const AnnotationRef& ref : page_annotation_refs(doc, pages.pages[index])) {
            if (!ref.annotation) continue;
            if (!visit(index, subtype_of(doc, *ref.annotation))) break;
        }
    }
}

}  // namespace

std::vector<std::uint64_t> pages_with_comment_annotations(const PdfObjectDocument& doc) {
    std::vector<std::uint64_t> pages;
    for_each_page_annotation(doc, [&](std::uint64_t page, std::optional<std::string_view> subtype) {
        if (subtype && std::find(kCommentSubtypes.begin(), kCommentSubtypes.end(), *subtype) != kCommentSubtypes.end())
            pages.push_back(page);
        return true;
    });
    return pages;
}

std::vector<std::uint64_t> pages_with_redaction_annotations(const PdfObjectDocument& doc) {
    std::vector<std::uint64_t> pages;
    for_each_page_annotation(doc, [&](std::uint64_t page, std::optional<std::string_view> subtype) {
        if (subtype && *subtype == "Redact") {
            pages.push_back(page);
            return false;  // this page is listed: on to the next one
        }
        return true;
    });
    return pages;
}

std::optional<FormDataKind> form_data_kind_of_extension(std::string_view extension) {
    std::string lower(extension);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (lower == "fdf") return FormDataKind::Fdf;
    if (lower == "xfdf") return FormDataKind::Xfdf;
    if (lower == "json") return FormDataKind::Json;
    return std::nullopt;
}

}  // namespace core
