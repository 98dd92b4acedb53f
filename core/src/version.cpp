#include "core/version.h"

#include <charconv>

namespace core {
namespace {

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<std::uint64_t> parse_u64(std::string_view s) {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Identifiers separated by "."; each non-empty, of letters, digits and "-".
bool valid_dot_identifiers(std::string_view text) {
    if (text.empty()) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        const std::string_view id = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        if (id.empty()) return false;
        for (char c : id)
            if (!is_identifier_char(c)) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

std::optional<std::uint64_t> parse_core_part(std::string_view part) {
    if (!all_digits(part)) return std::nullopt;
    if (part.size() > 1 && part[0] == '0') return std::nullopt;
    return parse_u64(part);
}

}  // namespace

bool is_valid_prerelease(std::string_view text) {
    if (!valid_dot_identifiers(text)) return false;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t dot = rest.find('.');
        const std::string_view id = rest.substr(0, dot);
        if (all_digits(id) && id.size() > 1 && id[0] == '0') return false;
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    }
    return true;
}

std::optional<PrereleaseIdentifier> next_prerelease_identifier(std::string_view& rest) {
    if (rest.empty()) return std::nullopt;
    const std::size_t dot = rest.find('.');
    const std::string_view id = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    if (all_digits(id))
        if (auto n = parse_u64(id)) return PrereleaseIdentifier(*n);
    return PrereleaseIdentifier(std::string(id));
}

std::vector<PrereleaseIdentifier> split_prerelease_identifiers(std::string_view text) {
    std::vector<PrereleaseIdentifier> ids;
    while (auto id = next_prerelease_identifier(text)) ids.push_back(std::move(*id));
    return ids;
}

std::optional<SemanticVersion> parse_version_string(std::string_view text) {
    if (text.size() > 128) return std::nullopt;
    if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);

    SemanticVersion version;
    if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        const std::string_view build = text.substr(plus + 1);
        if (!valid_dot_identifiers(build)) return std::nullopt;
        version.build = std::string(build);
        text = text.substr(0, plus);
    }
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        const std::string_view pre = text.substr(dash + 1);
        if (!is_valid_prerelease(pre)) return std::nullopt;
        version.prerelease = split_prerelease_identifiers(pre);
        text = text.substr(0, dash);
    }
    std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = text.find('.');
        if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
        auto value = parse_core_part(text.substr(0, dot));
        if (!value) return std::nullopt;
        *parts[i] = *value;
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    return version;
}

std::optional<CivilDate> civil_date_from_unix_seconds(std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    if (seconds % 86400 < 0) --days;
    // Days to a civil date, counting eras of 400 years from 1 March of year 0.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 1 || year > 9999) return std::nullopt;
    return CivilDate{static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month),
                     static_cast<std::uint8_t>(day)};
}

}  // namespace core
