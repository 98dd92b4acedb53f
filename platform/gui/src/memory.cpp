#include "velto/gui/memory.h"

#include <charconv>
#include <cstdio>
#include <sstream>

namespace velto::gui {

const PersistedValue* Memory::persisted(Id id) const {
    auto it = persisted_.find(id);
    return it == persisted_.end() ? nullptr : &it->second;
}

std::optional<Rect> Memory::previous_rect(Id id) const {
    auto it = rects_before_.find(id);
    if (it == rects_before_.end()) return std::nullopt;
    return it->second;
}

void Memory::end_pass() {
    rects_before_.swap(rects_now_);
    rects_now_.clear();
    tags_.clear();
}

// Text form: one value per line, "<id in hex> <type letter> <value>".
// b: 0/1; i: decimal; d: shortest round-trip text; s: text with \\ and \n
// escaped; v: count then the numbers.
namespace {

void append_double(std::string& out, double v) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

bool read_double(std::string_view& in, double& v) {
    while (!in.empty() && in.front() == ' ') in.remove_prefix(1);
    auto res = std::from_chars(in.data(), in.data() + in.size(), v);
    if (res.ec != std::errc{}) return false;
    in.remove_prefix(static_cast<std::size_t>(res.ptr - in.data()));
    return true;
}

template <class Int>
bool read_int(std::string_view& in, Int& v, int base = 10) {
    while (!in.empty() && in.front() == ' ') in.remove_prefix(1);
    auto res = std::from_chars(in.data(), in.data() + in.size(), v, base);
    if (res.ec != std::errc{}) return false;
    in.remove_prefix(static_cast<std::size_t>(res.ptr - in.data()));
    return true;
}

}  // namespace

std::string Memory::serialize_persisted() const {
    std::string out;
    for (const auto& [id, value] : persisted_) {
        char head[16];
        std::snprintf(head, sizeof head, "%08x ", id);
        out += head;
        std::visit(
            [&out](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, bool>) {
                    out += v ? "b 1" : "b 0";
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    out += "i " + std::to_string(v);
                } else if constexpr (std::is_same_v<T, double>) {
                    out += "d ";
                    append_double(out, v);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    out += "s ";
                    for (char c : v) {
                        if (c == '\\')
                            out += "\\\\";
                        else if (c == '\n')
                            out += "\\n";
                        else
                            out += c;
                    }
                } else {
                    out += "v " + std::to_string(v.size());
                    for (double d : v) {
                        out += ' ';
                        append_double(out, d);
                    }
                }
            },
            value);
        out += '\n';
    }
    return out;
}

bool Memory::restore_persisted(std::string_view text) {
    std::map<Id, PersistedValue> read;
    while (!text.empty()) {
        auto eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        if (line.empty()) continue;
        Id id = 0;
        if (!read_int(line, id, 16) || line.size() < 2 || line[0] != ' ') {
            persisted_.clear();
            return false;
        }
        const char kind = line[1];
        line.remove_prefix(2);
        bool ok = true;
        switch (kind) {
            case 'b':
                ok = line == " 0" || line == " 1";
                if (ok) read.insert_or_assign(id, PersistedValue(line == " 1"));
                break;
            case 'i': {
                std::int64_t v = 0;
                ok = read_int(line, v) && line.empty();
                if (ok) read.insert_or_assign(id, PersistedValue(v));
                break;
            }
            case 'd': {
                double v = 0;
                ok = read_double(line, v) && line.empty();
                if (ok) read.insert_or_assign(id, PersistedValue(v));
                break;
            }
            case 's': {
                ok = !line.empty() && line[0] == ' ';
                std::string s;
                for (std::size_t i = 1; ok && i < line.size(); ++i) {
                    if (line[i] != '\\') {
                        s += line[i];
                    } else if (i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == 'n')) {
                        s += line[i + 1] == 'n' ? '\n' : '\\';
                        ++i;
                    } else {
                        ok = false;
                    }
                }
                if (ok) read.insert_or_assign(id, PersistedValue(std::move(s)));
                break;
            }
            case 'v': {
                std::size_t n = 0;
                ok = read_int(line, n) && n <= line.size();
                std::vector<double> values;
                for (std::size_t i = 0; ok && i < n; ++i) {
                    double d = 0;
                    ok = read_double(line, d);
                    values.push_back(d);
                }
                ok = ok && line.empty();
                if (ok) read.insert_or_assign(id, PersistedValue(std::move(values)));
                break;
            }
            default:
                ok = false;
        }
        if (!ok) {
            persisted_.clear();
            return false;
        }
    }
    persisted_ = std::move(read);
    return true;
}

}  // namespace velto::gui
