// The content-stream parser: operands from the object grammar, bare
// operator keywords, comments between operations, and inline images.
#include "kestrum/content.h"

#include <limits>

#include "velto/log.h"

namespace kestrum {

namespace {

constexpr std::string_view kTarget = "kestrum::parser";

bool is_content_space(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

ByteView skip_content_space(ByteView in) {
    while (!in.empty() && is_content_space(in[0])) in.remove_prefix(1);
    return in;
}

ByteView skip_comments(ByteView in) {
    for (;;) {
        auto comment = parse_comment(in);
        if (!comment.matched()) return in;
        in = skip_content_space(comment.rest);
    }
}

bool has_prefix(ByteView input, std::string_view prefix) {
    return input.substr(0, prefix.size()) == prefix;
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_operator_start(char c) {
    return is_letter(c) || c == '*' || c == '\'' || c == '"';
}
bool is_operator_byte(char c) {
    return is_operator_start(c) || (c >= '0' && c <= '9');
}

std::unexpected<PdfObjectError> invalid_content() {
    return std::unexpected(PdfObjectError{FileParseError::InvalidContentStream});
}

// One operand; operands never include references at this level.
Parsed<PdfObject> parse_operand(ByteView in) {
    if (has_prefix(in, "null")) return parse_ok(PdfObject::null(), in.substr(4));
    if (has_prefix(in, "true")) return parse_ok(PdfObject::boolean(true), in.substr(4));
    if (has_prefix(in, "false")) return parse_ok(PdfObject::boolean(false), in.substr(5));
    if (in.empty()) return parse_no_match<PdfObject>();
    auto real = parse_real(in);
    if (real.matched()) return parse_ok(PdfObject::real(real.value), real.rest);
    auto integer = parse_integer(in);
    if (integer.matched()) return parse_ok(PdfObject::integer(integer.value), integer.rest);
    auto name = parse_name(in);
    if (name.matched()) return parse_ok(PdfObject::name(std::move(name.value)), name.rest);
    auto literal = parse_literal_string(in);
    if (literal.matched()) return parse_ok(PdfObject::string(std::move(literal.value)), literal.rest);
    auto hex = parse_hex_string(in);
    if (hex.matched()) return hex;
    auto array = parse_array(in, kNestingBudget);
    if (array.fatal()) return parse_fatal<PdfObject>();
    if (array.matched()) return parse_ok(PdfObject(std::move(array.value)), array.rest);
    auto dict = parse_dictionary(in, kNestingBudget);
    if (dict.fatal()) return parse_fatal<PdfObject>();
    if (dict.matched()) return parse_ok(PdfObject(std::move(dict.value)), dict.rest);
    return parse_no_match<PdfObject>();
}

// ---- Inline images ------------------------------------------------------------

// The entry under the abbreviated key, else under the full key.
const PdfObject* image_entry(const PdfDictionary& dict, std::string_view abbreviation,
                             std::string_view full) {
    if (const PdfObject* v = dict.find(abbreviation)) return v;
    return dict.find(full);
}

PdfResult<std::int64_t> image_integer(const PdfDictionary& dict, std::string_view abbreviation,
                                      const char* full) {
    const PdfObject* v = image_entry(dict, abbreviation, full);
    if (v == nullptr) return std::unexpected(PdfObjectError{PdfObjectError::DictKey{full}});
    if (const std::int64_t* i = v->if_integer()) return *i;
    return pdf_type_error("Integer", pdf_object_type_name(*v));
}

bool is_name(const PdfObject& v, std::string_view name) {
    const PdfName* n = v.if_name();
    return n != nullptr && n->bytes == name;
}

PdfResult<std::int64_t> colour_components(const PdfDictionary& dict) {
    const PdfObject* cs = image_entry(dict, "CS", "ColorSpace");
    if (cs == nullptr) return std::unexpected(PdfObjectError{PdfObjectError::DictKey{"ColorSpace"}});
    // An indexed space, written [/I base hival lookup], has one component.
    if (const PdfArray* array = cs->if_array()) {
        if (!array->empty() && (is_name(array->front(), "I") || is_name(array->front(), "Indexed"))) return 1;
        return pdf_type_error("Name", pdf_object_type_name(*cs));
    }
    const PdfName* name = cs->if_name();
    if (name == nullptr) return pdf_type_error("Name", pdf_object_type_name(*cs));
    const std::string_view n = name->bytes;
    if (n == "DeviceGray" || n == "Gray" || n == "G") return 1;
    if (n == "DeviceRGB" || n == "RGB") return 3;
    if (n == "DeviceCMYK" || n == "CMYK") return 4;
    if (n == "DeviceRGBA" || n == "RGBA") return 4;
    if (n == "Pattern") {
        velto::log::warn(kTarget, "Pattern colorspace is not allowed in inline images");
        return std::unexpected(PdfObjectError{
            PdfObjectError::InvalidInlineImage{"Pattern colorspace is not allowed in inline images"}});
    }
    velto::log::warn(kTarget, "Colorspace of inline image not recognized / not yet implemented");
    return std::unexpected(PdfObjectError{PdfObjectError::Unimplemented{"inline image colorspaces"}});
}

bool is_known_filter(std::string_view name) {
    for (std::string_view known : {"AHx", "ASCIIHexDecode", "A85", "ASCII85Decode", "LZW", "LZWDecode", "Fl",
                                   "FlateDecode", "RL", "RunLengthDecode", "CCF", "CCITTFaxDecode", "DCT",
                                   "DCTDecode", "JPXDecode", "JBIG2Decode", "BrotliDecode"}) {
        if (name == known) return true;
    }
    return false;
}

// True when the image names filters that are all known: its data is then
// delimited by the "EI" marker instead of being sized from its dimensions.
bool has_known_filters(const PdfObject& filter) {
    if (const PdfName* n = filter.if_name()) return is_known_filter(n->bytes);
    const PdfArray* array = filter.if_array();
    if (array == nullptr || array->empty()) return false;
    for (const PdfObject& item : *array) {
        const PdfName* n = item.if_name();
        if (n == nullptr || !is_known_filter(n->bytes)) return false;
    }
    return true;
}

// The byte count of the image data from the image dictionary.
PdfResult<std::uint64_t> image_data_length(const PdfDictionary& dict) {
    auto width = image_integer(dict, "W", "Width");
    if (!width) return std::unexpected(std::move(width.error()));
    auto height = image_integer(dict, "H", "Height");
    if (!height) return std::unexpected(std::move(height.error()));
    auto bpc = image_integer(dict, "BPC", "BitsPerComponent");
    if (!bpc) return std::unexpected(std::move(bpc.error()));
    std::int64_t components = 1;
    const PdfObject* mask = image_entry(dict, "IM", "ImageMask");
    const bool is_mask =
        mask != nullptr && std::holds_alternative<bool>(mask->value) && std::get<bool>(mask->value);
    if (!is_mask) {
        auto c = colour_components(dict);
        if (!c) return std::unexpected(std::move(c.error()));
        components = *c;
    }
    if (const PdfObject* filter = image_entry(dict, "F", "Filter")) {
        if (filter->if_name() != nullptr || filter->if_array() != nullptr) {
            velto::log::warn(kTarget, "Filters for inline images are not yet implemented");
            return std::unexpected(
                PdfObjectError{PdfObjectError::Unimplemented{"filters for inline images"}});
        }
        velto::log::warn(kTarget, "Filter must be either a Name or and Array.");
        return pdf_type_error("Name or Array", pdf_object_type_name(*filter));
    }
    auto bad_size = [] {
        return std::unexpected(
            PdfObjectError{PdfObjectError::InvalidInlineImage{"image dimensions out of range"}});
    };
    if (*width < 0 || *height < 0 || *bpc < 0) return bad_size();
    std::uint64_t bits = 0;
    std::uint64_t total = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(*width), static_cast<std::uint64_t>(*bpc), &bits) ||
        __builtin_mul_overflow(bits, static_cast<std::uint64_t>(components), &bits)) {
        return bad_size();
    }
    const std::uint64_t row = bits / 8 + (bits % 8 != 0 ? 1 : 0);
    if (__builtin_mul_overflow(row, static_cast<std::uint64_t>(*height), &total)) return bad_size();
    return total;
}

// The first " EI " end marker at or after `from`: a CR, LF or blank, "EI",
// then a CR, LF or blank (or, when `allow_end`, the end of the data).
// Gives the position of the byte before "EI".
std::size_t find_end_marker(ByteView data, std::size_t from, bool allow_end) {
    auto marker_space = [](char c) { return c == '\n' || c == '\r' || c == ' '; };
    std::size_t p = from;
    while (p + 3 <= data.size()) {
        const std::size_t e = data.find("EI", p + 1);
        if (e == ByteView::npos) return ByteView::npos;
        const std::size_t before = e - 1;
        if (before >= from && marker_space(data[before])) {
            if (e + 2 < data.size() ? marker_space(data[e + 2]) : allow_end) return before;
        }
        p = e;
    }
    return ByteView::npos;
}

enum class ImageResult { Ok, Fatal };

struct InlineImage {
    ImageResult result = ImageResult::Fatal;
    std::optional<PdfOperation> operation;
    ByteView rest;
};

InlineImage parse_inline_image(ByteView in) {
    InlineImage out;
    ByteView rest = skip_content_space(in.substr(2));
    PdfDictionary dict;
    for (;;) {
        auto key = parse_name(rest);
        if (!key.matched()) break;
        auto value = parse_direct_object(skip_space(key.rest), kNestingBudget);
        if (value.fatal()) return out;
        if (!value.matched()) break;
        pdf_dict_insert(dict, std::move(key.value), std::move(value.value));
        rest = value.rest;
    }
    if (!has_prefix(rest, "ID")) return out;
    rest.remove_prefix(2);
    if (!rest.empty() && is_content_space(rest[0])) rest.remove_prefix(1);
    const ByteView data = rest;

    PdfOperation op;
    op.operator_name = "BI";
    const PdfObject* filter = image_entry(dict, "F", "Filter");
    if (filter != nullptr && has_known_filters(*filter)) {
        // Encoded data has no size known in advance: it runs up to the marker.
        const std::size_t end = find_end_marker(data, 0, true);
        if (end == ByteView::npos) return out;
        op.operands.emplace_back(new_pdf_stream(std::move(dict), ByteString(data.substr(0, end))));
        out.result = ImageResult::Ok;
        out.operation = std::move(op);
        out.rest = skip_content_space(data.substr(end + 3));
        return out;
    }

    auto length = image_data_length(dict);
    if (length && *length > data.size()) {
        length = std::unexpected(PdfObjectError{FileParseError::EndOfInput});
    }
    if (length) {
        const auto n = static_cast<std::size_t>(*length);
        ByteView after = skip_content_space(data.substr(n));
        if (!has_prefix(after, "EI")) return out;
        op.operands.emplace_back(new_pdf_stream(std::move(dict), ByteString(data.substr(0, n))));
        out.result = ImageResult::Ok;
        out.operation = std::move(op);
        out.rest = skip_content_space(after.substr(2));
        return out;
    }
    velto::log::warn(kTarget, "Skipping unparseable inline image: {}", length.error().display());
    if (data.size() < 4) return out;
    const std::size_t end = find_end_marker(data, 0, false);
    if (end == ByteView::npos) return out;
    out.result = ImageResult::Ok;
    out.operation = std::move(op);
    out.rest = skip_content_space(data.substr(end + 3));
    return out;
}

}  // namespace

PdfResult<PdfContent> parse_content_stream(ByteView content) {
    PdfContent result;
    ByteView rest = skip_content_space(content);
    for (;;) {
        rest = skip_comments(rest);
        if (has_prefix(rest, "BI")) {
            InlineImage image = parse_inline_image(rest);
            if (image.result == ImageResult::Fatal) return invalid_content();
            result.operations.push_back(std::move(*image.operation));
            rest = image.rest;
            continue;
        }
        PdfOperation op;
        ByteView p = rest;
        for (;;) {
            auto operand = parse_operand(p);
            if (operand.fatal()) return invalid_content();
            if (!operand.matched()) break;
            op.operands.push_back(std::move(operand.value));
            p = skip_content_space(operand.rest);
        }
        std::size_t n = 0;
        if (!p.empty() && is_operator_start(p[0])) {
            n = 1;
            while (n < p.size() && is_operator_byte(p[n])) ++n;
        }
        if (n == 0) break;
        op.operator_name.assign(p.substr(0, n));
        result.operations.push_back(std::move(op));
        rest = skip_content_space(p.substr(n));
    }
    return result;
}

}  // namespace kestrum
