// What the last update left behind in the update download folder: version
// folders that no longer belong to the running version, and the installation
// record from which the previous version can be reinstalled.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/version.h"

namespace app {

inline constexpr std::string_view kInstallRecordFileName = "derniere-installation.txt";
inline constexpr std::string_view kInstallRecordHeader = "zezividi-install 1";
// The folder that keeps the previous version's installer; never removed.
inline constexpr std::string_view kPreviousVersionFolder = "precedente";

// Semantic-version precedence: numbers numerically, then a version with a
// pre-release below the same version without one, identifiers in turn
// (numbers below names); build metadata does not count. -1, 0 or 1.
int compare_versions(const core::SemanticVersion& a, const core::SemanticVersion& b);

struct InstallRecord {
    std::uint32_t schema = 1;
    std::optional<core::SemanticVersion> from;      // installed before the update
    std::optional<core::SemanticVersion> to;        // installed by the update
    std::optional<std::filesystem::path> previous;  // the previous version's installer

    friend bool operator==(const InstallRecord&, const InstallRecord&) = default;
};

// None unless the text is UTF-8 and its first line, trimmed, is the header.
// Later lines are "key value" (split at the first space, value trimmed); bad
// values leave their field as it was, a bad schema gives 1, and a later line
// overrides an earlier one.
std::optional<InstallRecord> parse_install_record(std::string_view text);
// The record of the download folder; none when missing or unreadable.
std::optional<InstallRecord> read_install_record(const std::filesystem::path& download_folder);

// Removes every real sub-folder (not a symbolic link) whose name is a version
// other than the running one; "precedente", other names, files and links
// stay. Failures are ignored.
void clean_update_folder(const std::filesystem::path& download_folder, const core::SemanticVersion& running);

// The version a rollback would reinstall: the record's "from" when the record
// installed the running version, "from" is lower, and the "previous"
// installer still exists.
std::optional<core::SemanticVersion> rollback_version(const std::optional<InstallRecord>& record,
                                                      const core::SemanticVersion& running);

}  // namespace app
