#include <gtest/gtest.h>

#include <optional>

#include "core/print_widgets.h"

using namespace core;
using namespace kestrum;

TEST(PrintWidgets, ClassesAndCount) {
    struct Case {
        std::optional<PdfObject> subtype;
        std::optional<PdfObject> flags;
        WidgetClass expected;
    };
    const Case cases[] = {
        {std::nullopt, PdfObject::integer(4), WidgetClass::NotWidget},
        {PdfObject::string("Widget"), PdfObject::integer(4), WidgetClass::NotWidget},
        {PdfObject::name("Link"), PdfObject::integer(4), WidgetClass::NotWidget},
        {PdfObject::name("Widget"), PdfObject::integer(4), WidgetClass::Printed},
        {PdfObject::name("Widget"), PdfObject::integer(6), WidgetClass::Hidden},
        {PdfObject::name("Widget"), std::nullopt, WidgetClass::Hidden},
        {PdfObject::name("Widget"), PdfObject::real(4.0f), WidgetClass::Hidden},
    };
    std::uint64_t widgets = 0;
    for (const auto& c : cases) {
        PdfDictionary annotation;
        if (c.subtype) annotation.insert("Subtype", *c.subtype);
        if (c.flags) annotation.insert("F", *c.flags);
        EXPECT_EQ(classify_widget_for_print(widgets, annotation), c.expected);
    }
    EXPECT_EQ(widgets, 4u);
}
