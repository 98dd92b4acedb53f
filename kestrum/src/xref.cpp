// Reading one cross-reference section with its trailer.
#include "kestrum/xref.h"

#include <algorithm>
#include <limits>

#include "kestrum/filters.h"
#include "velto/log.h"

namespace kestrum {

namespace {

constexpr std::string_view kParserTarget = "kestrum::parser";
constexpr std::string_view kReaderTarget = "kestrum::reader";

bool has_prefix(ByteView input, std::string_view prefix) {
    return input.substr(0, prefix.size()) == prefix;
}

bool is_header_blank(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::unexpected<PdfObjectError> parse_error(FileParseError e) {
    return std::unexpected(PdfObjectError{e});
}

// Digits of any count, read as an unsigned value of at most `max`.
std::optional<std::uint64_t> take_unsigned(ByteView& in, std::uint64_t max) {
    std::uint64_t value = 0;
    std::size_t n = read_unsigned(in, std::numeric_limits<std::size_t>::max(), max, &value);
    if (n == 0) return std::nullopt;
    in.remove_prefix(n);
    return value;
}

bool take_char(ByteView& in, char c) {
    if (in.empty() || in[0] != c) return false;
    in.remove_prefix(1);
    return true;
}

bool take_eol(ByteView& in) {
    auto eol = parse_eol(in);
    if (!eol.matched()) return false;
    in = eol.rest;
    return true;
}

struct RawEntry {
    std::uint32_t offset;
    std::uint32_t generation;
    bool in_use;
};

// One entry line; the line end may be SP CR LF, SP CR, SP LF, CR LF, LF, CR.
bool take_entry(ByteView& in, RawEntry* entry) {
    ByteView p = in;
    auto offset = take_unsigned(p, 0xFFFFFFFFu);
    if (!offset || !take_char(p, ' ')) return false;
    auto generation = take_unsigned(p, 0xFFFFFFFFu);
    if (!generation || !take_char(p, ' ')) return false;
    if (p.empty() || (p[0] != 'n' && p[0] != 'f')) return false;
    const bool in_use = p[0] == 'n';
    p.remove_prefix(1);
    if (has_prefix(p, " \r\n")) {
        p.remove_prefix(3);
    } else if (has_prefix(p, " \r") || has_prefix(p, " \n")) {
        p.remove_prefix(2);
    } else if (!take_eol(p)) {
        return false;
    }
    *entry = RawEntry{static_cast<std::uint32_t>(*offset), static_cast<std::uint32_t>(*generation), in_use};
    in = p;
    return true;
}

bool take_subsection_header(ByteView& in, std::uint64_t* first) {
    ByteView p = in;
    auto start = take_unsigned(p, std::numeric_limits<std::uint64_t>::max());
    if (!start || !take_char(p, ' ')) return false;
    if (!take_unsigned(p, 0xFFFFFFFFu)) return false;
    take_char(p, ' ');
    if (!take_eol(p)) return false;
    *first = *start;
    in = p;
    return true;
}

void add_xref_subsection(PdfXrefTable& table, std::uint64_t first, const std::vector<RawEntry>& entries) {
    std::uint64_t dropped = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RawEntry& e = entries[i];
        if (!e.in_use || e.generation > 0xFFFF) continue;
        if (first > 0xFFFFFFFFull || i > 0xFFFFFFFFull - first) {
            ++dropped;
            continue;
        }
        pdf_xref_insert(table, static_cast<std::uint32_t>(first + i),
                        PdfXrefEntry::normal(e.offset, static_cast<std::uint16_t>(e.generation)));
    }
    if (dropped != 0) {
        velto::log::warn(kParserTarget,
                         "cross-reference subsection starting at {} has {} entr{} with an object number "
                         "beyond u32; skipping",
                         first, dropped, dropped == 1 ? "y" : "ies");
    }
}

// The classic form; nothing when it does not match (the stream form is tried next).
std::optional<PdfResult<XrefSection>> read_classic_table(ByteView in) {
    if (!has_prefix(in, "xref")) return std::nullopt;
    in.remove_prefix(4);
    take_char(in, ' ');
    if (!take_eol(in)) return std::nullopt;

    XrefSection section;
    section.table.kind = kXrefKindTable;
    std::vector<RawEntry> entries;
    bool first_subsection = true;
    for (;;) {
        std::uint64_t start = 0;
        if (!take_subsection_header(in, &start)) {
            if (first_subsection) return std::nullopt;
            break;
        }
        first_subsection = false;
        entries.clear();
        RawEntry entry{};
        while (take_entry(in, &entry)) entries.push_back(entry);
        add_xref_subsection(section.table, start, entries);
    }
    in = skip_space(in);
    if (!has_prefix(in, "trailer")) return std::nullopt;
    auto dict = parse_dictionary(skip_space(in.substr(7)), kNestingBudget);
    if (!dict.matched()) return std::nullopt;
    const PdfObject* size = dict.value.find("Size");
    if (size == nullptr || size->if_integer() == nullptr) {
        return PdfResult<XrefSection>(parse_error(FileParseError::InvalidTrailer));
    }
    section.table.size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*size->if_integer()));
    section.trailer = std::move(dict.value);
    return PdfResult<XrefSection>(std::move(section));
}

// A big-endian field of `width` bytes (0 to 8).
std::uint64_t read_field(ByteView data, std::size_t pos, std::int64_t width) {
    std::uint64_t value = 0;
    for (std::int64_t k = 0; k < width; ++k) {
        value = (value << 8) | static_cast<std::uint8_t>(data[pos + static_cast<std::size_t>(k)]);
    }
    return value;
}

PdfResult<XrefSection> decode_xref_stream(ByteView in, const ObjectLookup* lookup,
                                          std::optional<std::size_t> decode_limit) {
    SeenObjects seen;
    IndirectObjectOptions options;
    options.lookup = lookup;
    options.seen = &seen;
    auto parsed = parse_indirect_object(in, options);
    if (!parsed) return parse_error(FileParseError::InvalidTrailer);
    PdfStream* stream = parsed->object.if_stream();
    if (stream == nullptr) return parse_error(FileParseError::InvalidXref);
    if (stream->dictionary.contains("Filter")) {
        auto decoded = decode_pdf_stream_filters(*stream, decode_limit);
        if (!decoded) return std::unexpected(std::move(decoded.error()));
        pdf_dict_remove(stream->dictionary, "DecodeParms");
        pdf_dict_remove(stream->dictionary, "Filter");
        stream->content = std::move(*decoded);
        pdf_dict_insert(stream->dictionary, "Length",
                        PdfObject::integer(static_cast<std::int64_t>(stream->content.size())));
    }
    PdfDictionary& dict = stream->dictionary;
    const ByteView data = stream->content;

    const PdfObject* size = dict.find("Size");
    if (size == nullptr || size->if_integer() == nullptr) return parse_error(FileParseError::InvalidXref);
    const std::int64_t size_value = *size->if_integer();
    XrefSection section;
    section.table.kind = kXrefKindStream;
    section.table.size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(size_value));

    std::vector<std::int64_t> index{0, size_value};
    if (const PdfObject* idx = dict.find("Index")) {
        if (auto list = pdf_object_as_integer_list(*idx)) index = std::move(*list);
    }
    const PdfObject* w_value = dict.find("W");
    if (w_value == nullptr) return parse_error(FileParseError::InvalidXref);
    auto w = pdf_object_as_integer_list(*w_value);
    if (!w || w->size() < 3) return parse_error(FileParseError::InvalidXref);
    const std::int64_t w1 = (*w)[0], w2 = (*w)[1], w3 = (*w)[2];
    for (std::int64_t x : {w1, w2, w3}) {
        if (x < 0 || x > 8) return parse_error(FileParseError::InvalidXref);
    }
    const std::int64_t entry_size = w1 + w2 + w3;
    if (entry_size < 1) return parse_error(FileParseError::InvalidXref);

    std::uint64_t declared = 0;
    for (std::size_t i = 0; i + 1 < index.size(); i += 2) {
        const std::int64_t count = index[i + 1];
        if (count < 0) return parse_error(FileParseError::InvalidXref);
        if (declared > std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(count)) {
            return parse_error(FileParseError::InvalidXref);
        }
        declared += static_cast<std::uint64_t>(count);
    }
    if (declared > data.size() / static_cast<std::uint64_t>(std::max<std::int64_t>(entry_size, 3))) {
        return parse_error(FileParseError::InvalidXref);
    }

    std::size_t pos = 0;
    for (std::size_t i = 0; i + 1 < index.size(); i += 2) {
        const std::int64_t first = index[i];
        const std::int64_t count = index[i + 1];
        for (std::int64_t j = 0; j < count; ++j) {
            if (data.size() - pos < static_cast<std::size_t>(entry_size)) {
                return std::unexpected(
                    PdfObjectError{IoError{IoErrorKind::UnexpectedEof, "failed to fill whole buffer"}});
            }
            const std::uint64_t type = w1 == 0 ? 1 : read_field(data, pos, w1);
            pos += static_cast<std::size_t>(w1);
            const std::uint64_t second = read_field(data, pos, w2);
            pos += static_cast<std::size_t>(w2);
            const std::uint64_t third = read_field(data, pos, w3);
            pos += static_cast<std::size_t>(w3);
            const auto number =
                static_cast<std::uint32_t>(static_cast<std::uint64_t>(first) + static_cast<std::uint64_t>(j));
            if ((type & 0xFFFFFFFFu) == 1) {
                pdf_xref_insert(section.table, number,
                                PdfXrefEntry::normal(static_cast<std::uint32_t>(second),
                                                     static_cast<std::uint16_t>(third)));
            } else if ((type & 0xFFFFFFFFu) == 2) {
                pdf_xref_insert(section.table, number,
                                PdfXrefEntry::compressed(static_cast<std::uint32_t>(second),
                                                         static_cast<std::uint16_t>(third)));
            }
        }
    }
    pdf_dict_remove(dict, "Length");
    pdf_dict_remove(dict, "W");
    pdf_dict_remove(dict, "Index");
    section.trailer = std::move(dict);
    return section;
}

}  // namespace

std::size_t structural_decode_limit(std::size_t file_size) {
    constexpr std::size_t kFloor = std::size_t{16} << 20;
    constexpr std::size_t kCap = std::size_t{256} << 20;
    if (file_size > kCap / 64) return kCap;
    return std::max(kFloor, file_size * 64);
}

std::optional<ObjectId> match_object_header(ByteView at) {
    std::uint64_t number = 0;
    std::size_t n = read_unsigned(at, 10, 0xFFFFFFFFu, &number);
    if (n == 0 || (n < at.size() && is_pdf_digit(static_cast<std::uint8_t>(at[n])))) return std::nullopt;
    std::size_t i = n;
    std::size_t blanks = i;
    while (i < at.size() && is_header_blank(at[i])) ++i;
    if (i == blanks) return std::nullopt;
    std::uint64_t generation = 0;
    std::size_t g = read_unsigned(at.substr(i), 5, 0xFFFF, &generation);
    if (g == 0 || (i + g < at.size() && is_pdf_digit(static_cast<std::uint8_t>(at[i + g]))))
        return std::nullopt;
    i += g;
    blanks = i;
    while (i < at.size() && is_header_blank(at[i])) ++i;
    if (i == blanks) return std::nullopt;
    if (!has_prefix(at.substr(i), "obj")) return std::nullopt;
    i += 3;
    if (i < at.size() && is_ascii_alnum(at[i])) return std::nullopt;
    return ObjectId{static_cast<std::uint32_t>(number), static_cast<std::uint16_t>(generation)};
}

std::size_t check_xref_offset(ByteView file, std::size_t offset) {
    const std::size_t length = file.size();
    if (offset >= length) return offset;
    ByteView at = file.substr(offset);
    if (has_prefix(at, "xref")) return offset;
    if (match_object_header(at)) return offset;
    const std::size_t first = offset >= 64 ? offset - 64 : 0;
    const std::size_t upper = std::min(offset + 64, length);
    if (upper < 4 || upper - 4 <= first) return offset;
    const std::size_t last = upper - 4;
    std::optional<std::size_t> best;
    for (std::size_t p = first; p < last; ++p) {
        if (file.substr(p, 4) != "xref") continue;
        if (p >= 5 && file.substr(p - 5, 5) == "start") continue;
        const std::size_t distance = p > offset ? p - offset : offset - p;
        const std::size_t best_distance = best ? (*best > offset ? *best - offset : offset - *best) : 0;
        if (!best || distance < best_distance) best = p;
    }
    if (!best) return offset;
    velto::log::warn(kReaderTarget,
                     "Cross-reference offset {} does not point at an xref section; using nearby offset {} "
                     "instead.",
                     offset, *best);
    return *best;
}

PdfResult<std::vector<std::int64_t>> pdf_object_as_integer_list(const PdfObject& value) {
    const PdfArray* array = value.if_array();
    if (array == nullptr) return pdf_type_error("Array", pdf_object_type_name(value));
    std::vector<std::int64_t> out;
    out.reserve(array->size());
    for (const PdfObject& item : *array) {
        const std::int64_t* i = item.if_integer();
        if (i == nullptr) return pdf_type_error("Integer", pdf_object_type_name(item));
        out.push_back(*i);
    }
    return out;
}

PdfResult<XrefSection> read_xref_section(ByteView file, std::size_t offset, const ObjectLookup* lookup,
                                         std::optional<std::size_t> decode_limit) {
    const std::size_t start = check_xref_offset(file, offset);
    ByteView in = start <= file.size() ? file.substr(start) : ByteView{};
    if (auto classic = read_classic_table(in)) return std::move(*classic);
    return decode_xref_stream(in, lookup, decode_limit);
}

}  // namespace kestrum
