// Which annotations are form widgets, and whether they print: the print
// path paints printing widgets into the page content and counts them all.
#pragma once

#include <cstdint>

#include "kestrum/object.h"

namespace core {

enum class WidgetClass : std::uint8_t { NotWidget = 0, Hidden = 1, Printed = 2 };

// Counts every widget met in `widgets`.
WidgetClass classify_widget_for_print(std::uint64_t& widgets, const kestrum::PdfDictionary& annotation);

}  // namespace core
