#include "kestrum/predictors.h"

#include <new>

#include "filters/predictor_rows.h"

namespace kestrum {
namespace {

// An Integer under key, else the default; values below 1 count as 1.
std::int64_t size_param(const PdfDictionary& params, std::string_view key, std::int64_t fallback) {
    const PdfObject* value = params.find(key);
    const std::int64_t* number = value ? value->if_integer() : nullptr;
    std::int64_t v = number ? *number : fallback;
    return v < 1 ? 1 : v;
}

}  // namespace

PdfResult<ByteString> apply_stream_predictor(ByteString data, const PdfDictionary* params) {
    if (params == nullptr) return data;
    const PdfObject* predictor_value = params->find("Predictor");
    const std::int64_t* predictor = predictor_value ? predictor_value->if_integer() : nullptr;
    if (predictor == nullptr) return data;
    const bool tiff = *predictor == 2;
    const bool png = *predictor >= 10 && *predictor <= 15;
    if (!tiff && !png) return data;

    PredictorSettings settings;
    settings.colors = size_param(*params, "Colors", 1);
    settings.bits_per_component = size_param(*params, "BitsPerComponent", 8);
    settings.columns = size_param(*params, "Columns", 1);
    // Rows are sized from checked parameters, but the output of a large
    // image may still not fit: that fails this decode, not the process.
    try {
        return tiff ? undo_tiff_predictor(std::move(data), settings)
                    : undo_png_predictor(std::move(data), settings);
    } catch (const std::bad_alloc&) {
        return std::unexpected(PdfObjectError{IoError{IoErrorKind::Other, "out of memory"}});
    }
}

}  // namespace kestrum
