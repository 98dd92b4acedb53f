#include "core/image_edit/purge.h"

#include <unordered_map>
#include <unordered_set>

#include "core/fingerprint.h"
#include "core/kestrum_io.h"
#include "core/structural_repair.h"
#include "velto/log.h"

namespace core {
namespace {

using kestrum::ObjectId;
using kestrum::PdfObject;

constexpr const char* kTarget = "zezividi_core::image_edit::purge";

struct IdHash {
    std::size_t operator()(const ObjectId& id) const {
        return std::hash<std::uint64_t>()((std::uint64_t{id.number} << 16) | id.generation);
    }
};
using IdSet = std::unordered_set<ObjectId, IdHash>;
using Counts = std::unordered_map<ObjectId, std::uint32_t, IdHash>;

void hash_dimension(SipHasher& hasher, const kestrum::PdfDictionary& dict, std::string_view key) {
    const PdfObject* value = dict.find(key);
    const std::int64_t* number = value ? value->if_integer() : nullptr;
    if (number == nullptr) {
        hasher.write_u64(0);
        return;
    }
    hasher.write_u64(1);
    hasher.write_u64(static_cast<std::uint64_t>(*number));
}

// A dictionary that keeps the document together stays even when only a
// removed object referenced it.
bool may_cascade(const PdfObject& object) {
    if (object.if_array() != nullptr || object.is_stream()) return true;
    const kestrum::PdfDictionary* dict = object.if_dictionary();
    if (dict == nullptr) return false;
    const PdfObject* type = dict->find("Type");
    if (type == nullptr || type->if_name() == nullptr) return true;
    const std::string& name = type->if_name()->bytes;
    return name != "Catalog" && name != "Pages" && name != "Page";
}

// Candidates with no reference left (a count of zero or none).
std::vector<ObjectId> collect_unreferenced_ids(const IdSet& candidates, const Counts& counts) {
    std::vector<ObjectId> out;
    for (const ObjectId& id : candidates) {
        auto found = counts.find(id);
        if (found == counts.end() || found->second == 0) out.push_back(id);
    }
    return out;
}

}  // namespace

std::optional<std::uint64_t> image_xobject_info(const kestrum::PdfObjectDocument& doc, ObjectId id) {
    auto found = doc.objects.find(id);
    if (found == doc.objects.end()) return std::nullopt;
    const kestrum::PdfStream* stream = found->second.if_stream();
    if (stream == nullptr) return std::nullopt;
    const PdfObject* subtype = stream->dictionary.find("Subtype");
    if (subtype == nullptr || subtype->if_name() == nullptr || subtype->if_name()->bytes != "Image") {
        return std::nullopt;
    }
    SipHasher hasher = new_fingerprint_hasher();
    hasher.write_u64(stream->content.size());
    hasher.write(stream->content.data(), stream->content.size());
    for (const char* key : {"Width", "Height", "BitsPerComponent"})
        hash_dimension(hasher, stream->dictionary, key);
    return hasher.finish();
}

void push_references_in_value(const PdfObject& value, std::vector<ObjectId>& stack) {
    // An explicit work list: hostile nesting cannot exhaust the call stack.
    std::vector<const PdfObject*> work{&value};
    while (!work.empty()) {
        const PdfObject* current = work.back();
        work.pop_back();
        if (const ObjectId* id = current->if_reference()) {
            stack.push_back(*id);
        } else if (const kestrum::PdfArray* array = current->if_array()) {
            for (const PdfObject& item : *array) work.push_back(&item);
        } else if (const kestrum::PdfDictionary* dict = current->if_dictionary()) {
            for (const auto& [key, item] : *dict) work.push_back(&item);
        } else if (const kestrum::PdfStream* stream = current->if_stream()) {
            for (const auto& [key, item] : stream->dictionary) work.push_back(&item);
        }
    }
}

Bytes purge_replaced_images(Bytes bytes, const std::optional<std::string>& password,
                            const std::vector<ReplacedImage>& replaced) {
    if (replaced.empty()) return bytes;
    auto model = load_pdf_object_model(bytes, password);
    if (!model) {
        velto::log::warn(kTarget, "images remplacées non retirées du fichier : {}", display(model.error()));
        return bytes;
    }
    kestrum::PdfObjectDocument& doc = model->document;
    IdSet candidates;
    for (const ReplacedImage& image : replaced) {
        const auto fingerprint = image_xobject_info(doc, image.id);
        if (fingerprint && *fingerprint == image.fingerprint) candidates.insert(image.id);
    }
    if (candidates.empty()) return bytes;

    Counts counts;
    std::vector<ObjectId> references;
    for (const auto& [id, object] : doc.objects) push_references_in_value(object, references);
    for (const auto& [key, value] : doc.trailer) push_references_in_value(value, references);
    for (const ObjectId& id : references) ++counts[id];

    std::vector<ObjectId> work = collect_unreferenced_ids(candidates, counts);
    std::uint64_t removed = 0;
    while (!work.empty()) {
        const ObjectId id = work.back();
        work.pop_back();
        auto found = doc.objects.find(id);
        if (found == doc.objects.end()) continue;
        const PdfObject object = std::move(found->second);
        doc.objects.erase(found);
        ++removed;
        std::vector<ObjectId> inside;
        push_references_in_value(object, inside);
        for (const ObjectId& child : inside) {
            auto count = counts.find(child);
            if (count == counts.end()) continue;
            const std::uint32_t before = count->second;
            if (before > 0) --count->second;
            if (before > 1) continue;
            auto target = doc.objects.find(child);
            if (target != doc.objects.end() && may_cascade(target->second)) work.push_back(child);
        }
    }
    if (removed == 0) return bytes;
    auto written = serialize_object_document(std::move(*model));
    if (!written) {
        velto::log::warn(kTarget, "images remplacées non retirées du fichier : {}", display(written.error()));
        return bytes;
    }
    return std::move(*written);
}

}  // namespace core
