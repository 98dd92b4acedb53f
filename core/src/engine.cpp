#include "core/engine.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/lib.h"
#include "velto/log.h"

namespace core {
namespace fs = std::filesystem;
namespace {

constexpr const char* kTarget = "zezividi_core::engine";

// The loaded-library slot and the lock that guards it (always taken before
// the rendering-library lock).
ByteLock g_loader_lock;
std::optional<PdfiumLibrary> g_loaded;

std::optional<fs::path> executable_folder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

std::vector<fs::path> candidate_folders() {
    std::vector<fs::path> folders;
    if (const char* env = std::getenv("PDFIUM_DYNAMIC_LIB_PATH")) folders.emplace_back(env);
    if (auto exe = executable_folder()) {
        folders.push_back(*exe);
        folders.push_back(*exe / ".." / "Frameworks");
    }
    return folders;
}

bool names_regular_file(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Loads and binds one candidate; the failure text on error.
std::expected<std::unique_ptr<PdfiumFunctions>, std::string> bind_library(const fs::path& path) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        return std::unexpected(std::string(error ? error : "dlopen"));
    }
    auto functions = std::make_unique<PdfiumFunctions>();
    std::vector<std::string> missing;
#define VELTO_PDFIUM_FUNCTION(name)                                                          \
    functions->name = reinterpret_cast<decltype(functions->name)>(::dlsym(handle, #name)); \
    if (!functions->name) missing.emplace_back(#name);
#include "core/pdfium_functions.inc"
#undef VELTO_PDFIUM_FUNCTION
    if (!missing.empty()) {
        ::dlclose(handle);
        return std::unexpected(fmt::format("fonctions absentes : {}", fmt::join(missing, ", ")));
    }
    return functions;  // the handle stays open: the library is never unloaded
}

}  // namespace

EngineResult<PdfiumLibrary> load_pdfium() {
    std::lock_guard loader(g_loader_lock);
    if (g_loaded) return *g_loaded;
    PdfiumLock lock;

    const std::vector<fs::path> folders = candidate_folders();
    for (const fs::path& folder : folders) {
        const fs::path path = folder / kPdfiumFileName;
        if (!names_regular_file(path)) continue;
        auto bound = bind_library(path);
        if (!bound) {
            velto::log::warn(kTarget, "échec du chargement de {} : {}", path.string(), bound.error());
            continue;
        }
        velto::log::info(kTarget, "PDFium chargé depuis {}", path.string());
        const PdfiumFunctions* functions = bound->release();  // lives until the process ends
        functions->FPDF_InitLibrary();
        // Font questions: until the program's own font mapping answers them,
        // the library's own lookup serves (as ZEZIVIDI_FONT_TABLE=pdfium asks).
        g_loaded = PdfiumLibrary{functions, path.string()};
        return *g_loaded;
    }

    std::vector<std::string> searched;
    for (const fs::path& folder : folders) searched.push_back(folder.string());
    return std::unexpected(EngineError{EngineError::LibraryNotFound{fmt::format("{}", fmt::join(searched, ", "))}});
}

}  // namespace core
