// A new document of one empty page, opened as if a file with its bytes had
// been opened.
#pragma once

#include "core/document.h"
#include "core/engine.h"
#include "core/engine_error.h"

namespace core {

inline constexpr float kMinPageSide = 3.0f;
inline constexpr float kMaxPageSide = 14400.0f;

// Width and height in points, each from 3 to 14,400.
EngineResult<SharedCoreDocument> new_blank_document(const PdfiumLibrary& library, float width, float height);

}  // namespace core
