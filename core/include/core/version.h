// Version texts (semantic versioning, optional leading "v") and calendar
// dates from Unix seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace core {

using PrereleaseIdentifier = std::variant<std::uint64_t, std::string>;

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<PrereleaseIdentifier> prerelease;
    std::string build;

    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

std::optional<SemanticVersion> parse_version_string(std::string_view text);
bool is_valid_prerelease(std::string_view text);
std::vector<PrereleaseIdentifier> split_prerelease_identifiers(std::string_view text);
// The identifier at the front of `rest`, which then moves past it (and its
// dot); nothing when `rest` is used up.
std::optional<PrereleaseIdentifier> next_prerelease_identifier(std::string_view& rest);

struct CivilDate {
    std::int32_t year = 1;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// Proleptic Gregorian date of the UTC day holding `seconds`; nothing outside
// years 1 to 9999.
std::optional<CivilDate> civil_date_from_unix_seconds(std::int64_t seconds);

}  // namespace core
