#include "core/document/signatures.h"

#include "velto/log.h"

namespace core {

SignedState scan_signed_state(const PdfiumFunctions& f, FPDF_DOCUMENT document) {
    const int count = f.FPDF_GetSignatureCount(document);
    for (int i = 0; i < count; ++i) {
        FPDF_SIGNATURE signature = f.FPDF_GetSignatureObject(document, i);
        if (signature != nullptr && f.FPDFSignatureObj_GetContents(signature, nullptr, 0) != 0) {
            return SignedState::Signed;
        }
    }
    return SignedState::NotSigned;
}

void warn_signed_document_rewritten(CoreDocument& doc) {
    if (doc.signature_state.state != SignedState::Signed) return;
    velto::log::info("zezividi_core::document::signatures",
                     "document signé réécrit : les signatures ne survivront pas à l'enregistrement");
    doc.signature_state.state = SignedState::SignedRewritten;
}

}  // namespace core
