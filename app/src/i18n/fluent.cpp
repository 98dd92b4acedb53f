#include "app/fluent.h"
#include "velto/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace app::fluent {
namespace {

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_id_char(char c) {
    return is_alpha(c) || is_digit(c) || c == '-' || c == '_';
}

// Text of a pattern as read, before the common indentation is removed.
struct RawElement {
    enum class Kind : std::uint8_t { Text, Indent, Placeable };
    Kind kind = Kind::Text;
    std::string text;
    std::size_t blank_lines = 0;
    std::size_t indent = 0;
    std::shared_ptr<const Expression> expression;
};

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    velto::append_utf8(out, static_cast<char32_t>(cp));
}

// Placeables nest through select variants; a hostile catalogue must not
// exhaust the stack.
constexpr int kMaxNesting = 32;
constexpr std::size_t kPlaceableBudget = 100000;

class Parser {
public:
    explicit Parser(std::string_view src) : src_(src) {}

    Resource run() {
        Resource resource;
        while (pos_ < src_.size()) {
            char c = src_[pos_];
            if (c == '\n' || c == '\r' || c == ' ') {
                skip_line_if_blank_or_junk(resource);
                continue;
            }
            if (c == '#') {
                skip_to_next_line();
                continue;
            }
            std::size_t entry_start = pos_;
            std::size_t start_line = line_of(pos_);
            error_.clear();
            depth_ = 0;
            if (is_alpha(c)) {
                std::optional<Message> message = parse_message();
                if (message) {
                    message->line = start_line;
                    resource.messages.push_back(std::move(*message));
                    continue;
                }
            } else if (c == '-') {
                error_ = "les termes ne sont pas pris en charge";
            } else {
                error_ = fmt::format("entrée attendue, trouvé « {} »", c);
            }
            resource.errors.push_back(fmt::format("ligne {}: {}", line_of(std::min(error_pos_, src_.size())),
                                                  error_.empty() ? "entrée invalide" : error_));
            pos_ = entry_start;
            skip_junk();
        }
        return resource;
    }

private:
    // Entries are met in order, so the count of line feeds moves forward
    // from the last position asked (it restarts only for an earlier one).
    std::size_t line_of(std::size_t pos) {
        if (pos < counted_pos_) {
            counted_pos_ = 0;
            counted_lines_ = 0;
        }
        counted_lines_ +=
            static_cast<std::size_t>(std::count(src_.begin() + static_cast<std::ptrdiff_t>(counted_pos_),
                                                src_.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
        counted_pos_ = pos;
        return 1 + counted_lines_;
    }

    bool fail(std::string message) {
        if (error_.empty()) {
            error_ = std::move(message);
            error_pos_ = pos_;
        }
        return false;
    }

    char peek(std::size_t ahead = 0) const { return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0'; }
    bool at_line_end() const { return peek() == '\n' || (peek() == '\r' && peek(1) == '\n'); }
    void skip_line_end() {
        if (peek() == '\r') ++pos_;
        if (peek() == '\n') ++pos_;
    }
    void skip_inline_blank() {
        while (peek() == ' ') ++pos_;
    }
    void skip_blank() {
        while (peek() == ' ' || at_line_end()) {
            if (peek() == ' ')
                ++pos_;
            else
                skip_line_end();
        }
    }
    void skip_to_next_line() {
        while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
        if (pos_ < src_.size()) ++pos_;
    }
    // A line of spaces only is blank; an indented line outside an entry is junk.
    void skip_line_if_blank_or_junk(Resource& resource) {
        std::size_t start = pos_;
        skip_inline_blank();
        if (pos_ >= src_.size() || at_line_end()) {
            skip_line_end();
            return;
        }
        pos_ = start;
        resource.errors.push_back(fmt::format("ligne {}: ligne en retrait hors d'un message", line_of(pos_)));
        skip_junk();
    }
    // Junk ends at the next line that starts an entry or a comment.
    void skip_junk() {
        skip_to_next_line();
        while (pos_ < src_.size()) {
            char c = src_[pos_];
            if (is_alpha(c) || c == '#' || c == '-') return;
            skip_to_next_line();
        }
    }

    std::string parse_identifier() {
        std::size_t start = pos_;
        if (!is_alpha(peek())) return {};
        while (is_id_char(peek())) ++pos_;
        return std::string(src_.substr(start, pos_ - start));
    }

    std::optional<Message> parse_message() {
        Message message;
        message.id = parse_identifier();
        skip_inline_blank();
        if (peek() != '=') {
            fail(fmt::format("« = » attendu après « {} »", message.id));
            return std::nullopt;
        }
        ++pos_;
        skip_inline_blank();
        std::optional<Pattern> value = parse_pattern();
        if (!value) return std::nullopt;
        if (value->empty()) {
            fail(fmt::format("le message « {} » n'a pas de valeur", message.id));
            return std::nullopt;
        }
        // What follows a complete pattern must start a new line.
        if (pos_ < src_.size() && !at_line_end()) {
            fail(fmt::format("caractère inattendu « {} »", peek()));
            return std::nullopt;
        }
        skip_line_end();
        message.value = std::move(*value);
        return message;
    }

    // Reads pattern elements up to the end of the pattern: a line that is not
    // indented, or that starts with "[", "*", "." or "}", or a "}" inline.
    std::optional<Pattern> parse_pattern() {
        std::vector<RawElement> raw;
        while (pos_ < src_.size()) {
            char c = peek();
            if (c == '{') {
                std::shared_ptr<const Expression> e = parse_placeable();
                if (!e) return std::nullopt;
                raw.push_back({RawElement::Kind::Placeable, {}, 0, 0, std::move(e)});
            } else if (c == '}') {
                break;
            } else if (at_line_end() || c == '\r') {
                std::size_t save = pos_;
                std::size_t blank = 0;
                std::size_t indent = 0;
                bool continues = false;
                while (true) {
                    skip_line_end();
                    indent = 0;
                    while (peek() == ' ') {
                        ++pos_;
                        ++indent;
                    }
                    if (at_line_end()) {
                        ++blank;
                        continue;
                    }
                    char next = peek();
                    continues = pos_ < src_.size() && indent > 0 && next != '[' && next != '*' &&
                                next != '.' && next != '}' && next != '\r';
                    break;
                }
                if (!continues) {
                    pos_ = save;
                    break;
                }
                raw.push_back({RawElement::Kind::Indent, {}, blank, indent, nullptr});
            } else {
                std::size_t start = pos_;
                while (pos_ < src_.size() && peek() != '{' && peek() != '}' && peek() != '\n' &&
                       peek() != '\r')
                    ++pos_;
                raw.push_back(
                    {RawElement::Kind::Text, std::string(src_.substr(start, pos_ - start)), 0, 0, nullptr});
            }
        }
        return finish_pattern(raw);
    }

    static Pattern finish_pattern(const std::vector<RawElement>& raw) {
        std::size_t common = SIZE_MAX;
        for (const RawElement& e : raw)
            if (e.kind == RawElement::Kind::Indent) common = std::min(common, e.indent);
        Pattern pattern;
        auto add_text = [&pattern](std::string_view text) {
            if (text.empty()) return;
            if (!pattern.empty() && !pattern.back().expression)
                pattern.back().text += text;
            else
                pattern.push_back({std::string(text), nullptr});
        };
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const RawElement& e = raw[i];
            switch (e.kind) {
                case RawElement::Kind::Text:
                    add_text(e.text);
                    break;
                case RawElement::Kind::Placeable:
                    pattern.push_back({{}, e.expression});
                    break;
                case RawElement::Kind::Indent:
                    if (i > 0) add_text(std::string(e.blank_lines + 1, '\n'));
                    add_text(std::string(e.indent - common, ' '));
                    break;
            }
        }
        if (!pattern.empty() && !pattern.back().expression) {
            std::string& text = pattern.back().text;
            while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            if (text.empty()) pattern.pop_back();
        }
        return pattern;
    }

    std::shared_ptr<const Expression> parse_placeable() {
        if (++depth_ > kMaxNesting) {
            fail("placeables trop imbriqués");
            return nullptr;
        }
        ++pos_;  // "{"
        skip_blank();
        std::optional<Expression> inner = parse_inline_expression();
        if (!inner) return nullptr;
        skip_blank();
        Expression result;
        if (peek() == '-' && peek(1) == '>') {
            pos_ += 2;
            if (inner->kind == Expression::Kind::MessageRef) {
                fail("un message ne peut pas servir de sélecteur");
                return nullptr;
            }
            result.kind = Expression::Kind::Select;
            result.arguments.push_back(std::move(*inner));
            if (!parse_variants(result.variants)) return nullptr;
            skip_blank();
        } else {
            result = std::move(*inner);
        }
        if (peek() != '}') {
            fail("« } » attendu");
            return nullptr;
        }
        ++pos_;
        --depth_;
        return std::make_shared<const Expression>(std::move(result));
    }

    bool parse_variants(std::vector<Variant>& variants) {
        std::size_t defaults = 0;
        while (true) {
            std::size_t save = pos_;
            skip_blank();
            Variant variant;
            if (peek() == '*') {
                variant.is_default = true;
                ++pos_;
            }
            if (peek() != '[') {
                if (variant.is_default) return fail("« [ » attendu après « * »");
                pos_ = save;
                break;
            }
            ++pos_;
            skip_blank();
            if (is_digit(peek()) || peek() == '-') {
                std::optional<Expression> number = parse_number();
                if (!number) return false;
                variant.numeric_key = true;
                variant.number = number->number;
                variant.key = number->text;
            } else {
                variant.key = parse_identifier();
                if (variant.key.empty()) return fail("clé de variante attendue");
            }
            skip_blank();
            if (peek() != ']') return fail("« ] » attendu");
            ++pos_;
            skip_inline_blank();
            std::optional<Pattern> value = parse_pattern();
            if (!value) return false;
            if (value->empty()) return fail(fmt::format("la variante [{}] n'a pas de valeur", variant.key));
            variant.value = std::move(*value);
            if (variant.is_default) ++defaults;
            variants.push_back(std::move(variant));
        }
        if (variants.empty()) return fail("variantes attendues");
        if (defaults != 1) return fail("une et une seule variante par défaut attendue");
        return true;
    }

    std::optional<Expression> parse_number() {
        std::size_t start = pos_;
        if (peek() == '-') ++pos_;
        if (!is_digit(peek())) {
            fail("nombre attendu");
            return std::nullopt;
        }
        while (is_digit(peek())) ++pos_;
        int fraction = 0;
        if (peek() == '.' && is_digit(peek(1))) {
            ++pos_;
            while (is_digit(peek())) {
                ++pos_;
                ++fraction;
            }
        }
        Expression e;
        e.kind = Expression::Kind::Number;
        e.text = std::string(src_.substr(start, pos_ - start));
        e.fraction_digits = fraction;
        auto [ptr, ec] = std::from_chars(e.text.data(), e.text.data() + e.text.size(), e.number);
        if (ec != std::errc()) {
            fail("nombre invalide");
            return std::nullopt;
        }
        return e;
    }

    std::optional<Expression> parse_string() {
        ++pos_;  // opening quote
        Expression e;
        e.kind = Expression::Kind::String;
        while (true) {
            if (pos_ >= src_.size() || at_line_end() || peek() == '\r') {
                fail("texte entre guillemets non terminé");
                return std::nullopt;
            }
            char c = src_[pos_++];
            if (c == '"') break;
            if (c != '\\') {
                e.text += c;
                continue;
            }
            char esc = peek();
            if (esc == '"' || esc == '\\') {
                e.text += esc;
                ++pos_;
            } else if (esc == 'u' || esc == 'U') {
                std::size_t digits = esc == 'u' ? 4 : 6;
                ++pos_;
                std::uint32_t cp = 0;
                for (std::size_t i = 0; i < digits; ++i) {
                    char h = peek();
                    int v = is_digit(h)              ? h - '0'
                            : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                            : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                                     : -1;
                    if (v < 0) {
                        fail("séquence \\u invalide");
                        return std::nullopt;
                    }
                    cp = cp * 16 + static_cast<std::uint32_t>(v);
                    ++pos_;
                }
                append_utf8(e.text, cp);
            } else {
                fail("séquence d'échappement inconnue");
                return std::nullopt;
            }
        }
        return e;
    }

    std::optional<Expression> parse_inline_expression() {
        char c = peek();
        if (c == '"') return parse_string();
        if (is_digit(c) || (c == '-' && is_digit(peek(1)))) return parse_number();
        if (c == '-') {
            fail("les termes ne sont pas pris en charge");
            return std::nullopt;
        }
        if (c == '{') {
            std::shared_ptr<const Expression> inner = parse_placeable();
            if (!inner) return std::nullopt;
            Expression e;
            e.kind = Expression::Kind::Placeable;
            e.arguments.push_back(*inner);
            return e;
        }
        if (c == '$') {
            ++pos_;
            Expression e;
            e.kind = Expression::Kind::Variable;
            e.text = parse_identifier();
            if (e.text.empty()) {
                fail("nom de variable attendu après « $ »");
                return std::nullopt;
            }
            return e;
        }
        if (!is_alpha(c)) {
            fail("expression attendue");
            return std::nullopt;
        }
        Expression e;
        e.text = parse_identifier();
        if (peek() == '.') {
            fail("les attributs ne sont pas pris en charge");
            return std::nullopt;
        }
        if (peek() != '(') {
            e.kind = Expression::Kind::MessageRef;
            return e;
        }
        e.kind = Expression::Kind::Function;
        ++pos_;
        while (true) {
            skip_blank();
            if (peek() == ')') {
                ++pos_;
                break;
            }
            std::size_t save = pos_;
            std::string name = is_alpha(peek()) ? parse_identifier() : std::string();
            skip_blank();
            if (!name.empty() && peek() == ':') {
                ++pos_;
                skip_blank();
                std::optional<Expression> literal = peek() == '"' ? parse_string() : parse_number();
                if (!literal) return std::nullopt;
                e.options.push_back({name, literal->text});
            } else {
                pos_ = save;
                std::optional<Expression> argument = parse_inline_expression();
                if (!argument) return std::nullopt;
                e.arguments.push_back(std::move(*argument));
            }
            skip_blank();
            if (peek() == ',') {
                ++pos_;
            } else if (peek() != ')') {
                fail("« , » ou « ) » attendu");
                return std::nullopt;
            }
        }
        return e;
    }

    std::string_view src_;
    std::size_t pos_ = 0;
    std::size_t counted_pos_ = 0;
    std::size_t counted_lines_ = 0;
    std::string error_;
    std::size_t error_pos_ = 0;
    int depth_ = 0;
};

std::string source_of(const Expression& e) {
    switch (e.kind) {
        case Expression::Kind::Variable:
            return "{$" + e.text + "}";
        case Expression::Kind::MessageRef:
            return "{" + e.text + "}";
        case Expression::Kind::Function:
            return "{" + e.text + "()}";
        default:
            return "{???}";
    }
}

}  // namespace

Resource parse(std::string_view source) {
    // A byte-order mark is not part of the text.
    if (source.starts_with("\xEF\xBB\xBF")) source.remove_prefix(3);
    return Parser(source).run();
}

std::string default_number_text(const Number& number) {
    char buf[400];
    double v = number.value;
    std::to_chars_result r;
    if (std::isfinite(v) && std::fabs(v) < 1e21)
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    else
        r = std::to_chars(buf, buf + sizeof buf, v);
    std::string text(buf, r.ptr);
    if (!std::isfinite(v)) return text;
    if (text == "-0") text = "0";
    if (number.minimum_fraction_digits > 0 && text.find('e') == std::string::npos) {
        std::size_t dot = text.find('.');
        int have = dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1);
        if (dot == std::string::npos) text += '.';
        int wanted = std::min(number.minimum_fraction_digits, 20);
        if (have < wanted) text.append(static_cast<std::size_t>(wanted - have), '0');
    }
    return text;
}

std::vector<std::string> Bundle::add_resource(Resource resource) {
    std::vector<std::string> duplicates;
    for (Message& message : resource.messages) {
        if (index_.contains(message.id)) {
            duplicates.push_back(fmt::format("« {} » (ligne {})", message.id, message.line));
            continue;
        }
        index_.emplace(message.id, messages_.size());
        messages_.push_back(std::move(message));
    }
    return duplicates;
}

bool Bundle::has_message(std::string_view id) const {
    return message(id) != nullptr;
}

const Message* Bundle::message(std::string_view id) const {
    auto it = index_.find(std::string(id));
    return it == index_.end() ? nullptr : &messages_[it->second];
}

std::string Bundle::format(const Pattern& pattern, const Arguments* args,
                           std::vector<std::string>& errors) const {
    if (pattern.size() == 1 && !pattern[0].expression) return pattern[0].text;
    placeable_budget_ = kPlaceableBudget;
    std::string out;
    write_pattern(pattern, args, errors, out, 0);
    return out;
}

void Bundle::write_pattern(const Pattern& pattern, const Arguments* args, std::vector<std::string>& errors,
                           std::string& out, int depth) const {
    for (const PatternElement& element : pattern) {
        if (!element.expression)
            out += element.text;
        else
            write_expression(*element.expression, args, errors, out, depth);
    }
}

std::optional<Value> Bundle::evaluate(const Expression& e, const Arguments* args,
                                      std::vector<std::string>& errors, int depth) const {
    switch (e.kind) {
        case Expression::Kind::String:
            return Value(e.text);
        case Expression::Kind::Number:
            return Value(Number{e.number, e.fraction_digits});
        case Expression::Kind::Variable:
            if (args) {
                for (const auto& [name, value] : *args)
                    if (name == e.text) return value;
            }
            errors.push_back(fmt::format("variable inconnue : ${}", e.text));
            return std::nullopt;
        case Expression::Kind::Placeable:
            return evaluate(e.arguments.front(), args, errors, depth);
        case Expression::Kind::Function: {
            if (e.text != "NUMBER" || e.arguments.size() != 1) {
                errors.push_back(fmt::format("fonction inconnue : {}()", e.text));
                return std::nullopt;
            }
            std::optional<Value> value = evaluate(e.arguments.front(), args, errors, depth);
            if (!value) return std::nullopt;
            const Number* n = std::get_if<Number>(&*value);
            if (!n) {
                errors.push_back("NUMBER() attend un nombre");
                return std::nullopt;
            }
            Number result = *n;
            for (const NamedOption& option : e.options) {
                if (option.name != "minimumFractionDigits") continue;
                int digits = 0;
                std::from_chars(option.value.data(), option.value.data() + option.value.size(), digits);
                result.minimum_fraction_digits = std::clamp(digits, 0, 20);
            }
            return Value(result);
        }
        case Expression::Kind::MessageRef: {
            std::string out;
            write_expression(e, args, errors, out, depth);
            return Value(out);
        }
        case Expression::Kind::Select:
            break;
    }
    return std::nullopt;
}

void Bundle::write_expression(const Expression& e, const Arguments* args, std::vector<std::string>& errors,
                              std::string& out, int depth) const {
    // References can multiply (each message naming another twice): the work
    // of one text is bounded.
    if (placeable_budget_ == 0) return;
    if (--placeable_budget_ == 0) {
        errors.push_back("trop de placeables pour un seul texte");
        return;
    }
    if (depth > kMaxNesting) {
        errors.push_back("références trop imbriquées");
        out += source_of(e);
        return;
    }
    if (e.kind == Expression::Kind::MessageRef) {
        const Message* m = message(e.text);
        if (!m || !m->value) {
            errors.push_back(fmt::format("message inconnu : {}", e.text));
            out += source_of(e);
            return;
        }
        write_pattern(*m->value, args, errors, out, depth + 1);
        return;
    }
    if (e.kind == Expression::Kind::Select) {
        std::optional<Value> selector = evaluate(e.arguments.front(), args, errors, depth);
        const Variant* chosen = nullptr;
        if (selector) {
            if (const std::string* s = std::get_if<std::string>(&*selector)) {
                for (const Variant& v : e.variants)
                    if (!v.numeric_key && v.key == *s) chosen = &v;
            } else {
                const Number& n = std::get<Number>(*selector);
                for (const Variant& v : e.variants)
                    if (!chosen && v.numeric_key && v.number == n.value) chosen = &v;
                if (!chosen && hooks_.plural_category) {
                    std::string category = hooks_.plural_category(n.value);
                    for (const Variant& v : e.variants)
                        if (!chosen && !v.numeric_key && v.key == category) chosen = &v;
                }
            }
        }
        if (!chosen) {
            for (const Variant& v : e.variants)
                if (v.is_default) chosen = &v;
        }
        if (chosen) write_pattern(chosen->value, args, errors, out, depth + 1);
        return;
    }
    if (e.kind == Expression::Kind::Placeable) {
        write_expression(e.arguments.front(), args, errors, out, depth + 1);
        return;
    }
    std::optional<Value> value = evaluate(e, args, errors, depth);
    if (!value) {
        out += source_of(e);
        return;
    }
    if (const std::string* s = std::get_if<std::string>(&*value)) {
        out += *s;
        return;
    }
    std::string text = default_number_text(std::get<Number>(*value));
    out += hooks_.format_number ? hooks_.format_number(text) : text;
}

}  // namespace app::fluent
