#include "core/pages/page_labels.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace core {
namespace {

using kestrum::PdfObject;

constexpr int kMaxTreeDepth = 32;

using Label = PageLabel;

struct Range {
    std::uint64_t start = 0;
    Label first;
    friend bool operator==(const Range& a, const Range& b) {
        return a.start == b.start && a.first.style == b.first.style && a.first.prefix == b.first.prefix &&
               (!a.first.style || a.first.number == b.first.number);
    }
};

const PdfObject* resolved(const kestrum::PdfObjectDocument& doc, const PdfObject* value) {
    if (value == nullptr) return nullptr;
    auto target = kestrum::dereference_pdf_object(doc, *value);
    return target ? target->second : nullptr;
}

Label label_of_range_dictionary(const kestrum::PdfObjectDocument& doc, const kestrum::PdfDictionary& dict) {
    Label label;
    if (const PdfObject* s = resolved(doc, dict.find("S")); s != nullptr && s->if_name() != nullptr) {
        const std::string& style = s->if_name()->bytes;
        if (style == "D" || style == "R" || style == "r" || style == "A" || style == "a") label.style = style;
    }
    if (const PdfObject* p = resolved(doc, dict.find("P")); p != nullptr && p->if_string() != nullptr) {
        label.prefix = p->if_string()->bytes;
    }
    if (const PdfObject* st = resolved(doc, dict.find("St")); st != nullptr && st->if_integer() != nullptr) {
        if (*st->if_integer() >= 1) label.number = *st->if_integer();
    }
    return label;
}

void read_number_tree(const kestrum::PdfObjectDocument& doc, const PdfObject& node, int depth,
                      std::set<kestrum::ObjectId>& visited, std::vector<Range>& out) {
    if (depth > kMaxTreeDepth) return;
    if (const kestrum::ObjectId* id = node.if_reference(); id != nullptr && !visited.insert(*id).second)
        return;
    const PdfObject* value = resolved(doc, &node);
    const kestrum::PdfDictionary* dict = value ? value->if_dictionary() : nullptr;
    if (dict == nullptr) return;
    if (const PdfObject* nums = resolved(doc, dict->find("Nums")); nums != nullptr && nums->if_array()) {
        const kestrum::PdfArray& pairs = *nums->if_array();
        for (std::size_t k = 0; k + 1 < pairs.size(); k += 2) {
            const PdfObject* key = resolved(doc, &pairs[k]);
            const PdfObject* range = resolved(doc, &pairs[k + 1]);
            if (key == nullptr || key->if_integer() == nullptr || *key->if_integer() < 0) continue;
            if (range == nullptr || range->if_dictionary() == nullptr) continue;
            out.push_back(Range{static_cast<std::uint64_t>(*key->if_integer()),
                                label_of_range_dictionary(doc, *range->if_dictionary())});
        }
    }
    if (const PdfObject* kids = resolved(doc, dict->find("Kids")); kids != nullptr && kids->if_array()) {
        for (const PdfObject& kid : *kids->if_array()) read_number_tree(doc, kid, depth + 1, visited, out);
    }
}

std::optional<Label> label_of_page(const std::vector<Range>& ranges, std::uint64_t page) {
    auto after = std::upper_bound(ranges.begin(), ranges.end(), page,
                                  [](std::uint64_t p, const Range& r) { return p < r.start; });
    if (after == ranges.begin()) return std::nullopt;
    const Range& range = *(after - 1);
    Label label = range.first;
    label.number += static_cast<std::int64_t>(page - range.start);
    return label;
}

// Ranges that give each page its label; leading pages without a label need
// no range.
std::vector<Range> ranges_from_labels(const std::vector<std::optional<Label>>& labels) {
    std::vector<Range> ranges;
    std::optional<Label> previous;
    bool open = false;
    for (std::uint64_t i = 0; i < labels.size(); ++i) {
        const Label current = labels[i].value_or(Label{});
        const bool blank = !labels[i] || (!current.style && !current.prefix);
        bool continues = false;
        if (previous && open) {
            continues = previous->style == current.style && previous->prefix == current.prefix &&
                        (!current.style || current.number == previous->number + 1);
        }
        if (!continues && !(blank && !open)) {
            ranges.push_back(Range{i, current});
            open = true;
        }
        previous = current;
    }
    return ranges;
}

PdfObject range_dictionary(const Label& label) {
    kestrum::PdfDictionary dict;
    if (label.style) dict.insert("S", PdfObject::name(*label.style));
    if (label.prefix) dict.insert("P", PdfObject::string(*label.prefix));
    if (label.style && label.number != 1) dict.insert("St", PdfObject::integer(label.number));
    return PdfObject(std::move(dict));
}

}  // namespace

std::vector<std::optional<PageLabel>> read_page_labels(const kestrum::PdfObjectDocument& doc,
                                                       std::uint64_t count) {
    std::vector<Range> ranges;
    if (auto catalog = kestrum::pdf_document_catalog(doc)) {
        if (const PdfObject* tree = (*catalog)->find("PageLabels")) {
            std::set<kestrum::ObjectId> visited;
            read_number_tree(doc, *tree, 0, visited, ranges);
        }
    }
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const Range& a, const Range& b) { return a.start < b.start; });
    ranges.erase(std::unique(ranges.begin(), ranges.end(),
                             [](const Range& a, const Range& b) { return a.start == b.start; }),
                 ranges.end());
    std::vector<std::optional<PageLabel>> labels;
    labels.reserve(count);
    for (std::uint64_t p = 0; p < count; ++p) labels.push_back(label_of_page(ranges, p));
    return labels;
}

EngineResult<bool> write_page_labels(kestrum::PdfObjectDocument& doc,
                                     const std::vector<std::optional<PageLabel>>& old_labels,
                                     const std::vector<std::optional<PageLabel>>& new_labels) {
    // Compared in the same normal form, so that a tree written differently
    // but giving the same labels is left alone.
    const std::vector<Range> rebuilt = ranges_from_labels(new_labels);
    if (rebuilt == ranges_from_labels(old_labels)) return false;
    auto catalog = kestrum::pdf_document_catalog_mut(doc);
    if (!catalog) return std::unexpected(structure_error(catalog.error().display()));
    if (rebuilt.empty()) {
        (*catalog)->remove("PageLabels");
        return true;
    }
    kestrum::PdfArray nums;
    for (const Range& range : rebuilt) {
        nums.push_back(PdfObject::integer(static_cast<std::int64_t>(range.start)));
        nums.push_back(range_dictionary(range.first));
    }
    kestrum::PdfDictionary tree;
    tree.insert("Nums", PdfObject(std::move(nums)));
    (*catalog)->insert("PageLabels", PdfObject(std::move(tree)));
    return true;
}

EngineResult<bool> compute_page_labels(kestrum::PdfObjectDocument& doc, std::uint64_t count_before,
                                       const PageMap& map) {
    if (auto catalog = kestrum::pdf_document_catalog(doc); !catalog) {
        return std::unexpected(structure_error(catalog.error().display()));
    }
    const std::vector<std::optional<PageLabel>> old_labels = read_page_labels(doc, count_before);
    std::vector<std::optional<PageLabel>> new_labels;
    new_labels.reserve(map.size());
    for (const auto& entry : map) {
        new_labels.push_back(entry && *entry < count_before ? old_labels[*entry] : std::nullopt);
    }
    return write_page_labels(doc, old_labels, new_labels);
}

}  // namespace core
