// The engine's incremental-update writer, the repair of the rendering
// library's own incremental output, and the comparisons of saved objects.
#include "core/pades/incremental.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>

#include "core/lib.h"
#include "kestrum/crypt_filters.h"
#include "kestrum/filters.h"

namespace core::pades {
namespace {

using kestrum::ObjectId;
using kestrum::PdfDictionary;
using kestrum::PdfObject;
using kestrum::PdfObjectKind;
using kestrum::PdfStream;

constexpr std::size_t kStartxrefWindow = 65536;
constexpr char kHex[] = "0123456789ABCDEF";

bool is_blank(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// ---- Value text ----------------------------------------------------------------------

bool name_byte_escaped(unsigned char b) {
    switch (b) {
        case '#':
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
            return b <= 32 || b >= 127;
    }
}

void write_value(Bytes& out, const PdfObject& value, std::size_t depth) {
    if (depth > kestrum::kMaxValueDepth) {
        out += "null";
        return;
    }
    switch (value.kind()) {
        case PdfObjectKind::Null:
            out += "null";
            return;
        case PdfObjectKind::Boolean:
            out += std::get<bool>(value.value) ? "true" : "false";
            return;
        case PdfObjectKind::Integer:
            out += fmt::format_int(std::get<std::int64_t>(value.value)).str();
            return;
        case PdfObjectKind::Real:
            append_pdf_number(out, std::get<float>(value.value), 6);
            return;
        case PdfObjectKind::Name:
            write_pdf_name(out, value.if_name()->bytes);
            return;
        case PdfObjectKind::String:
            write_pdf_hex_string(out, value.if_string()->bytes);
            return;
        case PdfObjectKind::Reference: {
            const ObjectId id = *value.if_reference();
            fmt::format_to(std::back_inserter(out), "{} {} R", id.number, id.generation);
            return;
        }
        case PdfObjectKind::Array: {
            out += '[';
            bool first = true;
            for (const PdfObject& item : *value.if_array()) {
                if (!first) out += ' ';
                first = false;
                write_value(out, item, depth + 1);
            }
            out += ']';
            return;
        }
        case PdfObjectKind::Dictionary:
        case PdfObjectKind::Stream: {
            const PdfStream* stream = value.if_stream();
            const PdfDictionary& dict = stream ? stream->dictionary : *value.if_dictionary();
            out += "<<";
            bool length_written = false;
            for (const auto& [key, item] : dict) {
                write_pdf_name(out, key);
                out += ' ';
                if (stream && key == "Length") {
                    out += fmt::format_int(stream->content.size()).str();
                    length_written = true;
                } else {
                    write_value(out, item, depth + 1);
                }
                out += ' ';
            }
            if (stream && !length_written)
                fmt::format_to(std::back_inserter(out), "/Length {} ", stream->content.size());
            out += ">>";
            if (stream) {
                out += "\nstream\n";
                out += stream->content;
                out += "\nendstream";
            }
            return;
        }
    }
}

// ---- Comparisons -----------------------------------------------------------------

bool numbers_equal(double a, double b, bool tolerant) {
    if (!tolerant) return a == b;
    const double scale = std::max({1.0, std::fabs(a), std::fabs(b)});
    return std::fabs(a - b) <= 1e-6 * scale;
}

std::optional<double> number_of(const PdfObject& value) {
    if (const auto* i = value.if_integer()) return static_cast<double>(*i);
    if (const auto* r = std::get_if<float>(&value.value)) return static_cast<double>(*r);
    return std::nullopt;
}

bool objects_equal(const PdfObject& a, const PdfObject& b, bool tolerant, std::size_t depth);

bool dictionaries_equal(const PdfDictionary& a, const PdfDictionary& b, bool tolerant, std::size_t depth) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a) {
        const PdfObject* other = b.find(key);
        if (!other || !objects_equal(value, *other, tolerant, depth + 1)) return false;
    }
    return true;
}

// Decoded content, or the stored one viewed when the stream has no filter.
struct Decoded {
    bool ok = false;
    Bytes owned;
    std::string_view view;
};

Decoded decode_for_compare(const PdfStream& stream) {
    Decoded d;
    if (!stream.dictionary.contains("Filter")) {
        d.ok = true;
        d.view = stream.content;
        return d;
    }
    auto decoded = kestrum::decode_pdf_stream_filters(stream, kStreamCompareDecodeLimit);
    if (!decoded) return d;
    d.ok = true;
    d.owned = std::move(*decoded);
    d.view = d.owned;
    return d;
}

bool streams_equal(const PdfStream& a, const PdfStream& b, bool tolerant, std::size_t depth) {
    // Same dictionary and same stored bytes: equal without decoding anything.
    if (a.content == b.content && dictionaries_equal(a.dictionary, b.dictionary, tolerant, depth))
        return true;
    const Decoded da = decode_for_compare(a);
    const Decoded db = da.ok ? decode_for_compare(b) : Decoded{};
    std::array<std::string_view, 3> ignored{"Length", "Filter", "DecodeParms"};
    std::span<const std::string_view> keys(ignored);
    if (!da.ok || !db.ok) {
        // Undecodable on either side: only identical stored bytes count.
        if (a.content != b.content) return false;
        keys = keys.first(1);
    } else if (da.view != db.view) {
        return false;
    }
    return dictionaries_equal(dictionary_without_keys(a.dictionary, keys),
                              dictionary_without_keys(b.dictionary, keys), tolerant, depth);
}

bool objects_equal(const PdfObject& a, const PdfObject& b, bool tolerant, std::size_t depth) {
    if (depth > kestrum::kMaxValueDepth) return false;
    const auto na = number_of(a);
    const auto nb = number_of(b);
    if (na && nb) {
        if (a.kind() == PdfObjectKind::Integer && b.kind() == PdfObjectKind::Integer)
            return *a.if_integer() == *b.if_integer();
        return numbers_equal(*na, *nb, tolerant);
    }
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case PdfObjectKind::String:
            return a.if_string()->bytes == b.if_string()->bytes;
        case PdfObjectKind::Array: {
            const auto& xa = *a.if_array();
            const auto& xb = *b.if_array();
            if (xa.size() != xb.size()) return false;
            for (std::size_t i = 0; i < xa.size(); ++i)
                if (!objects_equal(xa[i], xb[i], tolerant, depth + 1)) return false;
            return true;
        }
        case PdfObjectKind::Dictionary:
            return dictionaries_equal(*a.if_dictionary(), *b.if_dictionary(), tolerant, depth);
        case PdfObjectKind::Stream:
            return streams_equal(*a.if_stream(), *b.if_stream(), tolerant, depth);
        default:
            return a == b;
    }
}

// ---- The update section ------------------------------------------------------------

EngineError update_error(std::string text) {
    return structure_error(std::move(text));
}

void append_be(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The body of a raw dictionary, its object values encrypted when the base
// is; raw values are never touched.
EngineResult<void> write_raw_dictionary(Bytes& out, const IncrementalBase& base, std::uint32_t number,
                                        std::uint16_t generation, const RawDictionary& raw) {
    std::optional<PdfDictionary> encrypted_dict;
    std::optional<Bytes> encrypted_content;
    if (base.encryption) {
        PdfDictionary plain;
        for (const RawEntry& e : raw.entries)
            if (const auto* v = std::get_if<PdfObject>(&e.value)) plain.insert(e.key, *v);
        PdfObject whole = raw.stream ? PdfObject(PdfStream{std::move(plain), *raw.stream, true, std::nullopt})
                                     : PdfObject(std::move(plain));
        auto encrypted = encrypt_object_for_update(base, number, generation, whole);
        if (!encrypted) return std::unexpected(encrypted.error());
        if (PdfStream* s = encrypted->if_stream()) {
            encrypted_content = std::move(s->content);
            encrypted_dict = std::move(s->dictionary);
        } else if (PdfDictionary* d = encrypted->if_dictionary()) {
            encrypted_dict = std::move(*d);
        }
    }
    out += "<<";
    for (const RawEntry& e : raw.entries) {
        if (raw.stream && e.key == "Length") continue;
        write_pdf_name(out, e.key);
        out += ' ';
        if (const auto* bytes = std::get_if<Bytes>(&e.value)) {
            out += *bytes;
        } else {
            const PdfObject* value = &std::get<PdfObject>(e.value);
            if (encrypted_dict) {
                if (const PdfObject* enc = encrypted_dict->find(e.key)) value = enc;
            }
            write_pdf_value(out, *value);
        }
        out += ' ';
    }
    if (!raw.stream) {
        out += ">>";
        return {};
    }
    const Bytes& content = encrypted_content ? *encrypted_content : *raw.stream;
    fmt::format_to(std::back_inserter(out), "/Length {}>>\nstream\n", content.size());
    out += content;
    out += "\nendstream";
    return {};
}

// Appends one update section to `out`, whose first byte lies at offset
// `origin` of the new file.
EngineResult<void> append_section(const IncrementalBase& base, std::span<const IncrementalObject> objects,
                                  Bytes& out, std::uint64_t origin) {
    const std::size_t start = out.size();
    auto offset = [&] { return origin + (out.size() - start); };

    const auto previous = last_startxref_offset(base.bytes);
    if (!previous) return std::unexpected(update_error("table des références croisées introuvable"));
    const std::uint64_t p = *previous;
    std::size_t at = static_cast<std::size_t>(p);
    while (at < base.bytes.size() && is_blank(base.bytes[at])) ++at;
    const bool table =
        base.bytes.substr(at).starts_with("xref") || at >= base.bytes.size() || !is_digit(base.bytes[at]);

    // The trailer's /Encrypt reference is checked before anything is written.
    std::optional<PdfObject> encrypt_ref;
    if (base.encryption) {
        if (base.encryption->encrypt_object_id) {
            encrypt_ref = PdfObject(*base.encryption->encrypt_object_id);
        } else if (const PdfObject* e = base.trailer.find("Encrypt"); e && e->is_reference()) {
            encrypt_ref = *e;
        } else {
            return std::unexpected(update_error("dictionnaire /Encrypt introuvable"));
        }
    }

    if (base.bytes.empty() || base.bytes.back() != '\n') out += '\n';

    // Sorted by (number, generation), stable; the first of each number wins.
    // Object 0 heads the free list and is never written.
    std::vector<const IncrementalObject*> order;
    order.reserve(objects.size());
    for (const IncrementalObject& o : objects)
        if (o.number != 0) order.push_back(&o);
    std::stable_sort(order.begin(), order.end(), [](const IncrementalObject* a, const IncrementalObject* b) {
        return ObjectId{a->number, a->generation} < ObjectId{b->number, b->generation};
    });
    order.erase(std::unique(order.begin(), order.end(),
                            [](const IncrementalObject* a, const IncrementalObject* b) {
                                return a->number == b->number;
                            }),
                order.end());

    // Objects above the stated maximum still fall inside /Size and below the
    // cross-reference stream's own number.
    std::uint32_t max_number = base.max_object_number;
    if (!order.empty()) max_number = std::max(max_number, order.back()->number);

    std::vector<XrefEntry> entries;
    entries.reserve(order.size() + 1);
    for (const IncrementalObject* o : order) {
        entries.push_back({o->number, o->generation, offset()});
        fmt::format_to(std::back_inserter(out), "{} {} obj\n", o->number, o->generation);
        if (const auto* value = std::get_if<PdfObject>(&o->body)) {
            auto written = encrypt_object_for_update(base, o->number, o->generation, *value);
            if (!written) return std::unexpected(written.error());
            write_pdf_value(out, *written);
        } else if (auto r = write_raw_dictionary(out, base, o->number, o->generation,
                                                 std::get<RawDictionary>(o->body));
                   !r) {
            return r;
        }
        out += "\nendobj\n";
    }

    PdfDictionary trailer;
    for (const char* key : {"Root", "Info", "ID"})
        if (const PdfObject* v = base.trailer.find(key)) trailer.insert(key, *v);
    if (encrypt_ref) trailer.insert("Encrypt", *encrypt_ref);
    trailer.insert("Prev", PdfObject::integer(static_cast<std::int64_t>(
                               std::min<std::uint64_t>(p, std::numeric_limits<std::int64_t>::max()))));
    std::int64_t old_size = 0;
    if (const PdfObject* s = base.trailer.find("Size"); s && s->if_integer()) old_size = *s->if_integer();

    const std::uint64_t q = offset();
    if (table) {
        out += "xref\n";
        // A table needs at least one subsection to be read at all; an empty
        // one lists nothing, not even object 0.
        if (entries.empty()) out += "0 0\n";
        for (std::span<const XrefEntry> run : consecutive_runs(entries)) {
            fmt::format_to(std::back_inserter(out), "{} {}\n", run.front().number, run.size());
            for (const XrefEntry& e : run)
                fmt::format_to(std::back_inserter(out), "{:010} {:05} n \n", e.offset, e.generation);
        }
        trailer.insert("Size",
                       PdfObject::integer(std::max<std::int64_t>(old_size, std::int64_t{max_number} + 1)));
        out += "trailer\n";
        write_pdf_value(out, trailer);
        out += '\n';
    } else {
        if (max_number == std::numeric_limits<std::uint32_t>::max())
            return std::unexpected(update_error("numéro d'objet disponible introuvable"));
        const std::uint32_t n = max_number + 1;
        entries.push_back({n, 0, q});
        Bytes rows;
        rows.reserve(entries.size() * 7);
        for (const XrefEntry& e : entries) {
            if (e.offset > std::numeric_limits<std::uint32_t>::max())
                return std::unexpected(update_error("document de plus de 4 Go non pris en charge"));
            rows += '\x01';
            append_be(rows, e.offset, 4);
            append_be(rows, e.generation, 2);
        }
        kestrum::PdfArray index;
        for (std::span<const XrefEntry> run : consecutive_runs(entries)) {
            index.push_back(PdfObject::integer(run.front().number));
            index.push_back(PdfObject::integer(static_cast<std::int64_t>(run.size())));
        }
        trailer.insert("Type", PdfObject::name("XRef"));
        trailer.insert("Size", PdfObject::integer(std::max<std::int64_t>(old_size, std::int64_t{n} + 1)));
        trailer.insert(
            "W", kestrum::PdfArray{PdfObject::integer(1), PdfObject::integer(4), PdfObject::integer(2)});
        trailer.insert("Index", std::move(index));
        trailer.insert("Length", PdfObject::integer(static_cast<std::int64_t>(rows.size())));
        fmt::format_to(std::back_inserter(out), "{} 0 obj\n", n);
        write_pdf_value(out, trailer);
        out += "\nstream\n";
        out += rows;
        out += "\nendstream\nendobj\n";
    }
    fmt::format_to(std::back_inserter(out), "startxref\n{}\n%%EOF\n", q);
    return {};
}

// Finds needle in [from, to) of bytes.
std::size_t find_in(std::string_view bytes, std::string_view needle, std::size_t from, std::size_t to) {
    if (from > to || to > bytes.size()) return std::string_view::npos;
    const std::size_t hit = bytes.substr(0, to).find(needle, from);
    return hit;
}

struct BufferWriter : FPDF_FILEWRITE {
    Bytes* out = nullptr;
};

int write_block(FPDF_FILEWRITE* self, const void* data, unsigned long size) {
    if (size == 0) return 1;
    if (data == nullptr) return 0;
    try {
        static_cast<BufferWriter*>(self)->out->append(static_cast<const char*>(data), size);
    } catch (const std::bad_alloc&) {
        return 0;
    } catch (const std::length_error&) {
        return 0;
    }
    return 1;
}

}  // namespace

// ---- Value text --------------------------------------------------------------------------

void write_pdf_value(Bytes& out, const PdfObject& value) {
    write_value(out, value, 0);
}

void write_pdf_name(Bytes& out, std::string_view name) {
    out += '/';
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (name_byte_escaped(b)) {
            out += '#';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else {
            out += c;
        }
    }
}

void write_pdf_hex_string(Bytes& out, std::string_view bytes) {
    out += '<';
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    out += '>';
}

void append_pdf_number(Bytes& out, double value, int precision) {
    if (!std::isfinite(value)) {
        out += '0';
        return;
    }
    precision = std::clamp(precision, 0, 17);
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
    if (ec != std::errc()) {
        out += '0';
        return;
    }
    std::string_view text(buf, static_cast<std::size_t>(end - buf));
    if (text.find('.') != std::string_view::npos) {
        while (text.ends_with('0')) text.remove_suffix(1);
        if (text.ends_with('.')) text.remove_suffix(1);
    }
    if (text == "-0") text = "0";
    out += text;
}

// ---- Writers -----------------------------------------------------------------------------------

std::optional<std::uint64_t> last_startxref_offset(std::string_view bytes) {
    const std::size_t window_start = bytes.size() > kStartxrefWindow ? bytes.size() - kStartxrefWindow : 0;
    const std::string_view window = bytes.substr(window_start);
    const std::size_t keyword = window.rfind("startxref");
    if (keyword == std::string_view::npos) return std::nullopt;
    std::size_t at = keyword + 9;
    while (at < window.size() && is_blank(window[at])) ++at;
    std::size_t end = at;
    while (end < window.size() && is_digit(window[end])) ++end;
    if (end == at) return std::nullopt;
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(window.data() + at, window.data() + end, value);
    if (ec != std::errc() || ptr != window.data() + end) return std::nullopt;
    if (value >= bytes.size()) return std::nullopt;
    return value;
}

EngineResult<PdfObject> encrypt_object_for_update(const IncrementalBase& base, std::uint32_t number,
                                                  std::uint16_t generation, const PdfObject& object) {
    auto copy = kestrum::clone_pdf_object(object);
    if (!copy) return std::unexpected(update_error("chiffrement : " + copy.error().display()));
    if (!base.encryption) return std::move(*copy);
    std::optional<PdfObject> contents;
    const bool signature = base.signature_object && *base.signature_object == ObjectId{number, generation} &&
                           copy->is_dictionary();
    if (signature) {
        PdfDictionary& dict = *copy->if_dictionary();
        if (const PdfObject* c = dict.find("Contents")) {
            contents = *c;
            static constexpr std::array<std::string_view, 1> kContents{"Contents"};
            dict = dictionary_without_keys(dict, kContents);
        }
    }
    if (auto r = kestrum::encrypt_pdf_object(*base.encryption, number, generation, *copy); !r)
        return std::unexpected(update_error("chiffrement : " + r.error().display()));
    if (contents) copy->if_dictionary()->insert("Contents", std::move(*contents));
    return std::move(*copy);
}

std::vector<std::span<const XrefEntry>> consecutive_runs(std::span<const XrefEntry> entries) {
    std::vector<std::span<const XrefEntry>> runs;
    std::size_t first = 0;
    for (std::size_t i = 1; i <= entries.size(); ++i) {
        if (i == entries.size() ||
            std::uint64_t{entries[i].number} != std::uint64_t{entries[i - 1].number} + 1) {
            runs.push_back(entries.subspan(first, i - first));
            first = i;
        }
    }
    if (entries.empty()) runs.clear();
    return runs;
}

EngineResult<Bytes> write_incremental_update(const IncrementalBase& base,
                                             std::span<const IncrementalObject> objects) {
    Bytes out;
    out.reserve(512 * objects.size() + 16384);
    if (auto r = append_section(base, objects, out, base.bytes.size()); !r) return std::unexpected(r.error());
    return out;
}

EngineResult<Bytes> build_incremental_update(const IncrementalBase& base,
                                             std::span<const IncrementalObject> objects) {
    Bytes out;
    out.reserve(base.bytes.size() + 512 * objects.size() + 16384);
    out.append(base.bytes);
    if (auto r = append_section(base, objects, out, base.bytes.size()); !r) return std::unexpected(r.error());
    return out;
}

void repair_library_xref_stream(Bytes& bytes, std::size_t first_new_byte) {
    const std::string_view all(bytes);
    const std::size_t s = all.rfind("startxref");
    if (s == std::string_view::npos) return;
    std::size_t at = s + 9;
    while (at < all.size() && is_blank(all[at])) ++at;
    std::size_t word_end = at;
    while (word_end < all.size() && !is_blank(all[word_end])) ++word_end;
    std::string_view word = all.substr(at, word_end - at);
    if (word.starts_with('+')) word.remove_prefix(1);
    if (word.empty() || !std::all_of(word.begin(), word.end(), is_digit)) return;
    std::uint64_t x = 0;
    if (std::from_chars(word.data(), word.data() + word.size(), x).ec != std::errc()) return;
    if (x > s || s - x <= 2 || x < first_new_byte) return;
    const std::size_t section = static_cast<std::size_t>(x);
    const std::size_t d = s - section;

    const std::size_t obj = find_in(all, "obj", section, section + std::min<std::size_t>(32, d));
    if (obj == std::string_view::npos) return;
    const std::size_t open = find_in(all, "<<", obj + 3, s);
    if (open == std::string_view::npos) return;
    const std::size_t stream = find_in(all, "stream", open + 2, s);
    if (stream == std::string_view::npos) return;
    const std::size_t endstream = all.substr(0, s).rfind("endstream");
    if (endstream == std::string_view::npos || endstream < stream + 6) return;
    if (find_in(all, "endobj", section, endstream) != std::string_view::npos) return;
    const std::string_view dict = all.substr(open, stream - open);
    if (dict.find("/W") == std::string_view::npos || dict.find("/Size") == std::string_view::npos) return;
    const std::size_t after = endstream + 9;
    for (std::size_t i = after; i < s; ++i)
        if (!is_blank(all[i])) return;

    const bool typed = dict.find("/Type") != std::string_view::npos;
    bytes.insert(after, "\r\nendobj");
    if (!typed) bytes.insert(open + 2, "/Type/XRef");
}

EngineResult<Bytes> append_incremental_update(const PdfiumDocumentRef& document,
                                              std::optional<std::size_t> opened_size) {
    const EngineError refused = update_error("enregistrement incrémental refusé par PDFium");
    if (!document.functions || !document.functions->FPDF_SaveAsCopy || !document.document)
        return std::unexpected(refused);
    PdfiumLock lock;
    Bytes out;
    BufferWriter writer;
    writer.version = 1;
    writer.WriteBlock = write_block;
    writer.out = &out;
    if (!document.functions->FPDF_SaveAsCopy(document.document, &writer, FPDF_INCREMENTAL))
        return std::unexpected(refused);
    repair_library_xref_stream(out, opened_size.value_or(0));
    return out;
}

// ---- Comparisons -----------------------------------------------------------------------------

bool pdf_objects_equal(const PdfObject& a, const PdfObject& b, bool tolerant) {
    return objects_equal(a, b, tolerant, 0);
}

bool pdf_streams_equal(const PdfObject& a, const PdfObject& b, bool tolerant) {
    return objects_equal(a, b, tolerant, 0);
}

PdfDictionary dictionary_without_keys(const PdfDictionary& dict, std::span<const std::string_view> keys) {
    PdfDictionary out;
    out.reserve(dict.size());
    for (const auto& [key, value] : dict) {
        if (std::find(keys.begin(), keys.end(), std::string_view(key)) == keys.end()) out.insert(key, value);
    }
    return out;
}

}  // namespace core::pades
