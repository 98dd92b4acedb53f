#include "core/page_tree_listing.h"

#include <map>
#include <unordered_set>

#include <fmt/format.h>

namespace core {
using namespace kestrum;
namespace {

constexpr std::string_view kInheritable[] = {"Resources", "MediaBox", "CropBox", "Rotate"};

struct IdHash {
    std::size_t operator()(ObjectId id) const { return (std::size_t{id.number} << 16) ^ id.generation; }
};
using IdSet = std::unordered_set<ObjectId, IdHash>;

bool has_name(const PdfDictionary& dict, std::string_view key, std::string_view name) {
    const PdfObject* value = dict.find(key);
    return value && value->if_name() && value->if_name()->bytes == name;
}

// The kids' running inherited set: the parent's, with this node's own values
// replacing them, kept in attribute order.
PdfDictionary running_inherited(const PdfDictionary& parent, const PdfDictionary& node) {
    PdfDictionary out;
    for (std::string_view key : kInheritable) {
        if (const PdfObject* own = node.find(key)) out.insert(ByteString(key), *own);
        else if (const PdfObject* above = parent.find(key)) out.insert(ByteString(key), *above);
    }
    return out;
}

struct Walker {
    const PdfObjectDocument& doc;
    PageTreeListing& listing;
    IdSet visited;

    std::uint64_t walk(ObjectId node_id, const PdfDictionary& node, const PdfDictionary& parent_inherited, int level) {
        if (!has_name(node, "Type", "Pages")) listing.regular = false;
        const PdfDictionary inherited = running_inherited(parent_inherited, node);

        const PdfObject* kids_value = node.find("Kids");
        const PdfArray* kids = nullptr;
        if (kids_value) {
            if (auto resolved = dereference_pdf_object(doc, *kids_value)) kids = resolved->second->if_array();
        }
        if (!kids) {
            listing.regular = false;
            return 0;
        }
        const int kid_level = level + 1;
        std::uint64_t count = 0;
        for (const PdfObject& kid : *kids) {
            const ObjectId* kid_id = kid.if_reference();
            const PdfDictionary* kid_dict = nullptr;
            if (kid_id) {
                auto target = get_pdf_object_by_id(doc, *kid_id);
                if (target) kid_dict = (*target)->if_dictionary();
            }
            if (!kid_id || !kid_dict) {
                listing.regular = false;
                listing.pages.push_back(PageTreeEntry{});
                ++count;
                continue;
            }
            if (*kid_id == node_id) {
                listing.regular = false;
                continue;
            }
            const PdfObject* parent = kid_dict->find("Parent");
            if (!parent || !parent->if_reference() || *parent->if_reference() != node_id) listing.regular = false;

            if (kid_dict->contains("Kids")) {
                if (kid_level > kMaxPageTreeLevel || visited.contains(*kid_id)) {
                    listing.regular = false;
                    continue;
                }
                visited.insert(*kid_id);
                listing.nodes.push_back(*kid_id);
                count += walk(*kid_id, *kid_dict, inherited, kid_level);
                continue;
            }
            if (!has_name(*kid_dict, "Type", "Page")) listing.regular = false;
            else if (!visited.insert(*kid_id).second) listing.regular = false;

            PageTreeEntry entry{*kid_id, {}};
            for (std::string_view key : kInheritable) {
                if (kid_dict->contains(key)) continue;
                if (const PdfObject* value = inherited.find(key)) entry.inherited.insert(ByteString(key), *value);
            }
            if (!entry.inherited.empty()) listing.inherits = true;
            if (const PdfObject* annots = kid_dict->find("Annots"); annots && annots->if_reference()) {
                if (!listing.annots_targets.insert(*annots->if_reference()).second) listing.shared_annots = true;
            }
            listing.pages.push_back(std::move(entry));
            ++count;
        }
        const PdfObject* node_count = node.find("Count");
        if (!node_count || !node_count->if_integer() || *node_count->if_integer() != static_cast<std::int64_t>(count))
            listing.regular = false;
        return count;
    }
};

ObjectId allocate(PdfObjectDocument& doc) { return ObjectId{++doc.max_object_number, 0}; }

}  // namespace

PageTreeListing list_page_tree_pages(const PdfObjectDocument& doc) {
    PageTreeListing listing;
    auto catalog = pdf_document_catalog(doc);
    const PdfObject* pages = catalog ? (*catalog)->find("Pages") : nullptr;
    const ObjectId* root_id = pages ? pages->if_reference() : nullptr;
    const PdfDictionary* root = nullptr;
    if (root_id) {
        if (auto target = get_pdf_object_by_id(doc, *root_id)) root = (*target)->if_dictionary();
    }
    if (!root) {
        listing.regular = false;
        return listing;
    }
    if (root->contains("Parent")) listing.regular = false;
    if (!root->contains("Kids")) {
        listing.regular = false;
        listing.pages.push_back(PageTreeEntry{*root_id, {}});
        return listing;
    }
    listing.nodes.push_back(*root_id);
    Walker walker{doc, listing, {*root_id}};
    walker.walk(*root_id, *root, PdfDictionary{}, 0);
    return listing;
}

void set_page_tree_entries(PdfObjectDocument& doc, std::vector<PageTreeEntry>& entries) {
    for (PageTreeEntry& entry : entries) {
        if (entry.inherited.empty() || !entry.id) continue;
        auto page = get_pdf_object_by_id_mut(doc, *entry.id);
        PdfDictionary* dict = page ? (*page)->if_dictionary() : nullptr;
        if (dict) {
            for (std::string_view key : kInheritable) {
                if (dict->contains(key)) continue;
                if (const PdfObject* value = entry.inherited.find(key)) dict->insert(ByteString(key), *value);
            }
        }
        entry.inherited = PdfDictionary{};
    }
}

void unshare_page_annots(PdfObjectDocument& doc, const std::vector<ObjectId>& pages) {
    std::map<ObjectId, int> uses;
    auto annots_target = [&](ObjectId page) -> std::optional<ObjectId> {
        auto dict = get_pdf_dictionary_by_id(doc, page);
        if (!dict) return std::nullopt;
        const PdfObject* annots = (*dict)->find("Annots");
        if (!annots || !annots->if_reference()) return std::nullopt;
        return *annots->if_reference();
    };
    for (ObjectId page : pages)
        if (auto target = annots_target(page)) ++uses[*target];
    for (ObjectId page : pages) {
        auto target = annots_target(page);
        if (!target || uses[*target] < 2) continue;
        PdfArray copy;
        if (auto stored = doc.objects.find(*target); stored != doc.objects.end())
            if (const PdfArray* array = stored->second.if_array()) copy = *array;
        auto object = get_pdf_object_by_id_mut(doc, page);
        if (!object) continue;
        if (PdfDictionary* dict = (*object)->if_dictionary()) dict->insert("Annots", PdfObject(std::move(copy)));
    }
}

EngineResult<void> normalize_page_tree(PdfObjectDocument& doc, std::vector<PageTreeEntry> entries,
                                       const std::vector<ObjectId>& old_nodes) {
    set_page_tree_entries(doc, entries);
    const ObjectId root = allocate(doc);

    PdfArray kids;
    std::vector<ObjectId> placed_order;
    IdSet placed;
    for (const PageTreeEntry& entry : entries) {
        if (!entry.id) continue;  // callers drop unresolved entries first
        auto page = get_pdf_dictionary_by_id(doc, *entry.id);
        if (!page)
            return std::unexpected(
                structure_error(fmt::format("page {} illisible : {}", entry.id->number, page.error().display())));
        PdfDictionary copy = **page;
        copy.insert("Type", PdfObject::name("Page"));
        copy.insert("Parent", PdfObject(root));
        copy.remove("Kids");
        copy.remove("Count");
        const ObjectId id = placed.insert(*entry.id).second ? *entry.id : allocate(doc);
        doc.objects[id] = PdfObject(std::move(copy));
        kids.push_back(PdfObject(id));
        placed_order.push_back(id);
    }
    unshare_page_annots(doc, placed_order);
    for (ObjectId node : old_nodes)
        if (!placed.contains(node)) doc.objects.erase(node);

    PdfDictionary root_dict;
    root_dict.insert("Type", PdfObject::name("Pages"));
    const auto count = static_cast<std::int64_t>(kids.size());
    root_dict.insert("Kids", PdfObject(std::move(kids)));
    root_dict.insert("Count", PdfObject::integer(count));
    doc.objects[root] = PdfObject(std::move(root_dict));

    auto catalog = pdf_document_catalog_mut(doc);
    if (!catalog) return std::unexpected(structure_error(catalog.error().display()));
    (*catalog)->insert("Pages", PdfObject(root));
    return {};
}

}  // namespace core
