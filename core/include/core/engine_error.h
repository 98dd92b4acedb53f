// The engine's error kinds. Every engine operation that can fail returns its
// result or one EngineError; each kind has one French sentence (its display
// text, shown to the user and logged) and a diagnostic form (kind name and
// fields) for error details.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "core/pdf_date.h"

namespace core {

// ---- Nested kinds -------------------------------------------------------

enum class NotPdfKind : std::uint8_t { Image, Text, Other };
const char* not_pdf_kind_name(NotPdfKind kind);

struct OfficeError {
    struct NoApplication {};
    struct PasswordProtected {};
    struct Damaged { std::string text; };
    struct Unsupported { std::string text; };
    struct TimedOut { std::uint64_t seconds; };
    struct Launch { std::string program; std::string reason; };
    struct Failed { std::string text; };
    std::variant<NoApplication, PasswordProtected, Damaged, Unsupported, TimedOut, Launch, Failed> kind;
};

struct FieldValueError {
    struct NotANumber {};
    struct SingleSeparator {};
    struct InvalidDate { std::string format; };
    struct InvalidSpecial { std::uint64_t style; };
    struct NotMatchingMask { std::string mask; };
    struct OutOfRange { std::optional<double> minimum; std::optional<double> maximum; };
    struct Message { std::string text; };
    struct Refused {};
    struct Cancelled {};
    std::variant<NotANumber, SingleSeparator, InvalidDate, InvalidSpecial, NotMatchingMask, OutOfRange, Message,
                 Refused, Cancelled>
        kind;
};

struct FieldDesignError {
    struct EmptyName {};
    struct NameTaken { std::string name; };
    struct NameInsideField { std::string name; std::string field; };
    struct CombWithoutLength {};
    struct EmptyOption {};
    struct DuplicateOption { std::string value; };
    struct DefaultNotAnOption { std::string value; };
    struct TooManyDefaults {};
    struct DefaultNotAState { std::string value; std::vector<std::string> states; };
    struct DefaultNotADate { std::string value; std::string format; };
    struct DefaultNotANumber { std::string value; };
    struct RangeInverted { std::string minimum; std::string maximum; };
    struct CalculationWithoutFields {};
    struct CalculationOfItself { std::string name; };
    std::variant<EmptyName, NameTaken, NameInsideField, CombWithoutLength, EmptyOption, DuplicateOption,
                 DefaultNotAnOption, TooManyDefaults, DefaultNotAState, DefaultNotADate, DefaultNotANumber,
                 RangeInverted, CalculationWithoutFields, CalculationOfItself>
        kind;
};

struct FontUnavailableReason {
    struct Restricted {};
    struct BitmapOnly {};
    struct UnsupportedFormat {};
    struct NotLoaded {};
    struct Unavailable { std::string text; };
    std::variant<Restricted, BitmapOnly, UnsupportedFormat, NotLoaded, Unavailable> kind;
};

struct ImageImportError {
    struct NotAnImage {};
    struct Damaged {};
    struct UnsupportedFormat { std::string text; };
    struct Empty {};
    struct TooLarge { std::uint32_t width; std::uint32_t height; std::uint64_t max_megapixels; };
    struct UnsupportedJpeg { std::string text; };
    struct NoClipboardImage {};
    std::variant<NotAnImage, Damaged, UnsupportedFormat, Empty, TooLarge, UnsupportedJpeg, NoClipboardImage> kind;
};

enum class TimestampErrorKind : std::uint8_t {
    Address, Unreachable, Reply, Refused, ClockSkew, ServerCertificateDate, ServerCertificateUsage, Other
};
struct TimestampError {
    TimestampErrorKind kind;
    std::string message;
};

enum class RevocationSource : std::uint8_t { Crl, Ocsp };
struct RevokedCertificate {
    PdfDate at;
    RevocationSource source;
};

// The rendering library's failures, one kind per way a call can fail.
enum class PdfiumError : std::uint8_t {
    Unknown,         // the library reported no cause
    File,            // file not found or not readable
    Format,          // not a PDF, or damaged beyond what the library reads
    Password,        // password missing or wrong
    Security,        // unsupported security handler
    Page,            // page missing or unreadable
    Save,            // the document could not be written out
    Memory,          // the library ran out of memory
};
const char* pdfium_error_name(PdfiumError error);

// The operating system's I/O failure behind an Io error. A read-only target
// is a permission failure whose text is the read-only marker's.
struct IoFailure {
    std::error_code code;
    bool read_only = false;  // the ReadOnlyFile marker
    std::string message;     // our own text, when the system's would not say it
};
IoFailure io_failure(std::error_code code, std::string message = {});
IoFailure read_only_failure();
std::string display_io_failure(const IoFailure& failure);

// ---- EngineError --------------------------------------------------------

struct EngineError {
    struct LibraryNotFound { std::string searched; };
    struct NotPdf { NotPdfKind kind; };
    struct Truncated { std::uint64_t pages; };
    struct Io { std::string path; IoFailure source; };
    struct PasswordRequired {};
    struct Office { OfficeError error; };
    struct PageOutOfRange { std::uint64_t index; std::uint64_t count; };
    struct InvalidPageSize { float width; float height; };
    struct InvalidArgument { std::string text; };
    struct NoPath {};
    struct Pdfium { PdfiumError error; };
    struct Structure { std::string text; };
    struct FieldNotFound { std::string name; };
    struct ReadOnlyField { std::string name; };
    struct FieldTooLong { std::string name; std::uint64_t max; };
    struct InvalidFieldValue { std::string name; std::string reason; };
    struct FieldRejected { std::string name; FieldValueError rejection; };
    struct FieldDesign { FieldDesignError error; };
    struct UnsupportedXfaForm {};
    struct OwnerPasswordRequired {};
    struct PrintingUnavailable {};
    struct PrintingForbidden {};
    struct Printing { std::string text; };
    struct TextBlockNotEditable { std::string text; };
    struct StaleTextBlock {};
    struct FontUnavailable { std::string font; FontUnavailableReason reason; };
    struct ImageNotEditable { std::string text; };
    struct UnreadableImage { ImageImportError error; };
    struct Interrupted { std::string text; };
    struct Cancelled {};
    struct Ocr { std::string text; };
    struct UnsupportedFile { std::string path; std::string reason; };
    struct ConversionRefused { std::string text; };
    struct Signing { std::string text; };
    struct Timestamp { TimestampError error; };
    struct Revoked { RevokedCertificate certificate; };
    struct SignatureLocked {};
    struct VisibleSignatureLocked {};

    using Kind = std::variant<LibraryNotFound, NotPdf, Truncated, Io, PasswordRequired, Office, PageOutOfRange,
                              InvalidPageSize, InvalidArgument, NoPath, Pdfium, Structure, FieldNotFound,
                              ReadOnlyField, FieldTooLong, InvalidFieldValue, FieldRejected, FieldDesign,
                              UnsupportedXfaForm, OwnerPasswordRequired, PrintingUnavailable, PrintingForbidden,
                              Printing, TextBlockNotEditable, StaleTextBlock, FontUnavailable, ImageNotEditable,
                              UnreadableImage, Interrupted, Cancelled, Ocr, UnsupportedFile, ConversionRefused,
                              Signing, Timestamp, Revoked, SignatureLocked, VisibleSignatureLocked>;
    Kind kind;

    template <typename K>
    bool is() const { return std::holds_alternative<K>(kind); }
    template <typename K>
    const K* as() const { return std::get_if<K>(&kind); }
    // The kind tag: 0 for LibraryNotFound, in declared order.
    std::size_t tag() const { return kind.index(); }
};

template <typename T>
using EngineResult = std::expected<T, EngineError>;

// The free-text kind, built from any message.
EngineError structure_error(std::string text);

// Display texts (the French sentences).
void format_engine_error(const EngineError& error, std::string& sink);
std::string display(const EngineError& error);
std::string display(const OfficeError& error);
std::string display(const FieldValueError& error);
std::string display(const FieldDesignError& error);
std::string display(const FontUnavailableReason& reason);
std::string display(const ImageImportError& error);
std::string display(const TimestampError& error);
std::string display(const RevokedCertificate& revoked);

// Diagnostic form: the kind's name and its fields, e.g.
// `PageOutOfRange { index: 5, count: 5 }` or `Structure("...")`.
std::string debug_string(const EngineError& error);

// Numbers as the sentences write them: the shortest form that reads back as
// the same value, without exponent, and without fraction when whole.
std::string format_number(double value);
std::string format_number(float value);

}  // namespace core
