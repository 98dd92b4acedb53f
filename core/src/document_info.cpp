#include "core/document_info.h"

#include <unicode/unistr.h>

#include <string_view>
#include <utility>

namespace core {

namespace {

// kestrum's own removal fills the gap with the last entry; the properties
// dialog must not shuffle the entries the user did not touch.
void remove_keeping_order(kestrum::PdfDictionary& dict, std::string_view key) {
    if (!dict.contains(key)) return;
    kestrum::PdfDictionary kept;
    kept.reserve(dict.size() - 1);
    for (auto& [k, v] : dict) {
        if (k != key) kept.insert(k, std::move(v));
    }
    dict = std::move(kept);
}

}  // namespace

ReferencedDictionary referenced_dictionary_copy(std::uint32_t number, std::uint16_t generation,
                                                const kestrum::PdfDictionary& dictionary) {
    return ReferencedDictionary{kestrum::ObjectId{number, generation}, dictionary};
}

kestrum::PdfObject pdf_text_string_object(std::string_view text) {
    bool printable = true;
    for (char c : text) {
        if (c < 0x20 || c > 0x7E) {
            printable = false;
            break;
        }
    }
    if (printable) return kestrum::PdfObject::string(std::string(text), kestrum::PdfStringFormat::Literal);
    // Ill-formed UTF-8 becomes U+FFFD.
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string bytes = "\xFE\xFF";
    bytes.reserve(2 + static_cast<std::size_t>(unicode.length()) * 2);
    for (int32_t i = 0; i < unicode.length(); ++i) {
        const char16_t unit = unicode.charAt(i);
        bytes += static_cast<char>(unit >> 8);
        bytes += static_cast<char>(unit & 0xFF);
    }
    return kestrum::PdfObject::string(std::move(bytes), kestrum::PdfStringFormat::Hexadecimal);
}

void write_document_info_fields(kestrum::PdfDictionary& info, const DocumentInfoFields& fields,
                                const PdfDate& modified) {
    const std::pair<const char*, const std::string*> entries[] = {
        {"Title", &fields.title},       {"Author", &fields.author},   {"Subject", &fields.subject},
        {"Keywords", &fields.keywords}, {"Creator", &fields.creator}, {"Producer", &fields.producer},
    };
    for (const auto& [key, value] : entries) {
        if (value->empty()) {
            remove_keeping_order(info, key);
        } else {
            info.insert(key, pdf_text_string_object(*value));
        }
    }
    info.insert("ModDate", kestrum::PdfObject::string(format_pdf_date(modified)));
}

}  // namespace core
