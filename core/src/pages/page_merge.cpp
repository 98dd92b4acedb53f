#include "core/pages/page_merge.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/page_tree_listing.h"
#include "core/pages/link_label_repair.h"
#include "core/pages/page_labels.h"

namespace core {
namespace {

using kestrum::ObjectId;
using kestrum::PdfArray;
using kestrum::PdfDictionary;
using kestrum::PdfObject;
using kestrum::PdfObjectDocument;

EngineError pages_unreadable(std::size_t found, std::uint64_t expected) {
    return structure_error(std::to_string(found) + ", pages lues au niveau des objets au lieu de " +
                           std::to_string(expected));
}

// Copies objects of the source into the target under new numbers, following
// references; references to `cut` ids become null.
class ObjectCopier {
public:
    ObjectCopier(PdfObjectDocument& target, const PdfObjectDocument& source, std::set<ObjectId> cut)
        : target_(target), source_(source), cut_(std::move(cut)) {
        for (const auto& [id, object] : target_.objects) {
            if (id.number > target_.max_object_number) target_.max_object_number = id.number;
        }
    }

    // The new id of a source object, queued for copying on first sight.
    std::optional<ObjectId> map(ObjectId id) {
        if (cut_.contains(id) || !source_.objects.contains(id)) return std::nullopt;
        auto [it, fresh] = mapped_.try_emplace(id, ObjectId{});
        if (fresh) {
            it->second = ObjectId{++target_.max_object_number, 0};
            queue_.push_back(id);
        }
        return it->second;
    }

    PdfObject remap(const PdfObject& value) {
        if (const ObjectId* id = value.if_reference()) {
            auto mapped = map(*id);
            return mapped ? PdfObject(*mapped) : PdfObject::null();
        }
        if (const PdfArray* array = value.if_array()) {
            PdfArray out;
            out.reserve(array->size());
            for (const PdfObject& item : *array) out.push_back(remap(item));
            return PdfObject(std::move(out));
        }
        if (const PdfDictionary* dict = value.if_dictionary()) return PdfObject(remap_dictionary(*dict));
        if (const kestrum::PdfStream* stream = value.if_stream()) {
            kestrum::PdfStream copy = *stream;
            copy.dictionary = remap_dictionary(stream->dictionary);
            return PdfObject(std::move(copy));
        }
        return value;
    }

    PdfDictionary remap_dictionary(const PdfDictionary& dict) {
        PdfDictionary out;
        for (const auto& [key, value] : dict) out.insert(key, remap(value));
        return out;
    }

    // Copies every queued object; the page objects are written by the caller.
    void drain(const std::set<ObjectId>& written_by_caller) {
        while (!queue_.empty()) {
            const ObjectId id = queue_.back();
            queue_.pop_back();
            if (written_by_caller.contains(id)) continue;
            target_.objects[mapped_.at(id)] = remap(source_.objects.at(id));
        }
    }

    // Copies every queued object, the pages included.
    void drain_all() { drain({}); }

private:
    PdfObjectDocument& target_;
    const PdfObjectDocument& source_;
    std::set<ObjectId> cut_;
    std::map<ObjectId, ObjectId> mapped_;
    std::vector<ObjectId> queue_;
};

// The catalog's entry as a dictionary for change, created direct when absent.
PdfDictionary* catalog_dictionary(PdfObjectDocument& doc, std::string_view key) {
    auto catalog = kestrum::pdf_document_catalog_mut(doc);
    if (!catalog) return nullptr;
    PdfObject* entry = (*catalog)->find(key);
    if (entry == nullptr) {
        (*catalog)->insert(std::string(key), PdfObject(PdfDictionary{}));
        return (*catalog)->find(key)->if_dictionary();
    }
    if (const ObjectId* id = entry->if_reference()) {
        auto dict = kestrum::get_pdf_dictionary_by_id_mut(doc, *id);
        return dict ? *dict : nullptr;
    }
    return entry->if_dictionary();
}

// The source's top-level bookmarks, copied, go after the target's.
EngineResult<void> append_outline(PdfObjectDocument& merged, const PdfObjectDocument& source,
                                  ObjectCopier& copier, std::optional<ObjectId> source_root) {
    if (!source_root) return {};
    auto root = kestrum::get_pdf_dictionary_by_id(source, *source_root);
    if (!root) return {};
    const PdfObject* first = (*root)->find("First");
    const PdfObject* last = (*root)->find("Last");
    if (first == nullptr || last == nullptr || !first->if_reference() || !last->if_reference()) return {};
    const auto new_first = copier.map(*first->if_reference());
    const auto new_last = copier.map(*last->if_reference());
    if (!new_first || !new_last) return {};
    std::int64_t count = 0;
    if (const PdfObject* c = (*root)->find("Count"); c && c->if_integer()) count = *c->if_integer();

    auto catalog = kestrum::pdf_document_catalog_mut(merged);
    if (!catalog) return std::unexpected(structure_error(catalog.error().display()));
    std::optional<ObjectId> target_root;
    if (const PdfObject* outlines = (*catalog)->find("Outlines")) {
        if (const ObjectId* id = outlines->if_reference()) target_root = *id;
    }
    if (!target_root || !kestrum::get_pdf_dictionary_by_id(merged, *target_root)) {
        target_root = ObjectId{++merged.max_object_number, 0};
        PdfDictionary fresh;
        fresh.insert("Type", PdfObject::name("Outlines"));
        merged.objects[*target_root] = PdfObject(std::move(fresh));
        (*catalog)->insert("Outlines", PdfObject(*target_root));
    }
    copier.drain_all();
    // Each copied top-level item now hangs under the target's root.
    std::set<ObjectId> seen;
    for (std::optional<ObjectId> item = new_first; item && seen.insert(*item).second;) {
        auto dict = kestrum::get_pdf_dictionary_by_id_mut(merged, *item);
        if (!dict) break;
        (*dict)->insert("Parent", PdfObject(*target_root));
        const PdfObject* next = (*dict)->find("Next");
        item = next && next->if_reference() ? std::optional<ObjectId>(*next->if_reference()) : std::nullopt;
    }
    auto target = kestrum::get_pdf_dictionary_by_id_mut(merged, *target_root);
    if (!target) return {};
    PdfDictionary& outline = **target;
    const PdfObject* old_last = outline.find("Last");
    if (old_last && old_last->if_reference()) {
        const ObjectId previous = *old_last->if_reference();
        if (auto prev = kestrum::get_pdf_dictionary_by_id_mut(merged, previous)) {
            (*prev)->insert("Next", PdfObject(*new_first));
            if (auto head = kestrum::get_pdf_dictionary_by_id_mut(merged, *new_first)) {
                (*head)->insert("Prev", PdfObject(previous));
            }
        }
    } else {
        outline.insert("First", PdfObject(*new_first));
    }
    outline.insert("Last", PdfObject(*new_last));
    std::int64_t total = count < 0 ? -count : count;
    if (const PdfObject* c = outline.find("Count"); c && c->if_integer() && *c->if_integer() > 0) {
        total += *c->if_integer();
    }
    outline.insert("Count", PdfObject::integer(total));
    return {};
}

}  // namespace

EngineResult<void> merge_source_pages(PdfObjectDocument& target, std::uint64_t target_count,
                                      const PdfObjectDocument& source, std::uint64_t source_count,
                                      std::uint64_t index) {
    const PageTreeListing target_pages = list_page_tree_pages(target);
    const PageTreeListing source_pages = list_page_tree_pages(source);
    for (const auto* listing : {&target_pages, &source_pages}) {
        for (const PageTreeEntry& entry : listing->pages) {
            if (entry.unresolved())
                return std::unexpected(structure_error("page illisible dans l'arbre des pages"));
        }
    }
    if (target_pages.pages.size() != target_count) {
        return std::unexpected(pages_unreadable(target_pages.pages.size(), target_count));
    }
    if (source_pages.pages.size() != source_count) {
        return std::unexpected(pages_unreadable(source_pages.pages.size(), source_count));
    }
    if (index > target_count)
        return std::unexpected(EngineError{EngineError::PageOutOfRange{index, target_count}});

    PdfObjectDocument& merged = target;
    std::set<ObjectId> cut(source_pages.nodes.begin(), source_pages.nodes.end());
    if (const PdfObject* root = source.trailer.find("Root"); root && root->if_reference()) {
        cut.insert(*root->if_reference());
    }
    // The source's outline root is replaced by the target's.
    std::optional<ObjectId> source_outlines;
    if (auto catalog = kestrum::pdf_document_catalog(source)) {
        if (const PdfObject* outlines = (*catalog)->find("Outlines"); outlines && outlines->if_reference()) {
            source_outlines = *outlines->if_reference();
            cut.insert(*source_outlines);
        }
    }
    ObjectCopier copier(merged, source, cut);

    std::set<ObjectId> source_page_ids;
    std::vector<PageTreeEntry> inserted;
    for (const PageTreeEntry& entry : source_pages.pages) {
        source_page_ids.insert(*entry.id);
        auto id = copier.map(*entry.id);
        if (!id) return std::unexpected(structure_error("page illisible dans l'arbre des pages"));
        inserted.push_back(PageTreeEntry{*id, {}});
    }
    for (std::size_t k = 0; k < source_pages.pages.size(); ++k) {
        const PageTreeEntry& entry = source_pages.pages[k];
        auto page = kestrum::get_pdf_dictionary_by_id(source, *entry.id);
        if (!page) return std::unexpected(structure_error(page.error().display()));
        PdfDictionary copy = **page;
        for (const auto& [key, value] : entry.inherited) {
            if (!copy.contains(key)) copy.insert(key, value);
        }
        copy.remove("Parent");
        // The target's structure tree does not know these pages.
        copy.remove("StructParents");
        merged.objects[*inserted[k].id] = PdfObject(copier.remap_dictionary(copy));
    }

    // Form fields and named destinations of the source.
    std::vector<PdfObject> fields;
    if (auto catalog = kestrum::pdf_document_catalog(source)) {
        if (const PdfObject* form = (*catalog)->find("AcroForm")) {
            auto dict = kestrum::dereference_pdf_object(source, *form);
            const PdfDictionary* acroform = dict ? dict->second->if_dictionary() : nullptr;
            if (const PdfObject* list = acroform ? acroform->find("Fields") : nullptr) {
                auto array = kestrum::dereference_pdf_object(source, *list);
                if (array && array->second->if_array()) {
                    for (const PdfObject& field : *array->second->if_array())
                        fields.push_back(copier.remap(field));
                }
            }
        }
    }
    std::set<std::string> taken;
    for (const auto& [name, value] : collect_named_destinations(target)) taken.insert(name);
    std::vector<std::pair<std::string, PdfObject>> destinations;
    for (const auto& [name, value] : collect_named_destinations(source)) {
        if (taken.insert(name).second) destinations.emplace_back(name, copier.remap(value));
    }
    copier.drain(source_page_ids);
    if (auto appended = append_outline(merged, source, copier, source_outlines); !appended) {
        return std::unexpected(appended.error());
    }

    if (!fields.empty()) {
        PdfDictionary* acroform = catalog_dictionary(merged, "AcroForm");
        if (acroform == nullptr) return std::unexpected(structure_error("formulaire du document illisible"));
        PdfArray list;
        if (const PdfObject* existing = acroform->find("Fields")) {
            auto array = kestrum::dereference_pdf_object(merged, *existing);
            if (array && array->second->if_array()) list = *array->second->if_array();
        }
        list.insert(list.end(), fields.begin(), fields.end());
        acroform->insert("Fields", PdfObject(std::move(list)));
    }
    if (!destinations.empty()) {
        PdfDictionary* dests = catalog_dictionary(merged, "Dests");
        if (dests == nullptr) return std::unexpected(structure_error("destinations nommées illisibles"));
        for (auto& [name, value] : destinations) dests->insert(name, std::move(value));
    }

    std::vector<PageTreeEntry> entries;
    for (std::size_t i = 0; i < target_pages.pages.size(); ++i) {
        if (i == index) entries.insert(entries.end(), inserted.begin(), inserted.end());
        entries.push_back(target_pages.pages[i]);
    }
    if (index == target_pages.pages.size()) entries.insert(entries.end(), inserted.begin(), inserted.end());
    if (auto rebuilt = normalize_page_tree(merged, std::move(entries), target_pages.nodes); !rebuilt) {
        return std::unexpected(rebuilt.error());
    }

    // The target's pages keep their labels, the inserted pages bring theirs.
    const std::vector<std::optional<PageLabel>> target_labels = read_page_labels(merged, target_count);
    const std::vector<std::optional<PageLabel>> source_labels = read_page_labels(source, source_count);
    std::vector<std::optional<PageLabel>> labels(target_labels.begin(), target_labels.end());
    labels.insert(labels.begin() + static_cast<std::ptrdiff_t>(index), source_labels.begin(),
                  source_labels.end());
    if (auto written = write_page_labels(merged, target_labels, labels); !written) {
        return std::unexpected(written.error());
    }
    return {};
}

}  // namespace core
