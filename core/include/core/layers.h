// Optional-content groups as the layers the user sees: their names, their
// states for viewing and printing, locking, radio groups and the display
// tree. Reading never fails on odd content: what is missing or malformed
// contributes nothing. Arrays are read up to 100,000 elements and the
// display tree 32 levels below its top.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/document.h"
#include "core/engine_error.h"
#include "kestrum/document.h"
#include "kestrum/object.h"
#include "kestrum/object_id.h"
#include "kestrum/parser.h"

namespace core {

using ObjectIdSet = std::unordered_set<kestrum::ObjectId, kestrum::ObjectIdHash>;

struct LayerInfo {
    std::string name;
    kestrum::ObjectId id;
    bool default_visible = true;
    bool locked = false;
    bool in_radio_group = false;
    bool visible = true;
    bool printed = true;
    std::optional<bool> print_state;
};

// A layer node (id set, no label) or a group node (label, no id).
struct LayerOrderNode {
    std::optional<kestrum::ObjectId> id;
    std::string label;
    std::vector<LayerOrderNode> children;
    bool is_layer() const { return id.has_value(); }
};

struct OptionalContentLayers {
    std::vector<LayerInfo> layers;
    std::vector<LayerOrderNode> order;
    bool empty() const { return layers.empty() && order.empty(); }
};

OptionalContentLayers read_optional_content_layers(const kestrum::PdfObjectDocument& doc);

// The state of every group for a usage event ("View", "Print").
std::unordered_map<kestrum::ObjectId, bool, kestrum::ObjectIdHash> layer_states_for_event(
    const kestrum::PdfObjectDocument& doc, std::string_view event);

// The layers of an open document with the viewer's overrides applied.
// Takes the record's object-model lock itself.
EngineResult<OptionalContentLayers> document_layers_locked(CoreDocument& doc);

// Layer names whose every layer is hidden in the document's own view state.
std::unordered_set<std::string> hidden_layer_names(const OptionalContentLayers& layers);

std::vector<kestrum::ObjectId> list_optional_content_groups(const kestrum::PdfObjectDocument& doc);
const kestrum::PdfDictionary* optional_content_properties(const kestrum::PdfObjectDocument& doc);
const kestrum::PdfDictionary* default_oc_configuration(const kestrum::PdfObjectDocument& doc);
std::vector<kestrum::ObjectId> reference_ids_of_array(const kestrum::PdfObjectDocument& doc,
                                                      const kestrum::PdfArray& elements);
std::vector<LayerOrderNode> read_layer_order(const kestrum::PdfObjectDocument& doc,
                                             const kestrum::PdfArray& elements, const ObjectIdSet& known,
                                             ObjectIdSet& placed, int depth);
// Structure "catalogue illisible : {}" when the catalog cannot be read.
EngineResult<const kestrum::PdfDictionary*> catalog_or_engine_error(const kestrum::PdfObjectDocument& doc);

// Tolerant dictionary readers (references followed; never fail).
const kestrum::PdfArray* pdf_dict_get_array(const kestrum::PdfObjectDocument& doc,
                                            const kestrum::PdfDictionary& dict, std::string_view key);
std::optional<std::string> pdf_dict_get_name(const kestrum::PdfObjectDocument& doc,
                                             const kestrum::PdfDictionary& dict, std::string_view key);
std::string pdf_dict_get_text(const kestrum::PdfObjectDocument& doc, const kestrum::PdfDictionary& dict,
                              std::string_view key);

}  // namespace core
