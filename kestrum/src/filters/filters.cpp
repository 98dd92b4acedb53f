#include "kestrum/filters.h"

#include <new>
#include <stdexcept>

#include "filters/codecs.h"
#include "kestrum/predictors.h"
#include "velto/log.h"

namespace kestrum {
namespace {

constexpr const char* kLogTarget = "kestrum::object";

std::unexpected<PdfObjectError> limit_exceeded(std::size_t limit) {
    return std::unexpected(PdfObjectError{DecompressError::memory_limit_exceeded(limit)});
}

bool over_limit(const ByteString& bytes, std::optional<std::size_t> limit) {
    return limit && bytes.size() > *limit;
}

// The parameters of each filter: a Dictionary serves every filter; an Array
// gives its i-th Dictionary entry to the i-th filter (files written by most
// producers pair them this way); anything else means no parameters.
std::vector<const PdfDictionary*> filter_parameters(const PdfDictionary& dict, std::size_t count) {
    std::vector<const PdfDictionary*> params(count, nullptr);
    const PdfObject* value = dict.find("DecodeParms");
    if (value == nullptr) return params;
    if (const PdfDictionary* single = value->if_dictionary()) {
        std::fill(params.begin(), params.end(), single);
    } else if (const PdfArray* array = value->if_array()) {
        for (std::size_t i = 0; i < count && i < array->size(); ++i) params[i] = (*array)[i].if_dictionary();
    }
    return params;
}

PdfResult<ByteString> flate(std::string_view in, const PdfDictionary* params,
                            std::optional<std::size_t> limit) {
    const std::size_t cap = codec::output_cap(limit);
    ByteString out;
    if (!in.empty()) {
        out.reserve(std::min(cap, in.size() * 2));
        if (auto failure = codec::inflate(in, false, cap, out)) {
            velto::log::warn(kLogTarget, "{}", *failure);
            // A damaged two-byte zlib header in front of raw Deflate data.
            if (in.size() > 2 && out.empty()) {
                if (auto raw_failure = codec::inflate(in.substr(2), true, cap, out)) {
                    velto::log::warn(kLogTarget, "raw deflate fallback also failed: {}", *raw_failure);
                }
            }
        }
        if (over_limit(out, limit)) return limit_exceeded(*limit);
    }
    return apply_stream_predictor(std::move(out), params);
}

PdfResult<ByteString> lzw(std::string_view in, const PdfDictionary* params,
                          std::optional<std::size_t> limit) {
    bool early_change = true;
    if (params != nullptr) {
        const PdfObject* value = params->find("EarlyChange");
        if (const std::int64_t* flag = value ? value->if_integer() : nullptr) early_change = *flag != 0;
    }
    ByteString out;
    if (auto failure = codec::lzw_decode(in, early_change, codec::output_cap(limit), out)) {
        velto::log::warn(kLogTarget, "{}", *failure);
    }
    if (over_limit(out, limit)) return limit_exceeded(*limit);
    return apply_stream_predictor(std::move(out), params);
}

PdfResult<ByteString> strict(codec::Result result, std::optional<std::size_t> limit) {
    if (result.failure) {
        switch (result.failure->kind) {
            case codec::Failure::Kind::Limit:
                return limit_exceeded(*limit);
            case codec::Failure::Kind::Ascii85:
                return std::unexpected(PdfObjectError{DecompressError::ascii85(result.failure->reason)});
            case codec::Failure::Kind::AsciiHex:
                return std::unexpected(PdfObjectError{DecompressError::ascii_hex(result.failure->reason)});
            case codec::Failure::Kind::Brotli:
                return std::unexpected(PdfObjectError{PdfObjectError::InvalidStream{
                    "Brotli decompression failed: " + result.failure->message}});
        }
    }
    if (over_limit(result.bytes, limit)) return limit_exceeded(*limit);
    return std::move(result.bytes);
}

PdfResult<ByteString> decode_one(std::string_view name, std::string_view in, const PdfDictionary* params,
                                 std::optional<std::size_t> limit) {
    if (name == "FlateDecode") return flate(in, params, limit);
    if (name == "LZWDecode") return lzw(in, params, limit);
    if (name == "BrotliDecode") return strict(codec::brotli_decode(in, limit), limit);
    if (name == "ASCII85Decode") {
        codec::Result result = codec::ascii85_decode(in, limit);
        if (result.missing_eod) velto::log::warn(kLogTarget, "ASCII85 stream is missing its EOD marker");
        return strict(std::move(result), limit);
    }
    if (name == "ASCIIHexDecode") return strict(codec::asciihex_decode(in, limit), limit);
    if (name == "RunLengthDecode") return strict(codec::runlength_decode(in, limit), limit);
    return std::unexpected(PdfObjectError{PdfObjectError::Unimplemented{"decompression algorithms"}});
}

PdfResult<ByteString> raw_copy(const PdfStream& stream, std::optional<std::size_t> limit) {
    if (over_limit(stream.content, limit)) return limit_exceeded(*limit);
    return stream.content;
}

PdfResult<ByteString> run_chain(const PdfStream& stream, std::optional<std::size_t> limit) {
    auto names = stream_filter_names(stream);
    if (!names || names->empty()) return raw_copy(stream, limit);
    const std::vector<const PdfDictionary*> params = filter_parameters(stream.dictionary, names->size());

    ByteString current;
    std::string_view input = stream.content;
    for (std::size_t i = 0; i < names->size(); ++i) {
        auto output = decode_one((*names)[i], input, params[i], limit);
        if (!output) return std::unexpected(std::move(output.error()));
        if (over_limit(*output, limit)) return limit_exceeded(*limit);
        current = std::move(*output);  // releases the previous intermediate buffer
        input = current;
    }
    return current;
}

}  // namespace

PdfResult<std::vector<ByteString>> stream_filter_names(const PdfStream& stream) {
    auto filter = pdf_dict_get(stream.dictionary, "Filter");
    if (!filter) return std::unexpected(std::move(filter.error()));
    const PdfObject& value = **filter;
    if (const PdfName* name = value.if_name()) return std::vector<ByteString>{name->bytes};
    if (const PdfArray* array = value.if_array()) {
        std::vector<ByteString> names;
        names.reserve(array->size());
        for (const PdfObject& element : *array) {
            const PdfName* name = element.if_name();
            if (name == nullptr) return pdf_type_error("Name", pdf_object_type_name(element));
            names.push_back(name->bytes);
        }
        return names;
    }
    return pdf_type_error("Name or Array", pdf_object_type_name(value));
}

PdfResult<ByteString> decode_pdf_stream_filters(const PdfStream& stream, std::optional<std::size_t> limit) {
    // Without a limit only the process's memory bounds a decode: running out
    // of it fails this decode instead of ending the process.
    try {
        return run_chain(stream, limit);
    } catch (const std::bad_alloc&) {
        return std::unexpected(PdfObjectError{IoError{IoErrorKind::Other, "out of memory"}});
    } catch (const std::length_error&) {
        return std::unexpected(PdfObjectError{IoError{IoErrorKind::Other, "out of memory"}});
    }
}

PdfResult<ByteString> decode_pdf_stream_limited(const PdfStream& stream, std::size_t limit) {
    auto names = stream_filter_names(stream);
    if (names && !names->empty()) return decode_pdf_stream_filters(stream, limit);
    return raw_copy(stream, limit);
}

PdfResult<ByteString> decode_pdf_stream(const PdfStream& stream) {
    auto names = stream_filter_names(stream);
    if (names && !names->empty()) return decode_pdf_stream_filters(stream, std::nullopt);
    return stream.content;
}

void set_pdf_stream_plain_content(PdfStream& stream, ByteString bytes) {
    pdf_dict_remove(stream.dictionary, "DecodeParms");
    pdf_dict_remove(stream.dictionary, "Filter");
    pdf_dict_insert(stream.dictionary, "Length", PdfObject::integer(static_cast<std::int64_t>(bytes.size())));
    stream.content = std::move(bytes);
}

PdfResult<void> compress_pdf_stream(PdfStream& stream) {
    if (stream.dictionary.contains("Filter")) return {};
    std::optional<ByteString> compressed;
    try {
        compressed = codec::deflate_zlib(stream.content);
    } catch (const std::bad_alloc&) {
        compressed.reset();
    }
    if (!compressed) {
        return std::unexpected(PdfObjectError{IoError{IoErrorKind::Other, "zlib compression failed"}});
    }
    if (compressed->size() + 19 < stream.content.size()) {
        const auto length = static_cast<std::int64_t>(compressed->size());
        pdf_dict_insert(stream.dictionary, "Filter", PdfObject::name("FlateDecode"));
        stream.content = std::move(*compressed);
        pdf_dict_insert(stream.dictionary, "Length", PdfObject::integer(length));
    }
    return {};
}

void compress_document_streams(PdfObjectDocument& document) {
    for (auto& [id, object] : document.objects) {
        PdfStream* stream = object.if_stream();
        if (stream != nullptr && stream->compression_allowed) (void)compress_pdf_stream(*stream);
    }
}

}  // namespace kestrum
