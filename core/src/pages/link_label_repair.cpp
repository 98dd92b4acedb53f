#include "core/pages/link_label_repair.h"

#include <utility>

#include "core/kestrum_io.h"
#include "core/lib.h"
#include "core/page_tree_listing.h"
#include "core/pages/page_cache.h"
#include "core/pages/page_labels.h"
#include "core/structural_repair.h"

namespace core {
namespace {

using kestrum::ObjectId;
using kestrum::PdfArray;
using kestrum::PdfDictionary;
using kestrum::PdfObject;
using kestrum::PdfObjectDocument;

constexpr int kMaxNameSteps = 5;
constexpr int kMaxTreeDepth = 32;
constexpr int kMaxOutlineDepth = 64;

// The value behind references, or the value itself when they cannot be followed.
const PdfObject& followed(const PdfObjectDocument& doc, const PdfObject& value) {
    auto target = kestrum::dereference_pdf_object(doc, value);
    return target ? *target->second : value;
}

const PdfDictionary* dict_value_as_dictionary(const PdfObjectDocument& doc, const PdfDictionary& dict,
                                              std::string_view key) {
    const PdfObject* value = dict.find(key);
    if (value == nullptr) return nullptr;
    auto target = kestrum::dereference_pdf_object(doc, *value);
    return target ? target->second->if_dictionary() : nullptr;
}

std::optional<std::string> key_bytes(const PdfObject& key) {
    if (const auto* s = key.if_string()) return s->bytes;
    if (const auto* n = key.if_name()) return n->bytes;
    return std::nullopt;
}

// The catalog's entry as a dictionary for change.
EngineResult<PdfDictionary*> catalog_dict_entry_mut(PdfObjectDocument& doc, std::string_view key) {
    auto catalog = kestrum::pdf_document_catalog_mut(doc);
    if (!catalog) return std::unexpected(structure_error(catalog.error().display()));
    PdfObject* entry = (*catalog)->find(key);
    if (entry == nullptr)
        return std::unexpected(structure_error("/" + std::string(key) + " absent du catalogue"));
    if (const ObjectId* id = entry->if_reference()) {
        auto dict = kestrum::get_pdf_dictionary_by_id_mut(doc, *id);
        if (!dict) return std::unexpected(structure_error(dict.error().display()));
        return *dict;
    }
    if (PdfDictionary* dict = entry->if_dictionary()) return dict;
    return std::unexpected(
        structure_error("/" + std::string(key) + " du catalogue n'est pas un dictionnaire"));
}

struct OutlineNode {
    std::optional<ObjectId> id;
    std::vector<OutlineNode> children;
};

// From /Outlines /First along /First and /Next; a loop ends the walk.
std::vector<OutlineNode> outline_children(const PdfObjectDocument& doc, const PdfDictionary& parent,
                                          int depth, std::set<ObjectId>& visited) {
    std::vector<OutlineNode> items;
    if (depth > kMaxOutlineDepth) return items;
    const PdfObject* next = parent.find("First");
    while (next != nullptr) {
        OutlineNode node;
        if (const ObjectId* id = next->if_reference()) {
            if (!visited.insert(*id).second) break;
            node.id = *id;
        }
        const PdfDictionary* item = followed(doc, *next).if_dictionary();
        if (item == nullptr) break;
        node.children = outline_children(doc, *item, depth + 1, visited);
        items.push_back(std::move(node));
        next = item->find("Next");
    }
    return items;
}

void mark_dangling_outline_items(const LinkRepairContext& context, const std::vector<OutlineNode>& items,
                                 std::vector<ObjectId>& out) {
    for (const OutlineNode& item : items) {
        if (item.id) {
            auto dict = kestrum::get_pdf_dictionary_by_id(*context.document, *item.id);
            if (dict && link_action_is_dangling(context, **dict)) out.push_back(*item.id);
        }
        mark_dangling_outline_items(context, item.children, out);
    }
}

enum class Placement : std::uint8_t { SeparateArray, InNode, InRoot };

struct NameTreeRemoval {
    std::vector<std::size_t> pairs;  // pair indexes, ascending
    Placement placement = Placement::InNode;
    std::optional<ObjectId> array_id;
    bool node_direct = false;
    std::optional<ObjectId> node_id;
};

struct TreeNode {
    const PdfDictionary* dict;
    std::optional<ObjectId> id;  // none for the direct root
    int depth;
};

std::vector<NameTreeRemoval> dangling_name_tree_pairs(const LinkRepairContext& context) {
    const PdfObjectDocument& doc = *context.document;
    std::vector<NameTreeRemoval> removals;
    auto catalog = kestrum::pdf_document_catalog(doc);
    if (!catalog) return removals;
    const PdfDictionary* names = dict_value_as_dictionary(doc, **catalog, "Names");
    const PdfObject* dests = names ? names->find("Dests") : nullptr;
    if (dests == nullptr) return removals;
    std::vector<TreeNode> stack;
    if (const ObjectId* id = dests->if_reference()) {
        auto root = kestrum::get_pdf_dictionary_by_id(doc, *id);
        if (!root) return removals;
        stack.push_back(TreeNode{*root, *id, 0});
    } else if (const PdfDictionary* root = dests->if_dictionary()) {
        stack.push_back(TreeNode{root, std::nullopt, 0});
    } else {
        return removals;
    }
    std::set<ObjectId> visited;
    while (!stack.empty()) {
        const TreeNode node = stack.back();
        stack.pop_back();
        if (const PdfObject* value = node.dict->find("Names")) {
            const PdfArray* array = nullptr;
            NameTreeRemoval removal;
            removal.node_direct = !node.id.has_value();
            removal.node_id = node.id;
            if (value->if_reference() != nullptr) {
                auto target = kestrum::dereference_pdf_object(doc, *value);
                if (target && target->second->if_array() != nullptr) {
                    array = target->second->if_array();
                    removal.placement = Placement::SeparateArray;
                    removal.array_id = target->first;
                }
            } else if (value->if_array() != nullptr) {
                array = value->if_array();
                removal.placement = node.id ? Placement::InNode : Placement::InRoot;
            }
            if (array != nullptr) {
                for (std::size_t k = 0; 2 * k + 1 < array->size(); ++k) {
                    if (destination_is_dangling(context, (*array)[2 * k + 1])) removal.pairs.push_back(k);
                }
                if (!removal.pairs.empty()) removals.push_back(std::move(removal));
            }
        }
        if (node.depth < kMaxTreeDepth) {
            const PdfObject* kids = node.dict->find("Kids");
            const PdfArray* list = kids ? followed(doc, *kids).if_array() : nullptr;
            if (list == nullptr) continue;
            for (const PdfObject& kid : *list) {
                const ObjectId* id = kid.if_reference();
                if (id == nullptr || !visited.insert(*id).second) continue;
                auto dict = kestrum::get_pdf_dictionary_by_id(doc, *id);
                if (dict) stack.push_back(TreeNode{*dict, *id, node.depth + 1});
            }
        }
    }
    return removals;
}

EngineResult<void> apply_removal(PdfObjectDocument& doc, const NameTreeRemoval& removal) {
    PdfArray* array = nullptr;
    if (removal.placement == Placement::SeparateArray) {
        if (!removal.array_id) return {};
        auto object = kestrum::get_pdf_object_by_id_mut(doc, *removal.array_id);
        if (object) array = (*object)->if_array();
    } else if (removal.placement == Placement::InNode) {
        if (!removal.node_id) return {};
        auto object = kestrum::get_pdf_object_by_id_mut(doc, *removal.node_id);
        PdfDictionary* node = object ? (*object)->if_dictionary() : nullptr;
        PdfObject* names = node ? node->find("Names") : nullptr;
        if (names != nullptr) array = names->if_array();
    } else {
        auto names = catalog_dict_entry_mut(doc, "Names");
        if (!names) return std::unexpected(names.error());
        PdfObject* dests = (*names)->find("Dests");
        PdfDictionary* root = dests ? dests->if_dictionary() : nullptr;
        PdfObject* pairs = root ? root->find("Names") : nullptr;
        if (pairs != nullptr) array = pairs->if_array();
    }
    if (array == nullptr) return {};
    for (auto k = removal.pairs.rbegin(); k != removal.pairs.rend(); ++k) {
        if (2 * *k + 1 < array->size()) {
            array->erase(array->begin() + static_cast<std::ptrdiff_t>(2 * *k),
                         array->begin() + static_cast<std::ptrdiff_t>(2 * *k + 2));
        }
    }
    if (array->size() < 2 || removal.node_direct || !removal.node_id) return {};
    PdfArray limits{array->front(), (*array)[array->size() - 2]};
    auto node = kestrum::get_pdf_dictionary_by_id_mut(doc, *removal.node_id);
    if (node && (*node)->contains("Limits")) (*node)->insert("Limits", PdfObject(std::move(limits)));
    return {};
}

}  // namespace

std::vector<std::pair<std::string, PdfObject>> collect_named_destinations(const PdfObjectDocument& doc) {
    std::vector<std::pair<std::string, PdfObject>> out;
    auto catalog = kestrum::pdf_document_catalog(doc);
    if (!catalog) return out;
    if (const PdfDictionary* dests = dict_value_as_dictionary(doc, **catalog, "Dests")) {
        for (const auto& [key, value] : *dests) out.emplace_back(key, value);
    }
    const PdfDictionary* names = dict_value_as_dictionary(doc, **catalog, "Names");
    const PdfObject* tree = names ? names->find("Dests") : nullptr;
    if (tree == nullptr) return out;
    std::set<ObjectId> visited;
    std::vector<std::pair<const PdfObject*, int>> stack{{tree, 0}};
    while (!stack.empty()) {
        auto [node_value, depth] = stack.back();
        stack.pop_back();
        if (const ObjectId* id = node_value->if_reference(); id && !visited.insert(*id).second) continue;
        const PdfDictionary* node = followed(doc, *node_value).if_dictionary();
        if (node == nullptr) continue;
        if (const PdfObject* pairs = node->find("Names")) {
            if (const PdfArray* array = followed(doc, *pairs).if_array()) {
                for (std::size_t k = 0; k + 1 < array->size(); k += 2) {
                    if (auto key = key_bytes(followed(doc, (*array)[k])))
                        out.emplace_back(*key, (*array)[k + 1]);
                }
            }
        }
        const PdfObject* kids = node->find("Kids");
        const PdfArray* list = kids && depth < kMaxTreeDepth ? followed(doc, *kids).if_array() : nullptr;
        if (list == nullptr) continue;
        // Pushed in reverse so that the kids are read in order.
        for (auto kid = list->rbegin(); kid != list->rend(); ++kid) stack.emplace_back(&*kid, depth + 1);
    }
    return out;
}

bool destination_is_dangling(const LinkRepairContext& context, const PdfObject& destination, int depth) {
    if (depth >= kMaxNameSteps) return false;
    const PdfObjectDocument& doc = *context.document;
    const PdfObject* current = &followed(doc, destination);
    if (!context.named_destinations.empty()) {
        for (;;) {
            const std::optional<std::string> name = key_bytes(*current);
            if (!name) break;
            auto found = context.named_destinations.find(*name);
            if (found == context.named_destinations.end()) return false;
            if (++depth >= kMaxNameSteps) return false;
            current = &followed(doc, found->second);
        }
    }
    if (const PdfDictionary* dict = current->if_dictionary()) {
        const PdfObject* d = dict->find("D");
        return d != nullptr && destination_is_dangling(context, *d, depth + 1);
    }
    const PdfArray* array = current->if_array();
    if (array == nullptr || array->empty()) return false;
    const PdfObject& first = array->front();
    if (const ObjectId* id = first.if_reference()) return !context.remaining_pages.contains(*id);
    return first.is_null();
}

bool link_action_is_dangling(const LinkRepairContext& context, const PdfDictionary& dictionary) {
    if (const PdfObject* dest = dictionary.find("Dest")) return destination_is_dangling(context, *dest, 0);
    const PdfObject* a = dictionary.find("A");
    if (a == nullptr) return false;
    const PdfDictionary* action = followed(*context.document, *a).if_dictionary();
    if (action == nullptr) return false;
    const PdfObject* s = action->find("S");
    if (s == nullptr || s->if_name() == nullptr || s->if_name()->bytes != "GoTo") return false;
    const PdfObject* d = action->find("D");
    return d != nullptr && destination_is_dangling(context, *d, 0);
}

EngineResult<bool> repair_links_after_page_removal(CoreDocument& doc, std::optional<std::string> bytes,
                                                   std::uint64_t count_before,
                                                   const std::vector<std::uint64_t>& page_map, bool tagged) {
    (void)tagged;  // the structure tree is repaired by the tagging layer, not here
    std::uint64_t count_after = 0;
    {
        PdfiumLock lock;
        if (!bytes) {
            auto written =
                pdfium_save_to_bytes(doc.live->functions(), doc.live->document(), doc.live->output_version);
            if (!written) return std::unexpected(written.error());
            bytes = std::move(*written);
        }
        count_after = page_count_locked(doc);
    }
    auto model = load_pdf_object_model(*bytes, doc.password);
    if (!model) return std::unexpected(model.error());
    PdfObjectDocument& pdf = model->document;

    PageMap labels_map(page_map.begin(), page_map.end());
    auto labels = compute_page_labels(pdf, count_before, labels_map);
    if (!labels) return std::unexpected(labels.error());

    const PageTreeListing listing = list_page_tree_pages(pdf);
    if (listing.pages.size() != page_map.size()) {
        return std::unexpected(structure_error(std::to_string(listing.pages.size()) +
                                               ", pages lues au niveau des objets au lieu de " +
                                               std::to_string(page_map.size())));
    }
    LinkRepairContext context;
    context.document = &pdf;
    std::vector<ObjectId> page_ids;
    for (const PageTreeEntry& entry : listing.pages) {
        if (!entry.id) continue;
        page_ids.push_back(*entry.id);
        context.remaining_pages.insert(*entry.id);
    }
    for (auto& [name, value] : collect_named_destinations(pdf))
        context.named_destinations.try_emplace(name, value);

    // Every test is made before anything changes.
    std::vector<ObjectId> outline_strip;
    if (auto catalog = kestrum::pdf_document_catalog(pdf)) {
        if (const PdfDictionary* outlines = dict_value_as_dictionary(pdf, **catalog, "Outlines")) {
            std::set<ObjectId> visited;
            mark_dangling_outline_items(context, outline_children(pdf, *outlines, 0, visited), outline_strip);
        }
    }
    std::vector<std::pair<ObjectId, PdfArray>> annots_kept;
    for (const ObjectId& id : page_ids) {
        auto page = kestrum::get_pdf_dictionary_by_id(pdf, id);
        if (!page) continue;
        const PdfObject* annots = (*page)->find("Annots");
        const PdfArray* array = annots ? followed(pdf, *annots).if_array() : nullptr;
        if (array == nullptr) continue;
        PdfArray kept;
        for (const PdfObject& element : *array) {
            const PdfDictionary* annotation = followed(pdf, element).if_dictionary();
            const PdfObject* subtype = annotation ? annotation->find("Subtype") : nullptr;
            const bool link = subtype && subtype->if_name() && subtype->if_name()->bytes == "Link";
            if (link && link_action_is_dangling(context, *annotation)) continue;
            kept.push_back(element);
        }
        if (kept.size() < array->size()) annots_kept.emplace_back(id, std::move(kept));
    }
    std::vector<std::string> dests_keys;
    if (auto catalog = kestrum::pdf_document_catalog(pdf)) {
        if (const PdfDictionary* dests = dict_value_as_dictionary(pdf, **catalog, "Dests")) {
            for (const auto& [key, value] : *dests) {
                if (destination_is_dangling(context, value)) dests_keys.push_back(key);
            }
        }
    }
    const std::vector<NameTreeRemoval> removals = dangling_name_tree_pairs(context);

    for (const ObjectId& id : outline_strip) {
        auto object = kestrum::get_pdf_object_by_id_mut(pdf, id);
        PdfDictionary* item = object ? (*object)->if_dictionary() : nullptr;
        if (item == nullptr) continue;
        item->remove("Dest");
        item->remove("A");
    }
    for (auto& [id, kept] : annots_kept) {
        auto object = kestrum::get_pdf_object_by_id_mut(pdf, id);
        PdfDictionary* page = object ? (*object)->if_dictionary() : nullptr;
        if (page != nullptr) page->insert("Annots", PdfObject(std::move(kept)));
    }
    for (const NameTreeRemoval& removal : removals) {
        if (auto applied = apply_removal(pdf, removal); !applied) return std::unexpected(applied.error());
    }
    if (!dests_keys.empty()) {
        auto dests = catalog_dict_entry_mut(pdf, "Dests");
        if (!dests) return std::unexpected(dests.error());
        for (const std::string& key : dests_keys) (*dests)->remove(key);
    }
    const bool changed =
        *labels || !outline_strip.empty() || !annots_kept.empty() || !removals.empty() || !dests_keys.empty();
    if (!changed) return false;
    auto written = serialize_object_document(std::move(*model));
    if (!written) return std::unexpected(written.error());
    if (auto committed = commit_pdfium_document_change(doc, std::move(*written), count_after, false);
        !committed) {
        return std::unexpected(committed.error());
    }
    return true;
}

}  // namespace core
