#include "core/print_widgets.h"

namespace core {

WidgetClass classify_widget_for_print(std::uint64_t& widgets, const kestrum::PdfDictionary& annotation) {
    const kestrum::PdfObject* subtype = annotation.find("Subtype");
    if (!subtype || !subtype->if_name() || subtype->if_name()->bytes != "Widget") return WidgetClass::NotWidget;
    ++widgets;
    constexpr std::int64_t kHiddenFlag = 2, kPrintFlag = 4;
    const kestrum::PdfObject* flags = annotation.find("F");
    const std::int64_t* value = flags ? flags->if_integer() : nullptr;
    if (value && (*value & kPrintFlag) && !(*value & kHiddenFlag)) return WidgetClass::Printed;
    return WidgetClass::Hidden;
}

}  // namespace core
