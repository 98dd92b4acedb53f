// The two bridges between the rendering library and the object model: file
// bytes (with a password where one is needed) parsed into an object-model
// document, and the library's live document written out as bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine.h"
#include "core/engine_error.h"
#include "kestrum/document.h"
#include "kestrum/encryption_state.h"

namespace core {

struct LoadedObjectModel {
    kestrum::PdfObjectDocument document;
    // Present when the load decrypted the file (handler parameters and file
    // key); absent for plain files, identity encryption and documents
    // returned still encrypted.
    std::optional<kestrum::PdfEncryptionState> encryption;
};

// Parses the bytes, falling back to a rebuilt header and trailer, and opens
// an encrypted file with the password as user or (revisions 2 to 4) owner
// password. Every failure is a Structure error. No lock, no file access.
EngineResult<LoadedObjectModel> load_pdf_object_model(std::string_view bytes,
                                                      const std::optional<std::string>& password);

// One parse with the password handed to the reader; fails when the parse
// fails or the password leaves /Encrypt in place.
EngineResult<LoadedObjectModel> load_decrypted_with_password(std::string_view bytes,
                                                             std::string_view password);

// The user password held in 32 bytes recovered from /O: the bytes before the
// padding string begins, read as Latin-1 (returned as UTF-8). Nothing when
// no padding boundary fits.
std::optional<std::string> strip_password_filler(std::string_view obtained);

// RC4 over data with a key of 1 to 256 bytes (empty output for another key size).
std::string rc4_transform(std::string_view key, std::string_view data);

// The header version a save is asked to write ("1.7", "2.0", ...), when a
// caller set one on the live document.
using RequestedPdfVersion = std::optional<std::string>;

// Writes the library's live document in full. The caller holds the
// rendering-library lock.
EngineResult<std::string> pdfium_save_to_bytes(const PdfiumFunctions& f, FPDF_DOCUMENT document,
                                               const RequestedPdfVersion& version = std::nullopt);

// The library writes "%PDF-1." and the last digit of its version: a 2.x
// document gets its major digit back.
void fix_saved_pdf_header(const PdfiumFunctions& f, FPDF_DOCUMENT document, std::string& bytes);

// The library's version number for a requested version text.
int pdfium_version_number(std::string_view requested);

}  // namespace core
