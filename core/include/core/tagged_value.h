// A form field's value as the form tools compare it, so that fields whose
// value does not change can be passed over.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace core {

struct NoFieldValue {
    friend bool operator==(const NoFieldValue&, const NoFieldValue&) = default;
};
struct TextFieldValue {
    std::string text;
    friend bool operator==(const TextFieldValue&, const TextFieldValue&) = default;
};
struct CheckFieldValue {
    bool checked = false;
    friend bool operator==(const CheckFieldValue&, const CheckFieldValue&) = default;
};
struct OptionalTextFieldValue {
    std::optional<std::string> text;
    friend bool operator==(const OptionalTextFieldValue&, const OptionalTextFieldValue&) = default;
};
struct TextListFieldValue {
    std::vector<std::string> texts;
    friend bool operator==(const TextListFieldValue&, const TextListFieldValue&) = default;
};

using TaggedValue =
    std::variant<NoFieldValue, TextFieldValue, CheckFieldValue, OptionalTextFieldValue, TextListFieldValue>;

// Values of different kinds are unequal; texts compare byte for byte; an
// absent optional text differs from an empty present one.
bool tagged_value_eq(const TaggedValue& a, const TaggedValue& b);

}  // namespace core
