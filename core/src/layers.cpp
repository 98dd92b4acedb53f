#include "core/layers.h"

#include <algorithm>
#include <span>

#include "core/object_model_copy.h"

namespace core {
namespace {

using kestrum::ObjectId;
using kestrum::PdfArray;
using kestrum::PdfDictionary;
using kestrum::PdfObject;
using kestrum::PdfObjectDocument;

constexpr std::size_t kMaxElements = 100000;
constexpr int kMaxOrderDepth = 32;
// Elements looked at over one whole reading (of the tree, of /AS, of the
// radio groups): shared arrays referenced many times would otherwise
// multiply the work of a hostile file far beyond its size.
constexpr std::size_t kOrderWorkBudget = 200000;

const PdfObject* resolve(const PdfObjectDocument& doc, const PdfObject& value) {
    auto resolved = kestrum::dereference_pdf_object(doc, value);
    return resolved ? resolved->second : nullptr;
}

// A dictionary after references; a stream gives its dictionary.
const PdfDictionary* resolve_dict(const PdfObjectDocument& doc, const PdfObject* value) {
    if (!value) return nullptr;
    const PdfObject* v = resolve(doc, *value);
    if (!v) return nullptr;
    if (const PdfDictionary* d = v->if_dictionary()) return d;
    if (const kestrum::PdfStream* s = v->if_stream()) return &s->dictionary;
    return nullptr;
}

const PdfDictionary* dict_entry(const PdfObjectDocument& doc, const PdfDictionary* dict,
                                std::string_view key) {
    return dict ? resolve_dict(doc, dict->find(key)) : nullptr;
}

std::optional<bool> usage_state(const PdfObjectDocument& doc, const PdfDictionary& group,
                                std::string_view category, std::string_view state_key) {
    const PdfDictionary* usage = dict_entry(doc, &group, "Usage");
    const PdfDictionary* entry = dict_entry(doc, usage, category);
    if (!entry) return std::nullopt;
    auto name = pdf_dict_get_name(doc, *entry, state_key);
    if (!name) return std::nullopt;
    if (*name == "ON") return true;
    if (*name == "OFF") return false;
    return std::nullopt;
}

}  // namespace

const PdfArray* pdf_dict_get_array(const PdfObjectDocument& doc, const PdfDictionary& dict,
                                   std::string_view key) {
    const PdfObject* value = dict.find(key);
    if (!value) return nullptr;
    const PdfObject* v = resolve(doc, *value);
    return v ? v->if_array() : nullptr;
}

std::optional<std::string> pdf_dict_get_name(const PdfObjectDocument& doc, const PdfDictionary& dict,
                                             std::string_view key) {
    const PdfObject* value = dict.find(key);
    if (!value) return std::nullopt;
    const PdfObject* v = resolve(doc, *value);
    if (!v) return std::nullopt;
    if (const kestrum::PdfName* name = v->if_name()) return std::string(name->bytes);
    return std::nullopt;
}

std::string pdf_dict_get_text(const PdfObjectDocument& doc, const PdfDictionary& dict, std::string_view key) {
    const PdfObject* value = dict.find(key);
    if (!value) return {};
    const PdfObject* v = resolve(doc, *value);
    if (!v || !v->if_string()) return {};
    auto text = kestrum::decode_pdf_text_string(*v);
    return text ? *text : std::string{};
}

EngineResult<const PdfDictionary*> catalog_or_engine_error(const PdfObjectDocument& doc) {
    auto catalog = kestrum::pdf_document_catalog(doc);
    if (!catalog)
        return std::unexpected(structure_error("catalogue illisible : " + catalog.error().display()));
    return *catalog;
}

const PdfDictionary* optional_content_properties(const PdfObjectDocument& doc) {
    auto catalog = kestrum::pdf_document_catalog(doc);
    if (!catalog) return nullptr;
    return dict_entry(doc, *catalog, "OCProperties");
}

const PdfDictionary* default_oc_configuration(const PdfObjectDocument& doc) {
    const PdfDictionary* properties = optional_content_properties(doc);
    if (!properties) return nullptr;
    const PdfObject* d = properties->find("D");
    if (!d) return nullptr;
    const PdfObject* v = resolve(doc, *d);
    return v ? v->if_dictionary() : nullptr;
}

std::vector<ObjectId> reference_ids_of_array(const PdfObjectDocument& doc, const PdfArray& elements) {
    std::vector<ObjectId> ids;
    const std::size_t n = std::min(elements.size(), kMaxElements);
    for (std::size_t i = 0; i < n; ++i) {
        const ObjectId* id = elements[i].if_reference();
        if (!id) continue;
        if (kestrum::get_pdf_dictionary_by_id(doc, *id)) ids.push_back(*id);
    }
    return ids;
}

std::vector<ObjectId> list_optional_content_groups(const PdfObjectDocument& doc) {
    const PdfDictionary* properties = optional_content_properties(doc);
    if (!properties) return {};
    const PdfArray* ocgs = pdf_dict_get_array(doc, *properties, "OCGs");
    if (!ocgs) return {};
    std::vector<ObjectId> out;
    ObjectIdSet seen;
    for (const ObjectId& id : reference_ids_of_array(doc, *ocgs))
        if (seen.insert(id).second) out.push_back(id);
    return out;
}

std::unordered_map<ObjectId, bool, kestrum::ObjectIdHash> layer_states_for_event(const PdfObjectDocument& doc,
                                                                                 std::string_view event) {
    std::unordered_map<ObjectId, bool, kestrum::ObjectIdHash> states;
    const std::vector<ObjectId> groups = list_optional_content_groups(doc);
    const PdfDictionary* config = default_oc_configuration(doc);
    if (!config) {
        for (const ObjectId& id : groups) states[id] = true;
        return states;
    }
    const bool base = pdf_dict_get_name(doc, *config, "BaseState") != "OFF";
    for (const ObjectId& id : groups) states[id] = base;
    if (const PdfArray* on = pdf_dict_get_array(doc, *config, "ON"))
        for (const ObjectId& id : reference_ids_of_array(doc, *on)) states[id] = true;
    if (const PdfArray* off = pdf_dict_get_array(doc, *config, "OFF"))
        for (const ObjectId& id : reference_ids_of_array(doc, *off)) states[id] = false;

    const bool print = event == "Print";
    const std::string_view category = print ? "Print" : "View";
    const std::string_view state_key = print ? "PrintState" : "ViewState";
    const PdfArray* as = pdf_dict_get_array(doc, *config, "AS");
    if (!as) return states;
    const std::size_t n = std::min(as->size(), kMaxElements);
    // Many entries naming one long array would multiply the work.
    std::size_t budget = kOrderWorkBudget;
    for (std::size_t i = 0; i < n && budget > 0; ++i) {
        const PdfDictionary* entry = resolve_dict(doc, &(*as)[i]);
        if (!entry) continue;
        if (pdf_dict_get_name(doc, *entry, "Event") != event) continue;
        const PdfArray* categories = pdf_dict_get_array(doc, *entry, "Category");
        if (!categories) continue;
        const bool names_category =
            std::any_of(categories->begin(), categories->end(), [&](const PdfObject& c) {
                const kestrum::PdfName* name = c.if_name();
                return name && name->bytes == category;
            });
        if (!names_category) continue;
        const PdfArray* ocgs = pdf_dict_get_array(doc, *entry, "OCGs");
        if (!ocgs) continue;
        budget -= std::min(budget, std::min(ocgs->size(), kMaxElements));
        for (const ObjectId& id : reference_ids_of_array(doc, *ocgs)) {
            auto group = kestrum::get_pdf_dictionary_by_id(doc, id);
            if (!group) continue;
            if (auto state = usage_state(doc, **group, category, state_key)) states[id] = *state;
        }
    }
    return states;
}

namespace {

std::vector<LayerOrderNode> read_order(const PdfObjectDocument& doc, std::span<const PdfObject> elements,
                                       const ObjectIdSet& known, ObjectIdSet& placed, int depth,
                                       std::size_t& budget) {
    std::vector<LayerOrderNode> out;
    if (depth > kMaxOrderDepth) return out;
    const std::size_t n = std::min(elements.size(), kMaxElements);
    for (std::size_t i = 0; i < n && budget > 0; ++i) {
        --budget;
        const PdfObject& element = elements[i];
        const ObjectId* id = element.if_reference();
        if (id && known.contains(*id)) {
            if (placed.insert(*id).second) out.push_back(LayerOrderNode{*id, {}, {}});
            continue;
        }
        const PdfObject* v = resolve(doc, element);
        const PdfArray* inner = v ? v->if_array() : nullptr;
        if (!inner) continue;
        if (!inner->empty() && (*inner)[0].if_string()) {
            auto label = kestrum::decode_pdf_text_string((*inner)[0]);
            out.push_back(LayerOrderNode{
                std::nullopt, label ? *label : std::string{},
                read_order(doc, std::span(*inner).subspan(1), known, placed, depth + 1, budget)});
            continue;
        }
        std::vector<LayerOrderNode> nested = read_order(doc, *inner, known, placed, depth + 1, budget);
        if (!out.empty() && out.back().is_layer() && out.back().children.empty()) {
            out.back().children = std::move(nested);
        } else {
            for (LayerOrderNode& node : nested) out.push_back(std::move(node));
        }
    }
    return out;
}

}  // namespace

std::vector<LayerOrderNode> read_layer_order(const PdfObjectDocument& doc, const PdfArray& elements,
                                             const ObjectIdSet& known, ObjectIdSet& placed, int depth) {
    std::size_t budget = kOrderWorkBudget;
    return read_order(doc, elements, known, placed, depth, budget);
}

OptionalContentLayers read_optional_content_layers(const PdfObjectDocument& doc) {
    OptionalContentLayers result;
    const std::vector<ObjectId> groups = list_optional_content_groups(doc);
    if (groups.empty()) return result;
    const auto print_states = layer_states_for_event(doc, "Print");
    const auto view_states = layer_states_for_event(doc, "View");
    const PdfDictionary* config = default_oc_configuration(doc);
    ObjectIdSet locked, radio;
    if (config) {
        if (const PdfArray* l = pdf_dict_get_array(doc, *config, "Locked"))
            for (const ObjectId& id : reference_ids_of_array(doc, *l)) locked.insert(id);
        if (const PdfArray* rb = pdf_dict_get_array(doc, *config, "RBGroups")) {
            std::size_t budget = kOrderWorkBudget;
            for (const PdfObject& element : *rb) {
                if (budget == 0) break;
                const PdfObject* v = resolve(doc, element);
                const PdfArray* inner = v ? v->if_array() : nullptr;
                if (!inner) continue;
                budget -= std::min(budget, std::min(inner->size(), kMaxElements) + 1);
                for (const ObjectId& id : reference_ids_of_array(doc, *inner)) radio.insert(id);
            }
        }
    }
    for (const ObjectId& id : groups) {
        LayerInfo layer;
        layer.id = id;
        if (auto group = kestrum::get_pdf_dictionary_by_id(doc, id)) {
            layer.name = pdf_dict_get_text(doc, **group, "Name");
            const PdfDictionary* print = dict_entry(doc, dict_entry(doc, *group, "Usage"), "Print");
            if (print) {
                if (const PdfObject* state = print->find("PrintState")) {
                    const PdfObject* v = resolve(doc, *state);
                    if (v && v->if_name()) layer.print_state = v->if_name()->bytes == "ON";
                }
            }
        }
        auto view = view_states.find(id);
        layer.default_visible = layer.visible = view == view_states.end() || view->second;
        layer.locked = locked.contains(id);
        layer.in_radio_group = radio.contains(id);
        auto printed = print_states.find(id);
        layer.printed = printed == print_states.end() || printed->second;
        result.layers.push_back(std::move(layer));
    }
    ObjectIdSet known(groups.begin(), groups.end());
    ObjectIdSet placed;
    if (config) {
        if (const PdfArray* order = pdf_dict_get_array(doc, *config, "Order"))
            result.order = read_layer_order(doc, *order, known, placed, 0);
    }
    for (const ObjectId& id : groups)
        if (!placed.contains(id)) result.order.push_back(LayerOrderNode{id, {}, {}});
    return result;
}

EngineResult<OptionalContentLayers> document_layers_locked(CoreDocument& doc) {
    OptionalContentLayers layers;
    auto read = with_object_model_copy(doc, [&](const ObjectModelCopy& copy) {
        layers = read_optional_content_layers(copy.document.document);
    });
    if (!read) return std::unexpected(read.error());
    // The overrides live on the record; read them after the copy's lock is
    // released, as the record's other small fields are.
    for (LayerInfo& layer : layers.layers) {
        auto it = std::find_if(doc.layer_states.begin(), doc.layer_states.end(),
                               [&](const LayerState& s) { return s.id == layer.id; });
        if (it == doc.layer_states.end()) continue;
        if (!layer.print_state && layer.printed == layer.default_visible) layer.printed = it->visible;
        layer.visible = it->visible;
    }
    return layers;
}

std::unordered_set<std::string> hidden_layer_names(const OptionalContentLayers& layers) {
    std::unordered_map<std::string, bool> any_visible;
    for (const LayerInfo& layer : layers.layers) any_visible[layer.name] |= layer.default_visible;
    std::unordered_set<std::string> hidden;
    for (const auto& [name, visible] : any_visible)
        if (!visible) hidden.insert(name);
    return hidden;
}

}  // namespace core
