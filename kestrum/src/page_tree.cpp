// Depth-first page-tree walk with a visit budget and a depth limit.
#include "kestrum/page_tree.h"

#include <limits>

namespace kestrum {
namespace {

constexpr std::size_t kMaxPendingLists = 255;

// The "Kids" array of the node under id, references followed; none on any failure.
std::optional<PdfKidList> kids_of(const PdfObjectDocument& doc, ObjectId id) {
    auto dict = get_pdf_dictionary_by_id(doc, id);
    if (!dict) return std::nullopt;
    const PdfObject* kids = (*dict)->find("Kids");
    if (!kids) return std::nullopt;
    auto resolved = dereference_pdf_object(doc, *kids);
    if (!resolved) return std::nullopt;
    const PdfArray* array = resolved->second->if_array();
    if (!array) return std::nullopt;
    return PdfKidList{array, 0};
}

enum class KidType { None, Page, Pages, Other };

// The kid's dictionary and type; a kid that is no reference or no dictionary has no type.
KidType kid_type(const PdfObjectDocument& doc, const PdfObject& kid, const PdfDictionary** dict_out) {
    const ObjectId* id = kid.if_reference();
    if (!id) return KidType::None;
    auto dict = get_pdf_dictionary_by_id(doc, *id);
    if (!dict) return KidType::None;
    if (dict_out) *dict_out = *dict;
    auto type = pdf_dict_type_name(**dict);
    if (!type) return KidType::None;
    if (*type == "Page") return KidType::Page;
    if (*type == "Pages") return KidType::Pages;
    return KidType::Other;
}

std::size_t saturating_add(std::size_t a, std::size_t b) {
    return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

std::size_t expected_in(const PdfObjectDocument& doc, const PdfKidList& list) {
    std::size_t sum = 0;
    for (std::size_t i = list.position; list.kids && i < list.kids->size(); ++i) {
        const PdfDictionary* dict = nullptr;
        if (kid_type(doc, (*list.kids)[i], &dict) != KidType::Pages) {
            sum = saturating_add(sum, 1);
            continue;
        }
        const PdfObject* count = dict->find("Count");
        if (!count) continue;
        auto resolved = dereference_pdf_object(doc, *count);
        if (!resolved) continue;
        const std::int64_t* n = resolved->second->if_integer();
        if (n && *n > 0) {
            const auto as_unsigned = static_cast<std::uint64_t>(*n);
            sum = saturating_add(sum, as_unsigned > std::numeric_limits<std::size_t>::max()
                                          ? std::numeric_limits<std::size_t>::max()
                                          : static_cast<std::size_t>(as_unsigned));
        }
    }
    return sum;
}

}  // namespace

PdfPageTreeWalk pdf_page_tree_walk_start(const PdfObjectDocument& doc) {
    PdfPageTreeWalk walk;
    walk.document = &doc;
    auto catalog = pdf_document_catalog(doc);
    if (!catalog) return walk;
    const PdfObject* pages = (*catalog)->find("Pages");
    const ObjectId* root = pages ? pages->if_reference() : nullptr;
    if (!root) return walk;
    walk.current = kids_of(doc, *root);
    walk.pending.reserve(32);
    walk.visit_budget = doc.objects.size();
    return walk;
}

std::optional<ObjectId> pdf_page_tree_walk_next(PdfPageTreeWalk& walk) {
    if (!walk.document) return std::nullopt;
    const PdfObjectDocument& doc = *walk.document;
    for (;;) {
        if (walk.current && walk.current->has_more()) {
            if (walk.visit_budget == 0) {
                walk.current.reset();
                walk.pending.clear();
                return std::nullopt;
            }
            const PdfObject& kid = (*walk.current->kids)[walk.current->position++];
            --walk.visit_budget;
            switch (kid_type(doc, kid, nullptr)) {
                case KidType::Page:
                    return *kid.if_reference();
                case KidType::Pages: {
                    if (walk.pending.size() > kMaxPendingLists) break;  // too deep: skip the subtree
                    if (walk.current->has_more()) walk.pending.push_back(*walk.current);
                    walk.current = kids_of(doc, *kid.if_reference());
                    break;
                }
                case KidType::None:
                case KidType::Other:
                    break;
            }
            continue;
        }
        if (!walk.pending.empty()) {
            walk.current = walk.pending.back();
            walk.pending.pop_back();
            continue;
        }
        walk.current.reset();
        return std::nullopt;
    }
}

std::size_t pdf_page_tree_expected_pages(const PdfPageTreeWalk& walk) {
    if (!walk.document) return 0;
    std::size_t sum = 0;
    if (walk.current) sum = expected_in(*walk.document, *walk.current);
    for (const PdfKidList& list : walk.pending) sum = saturating_add(sum, expected_in(*walk.document, list));
    return std::min(sum, walk.document->objects.size());
}

PdfPageMap pdf_page_map(const PdfObjectDocument& doc) {
    PdfPageMap map;
    PdfPageTreeWalk walk = pdf_page_tree_walk_start(doc);
    while (auto page = pdf_page_tree_walk_next(walk)) {
        if (map.pages.empty())
            map.pages.reserve(std::max<std::size_t>(4, pdf_page_tree_expected_pages(walk) + 1));
        map.pages.push_back(*page);
    }
    return map;
}

}  // namespace kestrum
