#include "core/metadata.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/xmp.h"
#include "kestrum/filters.h"
#include "velto/log.h"
#include "velto/utf8.h"

namespace core {

namespace {

constexpr const char* kLogTarget = "zezividi_core::metadata";

// The information dictionary: the trailer's /Info, written there or reached
// through references.
kestrum::PdfDictionary* info_dictionary(kestrum::PdfObjectDocument& doc) {
    kestrum::PdfObject* info = doc.trailer.find("Info");
    if (!info) return nullptr;
    if (auto* direct = info->if_dictionary()) return direct;
    const kestrum::ObjectId* id = info->if_reference();
    if (!id) return nullptr;
    auto dict = kestrum::get_pdf_dictionary_by_id_mut(doc, *id);
    return dict ? *dict : nullptr;
}

bool is_valid_utf8(std::string_view text) { return velto::is_valid_utf8(text); }

}  // namespace

void apply_document_dates(kestrum::PdfObjectDocument& doc, const PdfDate& date) {
    if (kestrum::PdfDictionary* info = info_dictionary(doc); info && info->contains("ModDate")) {
        kestrum::pdf_dict_insert(*info, "ModDate", kestrum::PdfObject::string(format_pdf_date(date)));
    }

    auto catalog = kestrum::pdf_document_catalog(doc);
    if (!catalog) return;
    const kestrum::PdfObject* metadata = (*catalog)->find("Metadata");
    const kestrum::ObjectId* id = metadata ? metadata->if_reference() : nullptr;
    if (!id) return;
    auto target = kestrum::get_pdf_object_by_id_mut(doc, *id);
    if (!target) return;
    kestrum::PdfStream* stream = (*target)->if_stream();
    if (!stream) return;

    auto packet = kestrum::decode_pdf_stream_limited(*stream, kXmpPacketDecodeLimit);
    if (!packet || !is_valid_utf8(*packet)) {
        velto::log::warn(kLogTarget, "paquet XMP illisible : dates XMP non mises à jour");
        return;
    }
    auto updated = update_xmp_dates(*packet, format_xmp_date(date));
    if (!updated) {
        velto::log::warn(kLogTarget, "paquet XMP illisible ({}) : dates XMP non mises à jour",
                         updated.error());
        return;
    }
    if (*updated != *packet) kestrum::set_pdf_stream_plain_content(*stream, std::move(*updated));
}

}  // namespace core
