#include "app/stored_state.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include "app/args.h"
#include "core/atomic_write.h"
#include "core/engine_error.h"
#include "stored_state_io.h"
#include "velto/utf8.h"

namespace app {
namespace {

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::expected<StoredStateMap, StoredStateParseError> run() {
        StoredStateMap map;
        skip_space();
        if (!expect('{')) return fail("« { » attendu");
        skip_space();
        while (peek() != '}') {
            auto key = parse_string();
            if (!key) return std::unexpected(key.error());
            skip_space();
            if (!expect(':')) return fail("« : » attendu");
            skip_space();
            auto value = parse_string();
            if (!value) return std::unexpected(value.error());
            map.insert_or_assign(std::move(*key), std::move(*value));
            skip_space();
            if (peek() == ',') {
                ++pos_;
                skip_space();
            } else if (peek() != '}') {
                return fail("« , » ou « } » attendu");
            }
        }
        ++pos_;
        skip_space();
        if (pos_ != text_.size()) return fail("texte après la fin");
        return map;
    }

private:
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    bool expect(char c) {
        if (peek() != c || pos_ >= text_.size()) return false;
        ++pos_;
        return true;
    }
    void skip_space() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            } else {
                break;
            }
        }
    }
    std::unexpected<StoredStateParseError> fail(std::string message) const {
        StoredStateParseError error;
        error.offset = pos_;
        error.message = std::move(message);
        for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++error.line;
                error.column = 1;
            } else if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) {
                ++error.column;
            }
        }
        return std::unexpected(std::move(error));
    }
    int hex(char c) const {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    std::expected<std::string, StoredStateParseError> parse_string() {
        if (peek() != '"' || pos_ >= text_.size()) return fail("texte entre guillemets attendu");
        // An unterminated text fails at its opening quote: every text cut
        // anywhere inside it fails the same way (the salvage relies on it).
        const std::size_t start = pos_;
        ++pos_;
        std::string out;
        while (true) {
            if (pos_ >= text_.size()) {
                pos_ = start;
                return fail("texte entre guillemets non terminé");
            }
            char c = text_[pos_++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) {
                pos_ = start;
                return fail("texte entre guillemets non terminé");
            }
            char e = text_[pos_++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case '0':
                    out += '\0';
                    break;
                case 'u': {
                    std::uint32_t cp = 0;
                    if (peek() == '{') {
                        ++pos_;
                        int digits = 0;
                        while (peek() != '}') {
                            int v = hex(peek());
                            if (v < 0 || ++digits > 6) return fail("séquence \\u invalide");
                            cp = cp * 16 + static_cast<std::uint32_t>(v);
                            ++pos_;
                        }
                        ++pos_;
                        if (digits == 0) return fail("séquence \\u invalide");
                    } else {
                        for (int i = 0; i < 4; ++i) {
                            int v = hex(peek());
                            if (v < 0) return fail("séquence \\u invalide");
                            cp = cp * 16 + static_cast<std::uint32_t>(v);
                            ++pos_;
                        }
                    }
                    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return fail("caractère invalide");
                    velto::append_utf8(out, cp);
                    break;
                }
                default:
                    return fail("séquence d'échappement inconnue");
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

void write_string(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (u < 0x20 || u == 0x7F)
                    out += fmt::format("\\u{{{:x}}}", u);
                else
                    out += c;
        }
    }
    out += '"';
}

// Length of the longest prefix that is valid UTF-8.
std::size_t valid_utf8_prefix(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t next = pos;
        unsigned char b0 = static_cast<unsigned char>(s[pos]);
        std::size_t length = b0 < 0x80             ? 1
                             : (b0 & 0xE0) == 0xC0 ? 2
                             : (b0 & 0xF0) == 0xE0 ? 3
                             : (b0 & 0xF8) == 0xF0 ? 4
                                                   : 0;
        if (length == 0 || pos + length > s.size()) return pos;
        next = pos + length;
        if (!is_valid_utf8(s.substr(pos, length))) return pos;
        pos = next;
    }
    return pos;
}

}  // namespace

std::string StoredStateParseError::display() const {
    return fmt::format("ligne {}, colonne {} : {}", line, column, message);
}

std::expected<StoredStateMap, StoredStateParseError> parse_stored_state(std::string_view text) {
    if (!is_valid_utf8(text)) {
        StoredStateParseError error;
        error.offset = valid_utf8_prefix(text);
        error.message = "texte UTF-8 invalide";
        std::string_view before = text.substr(0, error.offset);
        for (char c : before) {
            if (c == '\n') {
                ++error.line;
                error.column = 1;
            } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                ++error.column;
            }
        }
        return std::unexpected(std::move(error));
    }
    return Parser(text).run();
}

std::string serialize_stored_state(const StoredStateMap& map) {
    std::string out = "{\n";
    for (const auto& [key, value] : map) {
        out += "    ";
        write_string(out, key);
        out += ": ";
        write_string(out, value);
        out += ",\n";
    }
    out += "}";
    return out;
}

StoredStateMap read_stored_state(std::span<const std::uint8_t> bytes) {
    std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string_view prefix = all.substr(0, valid_utf8_prefix(all));
    // Entry ends: a quote and a comma right before a line feed.
    std::vector<std::size_t> cuts;
    for (std::size_t i = 2; i < prefix.size(); ++i)
        if (prefix[i] == '\n' && prefix[i - 1] == ',' && prefix[i - 2] == '"') cuts.push_back(i - 1);
    // A parse that fails at byte X fails the same way for every cut after X,
    // so those are skipped: the search stays linear on long damaged files.
    std::size_t limit = prefix.size();
    for (std::size_t k = cuts.size(); k-- > 0;) {
        if (cuts[k] > limit) continue;
        std::string candidate(prefix.substr(0, cuts[k] + 1));
        candidate += "\n}";
        auto parsed = parse_stored_state(candidate);
        if (parsed) return std::move(*parsed);
        limit = parsed.error().offset;
    }
    return {};
}

std::expected<void, std::string> write_stored_state(const std::filesystem::path& path,
                                                    const StoredStateMap& map) {
    std::string text = serialize_stored_state(map);
    auto written = core::atomic_write_bytes(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!written) return std::unexpected(core::display(written.error()));
    return {};
}

namespace detail {

std::expected<std::vector<std::uint8_t>, std::error_code> read_small_file(const std::filesystem::path& path,
                                                                          std::size_t limit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::error_code error(errno, std::generic_category());
            ::close(fd);
            return std::unexpected(error);
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > limit) {
            ::close(fd);
            return std::unexpected(std::make_error_code(std::errc::file_too_large));
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

}  // namespace detail

std::optional<std::string> read_stored_language(const std::filesystem::path& data_folder) {
    auto bytes = detail::read_small_file(data_folder / kStoredStateFileName, kMaxStoredStateBytes);
    if (!bytes) return std::nullopt;
    auto map =
        parse_stored_state(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!map) return std::nullopt;
    auto it = map->find("language");
    if (it == map->end()) return std::nullopt;
    return it->second;
}

StoredStateStore StoredStateStore::open(std::filesystem::path path) {
    StoredStateStore store;
    store.path_ = std::move(path);
    if (auto bytes = detail::read_small_file(store.path_, kMaxStoredStateBytes)) {
        auto map =
            parse_stored_state(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        if (map) store.values_ = std::move(*map);
    }
    return store;
}

std::optional<std::string> StoredStateStore::get(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void StoredStateStore::set(std::string_view key, std::string_view value) {
    auto it = values_.find(key);
    if (it != values_.end() && it->second == value) return;
    values_.insert_or_assign(std::string(key), std::string(value));
    dirty_ = true;
}

void StoredStateStore::remove(std::string_view key) {
    auto it = values_.find(key);
    if (it == values_.end()) return;
    values_.erase(it);
    dirty_ = true;
}

std::expected<void, std::string> StoredStateStore::flush() {
    if (!dirty_) return {};
    auto written = write_stored_state(path_, values_);
    if (written) dirty_ = false;
    return written;
}

}  // namespace app
