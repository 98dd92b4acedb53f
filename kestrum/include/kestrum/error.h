// The one error type of the object library, PdfObjectError, and the nested
// error values it carries. Every failing kestrum operation returns one of
// these as a value (PdfResult<T>); nothing is thrown.
//
// Each error has a fixed English display text (display()) and a debug form
// naming the variant and its fields (debug()).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "kestrum/object_id.h"

namespace kestrum {

// The platform I/O failure carried by PdfObjectError::IO and returned by the
// writer's byte sinks.
enum class IoErrorKind : std::uint8_t { InvalidData, UnexpectedEof, WriteZero, Other };

struct IoError {
    IoErrorKind kind = IoErrorKind::Other;
    std::string message;

    std::string display() const;  // the message
    std::string debug() const;    // IoError { kind: InvalidData, message: "..." }
};

// A checked conversion between integer widths failed.
struct IntConversionError {
    std::string display() const;
    std::string debug() const;
};

// Failure of the SASLprep preparation of a password.
struct StringPrepError {
    enum class Cause : std::uint8_t {
        ProhibitedCharacter,
        ProhibitedBidirectionalText,
        StartsWithCombiningCharacter,
        EmptyString,
    };
    Cause cause = Cause::EmptyString;
    char32_t character = 0;  // only for ProhibitedCharacter

    std::string display() const;
    std::string debug() const;
};

struct DecryptionError {
    enum class Kind : std::uint8_t {
        MissingEncryptDictionary,
        MissingVersion,
        MissingRevision,
        MissingOwnerPassword,
        MissingUserPassword,
        MissingPermissions,
        MissingFileID,
        InvalidHashLength,
        InvalidKeyLength,
        InvalidCipherTextLength,
        InvalidPermissionLength,
        InvalidVersion,
        InvalidRevision,
        InvalidType,
        NotDecryptable,
        IncorrectPassword,
        UnsupportedEncryption,
        UnsupportedVersion,
        UnsupportedRevision,
        StringPrep,
        Padding,
    };
    Kind kind = Kind::InvalidType;
    StringPrepError string_prep{};  // only for StringPrep

    DecryptionError() = default;
    DecryptionError(Kind k) : kind(k) {}  // NOLINT: a plain kind converts
    DecryptionError(StringPrepError e) : kind(Kind::StringPrep), string_prep(e) {}  // NOLINT

    std::string display() const;
    std::string debug() const;
};

struct DecompressError {
    enum class Kind : std::uint8_t { Ascii85, AsciiHex, Predictor, MemoryLimitExceeded };
    Kind kind = Kind::Ascii85;
    const char* reason = "";  // Ascii85, AsciiHex, Predictor
    std::uint64_t limit = 0;  // MemoryLimitExceeded

    static DecompressError ascii85(const char* why) { return {Kind::Ascii85, why, 0}; }
    static DecompressError ascii_hex(const char* why) { return {Kind::AsciiHex, why, 0}; }
    static DecompressError predictor(const char* why) { return {Kind::Predictor, why, 0}; }
    static DecompressError memory_limit_exceeded(std::uint64_t limit) {
        return {Kind::MemoryLimitExceeded, "", limit};
    }

    std::string display() const;
    std::string debug() const;
};

enum class FileParseError : std::uint8_t {
    EndOfInput,
    InvalidContentStream,
    InvalidFileHeader,
    InvalidTrailer,
    InvalidXref,
};
std::string display(FileParseError e);
std::string debug(FileParseError e);

enum class XrefStartError : std::uint8_t { Start, PrevStart, StreamStart };
std::string display(XrefStartError e);
std::string debug(XrefStartError e);

struct CMapParseError {
    enum class Kind : std::uint8_t { Parse, InvalidCodeRange };
    enum class Failure : std::uint8_t { Incomplete, Error };
    Kind kind = Kind::InvalidCodeRange;
    Failure failure = Failure::Error;  // only for Parse

    std::string display() const;
    std::string debug() const;
};

// Same order as the variants of PdfObjectError::Value.
enum class PdfObjectErrorKind : std::uint8_t {
    Unimplemented,
    ObjectType,
    DictType,
    AlreadyEncrypted,
    CharacterEncoding,
    Decompress,
    Parse,
    Decryption,
    DictKey,
    InvalidInlineImage,
    InvalidOutline,
    InvalidStream,
    InvalidObjectStream,
    InvalidOffset,
    IO,
    NoOutline,
    NotEncrypted,
    InvalidPassword,
    MissingXrefEntry,
    ObjectNotFound,
    ReferenceCycle,
    PageNumberNotFound,
    NumericCast,
    ReferenceLimit,
    RecursionLimit,
    TextStringDecode,
    Xref,
    IndirectObject,
    ObjectIdMismatch,
    Syntax,
    ToUnicodeCMap,
    TryFromInt,
    UnsupportedSecurityHandler,
    InvalidEncodingDifferenceCode,
    InvalidEncodingDifferenceGlyph,
};

// A tagged union: build one from its variant record, for example
//   PdfObjectError{PdfObjectError::ObjectNotFound{id}}
//   std::unexpected(PdfObjectError{PdfObjectError::ReferenceLimit{}})
// and inspect it with kind() or get_if<...>().
struct PdfObjectError {
    // "static text" fields are string literals chosen by the raising code.
    struct Unimplemented {
        const char* feature;
    };
    struct ObjectType {
        const char* expected;
        const char* found;
    };
    struct DictType {
        const char* expected;
        std::string found;
    };
    struct AlreadyEncrypted {};
    struct CharacterEncoding {};
    struct Decompress {
        DecompressError error;
    };
    struct Parse {
        FileParseError error;
    };
    struct Decryption {
        DecryptionError error;
    };
    struct DictKey {
        std::string key;
    };
    struct InvalidInlineImage {
        std::string message;
    };
    struct InvalidOutline {
        std::string message;
    };
    struct InvalidStream {
        std::string message;
    };
    struct InvalidObjectStream {
        std::string message;
    };
    struct InvalidOffset {
        std::uint64_t offset;
    };
    struct IO {
        IoError error;
    };
    struct NoOutline {};
    struct NotEncrypted {};
    struct InvalidPassword {};
    struct MissingXrefEntry {};
    struct ObjectNotFound {
        ObjectId id;
    };
    struct ReferenceCycle {
        ObjectId id;
    };
    struct PageNumberNotFound {
        std::uint32_t page;
    };
    struct NumericCast {
        std::string message;
    };
    struct ReferenceLimit {};
    struct RecursionLimit {};
    struct TextStringDecode {};
    struct Xref {
        XrefStartError error;
    };
    struct IndirectObject {
        std::uint64_t offset;
    };
    struct ObjectIdMismatch {};
    struct Syntax {
        std::string message;
    };
    struct ToUnicodeCMap {
        CMapParseError error;
    };
    struct TryFromInt {
        IntConversionError error;
    };
    struct UnsupportedSecurityHandler {
        std::string handler;
    };  // bytes of /Filter
    struct InvalidEncodingDifferenceCode {
        std::int64_t code;
    };
    struct InvalidEncodingDifferenceGlyph {
        std::string name;
    };

    using Value =
        std::variant<Unimplemented, ObjectType, DictType, AlreadyEncrypted, CharacterEncoding, Decompress,
                     Parse, Decryption, DictKey, InvalidInlineImage, InvalidOutline, InvalidStream,
                     InvalidObjectStream, InvalidOffset, IO, NoOutline, NotEncrypted, InvalidPassword,
                     MissingXrefEntry, ObjectNotFound, ReferenceCycle, PageNumberNotFound, NumericCast,
                     ReferenceLimit, RecursionLimit, TextStringDecode, Xref, IndirectObject, ObjectIdMismatch,
                     Syntax, ToUnicodeCMap, TryFromInt, UnsupportedSecurityHandler,
                     InvalidEncodingDifferenceCode, InvalidEncodingDifferenceGlyph>;
    Value value;

    PdfObjectError(Value v) : value(std::move(v)) {}  // NOLINT
    // Every variant record converts, so `return PdfObjectError::ReferenceLimit{};` works too.
    template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, PdfObjectError> &&
             !std::is_same_v<std::remove_cvref_t<T>, Value> && std::is_constructible_v<Value, T>)
        PdfObjectError(T&& v)
        : value(std::forward<T>(v)) {}  // NOLINT
    // Nested errors wrap directly.
    PdfObjectError(DecompressError e) : value(Decompress{e}) {}    // NOLINT
    PdfObjectError(FileParseError e) : value(Parse{e}) {}          // NOLINT
    PdfObjectError(DecryptionError e) : value(Decryption{e}) {}    // NOLINT
    PdfObjectError(XrefStartError e) : value(Xref{e}) {}           // NOLINT
    PdfObjectError(CMapParseError e) : value(ToUnicodeCMap{e}) {}  // NOLINT
    PdfObjectError(IoError e) : value(IO{std::move(e)}) {}         // NOLINT

    PdfObjectErrorKind kind() const { return static_cast<PdfObjectErrorKind>(value.index()); }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&value);
    }

    std::string display() const;
    std::string debug() const;
};

template <class T>
using PdfResult = std::expected<T, PdfObjectError>;

// Shorthands for the most common failures.
inline std::unexpected<PdfObjectError> pdf_type_error(const char* expected, const char* found) {
    return std::unexpected(PdfObjectError{PdfObjectError::ObjectType{expected, found}});
}

}  // namespace kestrum
