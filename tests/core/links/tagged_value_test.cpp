#include "core/tagged_value.h"

#include <gtest/gtest.h>

using namespace core;

TEST(TaggedValue, Equality) {
    const struct {
        TaggedValue a, b;
        bool equal;
    } cases[] = {
        {NoFieldValue{}, NoFieldValue{}, true},
        {NoFieldValue{}, TextFieldValue{""}, false},
        {TextFieldValue{"a"}, TextFieldValue{"a"}, true},
        {TextFieldValue{"a"}, OptionalTextFieldValue{"a"}, false},
        {CheckFieldValue{true}, CheckFieldValue{false}, false},
        {OptionalTextFieldValue{}, OptionalTextFieldValue{""}, false},
        {OptionalTextFieldValue{}, OptionalTextFieldValue{}, true},
        {TextListFieldValue{{"a", "b"}}, TextListFieldValue{{"a", "b"}}, true},
        {TextListFieldValue{{"a", "b"}}, TextListFieldValue{{"a"}}, false},
        {TextListFieldValue{{"a", "b"}}, TextListFieldValue{{"b", "a"}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tagged_value_eq(c.a, c.b), c.equal);
        EXPECT_EQ(tagged_value_eq(c.b, c.a), c.equal);
    }
}
