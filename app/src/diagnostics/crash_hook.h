#pragma once

#include <filesystem>
#include <string>

namespace app::diagnostics {

// Installs the handlers of fatal signals and of std::terminate: each writes
// a crash report "{session}-panique-{n}.txt" (at most three per process) in
// the reports folder, then aborts. The header is written as given.
void install_crash_hook(const std::filesystem::path& reports_folder, const std::string& session_id,
                        const std::string& header);

}  // namespace app::diagnostics
