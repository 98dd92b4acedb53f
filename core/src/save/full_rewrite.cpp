#include "core/save/full_rewrite.h"

#include <memory>

#include "core/kestrum_io.h"
#include "core/metadata.h"
#include "core/pades/incremental.h"
#include "core/pades/raw.h"
#include "core/saved_objects.h"
#include "core/structural_repair.h"
#include "core/xmp.h"
#include "kestrum/xref.h"
#include "velto/log.h"
#include "velto/utf8.h"

namespace core {
namespace {

using kestrum::ObjectId;
using kestrum::PdfDictionary;
using kestrum::PdfObject;

constexpr const char* kMetadataTarget = "zezividi_core::metadata";
constexpr const char* kLayersTarget = "zezividi_core::advanced::layers";

bool valid_utf8(std::string_view text) { return velto::is_valid_utf8(text); }

// The trailer of the section the last "startxref" names (a table's trailer
// or a cross-reference stream's dictionary).
std::optional<PdfDictionary> last_trailer(std::string_view file) {
    const auto start = pades::last_startxref_offset(file);
    if (!start) return std::nullopt;
    const std::size_t at = kestrum::check_xref_offset(file, static_cast<std::size_t>(*start));
    auto section =
        kestrum::read_xref_section(file, at, nullptr, kestrum::structural_decode_limit(file.size()));
    if (!section) return std::nullopt;
    return std::move(section->trailer);
}

std::optional<FdfValue::Reference> reference_of(const PdfObject* value) {
    if (!value || !value->if_reference()) return std::nullopt;
    return FdfValue::Reference{value->if_reference()->number, value->if_reference()->generation};
}

const FdfValue::Dictionary* raw_dictionary(const std::optional<FdfValue>& value) {
    return value ? std::get_if<FdfValue::Dictionary>(&value->value) : nullptr;
}

// Loads the bytes with the date request's password, writes the dates into
// the object model and the whole file again.
Bytes rewrite_with_dates(Bytes bytes, const std::optional<std::string>& password, const PdfDate& date) {
    velto::log::debug(kMetadataTarget, "date de modification : chemin complet (kestrum)");
    auto model = load_pdf_object_model(bytes, password);
    if (!model) {
        velto::log::warn(kMetadataTarget, "date de modification non écrite : {}", display(model.error()));
        return bytes;
    }
    apply_document_dates(model->document, date);
    auto written = serialize_object_document(std::move(*model));
    if (!written) {
        velto::log::warn(kMetadataTarget, "date de modification non écrite : {}", display(written.error()));
        return bytes;
    }
    return std::move(*written);
}

}  // namespace

std::optional<RevisionProperties> read_revision_properties(const Bytes& bytes) {
    std::size_t header = bytes.find("%PDF-");
    if (header == std::string::npos) header = 0;
    const std::string_view file = std::string_view(bytes).substr(header);
    auto trailer = last_trailer(file);
    if (!trailer) return std::nullopt;
    if (trailer->contains("Encrypt")) return std::nullopt;  // never updated this way

    const SavedObjectIndex index = read_saved_objects_index(std::make_shared<const std::string>(bytes));
    RevisionProperties properties;
    properties.trailer = *trailer;

    if (const PdfObject* info = trailer->find("Info")) {
        const auto ref = reference_of(info);
        if (!ref) return std::nullopt;
        const auto value = resolve_saved_value(index, FdfValue{*ref});
        const FdfValue::Dictionary* dict = raw_dictionary(value);
        if (!dict) return std::nullopt;
        properties.info.emplace(ObjectId{ref->number, ref->generation}, pdf_dictionary_from_raw(*dict));
    }

    const auto root = reference_of(trailer->find("Root"));
    const FdfValue::Dictionary* catalog = nullptr;
    std::optional<FdfValue> catalog_value;
    if (root) catalog_value = resolve_saved_value(index, FdfValue{*root});
    catalog = raw_dictionary(catalog_value);
    if (!catalog) return std::nullopt;

    properties.metadata = RevisionProperties::Absent{};
    const FdfValue* metadata = nullptr;
    for (const auto& [key, value] : *catalog)
        if (key == "Metadata") metadata = &value;  // the last of repeated keys counts
    const auto* metadata_ref = metadata ? std::get_if<FdfValue::Reference>(&metadata->value) : nullptr;
    if (metadata_ref) {
        auto stream = read_saved_stream(index, metadata_ref->number, metadata_ref->generation);
        if (!stream || raw_dictionary_has_filter(stream->dictionary)) {
            properties.metadata = RevisionProperties::Unusable{};
        } else {
            if (stream->data_start > stream->data_end || stream->data_end > bytes.size()) return std::nullopt;
            properties.metadata = RevisionProperties::Present{
                ObjectId{metadata_ref->number, metadata_ref->generation},
                pdf_dictionary_from_raw(stream->dictionary),
                bytes.substr(stream->data_start, stream->data_end - stream->data_start)};
        }
    }
    properties.max_object_number = max_saved_object_number(index);
    return properties;
}

bool append_properties_update(const RevisionProperties& properties, Bytes& bytes,
                              const std::vector<std::pair<ObjectId, PdfObject>>& changed) {
    pades::IncrementalBase base;
    base.trailer = properties.trailer;
    base.max_object_number = properties.max_object_number;
    std::vector<pades::IncrementalObject> objects;
    for (const auto& [id, object] : changed) {
        base.max_object_number = std::max(base.max_object_number, id.number);
        objects.push_back({id.number, id.generation, object});
    }
    if (auto appended = pades::append_incremental_section(bytes, base, objects); !appended) {
        velto::log::warn(kMetadataTarget, "mise à jour incrémentale des propriétés non écrite : {}",
                         display(appended.error()));
        return false;
    }
    return true;
}

Bytes restore_layer_visibility(Bytes bytes, const std::optional<std::string>& /*password*/,
                               const std::vector<LayerState>& /*layers*/) {
    velto::log::warn(kLayersTarget, "visibilité des calques non rétablie : {}",
                     "réglage des calques non disponible");
    return bytes;
}

Bytes write_modification_dates(Bytes bytes, const std::optional<std::string>& password, const PdfDate& date) {
    auto properties = read_revision_properties(bytes);
    if (!properties) return rewrite_with_dates(std::move(bytes), password, date);

    std::vector<std::pair<ObjectId, PdfObject>> changed;
    if (properties->info && properties->info->second.contains("ModDate")) {
        PdfDictionary info = properties->info->second;
        info.insert("ModDate", PdfObject::string(format_pdf_date(date)));
        changed.emplace_back(properties->info->first, PdfObject(std::move(info)));
    }
    if (std::holds_alternative<RevisionProperties::Unusable>(properties->metadata))
        return rewrite_with_dates(std::move(bytes), password, date);
    if (const auto* present = std::get_if<RevisionProperties::Present>(&properties->metadata)) {
        if (!valid_utf8(present->packet)) {
            velto::log::warn(kMetadataTarget, "paquet XMP illisible : dates XMP non mises à jour");
        } else if (auto updated = update_xmp_dates(present->packet, format_xmp_date(date)); !updated) {
            velto::log::warn(kMetadataTarget, "paquet XMP illisible ({}) : dates XMP non mises à jour",
                             updated.error());
        } else if (*updated != present->packet) {
            changed.emplace_back(
                present->id, PdfObject(kestrum::new_pdf_stream(present->dictionary, std::move(*updated))));
        }
    }
    if (changed.empty()) return bytes;
    if (append_properties_update(*properties, bytes, changed)) return bytes;
    return rewrite_with_dates(std::move(bytes), password, date);
}

}  // namespace core
