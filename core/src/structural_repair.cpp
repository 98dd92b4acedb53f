#include "core/structural_repair.h"

#include <set>
#include <utility>
#include <vector>

#include "core/document_writer.h"
#include "core/page_tree_listing.h"
#include "kestrum/encryption.h"
#include "kestrum/writer.h"
#include "velto/log.h"

namespace core {
namespace {

constexpr const char* kTarget = "zezividi_core::engine";
constexpr std::size_t kMaxConversionDepth = 1024;

EngineError structure(std::string text) {
    return EngineError{EngineError::Structure{std::move(text)}};
}

void catalog_from_root(kestrum::PdfObjectDocument& doc) {
    const kestrum::PdfObject* root = doc.trailer.find("Root");
    if (root == nullptr || root->if_reference() == nullptr) return;
    const kestrum::ObjectId id = *root->if_reference();
    stream_object_to_dictionary(doc, id);
    auto it = doc.objects.find(id);
    if (it == doc.objects.end()) return;
    kestrum::PdfDictionary* catalog = it->second.if_dictionary();
    if (catalog == nullptr || kestrum::pdf_dict_has_type(*catalog, "Catalog")) return;
    // A catalog that carries the keys of a cross-reference stream.
    for (const char* key : {"W", "Index", "Prev", "Size"}) catalog->remove(key);
    catalog->insert("Type", kestrum::PdfObject::name("Catalog"));
}

// Page-tree nodes stored as streams become dictionaries, so the tree can be
// listed and rebuilt.
void convert_stream_nodes(kestrum::PdfObjectDocument& doc) {
    auto catalog = kestrum::pdf_document_catalog(doc);
    if (!catalog) return;
    const kestrum::PdfObject* pages = (*catalog)->find("Pages");
    if (pages == nullptr || pages->if_reference() == nullptr) return;
    std::vector<std::pair<kestrum::ObjectId, std::size_t>> stack{{*pages->if_reference(), 0}};
    std::set<kestrum::ObjectId> visited;
    while (!stack.empty()) {
        const auto [id, depth] = stack.back();
        stack.pop_back();
        if (depth >= kMaxConversionDepth || !visited.insert(id).second) continue;
        stream_object_to_dictionary(doc, id);
        auto node = kestrum::get_pdf_dictionary_by_id(doc, id);
        if (!node) continue;
        const kestrum::PdfObject* kids = (*node)->find("Kids");
        if (kids == nullptr) continue;
        auto resolved = kestrum::dereference_pdf_object(doc, *kids);
        if (!resolved || resolved->second->if_array() == nullptr) continue;
        for (const kestrum::PdfObject& kid : *resolved->second->if_array()) {
            if (kid.if_reference() != nullptr) stack.emplace_back(*kid.if_reference(), depth + 1);
        }
    }
}

kestrum::ObjectId add_blank_page(kestrum::PdfObjectDocument& doc) {
    std::uint32_t highest = doc.max_object_number;
    if (!doc.objects.empty()) highest = std::max(highest, doc.objects.rbegin()->first.number);
    const kestrum::ObjectId id{highest + 1, 0};
    kestrum::PdfDictionary page;
    page.insert("Type", kestrum::PdfObject::name("Page"));
    kestrum::PdfArray box;
    for (int v : {0, 0, 612, 792}) box.push_back(kestrum::PdfObject::integer(v));
    page.insert("MediaBox", kestrum::PdfObject(std::move(box)));
    page.insert("Resources", kestrum::PdfObject(kestrum::PdfDictionary()));
    doc.objects.insert_or_assign(id, kestrum::PdfObject(std::move(page)));
    doc.max_object_number = id.number;
    return id;
}

// The rebuilt bytes and the number of pages handed to the rebuild.
EngineResult<std::pair<Bytes, std::size_t>> rebuild_flat(const PdfiumLibrary& library, FPDF_DOCUMENT first,
                                                         const std::optional<std::string>& password) {
    auto saved = pdfium_save_to_bytes(*library.functions, first);
    if (!saved) return std::unexpected(saved.error());
    if (saved->find("/ByteRange") != std::string::npos) return std::unexpected(structure("document signé"));
    auto model = load_pdf_object_model(*saved, password);
    if (!model) return std::unexpected(model.error());
    kestrum::PdfObjectDocument& doc = model->document;
    catalog_from_root(doc);
    convert_stream_nodes(doc);

    PageTreeListing listing = list_page_tree_pages(doc);
    if (listing.pages.empty()) return std::unexpected(structure("arbre des pages sans page"));
    std::vector<PageTreeEntry> entries;
    entries.reserve(listing.pages.size());
    for (PageTreeEntry& entry : listing.pages) {
        if (entry.unresolved()) {
            entries.push_back(PageTreeEntry{add_blank_page(doc), {}});
        } else {
            entries.push_back(std::move(entry));
        }
    }
    const std::size_t count = entries.size();
    if (auto rebuilt = normalize_page_tree(doc, std::move(entries), listing.nodes); !rebuilt) {
        return std::unexpected(rebuilt.error());
    }
    auto bytes = serialize_object_document(std::move(*model));
    if (!bytes) return std::unexpected(bytes.error());
    return std::pair{std::move(*bytes), count};
}

}  // namespace

void stream_object_to_dictionary(kestrum::PdfObjectDocument& doc, kestrum::ObjectId id) {
    auto it = doc.objects.find(id);
    if (it == doc.objects.end()) return;
    kestrum::PdfStream* stream = it->second.if_stream();
    if (stream == nullptr) return;
    kestrum::PdfDictionary dict = std::move(stream->dictionary);
    for (const char* key : {"Length", "Filter", "DecodeParms"}) dict.remove(key);
    it->second = kestrum::PdfObject(std::move(dict));
}

EngineResult<Bytes> serialize_object_document(LoadedObjectModel model) {
    if (model.encryption) {
        model.document.encryption_state.reset();
        if (auto encrypted = kestrum::encrypt_pdf_document(model.document, *model.encryption); !encrypted) {
            return std::unexpected(structure("chiffrement : " + encrypted.error().display()));
        }
    }
    Bytes out;
    kestrum::BufferSink sink(out);
    if (auto written = write_pdf_document(model.document, sink); !written) {
        return std::unexpected(structure("écriture : " + written.error().display()));
    }
    return out;
}

bool pdfium_reads_every_page(const PdfiumFunctions& f, FPDF_DOCUMENT document) {
    const int count = f.FPDF_GetPageCount(document);
    if (count < 0) return false;
    for (int i = 0; i < count; ++i) {
        FS_SIZEF size{};
        if (!f.FPDF_GetPageSizeByIndexF(document, i, &size)) return false;
    }
    return true;
}

EngineResult<GuardedDocument> repair_document_structure(const PdfiumLibrary& library, Bytes bytes,
                                                        const std::optional<std::string>& password) {
    const PdfiumFunctions& f = *library.functions;
    auto first = open_pdfium_document_guarded(f, std::move(bytes), password);
    if (!first) return first;
    if (f.FPDF_GetPageCount(first->document) < 1 || pdfium_reads_every_page(f, first->document)) return first;

    // Nothing when the rebuilt document took the first one's place.
    std::optional<EngineError> reason = [&]() -> std::optional<EngineError> {
        auto rebuilt = rebuild_flat(library, first->document, password);
        if (!rebuilt) return rebuilt.error();
        auto second = open_pdfium_document_guarded(f, std::move(rebuilt->first), password);
        if (!second) return second.error();
        const int count = f.FPDF_GetPageCount(second->document);
        const bool same_security = (f.FPDF_GetSecurityHandlerRevision(second->document) == -1) ==
                                   (f.FPDF_GetSecurityHandlerRevision(first->document) == -1);
        if (count >= 0 && static_cast<std::size_t>(count) == rebuilt->second &&
            pdfium_reads_every_page(f, second->document) && same_security) {
            velto::log::warn(kTarget, "pages illisibles par PDFium : arbre des pages reconstruit à plat");
            f.FPDF_CloseDocument(first->document);
            *first = std::move(*second);
            return std::nullopt;
        }
        f.FPDF_CloseDocument(second->document);
        return structure("arbre des pages reconstruit encore illisible");
    }();
    if (reason) {
        velto::log::warn(kTarget, "pages illisibles par PDFium, arbre des pages laissé tel quel : {}",
                         display(*reason));
    }
    return first;
}

}  // namespace core
