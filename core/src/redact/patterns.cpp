#include "core/redact/patterns.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <string>

namespace core {

namespace {

struct IbanCountry {
    char code[3];
    std::uint8_t length;
};

constexpr IbanCountry kIbanCountries[] = {
    {"AD", 24}, {"AE", 23}, {"AL", 28}, {"AT", 20}, {"AZ", 28}, {"BA", 20}, {"BE", 16}, {"BG", 22},
    {"BH", 22}, {"BI", 27}, {"BR", 29}, {"BY", 28}, {"CH", 21}, {"CR", 22}, {"CY", 28}, {"CZ", 24},
    {"DE", 22}, {"DJ", 27}, {"DK", 18}, {"DO", 28}, {"EE", 20}, {"EG", 29}, {"ES", 24}, {"FI", 18},
    {"FK", 18}, {"FO", 18}, {"FR", 27}, {"GB", 22}, {"GE", 22}, {"GI", 23}, {"GL", 18}, {"GR", 27},
    {"GT", 28}, {"HR", 21}, {"HU", 28}, {"IE", 22}, {"IL", 23}, {"IQ", 23}, {"IS", 26}, {"IT", 27},
    {"JO", 30}, {"KW", 30}, {"KZ", 20}, {"LB", 28}, {"LC", 32}, {"LI", 21}, {"LT", 20}, {"LU", 20},
    {"LV", 21}, {"LY", 25}, {"MC", 27}, {"MD", 24}, {"ME", 22}, {"MK", 19}, {"MN", 20}, {"MR", 27},
    {"MT", 31}, {"MU", 30}, {"NI", 28}, {"NL", 18}, {"NO", 15}, {"OM", 23}, {"PK", 24}, {"PL", 28},
    {"PS", 29}, {"PT", 25}, {"QA", 29}, {"RO", 24}, {"RS", 22}, {"RU", 33}, {"SA", 24}, {"SC", 31},
    {"SD", 18}, {"SE", 24}, {"SI", 19}, {"SK", 24}, {"SM", 27}, {"SO", 23}, {"ST", 25}, {"SV", 28},
    {"TL", 23}, {"TN", 24}, {"TR", 26}, {"UA", 29}, {"VA", 22}, {"VG", 24}, {"XK", 20}, {"YE", 30},
};

bool is_letter_or_digit(char32_t c) {
    if (c > 0x10FFFF) return false;
    const auto cp = static_cast<UChar32>(c);
    if (u_isUAlphabetic(cp)) return true;
    const auto type = u_charType(cp);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_digit(char32_t c) {
    return c >= '0' && c <= '9';
}
bool is_ascii_letter(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_ascii_alnum(char32_t c) {
    return is_digit(c) || is_ascii_letter(c);
}
char32_t ascii_upper(char32_t c) {
    return c >= 'a' && c <= 'z' ? c - 32 : c;
}

bool is_separator(char32_t c) {
    return c == ' ' || c == '-' || c == '.' || c == 0x00A0 || c == 0x202F;
}

// A little cursor over the text for the recognisers.
struct Cursor {
    std::u32string_view text;
    std::size_t pos;

    bool at_end() const { return pos >= text.size(); }
    char32_t peek(std::size_t ahead = 0) const { return pos + ahead < text.size() ? text[pos + ahead] : 0; }
    bool digit() {
        if (!is_digit(peek())) return false;
        ++pos;
        return true;
    }
    bool digits(int n) {
        const std::size_t saved = pos;
        for (int i = 0; i < n; ++i) {
            if (!digit()) {
                pos = saved;
                return false;
            }
        }
        return true;
    }
    int value(std::size_t from, std::size_t to) const {
        int v = 0;
        for (std::size_t i = from; i < to; ++i) v = v * 10 + static_cast<int>(text[i] - '0');
        return v;
    }
    void optional_separator() {
        if (is_separator(peek())) ++pos;
    }
    bool literal(std::u32string_view s) {
        if (text.substr(pos, s.size()) != s) return false;
        pos += s.size();
        return true;
    }
    // A digit 1 to 9, then four pairs of digits each after an optional separator.
    bool subscriber_number() {
        const char32_t first = peek();
        if (first < '1' || first > '9') return false;
        ++pos;
        for (int pair = 0; pair < 4; ++pair) {
            optional_separator();
            if (!digits(2)) return false;
        }
        return true;
    }
};

bool is_mail_local_char(char32_t c) {
    return is_ascii_alnum(c) ||
           std::u32string_view(U"!#$%&'*+/=?^_`{|}~-.").find(c) != std::u32string_view::npos;
}

bool is_domain_char(char32_t c) {
    return is_ascii_alnum(c) || c == '-' || c == '.';
}

std::vector<PatternMatch> find_mail_addresses(std::u32string_view text) {
    std::vector<PatternMatch> matches;
    std::size_t previous_end = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '@' || at < previous_end) continue;
        std::size_t local = at;
        while (local > 0 && is_mail_local_char(text[local - 1])) --local;
        while (local < at && text[local] == '.') ++local;
        if (local == at || text[at - 1] == '.') continue;
        if (local > 0 && is_letter_or_digit(text[local - 1])) continue;
        if (local < previous_end) continue;
        std::size_t end = at + 1;
        while (end < text.size() && is_domain_char(text[end])) ++end;
        while (end > at + 1 && (text[end - 1] == '-' || text[end - 1] == '.')) --end;
        if (!is_valid_mail_domain(text.substr(at + 1, end - at - 1))) continue;
        if (end < text.size() && is_letter_or_digit(text[end])) continue;
        matches.push_back({local, end});
        previous_end = end;
    }
    return matches;
}

}  // namespace

const char* sensitive_pattern_message_id(SensitivePattern kind) {
    switch (kind) {
        case SensitivePattern::SocialSecurityNumber:
            return "redact-pattern-social-security";
        case SensitivePattern::Iban:
            return "redact-pattern-iban";
        case SensitivePattern::Email:
            return "redact-pattern-email";
        case SensitivePattern::PhoneNumber:
            return "redact-pattern-phone";
    }
    return "";
}

std::optional<std::size_t> match_social_security_number(std::u32string_view text, std::size_t start) {
    Cursor c{text, start};
    const char32_t sex = c.peek();
    if (sex != '1' && sex != '2' && sex != '3' && sex != '4' && sex != '7' && sex != '8') return std::nullopt;
    ++c.pos;
    c.optional_separator();
    if (!c.digits(2)) return std::nullopt;  // year
    c.optional_separator();
    const std::size_t month_at = c.pos;
    if (!c.digits(2)) return std::nullopt;
    const int month = c.value(month_at, c.pos);
    if (!((month >= 1 && month <= 12) || (month >= 20 && month <= 42) || month >= 50)) return std::nullopt;
    c.optional_separator();
    if (c.peek() == '2' && (c.peek(1) == 'A' || c.peek(1) == 'B' || c.peek(1) == 'a' || c.peek(1) == 'b')) {
        c.pos += 2;  // Corsica
    } else if (!c.digits(2)) {
        return std::nullopt;
    }
    c.optional_separator();
    if (!c.digits(3)) return std::nullopt;  // commune
    c.optional_separator();
    if (!c.digits(3)) return std::nullopt;  // order number
    c.optional_separator();
    if (!c.digits(2)) return std::nullopt;  // key
    return c.pos;
}

bool iban_checksum_is_valid(std::u32string_view iban) {
    if (iban.size() < 5) return false;
    std::u32string rearranged(iban.substr(4));
    rearranged.append(iban.substr(0, 4));
    std::uint32_t remainder = 0;
    for (char32_t ch : rearranged) {
        if (is_digit(ch)) {
            remainder = (remainder * 10 + (ch - '0')) % 97;
        } else if (ch >= 'A' && ch <= 'Z') {
            remainder = (remainder * 100 + (ch - 'A' + 10)) % 97;
        } else {
            return false;
        }
    }
    return remainder == 1;
}

std::optional<std::size_t> match_iban(std::u32string_view text, std::size_t start) {
    if (start + 1 >= text.size() || !is_ascii_letter(text[start]) || !is_ascii_letter(text[start + 1]))
        return std::nullopt;
    const char code[2] = {static_cast<char>(ascii_upper(text[start])),
                          static_cast<char>(ascii_upper(text[start + 1]))};
    const auto* country =
        std::find_if(std::begin(kIbanCountries), std::end(kIbanCountries),
                     [&](const IbanCountry& k) { return k.code[0] == code[0] && k.code[1] == code[1]; });
    if (country == std::end(kIbanCountries)) return std::nullopt;

    std::u32string collected;
    std::size_t pos = start;
    while (collected.size() < country->length) {
        if (pos >= text.size()) return std::nullopt;
        const char32_t ch = text[pos];
        if (is_ascii_alnum(ch)) {
            collected += ascii_upper(ch);
            ++pos;
        } else if ((ch == ' ' || ch == 0x00A0 || ch == 0x202F) && collected.size() >= 3 &&
                   pos + 1 < text.size() && is_letter_or_digit(text[pos + 1])) {
            ++pos;
        } else {
            return std::nullopt;
        }
    }
    if (!is_digit(collected[2]) || !is_digit(collected[3])) return std::nullopt;
    if (!iban_checksum_is_valid(collected)) return std::nullopt;
    return pos;
}

std::optional<std::size_t> match_phone_number(std::u32string_view text, std::size_t start) {
    Cursor c{text, start};
    const bool international = c.literal(U"+") || c.literal(U"00");
    if (!international) {
        if (!c.literal(U"0")) return std::nullopt;
        if (!c.subscriber_number()) return std::nullopt;
        return c.pos;
    }
    if (c.literal(U"33")) {
        c.optional_separator();
        if (c.literal(U"(0)")) c.optional_separator();
        if (!c.subscriber_number()) return std::nullopt;
        return c.pos;
    }
    const std::size_t code_start = c.pos;
    while (c.digit()) {
    }
    const std::size_t code_length = c.pos - code_start;
    if (code_length < 1 || code_length > 3) return std::nullopt;
    if (!is_separator(c.peek()) && c.peek() != '(') return std::nullopt;

    std::size_t counted = 0;
    std::size_t end = c.pos;
    for (;;) {
        Cursor group = c;
        group.optional_separator();
        if (group.literal(U"(0)")) group.optional_separator();
        const std::size_t digits_start = group.pos;
        while (group.digit()) {
        }
        const std::size_t n = group.pos - digits_start;
        if (n == 0 || counted + n > 14) break;
        counted += n;
        c = group;
        end = c.pos;
    }
    if (counted < 6) return std::nullopt;
    return end;
}

bool is_valid_mail_domain(std::u32string_view domain) {
    std::size_t labels = 0;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t dot = domain.find('.', begin);
        const std::u32string_view label =
            domain.substr(begin, dot == std::u32string_view::npos ? dot : dot - begin);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        ++labels;
        if (dot == std::u32string_view::npos) {
            if (labels < 2 || label.size() < 2 || label.size() > 24) return false;
            return std::all_of(label.begin(), label.end(), is_ascii_letter);
        }
        begin = dot + 1;
    }
}

std::vector<PatternMatch> find_sensitive_matches(SensitivePattern kind, std::u32string_view text) {
    if (kind == SensitivePattern::Email) return find_mail_addresses(text);
    std::vector<PatternMatch> matches;
    std::size_t j = 0;
    while (j < text.size()) {
        if (j > 0) {
            const char32_t before = text[j - 1];
            if (is_letter_or_digit(before) || before == '+' || before == '@') {
                ++j;
                continue;
            }
        }
        std::optional<std::size_t> end;
        switch (kind) {
            case SensitivePattern::SocialSecurityNumber:
                end = match_social_security_number(text, j);
                break;
            case SensitivePattern::Iban:
                end = match_iban(text, j);
                break;
            case SensitivePattern::PhoneNumber:
                end = match_phone_number(text, j);
                break;
            case SensitivePattern::Email:
                break;
        }
        if (!end || *end <= j || (*end < text.size() && is_letter_or_digit(text[*end]))) {
            ++j;
            continue;
        }
        matches.push_back({j, *end});
        j = *end;
    }
    return matches;
}

}  // namespace core
