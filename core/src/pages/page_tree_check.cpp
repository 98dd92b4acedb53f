#include "core/pages/page_tree_check.h"

#include <utility>
#include <vector>

#include "core/kestrum_io.h"
#include "core/lib.h"
#include "core/page_tree_listing.h"
#include "core/structural_repair.h"

namespace core {

EngineResult<void> check_page_tree(CoreDocument& doc) {
    if (doc.page_tree_verified) return {};
    PdfiumLock lock;
    const std::uint64_t count = page_count_locked(doc);
    auto bytes = pdfium_save_to_bytes(doc.live->functions(), doc.live->document(), doc.live->output_version);
    if (!bytes) return std::unexpected(bytes.error());
    auto model = load_pdf_object_model(*bytes, doc.password);
    if (!model) return std::unexpected(model.error());
    PageTreeListing listing = list_page_tree_pages(model->document);
    bool resolved = true;
    for (const PageTreeEntry& entry : listing.pages) resolved = resolved && !entry.unresolved();
    if (listing.regular && resolved && listing.pages.size() == count) {
        doc.page_tree_verified = true;
        return {};
    }
    if (!resolved || listing.pages.size() != count) {
        return std::unexpected(structure_error(std::to_string(listing.pages.size()) +
                                               ", pages lues au niveau des objets au lieu de " +
                                               std::to_string(count)));
    }
    if (auto rebuilt = normalize_page_tree(model->document, std::move(listing.pages), listing.nodes);
        !rebuilt) {
        return std::unexpected(rebuilt.error());
    }
    auto written = serialize_object_document(std::move(*model));
    if (!written) return std::unexpected(written.error());
    if (auto committed = commit_pdfium_document_change(doc, std::move(*written), count, false); !committed) {
        return committed;
    }
    doc.page_tree_verified = true;
    return {};
}

}  // namespace core
