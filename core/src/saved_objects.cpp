// Reading values and streams of the saved file at their recorded offsets.
#include "core/saved_objects.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "core/pades/incremental.h"
#include "core/pades/raw.h"
#include "kestrum/xref.h"

namespace core {
namespace {

constexpr unsigned kMaxNesting = 64;
constexpr int kMaxHops = 32;
// Sections followed through /Prev and /XRefStm before the chain is
// considered hostile.
constexpr std::size_t kMaxSections = 4096;

bool is_white(unsigned char b) {
    return b == 0 || b == 9 || b == 10 || b == 12 || b == 13 || b == 32;
}
bool is_digit(unsigned char b) {
    return b >= '0' && b <= '9';
}
bool ends_token(unsigned char b) {
    return is_white(b) || pades::is_pdf_delimiter(b);
}

void skip_space(FdfCursor& c) {
    while (c.position < c.bytes.size()) {
        const auto b = static_cast<unsigned char>(c.bytes[c.position]);
        if (is_white(b)) {
            ++c.position;
        } else if (b == '%') {
            while (c.position < c.bytes.size() && c.bytes[c.position] != '\n' && c.bytes[c.position] != '\r')
                ++c.position;
        } else {
            break;
        }
    }
}

std::size_t token_end(std::string_view bytes, std::size_t at) {
    while (at < bytes.size() && !ends_token(static_cast<unsigned char>(bytes[at]))) ++at;
    return at;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::unexpected<std::string> fail(const char* text) {
    return std::unexpected(std::string(text));
}

std::expected<FdfValue, std::string> parse_literal(FdfCursor& c) {
    std::string out;
    std::size_t depth = 1;
    std::size_t at = c.position + 1;
    const std::string_view b = c.bytes;
    while (at < b.size()) {
        const char ch = b[at++];
        if (ch == '\\') {
            if (at >= b.size()) break;
            const char e = b[at++];
            switch (e) {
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
                case '\r':
                    if (at < b.size() && b[at] == '\n') ++at;
                    break;
                case '\n':
                    break;
                default:
                    if (e >= '0' && e <= '7') {
                        int value = e - '0';
                        for (int k = 0; k < 2 && at < b.size() && b[at] >= '0' && b[at] <= '7'; ++k)
                            value = value * 8 + (b[at++] - '0');
                        out += static_cast<char>(value & 0xFF);
                    } else {
                        out += e;
                    }
            }
        } else if (ch == '(') {
            ++depth;
            out += ch;
        } else if (ch == ')') {
            if (--depth == 0) {
                c.position = at;
                return FdfValue{FdfValue::String{std::move(out)}};
            }
            out += ch;
        } else {
            out += ch;
        }
    }
    return fail("chaîne non fermée");
}

std::expected<FdfValue, std::string> parse_hex(FdfCursor& c) {
    std::string out;
    int high = -1;
    for (std::size_t at = c.position + 1; at < c.bytes.size(); ++at) {
        const char ch = c.bytes[at];
        if (ch == '>') {
            if (high >= 0) out += static_cast<char>(high << 4);
            c.position = at + 1;
            return FdfValue{FdfValue::String{std::move(out)}};
        }
        if (is_white(static_cast<unsigned char>(ch))) continue;
        const int v = hex_value(ch);
        if (v < 0) return fail("chaîne hexadécimale invalide");
        if (high < 0) {
            high = v;
        } else {
            out += static_cast<char>(high * 16 + v);
            high = -1;
        }
    }
    return fail("chaîne non fermée");
}

std::string parse_name_bytes(FdfCursor& c) {
    const std::size_t end = token_end(c.bytes, c.position + 1);
    const std::string_view raw = c.bytes.substr(c.position + 1, end - c.position - 1);
    c.position = end;
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '#' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 && hex_value(raw[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2]));
            i += 2;
        } else {
            out += raw[i];
        }
    }
    return out;
}

bool all_digits(std::string_view t) {
    if (t.empty()) return false;
    for (char ch : t)
        if (!is_digit(static_cast<unsigned char>(ch))) return false;
    return true;
}

std::expected<FdfValue, std::string> parse_number(FdfCursor& c) {
    const std::size_t end = token_end(c.bytes, c.position);
    std::string_view token = c.bytes.substr(c.position, end - c.position);
    // Two unsigned numbers and "R" make a reference.
    if (all_digits(token) && token.size() <= 10) {
        FdfCursor look{c.bytes, end};
        skip_space(look);
        const std::size_t gen_end = token_end(c.bytes, look.position);
        const std::string_view gen = c.bytes.substr(look.position, gen_end - look.position);
        if (all_digits(gen) && gen.size() <= 5) {
            look.position = gen_end;
            skip_space(look);
            const std::size_t r_end = token_end(c.bytes, look.position);
            std::uint64_t number = 0;
            std::uint32_t generation = 0;
            std::from_chars(token.data(), token.data() + token.size(), number);
            std::from_chars(gen.data(), gen.data() + gen.size(), generation);
            if (c.bytes.substr(look.position, r_end - look.position) == "R" && number <= 0xFFFFFFFFu &&
                generation <= 0xFFFFu) {
                c.position = r_end;
                return FdfValue{FdfValue::Reference{static_cast<std::uint32_t>(number),
                                                    static_cast<std::uint16_t>(generation)}};
            }
        }
    }
    bool negative = false;
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
        negative = token[0] == '-';
        token.remove_prefix(1);
    }
    const std::size_t point = token.find('.');
    const std::string_view whole = token.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : token.substr(point + 1);
    if ((whole.empty() && fraction.empty()) || (!whole.empty() && !all_digits(whole)) ||
        (!fraction.empty() && !all_digits(fraction)))
        return fail("nombre invalide");
    std::string text(whole.empty() ? "0" : whole);
    if (!fraction.empty()) text += "." + std::string(fraction);
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return fail("nombre invalide");
    c.position = end;
    return FdfValue{negative ? -value : value};
}

std::expected<FdfValue, std::string> parse_value(FdfCursor& c, unsigned depth) {
    if (depth > kMaxNesting) return fail("objets trop imbriqués");
    skip_space(c);
    if (c.position >= c.bytes.size()) return fail("fin des données inattendue");
    const auto b = static_cast<unsigned char>(c.bytes[c.position]);
    if (b == '<' && c.bytes.substr(c.position, 2) == "<<") {
        c.position += 2;
        FdfValue::Dictionary entries;
        for (;;) {
            skip_space(c);
            if (c.bytes.substr(c.position, 2) == ">>") {
                c.position += 2;
                return FdfValue{std::move(entries)};
            }
            if (c.position >= c.bytes.size()) return fail("dictionnaire non fermé");
            if (c.bytes[c.position] != '/') return fail("clé de dictionnaire invalide");
            std::string key = parse_name_bytes(c);
            auto value = parse_value(c, depth + 1);
            if (!value) return value;
            entries.emplace_back(std::move(key), std::move(*value));
        }
    }
    if (b == '<') return parse_hex(c);
    if (b == '(') return parse_literal(c);
    if (b == '[') {
        ++c.position;
        FdfValue::Array items;
        for (;;) {
            skip_space(c);
            if (c.position >= c.bytes.size()) return fail("tableau non fermé");
            if (c.bytes[c.position] == ']') {
                ++c.position;
                return FdfValue{std::move(items)};
            }
            auto value = parse_value(c, depth + 1);
            if (!value) return value;
            items.push_back(std::move(*value));
        }
    }
    if (b == '/') return FdfValue{FdfValue::Name{parse_name_bytes(c)}};
    if (is_digit(b) || b == '+' || b == '-' || b == '.') return parse_number(c);
    const std::size_t end = token_end(c.bytes, c.position);
    const std::string_view word = c.bytes.substr(c.position, end - c.position);
    FdfValue value;
    if (word == "true") {
        value.value = true;
    } else if (word == "false") {
        value.value = false;
    } else if (word != "null") {
        return fail("objet invalide");
    }
    c.position = end;
    return value;
}

// The header "number generation obj" at the offset; the cursor ends after "obj".
bool read_object_header(FdfCursor& c, std::uint32_t number, std::uint16_t generation) {
    const auto n = fdf_skip_whitespace_and_comments(c);
    if (!n || *n > 0xFFFFFFFFu) return false;
    const auto g = fdf_skip_whitespace_and_comments(c);
    if (!g || *g > 0xFFFFu) return false;
    skip_space(c);
    if (c.bytes.substr(c.position, 3) != "obj") return false;
    c.position += 3;
    if (c.position < c.bytes.size() && !ends_token(static_cast<unsigned char>(c.bytes[c.position])))
        return false;
    return *n == number && *g == generation;
}

std::optional<FdfCursor> object_at(const SavedObjectIndex& index, std::uint32_t number,
                                   std::uint16_t generation) {
    if (!index.bytes) return std::nullopt;
    const auto found = index.objects.find(number);
    if (found == index.objects.end() || found->second.generation != generation) return std::nullopt;
    if (found->second.offset >= index.bytes->size()) return std::nullopt;
    FdfCursor c{*index.bytes, static_cast<std::size_t>(found->second.offset)};
    if (!read_object_header(c, number, generation)) return std::nullopt;
    return c;
}

void record_section(const kestrum::PdfXrefTable& table, std::size_t header, SavedObjectIndex& index,
                    std::unordered_set<std::uint32_t>& decided) {
    for (const auto& [number, entry] : table.entries) {
        if (!decided.insert(number).second) continue;
        if (entry.is_normal())
            index.objects.emplace(
                number, SavedObjectLocation{entry.generation(), std::uint64_t{entry.offset()} + header});
    }
}

std::optional<std::size_t> offset_value(const kestrum::PdfDictionary& trailer, const char* key) {
    const kestrum::PdfObject* v = trailer.find(key);
    if (!v || !v->if_integer() || *v->if_integer() < 0) return std::nullopt;
    return static_cast<std::size_t>(*v->if_integer());
}

}  // namespace

std::optional<std::uint64_t> fdf_skip_whitespace_and_comments(FdfCursor& cursor) {
    FdfCursor c = cursor;
    skip_space(c);
    std::size_t end = c.position;
    while (end < c.bytes.size() && is_digit(static_cast<unsigned char>(c.bytes[end]))) ++end;
    if (end == c.position || end - c.position > 10) return std::nullopt;
    std::uint64_t value = 0;
    std::from_chars(c.bytes.data() + c.position, c.bytes.data() + end, value);
    cursor.position = end;
    return value;
}

std::expected<FdfValue, std::string> parse_fdf_object(FdfCursor& cursor) {
    return parse_value(cursor, 0);
}

SavedObjectIndex read_saved_objects_index(std::shared_ptr<const std::string> bytes) {
    SavedObjectIndex index;
    index.bytes = std::move(bytes);
    if (!index.bytes) return index;
    // Offsets count from the header, as readers do for files with bytes before it.
    std::size_t header = index.bytes->find("%PDF-");
    if (header == std::string::npos) header = 0;
    const std::string_view file = std::string_view(*index.bytes).substr(header);
    const auto start = pades::last_startxref_offset(file);
    if (!start) return index;

    const std::size_t limit = kestrum::structural_decode_limit(file.size());
    std::unordered_set<std::uint32_t> decided;
    std::unordered_set<std::size_t> visited;
    std::vector<std::size_t> pending{static_cast<std::size_t>(*start)};
    while (!pending.empty() && visited.size() < kMaxSections) {
        const std::size_t offset = pending.back();
        pending.pop_back();
        if (offset >= file.size() || !visited.insert(offset).second) continue;
        const std::size_t at = kestrum::check_xref_offset(file, offset);
        if (at != offset && !visited.insert(at).second) continue;
        auto section = kestrum::read_xref_section(file, at, nullptr, limit);
        if (!section) continue;
        record_section(section->table, header, index, decided);
        // A hybrid file's stream section comes before the older sections.
        if (auto prev = offset_value(section->trailer, "Prev")) pending.push_back(*prev);
        if (auto stream = offset_value(section->trailer, "XRefStm")) pending.push_back(*stream);
    }
    return index;
}

std::optional<FdfValue> resolve_saved_value(const SavedObjectIndex& index, const FdfValue& value) {
    FdfValue current = value;
    for (int hop = 0; hop <= kMaxHops; ++hop) {
        const auto* ref = std::get_if<FdfValue::Reference>(&current.value);
        if (!ref) return current;
        if (hop == kMaxHops) break;
        auto c = object_at(index, ref->number, ref->generation);
        if (!c) return std::nullopt;
        auto next = parse_fdf_object(*c);
        if (!next) return std::nullopt;
        current = std::move(*next);
    }
    return std::nullopt;
}

std::optional<SavedStream> read_saved_stream(const SavedObjectIndex& index, std::uint32_t number,
                                             std::uint16_t generation) {
    auto c = object_at(index, number, generation);
    if (!c) return std::nullopt;
    auto dict_value = parse_fdf_object(*c);
    if (!dict_value) return std::nullopt;
    auto* dict = std::get_if<FdfValue::Dictionary>(&dict_value->value);
    if (!dict) return std::nullopt;
    skip_space(*c);
    const std::string_view bytes = c->bytes;
    if (bytes.substr(c->position, 6) != "stream") return std::nullopt;
    std::size_t data = c->position + 6;
    if (bytes.substr(data, 2) == "\r\n") {
        data += 2;
    } else if (data < bytes.size() && (bytes[data] == '\n' || bytes[data] == '\r')) {
        data += 1;
    } else {
        return std::nullopt;
    }

    const FdfValue* length_value = nullptr;
    for (const auto& [key, v] : *dict)
        if (key == "Length") length_value = &v;
    if (!length_value) return std::nullopt;
    const auto length = resolve_saved_value(index, *length_value);
    if (!length) return std::nullopt;
    const double* n = std::get_if<double>(&length->value);
    if (!n || *n < 0 || std::floor(*n) != *n || *n >= 18446744073709551616.0) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(*n);
    if (size > bytes.size() - data) return std::nullopt;
    const std::size_t data_end = data + static_cast<std::size_t>(size);
    std::size_t after = data_end;
    while (after < bytes.size() && is_white(static_cast<unsigned char>(bytes[after]))) ++after;
    if (bytes.substr(after, 9) != "endstream") return std::nullopt;
    return SavedStream{std::move(*dict), data, data_end};
}

kestrum::PdfObject pdf_object_from_raw(const FdfValue& value) {
    using kestrum::PdfObject;
    return std::visit(
        [](const auto& v) -> PdfObject {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, FdfValue::Null>) {
                return PdfObject::null();
            } else if constexpr (std::is_same_v<T, bool>) {
                return PdfObject::boolean(v);
            } else if constexpr (std::is_same_v<T, double>) {
                if (std::fabs(v) < 9e15 && std::floor(v) == v)
                    return PdfObject::integer(static_cast<std::int64_t>(v));
                return PdfObject::real(static_cast<float>(v));
            } else if constexpr (std::is_same_v<T, FdfValue::String>) {
                return PdfObject::string(v.bytes, kestrum::PdfStringFormat::Hexadecimal);
            } else if constexpr (std::is_same_v<T, FdfValue::Name>) {
                return PdfObject::name(v.bytes);
            } else if constexpr (std::is_same_v<T, FdfValue::Array>) {
                kestrum::PdfArray items;
                items.reserve(v.size());
                for (const FdfValue& item : v) items.push_back(pdf_object_from_raw(item));
                return PdfObject(std::move(items));
            } else if constexpr (std::is_same_v<T, FdfValue::Dictionary>) {
                return PdfObject(pdf_dictionary_from_raw(v));
            } else {
                return PdfObject::reference(v.number, v.generation);
            }
        },
        value.value);
}

kestrum::PdfDictionary pdf_dictionary_from_raw(const FdfValue::Dictionary& entries) {
    kestrum::PdfDictionary dict;
    for (const auto& [key, value] : entries) dict.insert(key, pdf_object_from_raw(value));
    return dict;
}

bool raw_dictionary_has_filter(const FdfValue::Dictionary& entries) {
    for (const auto& entry : entries)
        if (entry.first == "DecodeParms" || entry.first == "Filter") return true;
    return false;
}

std::uint32_t max_saved_object_number(const SavedObjectIndex& index) {
    std::uint32_t highest = 0;
    for (const auto& entry : index.objects) highest = std::max(highest, entry.first);
    return highest;
}

ObjectIdUnionWalk::ObjectIdUnionWalk(const std::set<kestrum::ObjectId>& first,
                                     const std::set<kestrum::ObjectId>& second,
                                     const kestrum::PdfObjectMap& objects)
    : a_(first.begin()), a_end_(first.end()), b_(second.begin()), b_end_(second.end()), objects_(&objects) {}

std::optional<std::pair<kestrum::ObjectId, kestrum::PdfObject>> ObjectIdUnionWalk::next() {
    while (a_ != a_end_ || b_ != b_end_) {
        kestrum::ObjectId id;
        if (b_ == b_end_ || (a_ != a_end_ && *a_ < *b_)) {
            id = *a_++;
        } else if (a_ == a_end_ || *b_ < *a_) {
            id = *b_++;
        } else {
            id = *a_++;
            ++b_;
        }
        const auto found = objects_->find(id);
        if (found == objects_->end()) continue;
        if (const kestrum::PdfStream* s = found->second.if_stream();
            s && kestrum::pdf_dict_has_type(s->dictionary, "XRef"))
            continue;
        auto copy = kestrum::clone_pdf_object(found->second);
        if (!copy) continue;
        return std::make_pair(id, std::move(*copy));
    }
    return std::nullopt;
}

ObjectIdUnionWalk objects_of_id_union(const std::set<kestrum::ObjectId>& first,
                                      const std::set<kestrum::ObjectId>& second,
                                      const kestrum::PdfObjectMap& objects) {
    return ObjectIdUnionWalk(first, second, objects);
}

}  // namespace core
