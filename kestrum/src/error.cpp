// Display texts and debug forms of the library's errors.
#include "kestrum/error.h"
#include "velto/utf8.h"

#include <fmt/format.h>

#include <string_view>
#include <type_traits>

namespace kestrum {
namespace {

constexpr std::string_view kIssueTracker = "https://issues.velto-pdf.org/kestrum";

// Static texts are literals; a null one shows as empty rather than crash.
std::string_view static_text(const char* s) {
    return s ? std::string_view(s) : std::string_view();
}
std::string_view static_text(const std::string& s) {
    return s;
}

// A text in double quotes, with quotes and backslashes escaped.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

using velto::append_utf8;

const char* io_kind_name(IoErrorKind kind) {
    switch (kind) {
        case IoErrorKind::InvalidData:
            return "InvalidData";
        case IoErrorKind::UnexpectedEof:
            return "UnexpectedEof";
        case IoErrorKind::WriteZero:
            return "WriteZero";
        case IoErrorKind::Other:
            return "Other";
    }
    return "Other";
}

const char* decryption_name(DecryptionError::Kind kind) {
    using K = DecryptionError::Kind;
    switch (kind) {
        case K::MissingEncryptDictionary:
            return "MissingEncryptDictionary";
        case K::MissingVersion:
            return "MissingVersion";
        case K::MissingRevision:
            return "MissingRevision";
        case K::MissingOwnerPassword:
            return "MissingOwnerPassword";
        case K::MissingUserPassword:
            return "MissingUserPassword";
        case K::MissingPermissions:
            return "MissingPermissions";
        case K::MissingFileID:
            return "MissingFileID";
        case K::InvalidHashLength:
            return "InvalidHashLength";
        case K::InvalidKeyLength:
            return "InvalidKeyLength";
        case K::InvalidCipherTextLength:
            return "InvalidCipherTextLength";
        case K::InvalidPermissionLength:
            return "InvalidPermissionLength";
        case K::InvalidVersion:
            return "InvalidVersion";
        case K::InvalidRevision:
            return "InvalidRevision";
        case K::InvalidType:
            return "InvalidType";
        case K::NotDecryptable:
            return "NotDecryptable";
        case K::IncorrectPassword:
            return "IncorrectPassword";
        case K::UnsupportedEncryption:
            return "UnsupportedEncryption";
        case K::UnsupportedVersion:
            return "UnsupportedVersion";
        case K::UnsupportedRevision:
            return "UnsupportedRevision";
        case K::StringPrep:
            return "StringPrep";
        case K::Padding:
            return "Padding";
    }
    return "";
}

}  // namespace

std::string IoError::display() const {
    return message;
}
std::string IoError::debug() const {
    return fmt::format("IoError {{ kind: {}, message: {} }}", io_kind_name(kind), quoted(message));
}

std::string IntConversionError::display() const {
    return "out of range integral type conversion attempted";
}
std::string IntConversionError::debug() const {
    return "TryFromIntError(())";
}

std::string StringPrepError::display() const {
    switch (cause) {
        case Cause::ProhibitedCharacter: {
            std::string out = "prohibited character `";
            append_utf8(out, character);
            out += '`';
            return out;
        }
        case Cause::ProhibitedBidirectionalText:
            return "prohibited bidirectional text";
        case Cause::StartsWithCombiningCharacter:
            return "starts with combining character";
        case Cause::EmptyString:
            return "empty string";
    }
    return "";
}

std::string StringPrepError::debug() const {
    switch (cause) {
        case Cause::ProhibitedCharacter:
            return fmt::format("ProhibitedCharacter(U+{:04X})", std::uint32_t(character));
        case Cause::ProhibitedBidirectionalText:
            return "ProhibitedBidirectional";
        case Cause::StartsWithCombiningCharacter:
            return "StartsWithCombiningCharacter";
        case Cause::EmptyString:
            return "EmptyString";
    }
    return "";
}

std::string DecryptionError::display() const {
    using K = Kind;
    switch (kind) {
        case K::MissingEncryptDictionary:
            return "the /Encrypt dictionary is missing";
        case K::MissingVersion:
            return "missing encryption version";
        case K::MissingRevision:
            return "missing encryption revision";
        case K::MissingOwnerPassword:
            return "missing the owner password (/O)";
        case K::MissingUserPassword:
            return "missing the user password (/U)";
        case K::MissingPermissions:
            return "missing the permissions field (/P)";
        case K::MissingFileID:
            return "missing the file /ID elements";
        case K::InvalidHashLength:
            return "invalid hash length";
        case K::InvalidKeyLength:
            return "invalid key length";
        case K::InvalidCipherTextLength:
            return "invalid ciphertext length";
        case K::InvalidPermissionLength:
            return "invalid permission length";
        case K::InvalidVersion:
            return "invalid version";
        case K::InvalidRevision:
            return "invalid revision";
        case K::InvalidType:
            return "unexpected type; document does not comply with the spec";
        case K::NotDecryptable:
            return "the object is not capable of being decrypted";
        case K::IncorrectPassword:
            return "the supplied password is incorrect";
        case K::UnsupportedEncryption:
            return "the document uses an encryption scheme that is not implemented in kestrum";
        case K::UnsupportedVersion:
            return "the encryption version is not implemented in kestrum";
        case K::UnsupportedRevision:
            return "the encryption revision is not implemented in kestrum";
        case K::StringPrep:
            return string_prep.display();
        case K::Padding:
            return "invalid padding encountered when decrypting, key might be incorrect";
    }
    return "";
}

std::string DecryptionError::debug() const {
    if (kind == Kind::StringPrep) return fmt::format("StringPrep({})", string_prep.debug());
    return decryption_name(kind);
}

std::string DecompressError::display() const {
    switch (kind) {
        case Kind::Ascii85:
            return fmt::format("decoding ASCII85 failed: {}", static_text(reason));
        case Kind::AsciiHex:
            return fmt::format("decoding ASCIIHex failed: {}", static_text(reason));
        case Kind::Predictor:
            return fmt::format("applying the stream predictor failed: {}", static_text(reason));
        case Kind::MemoryLimitExceeded:
            return fmt::format("decompressed output exceeded the {}-byte limit (possible decompression bomb)",
                               limit);
    }
    return "";
}

std::string DecompressError::debug() const {
    switch (kind) {
        case Kind::Ascii85:
            return fmt::format("Ascii85({})", quoted(static_text(reason)));
        case Kind::AsciiHex:
            return fmt::format("AsciiHex({})", quoted(static_text(reason)));
        case Kind::Predictor:
            return fmt::format("Predictor({})", quoted(static_text(reason)));
        case Kind::MemoryLimitExceeded:
            return fmt::format("MemoryLimitExceeded {{ limit: {} }}", limit);
    }
    return "";
}

std::string display(FileParseError e) {
    switch (e) {
        case FileParseError::EndOfInput:
            return "unexpected end of input";
        case FileParseError::InvalidContentStream:
            return "invalid content stream";
        case FileParseError::InvalidFileHeader:
            return "invalid file header";
        case FileParseError::InvalidTrailer:
            return "invalid file trailer";
        case FileParseError::InvalidXref:
            return "invalid cross reference table";
    }
    return "";
}

std::string debug(FileParseError e) {
    switch (e) {
        case FileParseError::EndOfInput:
            return "EndOfInput";
        case FileParseError::InvalidContentStream:
            return "InvalidContentStream";
        case FileParseError::InvalidFileHeader:
            return "InvalidFileHeader";
        case FileParseError::InvalidTrailer:
            return "InvalidTrailer";
        case FileParseError::InvalidXref:
            return "InvalidXref";
    }
    return "";
}

std::string display(XrefStartError e) {
    switch (e) {
        case XrefStartError::Start:
            return "invalid start value";
        case XrefStartError::PrevStart:
            return "invalid start value in Prev field";
        case XrefStartError::StreamStart:
            return "invalid start value of XRefStm";
    }
    return "";
}

std::string debug(XrefStartError e) {
    switch (e) {
        case XrefStartError::Start:
            return "Start";
        case XrefStartError::PrevStart:
            return "PrevStart";
        case XrefStartError::StreamStart:
            return "StreamStart";
    }
    return "";
}

std::string CMapParseError::display() const {
    if (kind == Kind::InvalidCodeRange) return "invalid code range";
    return fmt::format("could not parse ToUnicode CMap: {}",
                       failure == Failure::Incomplete ? "Incomplete" : "Error");
}

std::string CMapParseError::debug() const {
    if (kind == Kind::InvalidCodeRange) return "InvalidCodeRange";
    return fmt::format("Parse({})", failure == Failure::Incomplete ? "Incomplete" : "Error");
}

std::string PdfObjectError::display() const {
    using E = PdfObjectError;
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, E::Unimplemented>) {
                return fmt::format(
                    "missing feature of kestrum: {}; please open an issue at {} to let the developers know "
                    "of "
                    "your usecase",
                    static_text(v.feature), kIssueTracker);
            } else if constexpr (std::is_same_v<T, E::ObjectType>) {
                return fmt::format("object has wrong type; expected type {} but found type {}",
                                   static_text(v.expected), static_text(v.found));
            } else if constexpr (std::is_same_v<T, E::DictType>) {
                return "dictionary has wrong type: ";
            } else if constexpr (std::is_same_v<T, E::AlreadyEncrypted>) {
                return "PDF document is already encrypted";
            } else if constexpr (std::is_same_v<T, E::CharacterEncoding>) {
                return "invalid character encoding";
            } else if constexpr (std::is_same_v<T, E::Decompress>) {
                return "couldn't decompress stream";
            } else if constexpr (std::is_same_v<T, E::Parse>) {
                return "couldn't parse input";
            } else if constexpr (std::is_same_v<T, E::Decryption>) {
                return "decryption error";
            } else if constexpr (std::is_same_v<T, E::DictKey>) {
                return fmt::format("missing required dictionary key \"{}\"", v.key);
            } else if constexpr (std::is_same_v<T, E::InvalidInlineImage>) {
                return fmt::format("invalid inline image: {}", v.message);
            } else if constexpr (std::is_same_v<T, E::InvalidOutline>) {
                return fmt::format("invalid document outline: {}", v.message);
            } else if constexpr (std::is_same_v<T, E::InvalidStream>) {
                return fmt::format("invalid stream: {}", v.message);
            } else if constexpr (std::is_same_v<T, E::InvalidObjectStream>) {
                return fmt::format("invalid object stream: {}", v.message);
            } else if constexpr (std::is_same_v<T, E::InvalidOffset>) {
                return "invalid byte offset";
            } else if constexpr (std::is_same_v<T, E::IO>) {
                return "IO error";
            } else if constexpr (std::is_same_v<T, E::NoOutline>) {
                return "PDF document does not have an outline";
            } else if constexpr (std::is_same_v<T, E::NotEncrypted>) {
                return "PDF document is not encrypted";
            } else if constexpr (std::is_same_v<T, E::InvalidPassword>) {
                return "invalid password for encrypted PDF";
            } else if constexpr (std::is_same_v<T, E::MissingXrefEntry>) {
                return "missing xref entry";
            } else if constexpr (std::is_same_v<T, E::ObjectNotFound>) {
                return fmt::format("object ID {} {} not found", v.id.number, v.id.generation);
            } else if constexpr (std::is_same_v<T, E::ReferenceCycle>) {
                return fmt::format("reference cycle with object ID {} {}", v.id.number, v.id.generation);
            } else if constexpr (std::is_same_v<T, E::PageNumberNotFound>) {
                return "page number not found";
            } else if constexpr (std::is_same_v<T, E::NumericCast>) {
                return fmt::format("numberic type cast failed: {}", v.message);
            } else if constexpr (std::is_same_v<T, E::ReferenceLimit>) {
                return "dereferencing object reached limit, may indicate a reference cycle";
            } else if constexpr (std::is_same_v<T, E::RecursionLimit>) {
                return "object graph traversal reached the nesting-depth limit, may indicate a reference "
                       "cycle";
            } else if constexpr (std::is_same_v<T, E::TextStringDecode>) {
                return "decoding text string failed";
            } else if constexpr (std::is_same_v<T, E::Xref>) {
                return "failed parsing cross reference table";
            } else if constexpr (std::is_same_v<T, E::IndirectObject>) {
                return fmt::format("invalid indirect object at byte offset {}", v.offset);
            } else if constexpr (std::is_same_v<T, E::ObjectIdMismatch>) {
                return "found object ID does not match expected object ID";
            } else if constexpr (std::is_same_v<T, E::Syntax>) {
                return fmt::format("syntax error in content stream: {}", v.message);
            } else if constexpr (std::is_same_v<T, E::ToUnicodeCMap>) {
                return "failed parsing ToUnicode CMap";
            } else if constexpr (std::is_same_v<T, E::TryFromInt>) {
                return "converting integer";
            } else if constexpr (std::is_same_v<T, E::UnsupportedSecurityHandler>) {
                return "unsupported security handler";
            } else if constexpr (std::is_same_v<T, E::InvalidEncodingDifferenceCode>) {
                return fmt::format("invalid encoding difference code: {}", v.code);
            } else {
                static_assert(std::is_same_v<T, E::InvalidEncodingDifferenceGlyph>);
                return fmt::format("invalid encoding difference glyph name: {}", v.name);
            }
        },
        value);
}

namespace {

const char* kind_name(PdfObjectErrorKind kind) {
    static constexpr const char* kNames[] = {
        "Unimplemented",
        "ObjectType",
        "DictType",
        "AlreadyEncrypted",
        "CharacterEncoding",
        "Decompress",
        "Parse",
        "Decryption",
        "DictKey",
        "InvalidInlineImage",
        "InvalidOutline",
        "InvalidStream",
        "InvalidObjectStream",
        "InvalidOffset",
        "IO",
        "NoOutline",
        "NotEncrypted",
        "InvalidPassword",
        "MissingXrefEntry",
        "ObjectNotFound",
        "ReferenceCycle",
        "PageNumberNotFound",
        "NumericCast",
        "ReferenceLimit",
        "RecursionLimit",
        "TextStringDecode",
        "Xref",
        "IndirectObject",
        "ObjectIdMismatch",
        "Syntax",
        "ToUnicodeCMap",
        "TryFromInt",
        "UnsupportedSecurityHandler",
        "InvalidEncodingDifferenceCode",
        "InvalidEncodingDifferenceGlyph",
    };
    static_assert(std::size(kNames) == std::variant_size_v<PdfObjectError::Value>);
    return kNames[static_cast<std::size_t>(kind)];
}

std::string byte_list(std::string_view bytes) {
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(static_cast<unsigned char>(bytes[i]));
    }
    out += ']';
    return out;
}

}  // namespace

std::string PdfObjectError::debug() const {
    using E = PdfObjectError;
    std::string name = kind_name(kind());
    std::string payload = std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, E::Unimplemented>) {
                return fmt::format("({})", quoted(static_text(v.feature)));
            } else if constexpr (std::is_same_v<T, E::ObjectType>) {
                return fmt::format(" {{ expected: {}, found: {} }}", quoted(static_text(v.expected)),
                                   quoted(static_text(v.found)));
            } else if constexpr (std::is_same_v<T, E::DictType>) {
                return fmt::format(" {{ expected: {}, found: {} }}", quoted(static_text(v.expected)),
                                   quoted(static_text(v.found)));
            } else if constexpr (std::is_same_v<T, E::Decompress> || std::is_same_v<T, E::Decryption> ||
                                 std::is_same_v<T, E::ToUnicodeCMap> || std::is_same_v<T, E::TryFromInt> ||
                                 std::is_same_v<T, E::IO>) {
                return fmt::format("({})", v.error.debug());
            } else if constexpr (std::is_same_v<T, E::Parse> || std::is_same_v<T, E::Xref>) {
                return fmt::format("({})", kestrum::debug(v.error));
            } else if constexpr (std::is_same_v<T, E::DictKey>) {
                return fmt::format("({})", quoted(v.key));
            } else if constexpr (std::is_same_v<T, E::InvalidInlineImage> ||
                                 std::is_same_v<T, E::InvalidOutline> ||
                                 std::is_same_v<T, E::InvalidStream> ||
                                 std::is_same_v<T, E::InvalidObjectStream> ||
                                 std::is_same_v<T, E::NumericCast> || std::is_same_v<T, E::Syntax>) {
                return fmt::format("({})", quoted(v.message));
            } else if constexpr (std::is_same_v<T, E::InvalidOffset>) {
                return fmt::format("({})", v.offset);
            } else if constexpr (std::is_same_v<T, E::ObjectNotFound> ||
                                 std::is_same_v<T, E::ReferenceCycle>) {
                return fmt::format("(({}, {}))", v.id.number, v.id.generation);
            } else if constexpr (std::is_same_v<T, E::PageNumberNotFound>) {
                return fmt::format("({})", v.page);
            } else if constexpr (std::is_same_v<T, E::IndirectObject>) {
                return fmt::format(" {{ offset: {} }}", v.offset);
            } else if constexpr (std::is_same_v<T, E::UnsupportedSecurityHandler>) {
                return fmt::format("({})", byte_list(v.handler));
            } else if constexpr (std::is_same_v<T, E::InvalidEncodingDifferenceCode>) {
                return fmt::format(" {{ code: {} }}", v.code);
            } else if constexpr (std::is_same_v<T, E::InvalidEncodingDifferenceGlyph>) {
                return fmt::format(" {{ name: {} }}", quoted(v.name));
            } else {
                return "";  // fieldless
            }
        },
        value);
    return name + payload;
}

}  // namespace kestrum
