#include "core/document/rotation.h"

#include "core/lib.h"
#include "velto/utf8.h"

namespace core {
namespace {

// A page of the live document, closed on every path.
class OpenPage {
public:
    OpenPage(const LibraryDocument& live, int index)
        : f_(live.functions()), page_(f_.FPDF_LoadPage(live.document(), index)) {}
    ~OpenPage() {
        if (page_ != nullptr) f_.FPDF_ClosePage(page_);
    }
    OpenPage(const OpenPage&) = delete;
    OpenPage& operator=(const OpenPage&) = delete;
    FPDF_PAGE get() const { return page_; }

private:
    const PdfiumFunctions& f_;
    FPDF_PAGE page_;
};

EngineResult<void> check_index(const LibraryDocument& live, std::uint64_t page_index) {
    const int count = live.functions().FPDF_GetPageCount(live.document());
    const std::uint64_t pages = count < 0 ? 0 : static_cast<std::uint64_t>(count);
    if (page_index >= pages)
        return std::unexpected(EngineError{EngineError::PageOutOfRange{page_index, pages}});
    return {};
}

EngineResult<std::uint8_t> rotation_of(const PdfiumFunctions& f, const OpenPage& page) {
    if (page.get() == nullptr) return std::unexpected(EngineError{EngineError::Pdfium{PdfiumError::Page}});
    const int r = f.FPDFPage_GetRotation(page.get());
    // The library has no kind of its own for a rotation it does not know.
    if (r < 0 || r > 3) return std::unexpected(EngineError{EngineError::Pdfium{PdfiumError::Format}});
    return static_cast<std::uint8_t>(r);
}

}  // namespace

EngineResult<std::uint8_t> page_rotation_locked(CoreDocument& doc, std::uint64_t page_index) {
    PdfiumLock lock;
    if (auto ok = check_index(*doc.live, page_index); !ok) return std::unexpected(ok.error());
    OpenPage page(*doc.live, static_cast<int>(page_index));
    return rotation_of(doc.live->functions(), page);
}

EngineResult<void> rotate_document_pages(CoreDocument& doc, std::uint64_t page_index,
                                         std::uint64_t quarter_turns) {
    PdfiumLock lock;
    if (auto ok = check_index(*doc.live, page_index); !ok) return ok;
    const PdfiumFunctions& f = doc.live->functions();
    OpenPage page(*doc.live, static_cast<int>(page_index));
    auto current = rotation_of(f, page);
    if (!current) return std::unexpected(current.error());
    const int turned = static_cast<int>((*current + quarter_turns % 4) % 4);
    if (turned == *current) return {};
    f.FPDFPage_SetRotation(page.get(), turned);
    note_committed_change(doc);
    return {};
}

std::vector<std::string> page_labels_locked(CoreDocument& doc) {
    PdfiumLock lock;
    const PdfiumFunctions& f = doc.live->functions();
    const int count = f.FPDF_GetPageCount(doc.live->document());
    std::vector<std::string> labels;
    for (int i = 0; i < count; ++i) {
        std::string text;
        const unsigned long wanted = f.FPDF_GetPageLabel(doc.live->document(), i, nullptr, 0);
        if (wanted > 0 && wanted <= (1UL << 20)) {
            std::vector<unsigned char> buffer(wanted, 0);
            const unsigned long got =
                std::min(wanted, f.FPDF_GetPageLabel(doc.live->document(), i, buffer.data(), wanted));
            text = velto::utf16le_bytes_to_utf8(buffer.data(), got);
        }
        labels.push_back(std::move(text));
    }
    return labels;
}

}  // namespace core
