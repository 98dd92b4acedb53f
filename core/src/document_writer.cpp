// The object library writes every piece of the classic layout; the engine's
// own entry points add the engine's error form around it.
#include "core/document_writer.h"

namespace core {

EngineResult<std::string> write_pdf_document_bytes(kestrum::PdfObjectDocument& document) {
    std::string out;
    if (auto written = kestrum::write_pdf_document(document, out); !written)
        return std::unexpected(structure_error(written.error().display()));
    return out;
}

kestrum::WriteResult write_xref_table(kestrum::CountingSink& sink, const kestrum::PdfXrefTable& written) {
    return kestrum::write_xref_section(sink, written);
}

kestrum::WriteResult write_xref_stream_object(kestrum::PdfObjectDocument& document,
                                              kestrum::CountingSink& sink, kestrum::PdfXrefTable& written,
                                              std::uint64_t offset) {
    return kestrum::write_xref_stream(document, sink, written, offset);
}

}  // namespace core
