#include "core/save/password_fields.h"

#include <charconv>
#include <set>
#include <unordered_set>
#include <vector>

#include "core/kestrum_io.h"
#include "core/pades/incremental.h"
#include "core/structural_repair.h"
#include "kestrum/content.h"
#include "kestrum/filters.h"
#include "velto/log.h"

namespace core {
namespace {

using kestrum::ObjectId;
using kestrum::PdfDictionary;
using kestrum::PdfObject;
using kestrum::PdfObjectDocument;
using kestrum::PdfStream;

constexpr const char* kLogTarget = "zezividi_core::form_password";
constexpr std::int64_t kPasswordFlag = 8192;
constexpr int kMaxFieldDepth = 32;
// Appearance streams are small; one that decodes to more is left alone.
constexpr std::size_t kAppearanceDecodeLimit = std::size_t{64} << 20;

bool is_blank(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// One terminal field of the form, as far as the password step needs it.
struct FieldNode {
    std::string full_name;
    std::string field_type;
    std::int64_t flags = 0;
    std::optional<PdfObject> value;
    std::vector<ObjectId> widgets;
    std::optional<ObjectId> object_id;
};

struct Inherited {
    std::string field_type;
    std::int64_t flags = 0;
    std::optional<PdfObject> value;
};

const PdfObject& resolved(const PdfObjectDocument& doc, const PdfObject& value) {
    auto r = kestrum::dereference_pdf_object(doc, value);
    return r ? *r->second : value;
}

std::optional<std::string> object_text(const PdfObjectDocument& doc, const PdfObject& value) {
    const PdfObject& v = resolved(doc, value);
    if (const auto* name = v.if_name()) return kestrum::lossy_utf8(name->bytes);
    if (v.if_string()) {
        auto text = kestrum::decode_pdf_text_string(v);
        if (text) return *text;
    }
    return std::nullopt;
}

class FieldWalk {
public:
    explicit FieldWalk(const PdfObjectDocument& doc) : doc_(doc) {}

    std::vector<FieldNode> run() {
        auto catalog = kestrum::pdf_document_catalog(doc_);
        if (!catalog) return {};
        const PdfObject* form = (*catalog)->find("AcroForm");
        if (!form) return {};
        const PdfDictionary* acroform = resolved(doc_, *form).if_dictionary();
        if (!acroform) return {};
        const PdfObject* fields = acroform->find("Fields");
        if (!fields) return {};
        const auto* list = resolved(doc_, *fields).if_array();
        if (!list) return {};
        for (const PdfObject& element : *list) visit(element, "", Inherited{}, 0);
        return std::move(nodes_);
    }

private:
    void visit(const PdfObject& element, const std::string& parent_name, const Inherited& parent, int depth) {
        if (depth > kMaxFieldDepth) return;
        const PdfDictionary* dict = nullptr;
        std::optional<ObjectId> id;
        if (const ObjectId* ref = element.if_reference()) {
            auto found = kestrum::get_pdf_dictionary_by_id(doc_, *ref);
            if (!found) return;
            if (!visited_.insert(*ref).second) return;  // cycles and repeats
            dict = *found;
            id = *ref;
        } else if (const PdfDictionary* direct = element.if_dictionary()) {
            dict = direct;
        } else {
            return;
        }

        std::string name = parent_name;
        if (const PdfObject* t = dict->find("T")) {
            if (auto text = object_text(doc_, *t); text && !text->empty())
                name = parent_name.empty() ? *text : parent_name + "." + *text;
        }
        Inherited own = parent;
        if (const PdfObject* ft = dict->find("FT"); ft && resolved(doc_, *ft).if_name())
            own.field_type = resolved(doc_, *ft).if_name()->bytes;
        if (const PdfObject* ff = dict->find("Ff"); ff && resolved(doc_, *ff).if_integer())
            own.flags = *resolved(doc_, *ff).if_integer();
        if (const PdfObject* v = dict->find("V")) own.value = resolved(doc_, *v);

        if (const PdfObject* kids_entry = dict->find("Kids")) {
            if (const auto* kids = resolved(doc_, *kids_entry).if_array()) {
                if (kids->empty()) return;
                const PdfDictionary* first = resolved(doc_, kids->front()).if_dictionary();
                if (!first) return;
                if (first->contains("T") || first->contains("Kids")) {
                    for (const PdfObject& kid : *kids) visit(kid, name, own, depth + 1);
                    return;
                }
                FieldNode node{name, own.field_type, own.flags, own.value, {}, id};
                for (const PdfObject& kid : *kids) {
                    const ObjectId* ref = kid.if_reference();
                    if (ref && kestrum::get_pdf_dictionary_by_id(doc_, *ref)) node.widgets.push_back(*ref);
                }
                nodes_.push_back(std::move(node));
                return;
            }
        }
        FieldNode node{name, own.field_type, own.flags, own.value, {}, id};
        const PdfObject* subtype = dict->find("Subtype");
        const bool widget = (subtype && subtype->if_name() && subtype->if_name()->bytes == "Widget") ||
                            dict->contains("Rect");
        if (id && widget) node.widgets.push_back(*id);
        nodes_.push_back(std::move(node));
    }

    const PdfObjectDocument& doc_;
    std::vector<FieldNode> nodes_;
    std::set<ObjectId> visited_;
};

bool has_text_value(const PdfObjectDocument& doc, const std::optional<PdfObject>& value) {
    if (!value) return false;
    const PdfObject* v = &*value;
    if (const auto* array = v->if_array()) {
        if (array->empty()) return false;
        v = &array->front();
    }
    auto text = object_text(doc, *v);
    return text && !text->empty();
}

// Removes /V from the field's own dictionary or, when the value is
// inherited, from the nearest ancestor that holds it.
std::optional<ObjectId> remove_field_value(PdfObjectDocument& doc, ObjectId start) {
    std::optional<ObjectId> current = start;
    for (int level = 0; current && level <= kMaxFieldDepth; ++level) {
        auto dict = kestrum::get_pdf_dictionary_by_id_mut(doc, *current);
        if (!dict) return std::nullopt;
        if ((*dict)->remove("V")) return current;
        const PdfObject* parent = (*dict)->find("Parent");
        current = parent && parent->if_reference() ? std::optional(*parent->if_reference()) : std::nullopt;
    }
    return std::nullopt;
}

// The references of the widget's normal appearance: /N itself, or each
// appearance state of an /N dictionary.
std::vector<ObjectId> normal_appearance_streams(const PdfObjectDocument& doc, ObjectId widget) {
    std::vector<ObjectId> out;
    auto dict = kestrum::get_pdf_dictionary_by_id(doc, widget);
    if (!dict) return out;
    const PdfObject* ap = (*dict)->find("AP");
    if (!ap) return out;
    const PdfDictionary* appearances = resolved(doc, *ap).if_dictionary();
    if (!appearances) return out;
    const PdfObject* n = appearances->find("N");
    if (!n) return out;
    if (const ObjectId* ref = n->if_reference()) {
        out.push_back(*ref);
    } else if (const PdfDictionary* states = n->if_dictionary()) {
        for (const auto& [state, value] : *states)
            if (const ObjectId* ref = value.if_reference()) out.push_back(*ref);
    }
    return out;
}

// Drops every text object (BT ... ET) from the stream; a stream that cannot
// be decoded, parsed or written again stays as it is.
void strip_text_objects(PdfStream& stream) {
    auto decoded = kestrum::decode_pdf_stream_limited(stream, kAppearanceDecodeLimit);
    if (!decoded) return;
    auto content = kestrum::parse_content_stream(*decoded);
    if (!content) return;
    std::vector<const kestrum::PdfOperation*> kept;
    bool in_text = false;
    bool removed = false;
    for (const kestrum::PdfOperation& op : content->operations) {
        if (op.operator_name == "BT") {
            in_text = true;
            removed = true;
        } else if (op.operator_name == "ET") {
            in_text = false;
            removed = true;
        } else if (in_text) {
            removed = true;
        } else {
            kept.push_back(&op);
        }
    }
    if (!removed) return;
    Bytes text;
    for (const kestrum::PdfOperation* op : kept) {
        if (!text.empty()) text += '\n';
        for (const PdfObject& operand : op->operands) {
            // An inline image's data has no operand syntax of its own.
            if (operand.is_stream()) return;
            pades::write_pdf_value(text, operand);
            text += ' ';
        }
        text += op->operator_name;
    }
    kestrum::set_pdf_stream_plain_content(stream, std::move(text));
}

void strip_appearance(PdfObjectDocument& doc, ObjectId id) {
    auto it = doc.objects.find(id);
    if (it == doc.objects.end()) return;
    if (PdfStream* stream = it->second.if_stream()) strip_text_objects(*stream);
}

}  // namespace

bool bytes_may_hold_password_fields(const Bytes& bytes) {
    const std::string_view all(bytes);
    for (std::size_t at = all.find("/Ff"); at != std::string_view::npos; at = all.find("/Ff", at + 3)) {
        std::size_t p = at + 3;
        while (p < all.size() && is_blank(all[p])) ++p;
        std::size_t end = p;
        while (end < all.size() && end - p < 12 && all[end] >= '0' && all[end] <= '9') ++end;
        if (end == p) continue;
        std::uint64_t flags = 0;
        std::from_chars(all.data() + p, all.data() + end, flags);
        if ((flags & kPasswordFlag) != 0) return true;
    }
    return false;
}

EngineResult<Bytes> strip_password_field_values(Bytes bytes, const std::optional<std::string>& password,
                                                std::optional<std::uint64_t> incremental_base) {
    if (!bytes_may_hold_password_fields(bytes)) return bytes;
    auto model = load_pdf_object_model(bytes, password);
    if (!model) return std::unexpected(model.error());
    PdfObjectDocument& doc = model->document;

    std::set<ObjectId> changed_fields;
    std::vector<ObjectId> widgets;
    for (const FieldNode& field : FieldWalk(doc).run()) {
        if (field.field_type != "Tx" || (field.flags & kPasswordFlag) == 0) continue;
        if (!has_text_value(doc, field.value)) continue;
        std::optional<ObjectId> start = field.object_id;
        if (!start) continue;  // a direct dictionary cannot be changed on its own
        if (auto removed = remove_field_value(doc, *start)) changed_fields.insert(*removed);
        widgets.insert(widgets.end(), field.widgets.begin(), field.widgets.end());
    }
    if (changed_fields.empty()) return bytes;

    if (!incremental_base) {
        // The field appearances are emptied of their text here; drawing them
        // again without a value belongs to the form writer.
        for (ObjectId widget : widgets)
            for (ObjectId stream : normal_appearance_streams(doc, widget)) strip_appearance(doc, stream);
        return serialize_object_document(std::move(*model));
    }

    // The section to rebuild starts where the opened bytes end, never
    // earlier: a linearized or already updated file keeps every earlier
    // revision, and every signature over one, intact.
    const std::uint64_t m = *incremental_base;
    const auto last_xref = pades::last_startxref_offset(bytes);
    if (!last_xref || m == 0 || m >= bytes.size() || *last_xref < m) {
        velto::log::warn(kLogTarget,
                         "valeur de champ mot de passe laissée : section incrémentale introuvable");
        return bytes;
    }
    // Offsets of the object model count from the header.
    const std::size_t header = std::min(bytes.find("%PDF-"), bytes.size());
    std::set<ObjectId> section;
    for (const auto& [number, entry] : doc.reference_table.entries) {
        if (entry.is_normal() && std::uint64_t{entry.offset()} + header >= m)
            section.insert(ObjectId{number, entry.generation()});
    }
    for (ObjectId widget : widgets)
        for (ObjectId stream : normal_appearance_streams(doc, widget))
            if (section.contains(stream)) strip_appearance(doc, stream);

    std::set<ObjectId> ids = section;
    ids.insert(changed_fields.begin(), changed_fields.end());
    std::vector<pades::IncrementalObject> entries;
    for (ObjectId id : ids) {
        auto it = doc.objects.find(id);
        if (it == doc.objects.end()) continue;
        const PdfStream* stream = it->second.if_stream();
        if (stream && kestrum::pdf_dict_has_type(stream->dictionary, "XRef")) continue;
        entries.push_back({id.number, id.generation, it->second});
    }
    pades::IncrementalBase base;
    base.bytes = std::string_view(bytes).substr(0, static_cast<std::size_t>(m));
    base.encryption = model->encryption;
    base.trailer = doc.trailer;
    base.max_object_number = doc.max_object_number;
    for (const auto& e : entries) base.max_object_number = std::max(base.max_object_number, e.number);
    return pades::build_incremental_update(base, entries);
}

}  // namespace core
