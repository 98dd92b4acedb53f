// Reading stored object text and deciding raw-preserving updates.
#include "core/pades/raw.h"

#include <array>
#include <charconv>
#include <span>

#include "kestrum/filters.h"
#include "velto/utf8.h"

namespace core::pades {
namespace {

using kestrum::PdfDictionary;
using kestrum::PdfObject;
using kestrum::PdfStream;

bool is_white(unsigned char b) {
    return b == 0 || b == 9 || b == 10 || b == 12 || b == 13 || b == 32;
}
bool is_digit(unsigned char b) {
    return b >= '0' && b <= '9';
}
bool ends_token(unsigned char b) {
    return is_white(b) || is_pdf_delimiter(b);
}

std::size_t token_end(std::string_view bytes, std::size_t position) {
    while (position < bytes.size() && !ends_token(static_cast<unsigned char>(bytes[position]))) ++position;
    return position;
}

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!is_digit(static_cast<unsigned char>(c))) return false;
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Bytes decode_name(std::string_view raw) {
    Bytes out;
    out.reserve(raw.size());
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

std::optional<std::uint64_t> parse_u64(std::string_view token) {
    if (token.starts_with('+')) token.remove_prefix(1);
    if (!all_digits(token)) return std::nullopt;
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec != std::errc() || ptr != token.data() + token.size()) return std::nullopt;
    return value;
}

bool valid_utf8(std::string_view text) { return velto::is_valid_utf8(text); }

// The object stream's content: decoded under the limit, the stored bytes
// when decoding fails, null when the stream is missing.
SharedBytes object_stream_content(RawObjectReader& reader, std::uint32_t container) {
    if (auto cached = reader.object_streams.find(container); cached != reader.object_streams.end())
        return cached->second;
    SharedBytes content;
    auto found = reader.document->objects.find(kestrum::ObjectId{container, 0});
    if (found != reader.document->objects.end()) {
        if (const PdfStream* stream = found->second.if_stream()) {
            auto decoded = kestrum::decode_pdf_stream_limited(*stream, kObjectStreamDecodeLimit);
            content = std::make_shared<const Bytes>(decoded ? std::move(*decoded) : stream->content);
        }
    }
    reader.object_streams.emplace(container, content);
    return content;
}

std::optional<RawObjectText> compressed_object(RawObjectReader& reader, std::uint32_t number,
                                               std::uint32_t container) {
    SharedBytes content = object_stream_content(reader, container);
    if (!content) return std::nullopt;
    const PdfStream* stream = reader.document->objects.at(kestrum::ObjectId{container, 0}).if_stream();
    const PdfObject* first_value = stream->dictionary.find("First");
    if (!first_value || !first_value->if_integer()) return std::nullopt;
    const std::int64_t first = *first_value->if_integer();
    if (first < 0 || static_cast<std::uint64_t>(first) > content->size()) return std::nullopt;
    const std::string_view header = std::string_view(*content).substr(0, static_cast<std::size_t>(first));
    if (!valid_utf8(header)) return std::nullopt;

    std::vector<std::uint64_t> numbers;
    std::size_t at = 0;
    auto ascii_white = [](char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; };
    while (at < header.size()) {
        while (at < header.size() && ascii_white(header[at])) ++at;
        if (at >= header.size()) break;
        std::size_t end = at;
        while (end < header.size() && !ascii_white(header[end])) ++end;
        auto value = parse_u64(header.substr(at, end - at));
        if (!value) return std::nullopt;
        numbers.push_back(*value);
        at = end;
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) {
        if (numbers[i] != number) continue;
        const std::uint64_t offset = numbers[i + 1];
        if (offset >= content->size() - static_cast<std::size_t>(first)) return std::nullopt;
        return RawObjectText{content, static_cast<std::size_t>(first) + static_cast<std::size_t>(offset),
                             true};
    }
    return std::nullopt;
}

// The stored content when both decodings fail or pass the limit; undecodable
// streams count as the same only with identical bytes and filters.
bool same_stream_content(const PdfStream& a, const PdfStream& b) {
    auto da = kestrum::decode_pdf_stream_limited(a, kStreamCompareDecodeLimit);
    auto db = kestrum::decode_pdf_stream_limited(b, kStreamCompareDecodeLimit);
    if (da && db) return *da == *db;
    if (a.content != b.content) return false;
    for (const char* key : {"Filter", "DecodeParms"}) {
        const PdfObject* x = a.dictionary.find(key);
        const PdfObject* y = b.dictionary.find(key);
        if ((x == nullptr) != (y == nullptr) || (x && !pdf_objects_equal(*x, *y, false))) return false;
    }
    return true;
}

bool is_xref_stream(const PdfObject& object) {
    const PdfStream* stream = object.if_stream();
    const PdfDictionary* dict = stream ? &stream->dictionary : object.if_dictionary();
    return dict && kestrum::pdf_dict_has_type(*dict, "XRef");
}

}  // namespace

RawObjectReader::RawObjectReader(std::string_view old_bytes, const kestrum::PdfObjectDocument& old_document)
    : bytes(old_bytes), document(&old_document) {
    // The object model counts offsets from the header, as readers do for
    // files with bytes before it.
    if (const std::size_t header = old_bytes.find("%PDF-"); header != std::string_view::npos)
        bytes = old_bytes.substr(header);
}

bool is_pdf_delimiter(unsigned char byte) {
    switch (byte) {
        case '%':
        case '(':
        case ')':
        case '/':
        case '<':
        case '>':
        case '[':
        case ']':
        case '{':
        case '}':
            return true;
        default:
            return false;
    }
}

std::size_t skip_pdf_whitespace(std::string_view bytes, std::size_t position) {
    while (position < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[position]);
        if (is_white(b)) {
            ++position;
        } else if (b == '%') {
            while (position < bytes.size() && bytes[position] != '\n' && bytes[position] != '\r') ++position;
        } else {
            break;
        }
    }
    return position;
}

std::optional<std::uint64_t> read_raw_unsigned(std::string_view bytes, std::size_t& cursor) {
    std::size_t end = cursor;
    while (end < bytes.size() && is_digit(static_cast<unsigned char>(bytes[end]))) ++end;
    if (end == cursor) return std::nullopt;
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(bytes.data() + cursor, bytes.data() + end, value);
    if (ec != std::errc() || ptr != bytes.data() + end) return std::nullopt;
    cursor = skip_pdf_whitespace(bytes, end);
    return value;
}

std::optional<RawObjectText> parse_raw_indirect_object(RawObjectReader& reader, std::uint32_t number,
                                                       std::uint16_t generation) {
    const auto& entries = reader.document->reference_table.entries;
    const auto found = entries.find(number);
    if (found == entries.end()) return std::nullopt;
    const kestrum::PdfXrefEntry& entry = found->second;
    if (entry.is_compressed()) {
        if (generation != 0) return std::nullopt;
        return compressed_object(reader, number, entry.container());
    }
    if (!entry.is_normal() || entry.generation() != generation) return std::nullopt;

    const std::string_view bytes = reader.bytes;
    std::size_t at = skip_pdf_whitespace(bytes, entry.offset());
    const auto n = read_raw_unsigned(bytes, at);
    if (!n || *n != number) return std::nullopt;
    const auto g = read_raw_unsigned(bytes, at);
    if (!g || *g != generation) return std::nullopt;
    if (bytes.substr(at, 3) != "obj") return std::nullopt;
    const std::size_t body = at + 3;
    std::size_t end = bytes.find("endobj", body);
    if (end == std::string_view::npos) end = bytes.size();
    return RawObjectText{std::make_shared<const Bytes>(bytes.substr(body, end - body)), 0, false};
}

std::optional<std::size_t> skip_raw_value(std::string_view bytes, std::size_t position, unsigned depth) {
    if (depth > 64 || position >= bytes.size()) return std::nullopt;
    const auto b = static_cast<unsigned char>(bytes[position]);
    switch (b) {
        case '(': {
            std::size_t nesting = 0;
            for (std::size_t i = position; i < bytes.size(); ++i) {
                if (bytes[i] == '\\') {
                    ++i;
                } else if (bytes[i] == '(') {
                    ++nesting;
                } else if (bytes[i] == ')' && --nesting == 0) {
                    return i + 1;
                }
            }
            return std::nullopt;
        }
        case '/':
            return token_end(bytes, position + 1);
        case '<': {
            if (position + 1 < bytes.size() && bytes[position + 1] == '<') {
                std::size_t at = position + 2;
                for (;;) {
                    at = skip_pdf_whitespace(bytes, at);
                    if (bytes.substr(at, 2) == ">>") return at + 2;
                    if (at >= bytes.size() || bytes[at] != '/') return std::nullopt;
                    at = skip_pdf_whitespace(bytes, token_end(bytes, at + 1));
                    const auto value_end = skip_raw_value(bytes, at, depth + 1);
                    if (!value_end) return std::nullopt;
                    at = *value_end;
                }
            }
            const std::size_t close = bytes.find('>', position + 1);
            if (close == std::string_view::npos) return std::nullopt;
            return close + 1;
        }
        case '[': {
            std::size_t at = position + 1;
            for (;;) {
                at = skip_pdf_whitespace(bytes, at);
                if (at >= bytes.size()) return std::nullopt;
                if (bytes[at] == ']') return at + 1;
                const auto value_end = skip_raw_value(bytes, at, depth + 1);
                if (!value_end) return std::nullopt;
                at = *value_end;
            }
        }
        default:
            break;
    }
    if (is_digit(b) || b == '+' || b == '-' || b == '.') {
        const std::size_t first_end = token_end(bytes, position);
        if (all_digits(bytes.substr(position, first_end - position))) {
            const std::size_t second = skip_pdf_whitespace(bytes, first_end);
            const std::size_t second_end = token_end(bytes, second);
            if (second < bytes.size() && all_digits(bytes.substr(second, second_end - second))) {
                const std::size_t third = skip_pdf_whitespace(bytes, second_end);
                const std::size_t third_end = token_end(bytes, third);
                if (bytes.substr(third, third_end - third) == "R") return third_end;
            }
        }
        return first_end;
    }
    if (is_pdf_delimiter(b) || is_white(b)) return std::nullopt;
    return token_end(bytes, position);
}

std::optional<RawDictSpans> raw_dict_spans(const RawObjectText& text) {
    if (!text.buffer || text.start > text.buffer->size()) return std::nullopt;
    const std::string_view bytes(*text.buffer);
    std::size_t at = skip_pdf_whitespace(bytes, text.start);
    if (bytes.substr(at, 2) != "<<") return std::nullopt;
    at += 2;
    RawDictSpans spans{text.buffer, bytes.size(), {}};
    for (;;) {
        at = skip_pdf_whitespace(bytes, at);
        if (bytes.substr(at, 2) == ">>") return spans;
        if (at >= bytes.size() || bytes[at] != '/') return std::nullopt;
        const std::size_t key_end = token_end(bytes, at + 1);
        Bytes key = decode_name(bytes.substr(at + 1, key_end - at - 1));
        const std::size_t value = skip_pdf_whitespace(bytes, key_end);
        const auto value_end = skip_raw_value(bytes, value, 0);
        if (!value_end) return std::nullopt;
        spans.entries.push_back({std::move(key), value, *value_end});
        at = *value_end;
    }
}

std::vector<RawEntry> merge_dict_entries_raw(const PdfDictionary& old_dict, const PdfDictionary& changed_dict,
                                             const std::optional<RawDictSpans>& spans) {
    std::vector<RawEntry> merged;
    merged.reserve(changed_dict.size());
    for (const auto& [key, old_value] : old_dict) {
        const PdfObject* changed = changed_dict.find(key);
        if (!changed) continue;
        if (!pdf_objects_equal(old_value, *changed, true)) {
            merged.push_back({key, *changed});
            continue;
        }
        // A key written twice holds its last value when read: the last
        // span is the text of the value the document has.
        const RawDictSpan* span = nullptr;
        if (spans) {
            for (const RawDictSpan& s : spans->entries)
                if (s.key == key) span = &s;
        }
        if (span) {
            merged.push_back(
                {key, spans->buffer->substr(span->value_start, span->value_end - span->value_start)});
        } else {
            merged.push_back({key, old_value});
        }
    }
    for (const auto& [key, value] : changed_dict)
        if (!old_dict.contains(key)) merged.push_back({key, value});
    return merged;
}

RawObjectUpdate raw_object_update(const PdfObject& old_object, const PdfObject& changed_object,
                                  const std::optional<RawObjectText>& old_text, bool document_is_encrypted) {
    if (pdf_streams_equal(old_object, changed_object, true)) return RawUnchanged{};
    std::optional<RawDictSpans> spans;
    // Text inside an object stream was never encrypted on its own: written
    // as an object of an encrypted file it would be read as cipher text.
    if (old_text && !(document_is_encrypted && old_text->in_object_stream)) spans = raw_dict_spans(*old_text);

    const PdfDictionary* old_dict = old_object.if_dictionary();
    const PdfDictionary* changed_dict = changed_object.if_dictionary();
    if (old_dict && changed_dict)
        return RawDictionary{merge_dict_entries_raw(*old_dict, *changed_dict, spans), {}};

    const PdfStream* old_stream = old_object.if_stream();
    const PdfStream* changed_stream = changed_object.if_stream();
    if (old_stream && changed_stream) {
        static constexpr std::array<std::string_view, 1> kLength{"Length"};
        PdfDictionary old_entries = dictionary_without_keys(old_stream->dictionary, kLength);
        PdfDictionary changed_entries = dictionary_without_keys(changed_stream->dictionary, kLength);
        Bytes content;
        if (same_stream_content(*old_stream, *changed_stream)) {
            content = old_stream->content;
            for (const char* key : {"Filter", "DecodeParms"}) {
                if (const PdfObject* kept = old_entries.find(key)) {
                    changed_entries.insert(key, *kept);
                } else if (changed_entries.contains(key)) {
                    const std::array<std::string_view, 1> drop{key};
                    changed_entries = dictionary_without_keys(changed_entries, drop);
                }
            }
        } else {
            content = changed_stream->content;
        }
        return RawDictionary{merge_dict_entries_raw(old_entries, changed_entries, spans), std::move(content)};
    }
    return changed_object;
}

std::vector<IncrementalObject> save_changed_objects(RawObjectReader& reader,
                                                    const kestrum::PdfObjectDocument& changed_document,
                                                    bool document_is_encrypted) {
    std::vector<IncrementalObject> objects;
    for (const auto& [id, object] : changed_document.objects) {
        if (is_xref_stream(object)) continue;
        const auto old = reader.document->objects.find(id);
        if (old == reader.document->objects.end()) {
            objects.push_back({id.number, id.generation, object});
            continue;
        }
        // Unchanged objects cost no reading of their stored text, so an
        // update costs in proportion to the change, not to the file.
        if (pdf_streams_equal(old->second, object, true)) continue;
        const auto text = parse_raw_indirect_object(reader, id.number, id.generation);
        RawObjectUpdate update = raw_object_update(old->second, object, text, document_is_encrypted);
        if (auto* patched = std::get_if<RawDictionary>(&update)) {
            objects.push_back({id.number, id.generation, std::move(*patched)});
        } else if (auto* replaced = std::get_if<PdfObject>(&update)) {
            objects.push_back({id.number, id.generation, std::move(*replaced)});
        }
    }
    return objects;
}

EngineResult<void> append_incremental_section(Bytes& buffer, const IncrementalBase& base,
                                              std::span<const IncrementalObject> objects) {
    IncrementalBase current = base;
    current.bytes = buffer;
    auto section = write_incremental_update(current, objects);
    if (!section) return std::unexpected(section.error());
    buffer += *section;
    return {};
}

}  // namespace core::pades
