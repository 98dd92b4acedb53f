// SASLprep (RFC 4013) of a UTF-8 password, through ICU's StringPrep.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kestrum/error.h"

namespace kestrum {

std::expected<std::string, StringPrepError> saslprep_utf8(std::string_view text);

}  // namespace kestrum
