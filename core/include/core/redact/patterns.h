// Personal data recognised in page text by the redaction search: French
// social security numbers, IBANs, e-mail addresses and phone numbers. The
// text is a page's code points; matches are code-point ranges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace core {

enum class SensitivePattern : std::uint8_t { SocialSecurityNumber = 0, Iban = 1, Email = 2, PhoneNumber = 3 };

// The panel's message id of a pattern ("redact-pattern-iban", ...).
const char* sensitive_pattern_message_id(SensitivePattern kind);

// [start, end) in code points.
struct PatternMatch {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const PatternMatch&, const PatternMatch&) = default;
};

// The matches in text order, never overlapping. A match never starts right
// after a letter, digit, "+" or "@", nor ends right before a letter or digit.
std::vector<PatternMatch> find_sensitive_matches(SensitivePattern kind, std::u32string_view text);

// Recognisers: the end of a match starting at `start`, or none.
std::optional<std::size_t> match_social_security_number(std::u32string_view text, std::size_t start);
std::optional<std::size_t> match_iban(std::u32string_view text, std::size_t start);
std::optional<std::size_t> match_phone_number(std::u32string_view text, std::size_t start);

// At least two dot-separated labels of 1 to 63 characters not starting or
// ending with "-"; the last one 2 to 24 ASCII letters.
bool is_valid_mail_domain(std::u32string_view domain);

// ISO 13616 mod-97 check of a collected IBAN (upper-case letters and digits).
bool iban_checksum_is_valid(std::u32string_view iban);

}  // namespace core
