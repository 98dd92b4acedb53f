// The rendering library as the engine sees it: found, loaded and bound once
// per process, never unloaded.
#pragma once

#include "core/engine_error.h"
#include "pdfium_api.h"

namespace core {

// The engine's table of the library's functions, one pointer per function
// the library exports.
struct PdfiumFunctions {
#define VELTO_PDFIUM_FUNCTION(name) decltype(&::name) name = nullptr;
#include "core/pdfium_functions.inc"  // generated from pdfium_api.h
#undef VELTO_PDFIUM_FUNCTION
};

struct PdfiumLibrary {
    const PdfiumFunctions* functions = nullptr;  // lives until the process ends
    std::string path;                            // the file that was loaded
};

// The library's file name in each candidate folder.
inline constexpr const char* kPdfiumFileName = "libpdfium.so";

// Finds, loads and binds the library (cached after the first success).
// Candidates, in order: the folder named by PDFIUM_DYNAMIC_LIB_PATH (when
// set, even empty), the executable's folder, and ../Frameworks beside it.
// The only error is LibraryNotFound with the folders tried.
EngineResult<PdfiumLibrary> load_pdfium();

}  // namespace core
