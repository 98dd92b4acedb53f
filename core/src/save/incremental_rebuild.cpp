#include "core/save/incremental_rebuild.h"

#include <algorithm>
#include <set>
#include <vector>

#include "core/kestrum_io.h"
#include "core/metadata.h"
#include "core/pades/incremental.h"
#include "core/pades/raw.h"
#include "velto/log.h"

namespace core {
namespace {

using kestrum::ObjectId;
using kestrum::PdfDictionary;
using kestrum::PdfObject;
using kestrum::PdfObjectDocument;

constexpr const char* kLogTarget = "zezividi_core::document::signatures";
constexpr int kMaxParentLevels = 32;

Bytes keep_library_output(Bytes output, const EngineError& why) {
    velto::log::warn(kLogTarget, "mise à jour incrémentale de PDFium gardée telle quelle : {}", display(why));
    return output;
}

const PdfDictionary* dictionary_of(const PdfObjectDocument& doc, ObjectId id) {
    auto found = kestrum::get_pdf_dictionary_by_id(doc, id);
    return found ? *found : nullptr;
}

bool is_widget(const PdfDictionary& dict) {
    const PdfObject* subtype = dict.find("Subtype");
    return subtype && subtype->if_name() && subtype->if_name()->bytes == "Widget";
}

bool same_field_value(const PdfObjectDocument& old_doc, const PdfDictionary& old_dict,
                      const PdfObjectDocument& new_doc, const PdfDictionary& new_dict) {
    const auto a = inherited_field_value(old_doc, old_dict);
    const auto b = inherited_field_value(new_doc, new_dict);
    if (!a || !b) return !a && !b;
    return pades::pdf_streams_equal(*a, *b, true);
}

// A widget whose only change is its appearance: no key but /AP differs and
// the field's value is the same.
bool appearance_only_change(const PdfObjectDocument& old_doc, const PdfObjectDocument& new_doc, ObjectId id) {
    const PdfDictionary* old_dict = dictionary_of(old_doc, id);
    const PdfDictionary* new_dict = dictionary_of(new_doc, id);
    if (!old_dict || !new_dict || !is_widget(*new_dict)) return false;
    for (const auto& [key, value] : *old_dict)
        if (widget_entry_differs(*old_dict, *new_dict, key)) return false;
    for (const auto& [key, value] : *new_dict)
        if (widget_entry_differs(*old_dict, *new_dict, key)) return false;
    return same_field_value(old_doc, *old_dict, new_doc, *new_dict);
}

// The ids reachable from the trailer's /Root and /Info, reading the widgets
// of `appearance_only` as they were, so that what only their new
// appearances reach is not visited.
std::set<ObjectId> reachable_ids(const PdfObjectDocument& old_doc, const PdfObjectDocument& new_doc,
                                 const std::set<ObjectId>& appearance_only) {
    std::set<ObjectId> visited;
    std::vector<const PdfObject*> work;
    for (const char* key : {"Root", "Info"})
        if (const PdfObject* v = new_doc.trailer.find(key)) work.push_back(v);
    while (!work.empty()) {
        const PdfObject* value = work.back();
        work.pop_back();
        if (const auto* array = value->if_array()) {
            for (const PdfObject& element : *array) work.push_back(&element);
        } else if (const PdfDictionary* dict = value->if_dictionary()) {
            for (const auto& [key, v] : *dict) work.push_back(&v);
        } else if (const auto* stream = value->if_stream()) {
            for (const auto& [key, v] : stream->dictionary) work.push_back(&v);
        } else if (const ObjectId* ref = value->if_reference()) {
            if (!visited.insert(*ref).second) continue;
            const PdfObjectDocument& source = appearance_only.contains(*ref) ? old_doc : new_doc;
            if (auto it = source.objects.find(*ref); it != source.objects.end()) work.push_back(&it->second);
        }
    }
    return visited;
}

bool trailer_entry_changed(const PdfDictionary& old_trailer, const PdfDictionary& new_trailer,
                           std::string_view key) {
    const PdfObject* a = old_trailer.find(key);
    const PdfObject* b = new_trailer.find(key);
    if (!a || !b) return (a == nullptr) != (b == nullptr);
    return !(*a == *b);
}

}  // namespace

bool widget_entry_differs(const PdfDictionary& old_dict, const PdfDictionary& new_dict,
                          std::string_view key) {
    if (key == "AP") return false;
    const PdfObject* a = old_dict.find(key);
    const PdfObject* b = new_dict.find(key);
    if (a && b) return !pades::pdf_streams_equal(*a, *b, true);
    return true;
}

std::optional<PdfObject> inherited_field_value(const PdfObjectDocument& doc, const PdfDictionary& field) {
    const PdfDictionary* current = &field;
    for (int level = 0; level <= kMaxParentLevels; ++level) {
        if (const PdfObject* v = current->find("V")) return *v;
        const PdfObject* parent = current->find("Parent");
        if (!parent) return std::nullopt;
        auto next = kestrum::dereference_pdf_object(doc, *parent);
        if (!next || !next->second->if_dictionary()) return std::nullopt;
        current = next->second->if_dictionary();
    }
    return std::nullopt;
}

Bytes rebuild_incremental_update(Bytes library_output, std::uint64_t base_length,
                                 const std::optional<std::string>& password,
                                 const std::optional<PdfDate>& date) {
    if (base_length == 0 || base_length >= library_output.size())
        return keep_library_output(std::move(library_output),
                                   structure_error("section de PDFium introuvable"));
    const std::string_view base_bytes = std::string_view(library_output).substr(0, base_length);
    auto old_model = load_pdf_object_model(base_bytes, password);
    if (!old_model) return keep_library_output(std::move(library_output), old_model.error());
    auto new_model = load_pdf_object_model(library_output, password);
    if (!new_model) return keep_library_output(std::move(library_output), new_model.error());
    const PdfObjectDocument& old_doc = old_model->document;
    PdfObjectDocument& new_doc = new_model->document;

    if (date) apply_document_dates(new_doc, *date);

    pades::RawObjectReader reader(base_bytes, old_doc);
    std::vector<pades::IncrementalObject> changed =
        pades::save_changed_objects(reader, new_doc, new_model->encryption.has_value());

    std::set<ObjectId> appearance_only;
    for (const pades::IncrementalObject& entry : changed) {
        const ObjectId id{entry.number, entry.generation};
        if (appearance_only_change(old_doc, new_doc, id)) appearance_only.insert(id);
    }
    if (!appearance_only.empty()) {
        // A new object that only a regenerated appearance reaches goes with it.
        const std::set<ObjectId> visited = reachable_ids(old_doc, new_doc, appearance_only);
        std::erase_if(changed, [&](const pades::IncrementalObject& entry) {
            const ObjectId id{entry.number, entry.generation};
            if (appearance_only.contains(id)) return true;
            return !old_doc.objects.contains(id) && !visited.contains(id);
        });
    }

    const bool root_changed = trailer_entry_changed(old_doc.trailer, new_doc.trailer, "Root");
    const bool info_changed = trailer_entry_changed(old_doc.trailer, new_doc.trailer, "Info");
    if (!root_changed && !info_changed && changed.empty()) {
        library_output.resize(static_cast<std::size_t>(base_length));
        return library_output;
    }

    std::uint32_t largest = old_doc.max_object_number;
    for (const pades::IncrementalObject& entry : changed) largest = std::max(largest, entry.number);
    pades::IncrementalBase base;
    base.bytes = base_bytes;
    base.encryption = new_model->encryption;
    base.trailer = new_doc.trailer;
    std::int64_t old_size = 0;
    if (const PdfObject* s = old_doc.trailer.find("Size"); s && s->if_integer()) old_size = *s->if_integer();
    base.trailer.insert("Size",
                        PdfObject::integer(std::max<std::int64_t>(std::int64_t{largest} + 1, old_size)));
    base.max_object_number = largest;
    auto rebuilt = pades::build_incremental_update(base, changed);
    if (!rebuilt) return keep_library_output(std::move(library_output), rebuilt.error());
    return std::move(*rebuilt);
}

}  // namespace core
