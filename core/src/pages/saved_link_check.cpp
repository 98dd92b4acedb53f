#include "core/pages/saved_link_check.h"

#include <optional>

namespace core {
namespace {

constexpr int kMaxDepth = 32;

bool is_name(const FdfValue* value, std::string_view name) {
    const auto* n = value ? std::get_if<FdfValue::Name>(&value->value) : nullptr;
    return n != nullptr && n->bytes == name;
}

struct DestinationScan {
    const SavedObjects& record;
    const std::set<kestrum::ObjectId>& pages;
    bool dangling = false;
    bool found_any = false;

    void test(const FdfValue& destination) {
        found_any = true;
        if (saved_destination_is_dangling(record, pages, destination, 0)) dangling = true;
    }

    void walk_dests_tree(const FdfValue& node, int depth, std::set<kestrum::ObjectId>& visited) {
        if (depth > kMaxDepth || dangling) return;
        if (const auto* ref = std::get_if<FdfValue::Reference>(&node.value)) {
            if (!visited.insert(kestrum::ObjectId{ref->number, ref->generation}).second) return;
        }
        const auto resolved = resolve_saved_value(record, node);
        if (!resolved || !std::holds_alternative<FdfValue::Dictionary>(resolved->value)) return;
        if (const FdfValue* names = fdf_dict_lookup(*resolved, "Names")) {
            const auto array = resolve_saved_value(record, *names);
            if (array) {
                if (const auto* pairs = std::get_if<FdfValue::Array>(&array->value)) {
                    for (std::size_t k = 0; k + 1 < pairs->size() && !dangling; k += 2) test((*pairs)[k + 1]);
                    if (dangling) return;
                }
            }
        }
        if (const FdfValue* kids = fdf_dict_lookup(*resolved, "Kids")) {
            const auto array = resolve_saved_value(record, *kids);
            if (!array) return;
            if (const auto* list = std::get_if<FdfValue::Array>(&array->value)) {
                for (const FdfValue& kid : *list) walk_dests_tree(kid, depth + 1, visited);
            }
        }
    }

    void named_destinations(const FdfValue& catalog) {
        if (!std::holds_alternative<FdfValue::Dictionary>(catalog.value)) return;
        if (const FdfValue* dests = fdf_dict_lookup(catalog, "Dests")) {
            const auto dict = resolve_saved_value(record, *dests);
            if (dict) {
                if (const auto* pairs = std::get_if<FdfValue::Dictionary>(&dict->value)) {
                    for (const auto& [key, value] : *pairs) {
                        test(value);
                        if (dangling) return;
                    }
                }
            }
        }
        if (const FdfValue* names = fdf_dict_lookup(catalog, "Names")) {
            const auto dict = resolve_saved_value(record, *names);
            if (!dict) return;
            if (const FdfValue* tree = fdf_dict_lookup(*dict, "Dests")) {
                std::set<kestrum::ObjectId> visited;
                walk_dests_tree(*tree, 0, visited);
            }
        }
    }

    // The destination of a link annotation: /Dest, else a GoTo action's /D.
    std::optional<FdfValue> link_destination(const FdfValue& annotation) {
        if (const FdfValue* dest = fdf_dict_lookup(annotation, "Dest")) return *dest;
        const FdfValue* a = fdf_dict_lookup(annotation, "A");
        if (a == nullptr) return std::nullopt;
        const auto action = resolve_saved_value(record, *a);
        if (!action || !is_name(fdf_dict_lookup(*action, "S"), "GoTo")) return std::nullopt;
        const FdfValue* d = fdf_dict_lookup(*action, "D");
        return d ? std::optional<FdfValue>(*d) : std::nullopt;
    }

    void links_of_page(const FdfValue& page) {
        const FdfValue* annots = fdf_dict_lookup(page, "Annots");
        if (annots == nullptr) return;
        const auto array = resolve_saved_value(record, *annots);
        const auto* list = array ? std::get_if<FdfValue::Array>(&array->value) : nullptr;
        if (list == nullptr) return;
        for (const FdfValue& element : *list) {
            const auto annotation = resolve_saved_value(record, element);
            if (!annotation || !is_name(fdf_dict_lookup(*annotation, "Subtype"), "Link")) continue;
            const auto destination = link_destination(*annotation);
            if (!destination) continue;
            test(*destination);
            if (dangling) return;
        }
    }
};

}  // namespace

bool collect_saved_page_ids(const SavedObjects& record, const FdfValue& node, int depth,
                            std::set<kestrum::ObjectId>& visited, std::vector<kestrum::ObjectId>& out) {
    const auto* ref = std::get_if<FdfValue::Reference>(&node.value);
    if (depth > kMaxDepth || ref == nullptr) return false;
    const kestrum::ObjectId id{ref->number, ref->generation};
    if (!visited.insert(id).second) return false;
    const auto object = saved_object(record, ref->number, ref->generation);
    if (!object) return false;
    if (const FdfValue* kids = fdf_dict_lookup(*object, "Kids")) {
        const auto array = resolve_saved_value(record, *kids);
        const auto* list = array ? std::get_if<FdfValue::Array>(&array->value) : nullptr;
        if (list == nullptr) return false;
        for (const FdfValue& kid : *list) {
            if (!collect_saved_page_ids(record, kid, depth + 1, visited, out)) return false;
        }
        return true;
    }
    out.push_back(id);
    return true;
}

bool saved_destination_is_dangling(const SavedObjects& record, const std::set<kestrum::ObjectId>& pages,
                                   const FdfValue& destination, int depth) {
    if (depth > kMaxDepth) return false;
    const auto value = resolve_saved_value(record, destination);
    if (!value) return false;
    if (std::holds_alternative<FdfValue::Dictionary>(value->value)) {
        const FdfValue* d = fdf_dict_lookup(*value, "D");
        return d != nullptr && saved_destination_is_dangling(record, pages, *d, depth + 1);
    }
    const auto* array = std::get_if<FdfValue::Array>(&value->value);
    if (array == nullptr || array->empty()) return false;
    const FdfValue& first = array->front();
    if (const auto* ref = std::get_if<FdfValue::Reference>(&first.value)) {
        return !pages.contains(kestrum::ObjectId{ref->number, ref->generation});
    }
    return std::holds_alternative<FdfValue::Null>(first.value);
}

SavedLinkCheck check_saved_links(std::string_view bytes, std::uint64_t expected_pages) {
    const std::optional<SavedObjects> record = read_saved_objects(bytes);
    if (!record) return SavedLinkCheck::Unreadable;
    const FdfValue* root = fdf_dict_lookup(record->trailer, "Root");
    if (root == nullptr) return SavedLinkCheck::Unreadable;
    const auto catalog = resolve_saved_value(*record, *root);
    if (!catalog) return SavedLinkCheck::Unreadable;
    std::vector<kestrum::ObjectId> page_ids;
    if (const FdfValue* pages = fdf_dict_lookup(*catalog, "Pages")) {
        std::set<kestrum::ObjectId> visited;
        if (!collect_saved_page_ids(*record, *pages, 0, visited, page_ids)) return SavedLinkCheck::Unreadable;
    }
    if (page_ids.size() != expected_pages) return SavedLinkCheck::Unreadable;
    const std::set<kestrum::ObjectId> remaining(page_ids.begin(), page_ids.end());

    DestinationScan scan{*record, remaining};
    for (const kestrum::ObjectId& id : page_ids) {
        const auto page = saved_object(*record, id.number, id.generation);
        if (page) scan.links_of_page(*page);
        if (scan.dangling) return SavedLinkCheck::Dangling;
    }
    scan.named_destinations(*catalog);
    if (scan.dangling) return SavedLinkCheck::Dangling;
    return scan.found_any ? SavedLinkCheck::Intact : SavedLinkCheck::NoDestinations;
}

}  // namespace core
