#include "core/object_model_copy.h"

#include <fmt/format.h>

#include "core/lib.h"
#include "kestrum/page_tree.h"

namespace core {
namespace {

bool current(const std::shared_ptr<ObjectModelCopy>& copy, const CoreDocument& doc) {
    return copy && copy->generation == doc.object_model_revision.load();
}

}  // namespace

EngineResult<ObjectModelCopy> load_object_model_of_document(CoreDocument& doc, std::uint64_t generation) {
    std::string bytes;
    std::uint64_t library_pages = 0;
    {
        PdfiumLock lock;
        auto saved =
            pdfium_save_to_bytes(doc.live->functions(), doc.live->document(), doc.live->output_version);
        if (!saved) return std::unexpected(saved.error());
        bytes = std::move(*saved);
        const int count = doc.live->functions().FPDF_GetPageCount(doc.live->document());
        library_pages = count < 0 ? 0 : static_cast<std::uint64_t>(count);
    }
    ObjectModelCopy copy;
    copy.document.document = kestrum::new_pdf_object_document();
    copy.generation = generation;
    auto loaded = load_pdf_object_model(bytes, doc.password);
    if (!loaded) {
        copy.unusable_reason = "document illisible au niveau des objets : " + display(loaded.error());
    } else {
        copy.pages = kestrum::pdf_page_map(loaded->document).pages;
        copy.document = std::move(*loaded);
        if (copy.pages.size() != library_pages) {
            copy.unusable_reason = fmt::format("arbre des pages lu différemment ({} pages au lieu de {})",
                                               copy.pages.size(), library_pages);
        }
    }
    copy.bytes = std::make_shared<const Bytes>(std::move(bytes));
    return copy;
}

EngineResult<void> with_object_model_copy(CoreDocument& doc,
                                          const std::function<void(const ObjectModelCopy&)>& read) {
    std::lock_guard lock(doc.object_model_mutex);
    if (!current(doc.object_model_copy, doc)) {
        auto made = load_object_model_of_document(doc, doc.object_model_revision.load());
        if (!made) return std::unexpected(made.error());
        doc.object_model_copy = std::make_shared<ObjectModelCopy>(std::move(*made));
    }
    read(*doc.object_model_copy);
    return {};
}

EngineResult<std::shared_ptr<ObjectModelCopy>> take_object_model_copy(CoreDocument& doc) {
    std::shared_ptr<ObjectModelCopy> copy;
    {
        std::lock_guard lock(doc.object_model_mutex);
        copy = std::move(doc.object_model_copy);
    }
    if (current(copy, doc)) return copy;
    auto made = load_object_model_of_document(doc, doc.object_model_revision.load());
    if (!made) return std::unexpected(made.error());
    return std::make_shared<ObjectModelCopy>(std::move(*made));
}

void put_back_object_model_copy(CoreDocument& doc, std::shared_ptr<ObjectModelCopy> copy) {
    std::lock_guard lock(doc.object_model_mutex);
    doc.object_model_copy = std::move(copy);
}

}  // namespace core
