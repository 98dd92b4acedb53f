// Our reader and formatter for the Fluent catalogue syntax, limited to what
// the program's catalogues use: messages with a value, placeables holding a
// string, number, variable, message reference, NUMBER() call or a select
// expression (plural categories or text keys), and comments. Terms and
// attributes are reported as errors; a bad entry is skipped, the others kept.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace app::fluent {

struct Expression;

struct PatternElement {
    std::string text;                              // when expression is empty
    std::shared_ptr<const Expression> expression;  // a placeable
};
using Pattern = std::vector<PatternElement>;

struct Variant {
    std::string key;  // identifier key, or the number's source text
    bool numeric_key = false;
    double number = 0;
    bool is_default = false;
    Pattern value;
};

struct NamedOption {
    std::string name;
    std::string value;  // the literal's text
};

struct Expression {
    enum class Kind : std::uint8_t { String, Number, Variable, MessageRef, Function, Select, Placeable };
    Kind kind = Kind::String;
    std::string text;  // string value, number source, variable/message/function name
    double number = 0;
    int fraction_digits = 0;            // of a number literal's source
    std::vector<Expression> arguments;  // function positional arguments; selector / inner expression
    std::vector<NamedOption> options;   // function named arguments
    std::vector<Variant> variants;      // select
};

struct Message {
    std::string id;
    std::optional<Pattern> value;
    std::size_t line = 0;
};

struct Resource {
    std::vector<Message> messages;
    std::vector<std::string> errors;  // "ligne {}: {}" per skipped entry
};

Resource parse(std::string_view source);

// A number argument as the formatter sees it.
struct Number {
    double value = 0;
    int minimum_fraction_digits = 0;
};
using Value = std::variant<Number, std::string>;
using Arguments = std::vector<std::pair<std::string, Value>>;

// The shortest decimal text of a number with at least the given fraction digits.
std::string default_number_text(const Number& number);

struct BundleHooks {
    // Turns a number into display text (receives its default text).
    std::function<std::string(std::string_view default_text)> format_number;
    // The plural category ("zero", "one", "two", "few", "many", "other").
    std::function<std::string(double value)> plural_category;
};

class Bundle {
public:
    explicit Bundle(BundleHooks hooks) : hooks_(std::move(hooks)) {}

    // Adds the messages; an id already present keeps its first definition and
    // each such id is reported in the returned list.
    std::vector<std::string> add_resource(Resource resource);

    bool has_message(std::string_view id) const;
    const Message* message(std::string_view id) const;

    // Formats a pattern; errors are appended and the failed placeables are
    // written as their source in braces.
    std::string format(const Pattern& pattern, const Arguments* args, std::vector<std::string>& errors) const;

private:
    void write_pattern(const Pattern& pattern, const Arguments* args, std::vector<std::string>& errors,
                       std::string& out, int depth) const;
    void write_expression(const Expression& e, const Arguments* args, std::vector<std::string>& errors,
                          std::string& out, int depth) const;
    // Resolves an expression used as a selector or argument; nothing on failure.
    std::optional<Value> evaluate(const Expression& e, const Arguments* args,
                                  std::vector<std::string>& errors, int depth) const;

    BundleHooks hooks_;
    mutable std::size_t placeable_budget_ = 0;  // a bundle belongs to one thread
    std::vector<Message> messages_;
    std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace app::fluent
