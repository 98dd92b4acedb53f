// The file form of values and documents.
#include "kestrum/writer.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace kestrum {
namespace {

#define KESTRUM_TRY(expr)            \
    do {                             \
        if (auto _r = (expr); !_r) { \
            return _r;               \
        }                            \
    } while (0)

std::unexpected<IoError> invalid_data(std::string message) {
    return std::unexpected(IoError{IoErrorKind::InvalidData, std::move(message)});
}

bool needs_leading_blank(const PdfObject& value) {
    switch (value.kind()) {
        case PdfObjectKind::Null:
        case PdfObjectKind::Boolean:
        case PdfObjectKind::Integer:
        case PdfObjectKind::Real:
        case PdfObjectKind::Reference:
            return true;
        default:
            return false;
    }
}

WriteResult write_integer(ByteSink& sink, std::int64_t value) {
    fmt::format_int text(value);
    return sink.write_all(std::string_view(text.data(), text.size()));
}

constexpr char kHex[] = "0123456789ABCDEF";

bool name_byte_escaped(unsigned char b) {
    switch (b) {
        case '(':
        case ')':
        case '<':
        case '>':
        case '[':
        case ']':
        case '{':
        case '}':
        case '/':
        case '%':
        case '#':
            return true;
        default:
            return b < 0x21 || b > 0x7E;  // blank, TAB, LF, CR, FF and the rest
    }
}

WriteResult write_name(ByteSink& sink, std::string_view bytes) {
    ByteString out;
    out.reserve(bytes.size() + 1);
    out += '/';
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (name_byte_escaped(b)) {
            out += '#';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else {
            out += c;
        }
    }
    return sink.write_all(out);
}

WriteResult write_literal_string(ByteSink& sink, std::string_view bytes) {
    // Balanced parentheses go out as they are; unmatched ones, backslashes
    // and CR are escaped (a CR would otherwise be read back as a LF).
    std::vector<bool> marked;
    std::vector<std::size_t> open;
    bool any = false;
    auto mark = [&](std::size_t i) {
        if (marked.empty()) marked.resize(bytes.size());
        marked[i] = true;
        any = true;
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '(') {
            open.push_back(i);
        } else if (c == ')') {
            if (open.empty())
                mark(i);
            else
                open.pop_back();
        } else if (c == '\\' || c == '\r') {
            mark(i);
        }
    }
    for (std::size_t i : open) mark(i);
    if (!any) {
        ByteString out;
        out.reserve(bytes.size() + 2);
        out += '(';
        out.append(bytes);
        out += ')';
        return sink.write_all(out);
    }
    ByteString out;
    out.reserve(bytes.size() + 16);
    out += '(';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (marked[i]) {
            out += '\\';
            out += bytes[i] == '\r' ? 'r' : bytes[i];
        } else {
            out += bytes[i];
        }
    }
    out += ')';
    return sink.write_all(out);
}

WriteResult write_hex_string(ByteSink& sink, std::string_view bytes) {
    ByteString out;
    out.reserve(bytes.size() * 2 + 2);
    out += '<';
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    out += '>';
    return sink.write_all(out);
}

WriteResult write_value(ByteSink& sink, const PdfObject& value, std::size_t depth);

WriteResult write_dictionary_at(ByteSink& sink, const PdfDictionary& dict, std::size_t depth) {
    if (depth > kMaxValueDepth) return invalid_data("value nested too deeply to write");
    KESTRUM_TRY(sink.write_all("<<"));
    for (const auto& [key, item] : dict) {
        KESTRUM_TRY(write_name(sink, key));
        if (needs_leading_blank(item)) KESTRUM_TRY(sink.write_all(" "));
        KESTRUM_TRY(write_value(sink, item, depth + 1));
    }
    return sink.write_all(">>");
}

WriteResult write_value(ByteSink& sink, const PdfObject& value, std::size_t depth) {
    if (depth > kMaxValueDepth) return invalid_data("value nested too deeply to write");
    switch (value.kind()) {
        case PdfObjectKind::Null:
            return sink.write_all("null");
        case PdfObjectKind::Boolean:
            return sink.write_all(std::get<bool>(value.value) ? "true" : "false");
        case PdfObjectKind::Integer:
            return write_integer(sink, std::get<std::int64_t>(value.value));
        case PdfObjectKind::Real:
            return sink.write_all(format_pdf_real(std::get<float>(value.value)));
        case PdfObjectKind::Name:
            return write_name(sink, value.if_name()->bytes);
        case PdfObjectKind::String: {
            const PdfString* s = value.if_string();
            return s->format == PdfStringFormat::Hexadecimal ? write_hex_string(sink, s->bytes)
                                                             : write_literal_string(sink, s->bytes);
        }
        case PdfObjectKind::Array: {
            KESTRUM_TRY(sink.write_all("["));
            bool first = true;
            for (const auto& item : *value.if_array()) {
                if (!first && needs_leading_blank(item)) KESTRUM_TRY(sink.write_all(" "));
                first = false;
                KESTRUM_TRY(write_value(sink, item, depth + 1));
            }
            return sink.write_all("]");
        }
        case PdfObjectKind::Dictionary:
            return write_dictionary_at(sink, *value.if_dictionary(), depth);
        case PdfObjectKind::Stream: {
            const PdfStream* stream = value.if_stream();
            KESTRUM_TRY(write_dictionary_at(sink, stream->dictionary, depth));
            KESTRUM_TRY(sink.write_all("stream\n"));
            KESTRUM_TRY(sink.write_all(stream->content));
            return sink.write_all("\nendstream");
        }
        case PdfObjectKind::Reference: {
            const ObjectId id = *value.if_reference();
            return sink.write_all(fmt::format("{} {} R", id.number, id.generation));
        }
    }
    return {};
}

// Written objects take the type of their dictionary (or stream dictionary).
bool left_out_of_file(const PdfObject& value) {
    const PdfDictionary* dict = value.if_dictionary();
    if (const PdfStream* stream = value.if_stream()) dict = &stream->dictionary;
    if (!dict) return false;
    auto type = pdf_dict_type_name(*dict);
    return type && (*type == "XRef" || *type == "ObjStm" || *type == "Linearized");
}

// Runs of consecutive numbers >= 1 in the written cross-reference, walked
// over the entries themselves so a number near 2^32 costs nothing extra.
template <class Fn>
WriteResult for_each_run(const PdfXrefTable& written, Fn&& fn) {
    auto it = written.entries.upper_bound(0);
    while (it != written.entries.end()) {
        const std::uint32_t first = it->first;
        std::vector<PdfXrefEntry> run;
        std::uint32_t expected = first;
        while (it != written.entries.end() && it->first == expected) {
            run.push_back(it->second);
            ++it;
            if (expected == std::numeric_limits<std::uint32_t>::max()) break;
            ++expected;
        }
        KESTRUM_TRY(fn(first, run));
    }
    return {};
}

WriteResult write_document_body(PdfObjectDocument& doc, CountingSink& sink);
std::uint64_t objects_size(const PdfObjectDocument& doc);

// An object numbered above the recorded maximum would otherwise collide with
// the cross-reference stream's number or fall outside "Size".
void raise_max_object_number(PdfObjectDocument& doc) {
    if (!doc.objects.empty() && doc.objects.rbegin()->first.number > doc.max_object_number)
        doc.max_object_number = doc.objects.rbegin()->first.number;
}

}  // namespace

ByteString format_pdf_real(float value) {
    if (std::isnan(value)) return "0";
    if (std::isinf(value)) value = std::copysign(std::numeric_limits<float>::max(), value);

    // Shortest round-trip digits in scientific form, then spelled out positionally.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    if (ec != std::errc()) return "0";
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    ByteString out;
    if (!sci.empty() && sci[0] == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e_pos = sci.find('e');
    std::string_view mantissa = sci.substr(0, e_pos);
    int exponent = 0;
    std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                    exponent);
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    // value = 0.digits * 10^(exponent + 1)
    const int point = exponent + 1;  // digits before the decimal point
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out += std::string_view(digits).substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += std::string_view(digits).substr(static_cast<std::size_t>(point));
    }
    if (digits == "0") out = out[0] == '-' ? "-0" : "0";
    // Large integral values carry ".0" so readers keep them real.
    if (std::fabs(value) >= 2147483648.0f) out += ".0";
    return out;
}

WriteResult write_pdf_object(ByteSink& sink, const PdfObject& value) {
    return write_value(sink, value, 0);
}

WriteResult write_pdf_dictionary(ByteSink& sink, const PdfDictionary& dict) {
    return write_dictionary_at(sink, dict, 0);
}

WriteResult write_indirect_object(CountingSink& sink, std::uint32_t number, std::uint16_t generation,
                                  const PdfObject& value, PdfXrefTable& written) {
    if (sink.count() > std::numeric_limits<std::uint32_t>::max())
        return invalid_data("file too large: object offset past 4 GiB");
    pdf_xref_insert(written, number,
                    PdfXrefEntry::normal(static_cast<std::uint32_t>(sink.count()), generation));
    KESTRUM_TRY(sink.write_all(fmt::format("{} {} obj\n", number, generation)));
    if (needs_leading_blank(value)) KESTRUM_TRY(sink.write_all(" "));
    KESTRUM_TRY(write_pdf_object(sink, value));
    const bool trailing_blank = needs_leading_blank(value) || value.kind() == PdfObjectKind::Name ||
                                value.kind() == PdfObjectKind::Stream;
    return sink.write_all(trailing_blank ? " \nendobj\n" : "\nendobj\n");
}

WriteResult write_binary_mark(CountingSink& sink, std::string_view mark) {
    for (char c : mark) {
        if (static_cast<unsigned char>(c) < 0x80) return invalid_data("Invalid binary mark");
    }
    KESTRUM_TRY(sink.write_all("%"));
    KESTRUM_TRY(sink.write_all(mark));
    return sink.write_all("\n");
}

WriteResult write_xref_subsection(CountingSink& sink, std::uint32_t first,
                                  const std::vector<PdfXrefEntry>& entries) {
    ByteString out = fmt::format("{} {}\n", first, entries.size());
    out.reserve(out.size() + entries.size() * 20);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PdfXrefEntry& e = entries[i];
        if (first == 0 && i == 0) {
            out += "0000000000 65535 f \n";
        } else if (e.is_normal()) {
            fmt::format_to(std::back_inserter(out), "{:010} {:05} n \n", e.offset(), e.generation());
        } else {
            // A table cannot express an entry inside an object stream; such
            // numbers are listed as free rather than pointing at wrong bytes.
            out += "0000000000 00000 f \n";
        }
    }
    return sink.write_all(out);
}

WriteResult write_xref_section(CountingSink& sink, const PdfXrefTable& written) {
    KESTRUM_TRY(sink.write_all("xref\n"));
    std::vector<PdfXrefEntry> opening{PdfXrefEntry::free_entry()};
    bool opening_written = false;
    KESTRUM_TRY(
        for_each_run(written, [&](std::uint32_t first, const std::vector<PdfXrefEntry>& run) -> WriteResult {
            if (first == 1 && !opening_written) {
                opening.insert(opening.end(), run.begin(), run.end());
                opening_written = true;
                return write_xref_subsection(sink, 0, opening);
            }
            if (!opening_written) {
                opening_written = true;
                KESTRUM_TRY(write_xref_subsection(sink, 0, opening));
            }
            return write_xref_subsection(sink, first, run);
        }));
    if (!opening_written) return write_xref_subsection(sink, 0, opening);
    return {};
}

WriteResult write_trailer(PdfObjectDocument& doc, CountingSink& sink, const PdfXrefTable* written) {
    // Keys that describe the previous file's cross-reference would mislead a
    // reader of the new one.
    for (const char* key : {"Prev", "XRefStm", "Type", "W", "Index", "Length", "Filter", "DecodeParms"})
        doc.trailer.remove(key);
    std::int64_t size = std::int64_t{doc.max_object_number} + 1;
    // "Size" must be one more than the highest number in the table written:
    // objects left out at the top (an old cross-reference stream, say) must
    // not leave it claiming entries the table does not have.
    if (written) size = written->entries.empty() ? 1 : std::int64_t{written->entries.rbegin()->first} + 1;
    doc.trailer.insert("Size", PdfObject::integer(size));
    KESTRUM_TRY(sink.write_all("trailer\n"));
    return write_pdf_dictionary(sink, doc.trailer);
}

WriteResult write_xref_stream(PdfObjectDocument& doc, CountingSink& sink, PdfXrefTable& written,
                              std::uint64_t offset) {
    if (doc.max_object_number == std::numeric_limits<std::uint32_t>::max())
        return invalid_data("no object number left for the cross-reference stream");
    if (offset > std::numeric_limits<std::uint32_t>::max())
        return invalid_data("file too large: object offset past 4 GiB");
    const std::uint32_t s = ++doc.max_object_number;
    pdf_xref_insert(written, s, PdfXrefEntry::normal(static_cast<std::uint32_t>(offset), 0));

    for (const char* key : {"Prev", "XRefStm", "DecodeParms"}) doc.trailer.remove(key);
    doc.trailer.insert("Type", PdfObject::name("XRef"));
    doc.trailer.insert("Size", PdfObject::integer(std::int64_t{s} + 1));
    doc.trailer.insert("W", PdfArray{PdfObject::integer(1), PdfObject::integer(4), PdfObject::integer(2)});

    PdfArray index;
    ByteString data;
    for_each_run(written, [&](std::uint32_t first, const std::vector<PdfXrefEntry>& run) -> WriteResult {
        index.push_back(PdfObject::integer(first));
        index.push_back(PdfObject::integer(static_cast<std::int64_t>(run.size())));
        for (const PdfXrefEntry& e : run) {
            const std::uint32_t f32 = e.field32;
            const std::uint16_t f16 = e.field16;
            data += static_cast<char>(e.is_compressed() ? 2 : 1);
            data += static_cast<char>(f32 >> 24);
            data += static_cast<char>(f32 >> 16);
            data += static_cast<char>(f32 >> 8);
            data += static_cast<char>(f32);
            data += static_cast<char>(f16 >> 8);
            data += static_cast<char>(f16);
        }
        return {};
    });
    doc.trailer.insert("Index", std::move(index));
    doc.trailer.remove("Filter");
    doc.trailer.insert("Length", PdfObject::integer(static_cast<std::int64_t>(data.size())));

    PdfStream stream;
    stream.dictionary = doc.trailer;
    stream.content = std::move(data);
    return write_indirect_object(sink, s, 0, PdfObject(std::move(stream)), written);
}

WriteResult write_pdf_document(PdfObjectDocument& doc, ByteString& out) {
    raise_max_object_number(doc);
    // Header, mark, objects, then about 20 bytes of cross-reference per object.
    out.reserve(out.size() + 64 + doc.binary_mark.size() + objects_size(doc) + 20 * (doc.objects.size() + 8) +
                64 * doc.trailer.size());
    // A failed write leaves the buffer as it was: no half-written file.
    const std::size_t start = out.size();
    CountingSink sink(out);
    auto result = write_document_body(doc, sink);
    if (!result) out.resize(start);
    return result;
}

WriteResult write_pdf_document(PdfObjectDocument& doc, ByteSink& out) {
    raise_max_object_number(doc);
    CountingSink sink(out);
    return write_document_body(doc, sink);
}

namespace {

// Counts without storing: sizes the output buffer once instead of letting it
// double (which holds the old and the new buffer at the same time).
class NullSink final : public ByteSink {
public:
    WriteResult write_all(std::string_view) override { return {}; }
};

std::uint64_t objects_size(const PdfObjectDocument& doc) {
    NullSink null;
    CountingSink counter(null);
    PdfXrefTable scratch;
    for (const auto& [id, value] : doc.objects) {
        if (left_out_of_file(value)) continue;
        if (!write_indirect_object(counter, id.number, id.generation, value, scratch)) break;
    }
    return counter.count();
}

WriteResult write_document_body(PdfObjectDocument& doc, CountingSink& sink) {
    PdfXrefTable written;
    written.size = doc.max_object_number == std::numeric_limits<std::uint32_t>::max()
                       ? doc.max_object_number
                       : doc.max_object_number + 1;
    written.kind = doc.reference_table.kind;

    KESTRUM_TRY(sink.write_all(fmt::format("%PDF-{}\n", doc.version)));
    KESTRUM_TRY(write_binary_mark(sink, doc.binary_mark));
    for (const auto& [id, value] : doc.objects) {
        if (left_out_of_file(value)) continue;
        KESTRUM_TRY(write_indirect_object(sink, id.number, id.generation, value, written));
    }
    const std::uint64_t xref_offset = sink.count();
    if (doc.reference_table.kind == kXrefKindTable) {
        KESTRUM_TRY(write_xref_section(sink, written));
        KESTRUM_TRY(write_trailer(doc, sink, &written));
    } else {
        KESTRUM_TRY(write_xref_stream(doc, sink, written, xref_offset));
    }
    return sink.write_all(fmt::format("\nstartxref\n{}\n%%EOF", xref_offset));
}

}  // namespace

}  // namespace kestrum
