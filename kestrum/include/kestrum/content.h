// Page content streams as a list of operations: an operator and the
// operands written before it. Inline images become one "BI" operation whose
// operand is a stream holding the image dictionary and its raw data.
#pragma once

#include <string>
#include <vector>

#include "kestrum/error.h"
#include "kestrum/object.h"
#include "kestrum/parser.h"

namespace kestrum {

struct PdfOperation {
    std::string operator_name;  // ASCII, such as "BT" or "T*"
    std::vector<PdfObject> operands;
};

struct PdfContent {
    std::vector<PdfOperation> operations;
};

// Parses decoded content bytes. Reading stops quietly at the first place
// where no operation can be read; Parse(InvalidContentStream) for a fatal
// syntax failure or an inline image whose end cannot be found.
PdfResult<PdfContent> parse_content_stream(ByteView content);

}  // namespace kestrum
