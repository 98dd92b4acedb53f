// The stored state: the key-value file "app.ron" of the data folder (a map
// from text keys to text values in a small structured-text form:
// "{", one `"key": "value",` line per entry, "}"), its reader and writer,
// the store the window shell keeps it in, and the check at start that sets
// an unreadable file aside and keeps what can still be read of it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace app {

inline constexpr std::string_view kStoredStateFileName = "app.ron";

using StoredStateMap = std::map<std::string, std::string, std::less<>>;

struct StoredStateParseError {
    std::size_t offset = 0;  // byte where the parse failed
    std::size_t line = 1;
    std::size_t column = 1;
    std::string message;
    std::string display() const;  // "ligne {}, colonne {} : {}"
};

// Strict parse of the whole text.
std::expected<StoredStateMap, StoredStateParseError> parse_stored_state(std::string_view text);
std::string serialize_stored_state(const StoredStateMap& map);

// The values that can still be read from bytes that do not parse: the
// longest valid UTF-8 prefix, cut after its last complete entry line and
// closed; earlier entry ends are tried until one parses. Empty when nothing
// is readable.
StoredStateMap read_stored_state(std::span<const std::uint8_t> bytes);

// Writes the map to a temporary file beside `path` and moves it into place.
std::expected<void, std::string> write_stored_state(const std::filesystem::path& path,
                                                    const StoredStateMap& map);

// The value of "language" when app.ron in the data folder parses.
std::optional<std::string> read_stored_language(const std::filesystem::path& data_folder);

// The shell's key-value storage over app.ron: loaded once, changed in
// memory, written by flush() when something changed.
class StoredStateStore {
public:
    // An unreadable or missing file gives an empty store (the start-up check
    // has already kept what it could).
    static StoredStateStore open(std::filesystem::path path);

    std::optional<std::string> get(std::string_view key) const;
    void set(std::string_view key, std::string_view value);
    void remove(std::string_view key);
    std::expected<void, std::string> flush();
    const StoredStateMap& values() const { return values_; }

private:
    std::filesystem::path path_;
    StoredStateMap values_;
    bool dirty_ = false;
};

struct StoredStateNotice {
    std::string parse_error;
    std::optional<std::filesystem::path> kept_path;
    std::size_t values_carried = 0;
};

// "{year}-{month}-{day}-{hour}-{minute}-{second}" in UTC.
std::string set_aside_stamp(std::chrono::system_clock::time_point now);

// The check at start; none when app.ron is missing, unreadable as bytes or
// parses correctly.
std::optional<StoredStateNotice> check_stored_state(const std::optional<std::filesystem::path>& data_folder,
                                                    std::chrono::system_clock::time_point now);

}  // namespace app
