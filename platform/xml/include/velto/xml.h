// A pull tokenizer for XML held in memory. It gives raw tokens with their
// byte positions (names as written, attribute values between their quotes
// and not unescaped), checks well-formedness as it goes (names, quoting,
// references, comment rules, end tags matching their start tags) and never
// loads anything: a document type declaration is refused outright, so no
// DTD and no external entity can ever be fetched or expanded, and the only
// references accepted are the five predefined entities and character
// references.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velto::xml {

enum class TokenKind {
    StartTag,               // <a ...>
    EmptyTag,               // <a .../>
    EndTag,                 // </a>
    Text,                   // character data between markup (references left as written)
    CData,                  // <![CDATA[...]]>, text is the inside
    Comment,                // <!--...-->, text is the inside
    ProcessingInstruction,  // <?target ...?>, the XML declaration included
    End,                    // the end of the document, everything closed
};

struct Attribute {
    std::string_view name;
    std::string_view value;   // raw, between the quotes
    std::size_t value_begin;  // byte offsets of the raw value in the input
    std::size_t value_end;
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string_view name;  // tag name or processing-instruction target
    std::string_view text;  // Text, CData, Comment, the PI's data
    std::vector<Attribute> attributes;
    std::size_t begin = 0;  // byte range of the whole token in the input
    std::size_t end = 0;
    std::size_t depth = 0;  // elements open around the token (a start tag counts outside itself)
};

struct Error {
    std::size_t offset = 0;
    std::string message;
};
// "ligne 3, octet 17 : balise fermante </b> inattendue (</a> attendue)"
std::string describe(const Error& error, std::string_view input);

class Tokenizer {
public:
    // A UTF-8 byte-order mark at the start is skipped.
    explicit Tokenizer(std::string_view input)
        : input_(input), pos_(input.starts_with("\xEF\xBB\xBF") ? 3 : 0) {}

    // The next token; after End, End again. After an error the tokenizer
    // stays failed and gives the same error.
    std::expected<Token, Error> next();

private:
    std::expected<Token, Error> fail(std::size_t offset, std::string message);
    std::expected<Token, Error> read_markup();
    std::expected<Token, Error> read_text();
    std::expected<Token, Error> read_tag();
    std::expected<Token, Error> read_end_tag();
    std::expected<Token, Error> read_comment();
    std::expected<Token, Error> read_cdata();
    std::expected<Token, Error> read_processing_instruction();

    std::string_view input_;
    std::size_t pos_;
    std::vector<std::string_view> open_;  // names of the elements open, outermost first
    bool root_seen_ = false;
    bool root_closed_ = false;
    std::expected<void, Error> failed_;
};

}  // namespace velto::xml
