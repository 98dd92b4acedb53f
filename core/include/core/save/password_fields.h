// Keeping the values of password text fields out of saved files: every such
// field with a value loses its /V, and its widgets' appearances lose their
// text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/document.h"

namespace core {

// Full save (`incremental_base` absent): the document is rewritten whole.
// Incremental save: only the section after the first `incremental_base`
// bytes (the bytes the document was opened from) is rebuilt, so the opened
// revisions stay byte for byte; when that section cannot be delimited the
// values stay and a warning is logged. Bytes without any Password flag are
// given back without being parsed. Log target zezividi_core::form_password.
EngineResult<Bytes> strip_password_field_values(Bytes bytes, const std::optional<std::string>& password,
                                                std::optional<std::uint64_t> incremental_base);

// True when some "/Ff" entry of the raw bytes carries the Password flag.
bool bytes_may_hold_password_fields(const Bytes& bytes);

}  // namespace core
