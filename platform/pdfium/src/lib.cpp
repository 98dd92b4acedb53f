// FPDF_InitLibrary*, FPDF_GetLastError, the one MuPDF context, the API lock
// and the live-handle registry.
#include "lib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

namespace fpdf {
void install_font_hooks(fz_context *ctx) noexcept;  // sysfont.cpp
}

namespace {

fz_context *g_ctx = nullptr;
thread_local unsigned long t_last_error = FPDF_ERR_SUCCESS;

// Never destroyed, so calls made from other objects' destructors at exit still work.
std::unordered_map<const void *, fpdf::Kind> &registry() {
    static auto *handles = new std::unordered_map<const void *, fpdf::Kind>;
    return *handles;
}

// MuPDF prints warnings and errors by default; the program wants silence
// unless someone debugging asks for them.
void quiet_message(void *, const char *) {}
void debug_message(void *, const char *message) { std::fprintf(stderr, "mupdf: %s\n", message); }

void init_library() {
    if (g_ctx) return;
    fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) return;
    const char *debug = std::getenv("PDFIUM_SHIM_DEBUG");
    bool verbose = debug && std::strcmp(debug, "1") == 0;
    fz_set_warning_callback(ctx, verbose ? debug_message : quiet_message, nullptr);
    fz_set_error_callback(ctx, verbose ? debug_message : quiet_message, nullptr);
    fpdf::install_font_hooks(ctx);
    g_ctx = ctx;
}

}  // namespace

namespace fpdf {

fz_context *ctx() noexcept { return g_ctx; }

std::recursive_mutex &api_mutex() noexcept {
    static auto *mutex = new std::recursive_mutex;  // never destroyed, see registry()
    return *mutex;
}

void set_last_error(unsigned long code) noexcept { t_last_error = code; }

bool register_handle(const void *handle, Kind kind) noexcept {
    try {
        registry()[handle] = kind;
        return true;
    } catch (...) {
        return false;
    }
}

void unregister_handle(const void *handle) noexcept { registry().erase(handle); }

bool is_live(const void *handle, Kind kind) noexcept {
    if (!handle) return false;
    auto &handles = registry();
    auto it = handles.find(handle);
    return it != handles.end() && it->second == kind;
}

}  // namespace fpdf

extern "C" {

FPDF_EXPORT void FPDF_InitLibrary(void) {
    fpdf::ApiLock lock;
    init_library();
}

FPDF_EXPORT void FPDF_InitLibraryWithConfig(const FPDF_LIBRARY_CONFIG *) {
    fpdf::ApiLock lock;
    init_library();
}

FPDF_EXPORT unsigned long FPDF_GetLastError(void) { return t_last_error; }

}  // extern "C"
