// Facts a background job gathers about an opened document: where its comments
// and redaction marks are; and the form-data kind of a file extension.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kestrum/document.h"

namespace core {

// One entry per comment annotation, in page order (a page with three
// comments is listed three times). Pages count from 0.
std::vector<std::uint64_t> pages_with_comment_annotations(const kestrum::PdfObjectDocument& doc);

// Each page with at least one Redact annotation, once, in page order.
std::vector<std::uint64_t> pages_with_redaction_annotations(const kestrum::PdfObjectDocument& doc);

enum class FormDataKind : std::uint8_t { Fdf, Xfdf, Json };
std::optional<FormDataKind> form_data_kind_of_extension(std::string_view extension);

}  // namespace core
