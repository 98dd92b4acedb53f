// Undoing the PNG and TIFF predictors named by a filter's parameters.
#pragma once

#include "kestrum/error.h"
#include "kestrum/object.h"

namespace kestrum {

// Takes the decoded output of one filter and gives it back with the
// predictor of `params` ("Predictor", "Colors", "BitsPerComponent",
// "Columns") undone. No parameters, or a predictor other than 2 and 10 to 15,
// leaves the data unchanged.
PdfResult<ByteString> apply_stream_predictor(ByteString data, const PdfDictionary* params);

}  // namespace kestrum
