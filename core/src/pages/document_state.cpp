#include "core/pages/document_state.h"

#include <algorithm>
#include <set>

#include "core/lib.h"
#include "core/object_model_copy.h"
#include "velto/utf8.h"

namespace core {
namespace {

constexpr int kMaxOutlineDepth = 32;
constexpr std::size_t kMaxOutlineItems = 100000;

std::string utf16le_to_utf8(const std::vector<unsigned char>& buffer, unsigned long length) {
    return velto::utf16le_bytes_to_utf8(buffer.data(), std::min<std::size_t>(length, buffer.size()));
}

struct OutlineWalk {
    const PdfiumFunctions& f;
    FPDF_DOCUMENT document;
    std::set<FPDF_BOOKMARK> visited;
    std::size_t count = 0;

    std::vector<OutlineItem> children_of(FPDF_BOOKMARK parent, int depth) {
        std::vector<OutlineItem> items;
        if (depth > kMaxOutlineDepth) return items;
        for (FPDF_BOOKMARK item = f.FPDFBookmark_GetFirstChild(document, parent);
             item != nullptr && count < kMaxOutlineItems && visited.insert(item).second;
             item = f.FPDFBookmark_GetNextSibling(document, item)) {
            ++count;
            OutlineItem out;
            const unsigned long wanted = f.FPDFBookmark_GetTitle(item, nullptr, 0);
            if (wanted > 0 && wanted <= (1UL << 16)) {
                std::vector<unsigned char> buffer(wanted, 0);
                out.title = utf16le_to_utf8(buffer, f.FPDFBookmark_GetTitle(item, buffer.data(), wanted));
            }
            FPDF_DEST dest = f.FPDFBookmark_GetDest(document, item);
            if (dest == nullptr) {
                FPDF_ACTION action = f.FPDFBookmark_GetAction(item);
                if (action != nullptr) dest = f.FPDFAction_GetDest(document, action);
            }
            if (dest != nullptr) {
                const int page = f.FPDFDest_GetDestPageIndex(document, dest);
                if (page >= 0) out.target_page = static_cast<std::uint64_t>(page);
            }
            out.children = children_of(item, depth + 1);
            items.push_back(std::move(out));
        }
        return items;
    }
};

}  // namespace

bool query_pdfium_document_state(CoreDocument& doc) {
    {
        PdfiumLock lock;
        if (doc.live->functions().FPDFCatalog_IsTagged(doc.live->document())) return true;
    }
    std::shared_ptr<OnceCell<bool>> cell = doc.tagged;
    {
        std::lock_guard cell_lock(cell->mutex);
        if (cell->value) return *cell->value;
    }
    // Computed without the cell's mutex: the copy takes the rendering-library
    // lock, which is always taken first.
    bool tagged = false;
    auto read = with_object_model_copy(doc, [&tagged](const ObjectModelCopy& copy) {
        auto catalog = kestrum::pdf_document_catalog(copy.document.document);
        if (!catalog) return;
        const kestrum::PdfObject* root = (*catalog)->find("StructTreeRoot");
        if (root == nullptr) return;
        auto value = kestrum::dereference_pdf_object(copy.document.document, *root);
        tagged = value && value->second->if_dictionary() != nullptr;
    });
    // An unreadable document is answered but not remembered.
    if (read) {
        std::lock_guard cell_lock(cell->mutex);
        cell->value = tagged;
    }
    return tagged;
}

std::vector<OutlineItem> read_outline_items(CoreDocument& doc) {
    PdfiumLock lock;
    OutlineWalk walk{doc.live->functions(), doc.live->document(), {}, 0};
    return walk.children_of(nullptr, 0);
}

}  // namespace core
