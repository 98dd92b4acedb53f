#include "encryption/saslprep.h"

#include <unicode/uclean.h>
#include <unicode/usprep.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <climits>
#include <memory>

namespace kestrum {
namespace {

struct ProfileClose {
    void operator()(UStringPrepProfile* p) const { usprep_close(p); }
};

// The character that the preparation refused: ICU's parse context places
// it at the start of the post-context; a supplementary character may also
// be split across the two contexts.
char32_t offending_character(const UParseError& e) {
    const char16_t unit = e.postContext[0];
    if (U16_IS_LEAD(unit) && U16_IS_TRAIL(e.postContext[1])) {
        return static_cast<char32_t>(U16_GET_SUPPLEMENTARY(unit, e.postContext[1]));
    }
    if (U16_IS_TRAIL(unit)) {
        std::size_t pre = 0;
        while (pre < U_PARSE_CONTEXT_LEN && e.preContext[pre] != 0) ++pre;
        if (pre > 0 && U16_IS_LEAD(e.preContext[pre - 1])) {
            return static_cast<char32_t>(U16_GET_SUPPLEMENTARY(e.preContext[pre - 1], unit));
        }
    }
    return unit;
}

}  // namespace

std::expected<std::string, StringPrepError> saslprep_utf8(std::string_view text) {
    if (text.empty()) return std::string();
    const auto prohibited = [](char32_t c) {
        return std::unexpected(StringPrepError{StringPrepError::Cause::ProhibitedCharacter, c});
    };
    if (text.size() > INT_MAX / 4) return prohibited(U'\uFFFD');

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UStringPrepProfile, ProfileClose> profile(
        usprep_openByType(USPREP_RFC4013_SASLPREP, &status));
    if (U_FAILURE(status) || !profile) return prohibited(U'\uFFFD');

    // Invalid UTF-8 becomes U+FFFD, which the profile then accepts or refuses.
    std::u16string source(text.size() + 1, u'\0');
    int32_t source_len = 0;
    int32_t substitutions = 0;
    u_strFromUTF8WithSub(source.data(), static_cast<int32_t>(source.size()), &source_len, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, &substitutions, &status);
    if (U_FAILURE(status)) return prohibited(U'\uFFFD');

    // NFKC can expand a character several times over; grow once if needed.
    std::u16string prepared(static_cast<std::size_t>(source_len) * 4 + 16, u'\0');
    UParseError parse_error{};
    int32_t prepared_len =
        usprep_prepare(profile.get(), source.data(), source_len, prepared.data(),
                       static_cast<int32_t>(prepared.size()), USPREP_ALLOW_UNASSIGNED, &parse_error, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        prepared.assign(static_cast<std::size_t>(prepared_len) + 1, u'\0');
        prepared_len = usprep_prepare(profile.get(), source.data(), source_len, prepared.data(),
                                      static_cast<int32_t>(prepared.size()), USPREP_ALLOW_UNASSIGNED,
                                      &parse_error, &status);
    }
    if (status == U_STRINGPREP_CHECK_BIDI_ERROR) {
        return std::unexpected(StringPrepError{StringPrepError::Cause::ProhibitedBidirectionalText, 0});
    }
    if (status == U_STRINGPREP_PROHIBITED_ERROR || status == U_STRINGPREP_UNASSIGNED_ERROR) {
        return prohibited(offending_character(parse_error));
    }
    if (U_FAILURE(status)) return prohibited(U'\uFFFD');

    std::string utf8(static_cast<std::size_t>(prepared_len) * 3 + 1, '\0');
    int32_t utf8_len = 0;
    u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &utf8_len, prepared.data(), prepared_len,
                &status);
    if (U_FAILURE(status)) return prohibited(U'\uFFFD');
    utf8.resize(static_cast<std::size_t>(utf8_len));
    return utf8;
}

}  // namespace kestrum
