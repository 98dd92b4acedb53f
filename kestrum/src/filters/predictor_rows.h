// Undoing PNG and TIFF predictors on plain rows of bytes. The public entry
// (apply_stream_predictor) reads the parameters and calls these.
#pragma once

#include <cstdint>

#include "kestrum/error.h"
#include "kestrum/object.h"

namespace kestrum {

struct PredictorSettings {
    std::int64_t colors = 1;              // already clamped to at least 1
    std::int64_t bits_per_component = 8;  // idem
    std::int64_t columns = 1;             // idem
};

PdfResult<ByteString> undo_png_predictor(ByteString data, const PredictorSettings& settings);
PdfResult<ByteString> undo_tiff_predictor(ByteString data, const PredictorSettings& settings);

}  // namespace kestrum
