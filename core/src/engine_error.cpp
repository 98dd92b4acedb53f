#include "core/engine_error.h"

#include <charconv>
#include <cstring>

#include <fmt/format.h>

namespace core {
namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

template <typename T>
std::string shortest_fixed(T value) {
    char buffer[128];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) return fmt::format("{}", value);
    return std::string(buffer, end);
}

std::string quoted(const std::string& text) { return fmt::format("{:?}", text); }

}  // namespace

std::string format_number(double value) { return shortest_fixed(value); }
std::string format_number(float value) { return shortest_fixed(value); }

const char* not_pdf_kind_name(NotPdfKind kind) {
    switch (kind) {
        case NotPdfKind::Image: return "Image";
        case NotPdfKind::Text: return "Text";
        case NotPdfKind::Other: return "Other";
    }
    return "Other";
}

const char* pdfium_error_name(PdfiumError error) {
    switch (error) {
        case PdfiumError::Unknown: return "Unknown";
        case PdfiumError::File: return "File";
        case PdfiumError::Format: return "Format";
        case PdfiumError::Password: return "Password";
        case PdfiumError::Security: return "Security";
        case PdfiumError::Page: return "Page";
        case PdfiumError::Save: return "Save";
        case PdfiumError::Memory: return "Memory";
    }
    return "Unknown";
}

IoFailure read_only_failure() { return IoFailure{std::make_error_code(std::errc::permission_denied), true, {}}; }

IoFailure io_failure(std::error_code code, std::string message) {
    return IoFailure{code, false, std::move(message)};
}

std::string display_io_failure(const IoFailure& failure) {
    if (failure.read_only) return "le fichier est en lecture seule";
    if (!failure.message.empty()) return failure.message;
    return failure.code.message();
}

std::string display(const OfficeError& error) {
    return std::visit(
        Overloaded{
            [](const OfficeError::NoApplication&) -> std::string {
                return "aucune application bureautique installée (Microsoft Office ou LibreOffice)";
            },
            [](const OfficeError::PasswordProtected&) -> std::string {
                return "le document est protégé par un mot de passe";
            },
            [](const OfficeError::Damaged& e) { return fmt::format("le fichier est abîmé : {}", e.text); },
            [](const OfficeError::Unsupported& e) { return fmt::format("format non pris en charge : {}", e.text); },
            [](const OfficeError::TimedOut& e) {
                return fmt::format("l'application bureautique ne répond plus (délai de {} s dépassé)", e.seconds);
            },
            [](const OfficeError::Launch& e) {
                return fmt::format("impossible de lancer « {} » : {}", e.program, e.reason);
            },
            [](const OfficeError::Failed& e) {
                return fmt::format("l'application n'a pas pu convertir le document : {}", e.text);
            },
        },
        error.kind);
}

std::string display(const FieldValueError& error) {
    return std::visit(
        Overloaded{
            [](const FieldValueError::NotANumber&) -> std::string { return "un nombre est attendu"; },
            [](const FieldValueError::SingleSeparator&) -> std::string {
                return "un seul séparateur décimal est attendu";
            },
            [](const FieldValueError::InvalidDate& e) {
                return fmt::format("date attendue au format « {} »", e.format);
            },
            [](const FieldValueError::InvalidSpecial& e) -> std::string {
                switch (e.style) {
                    case 0: return "code postal de 5 chiffres attendu";
                    case 1: return "code postal de 9 chiffres attendu";
                    case 2: return "numéro de téléphone attendu";
                    case 3: return "numéro de sécurité sociale attendu";
                    default: return "valeur au format attendu";
                }
            },
            [](const FieldValueError::NotMatchingMask& e) {
                return fmt::format("valeur attendue au format « {} »", e.mask);
            },
            [](const FieldValueError::OutOfRange& e) -> std::string {
                if (e.minimum && e.maximum)
                    return fmt::format("valeur attendue entre {} et {}", format_number(*e.minimum),
                                       format_number(*e.maximum));
                if (e.minimum)
                    return fmt::format("valeur attendue supérieure ou égale à {}", format_number(*e.minimum));
                if (e.maximum)
                    return fmt::format("valeur attendue inférieure ou égale à {}", format_number(*e.maximum));
                return "valeur hors limites";
            },
            [](const FieldValueError::Message& e) { return e.text; },
            [](const FieldValueError::Refused&) -> std::string { return "valeur refusée par le formulaire"; },
            [](const FieldValueError::Cancelled&) -> std::string { return "question du formulaire annulée"; },
        },
        error.kind);
}

std::string display(const FieldDesignError& error) {
    using E = FieldDesignError;
    return std::visit(
        Overloaded{
            [](const E::EmptyName&) -> std::string {
                return "nom de champ vide (ni vide, ni composante vide entre deux points)";
            },
            [](const E::NameTaken& e) { return fmt::format("un champ « {} » existe déjà", e.name); },
            [](const E::NameInsideField& e) {
                return fmt::format("« {} » placerait le champ sous le champ « {} », qui ne peut pas en contenir",
                                   e.name, e.field);
            },
            [](const E::CombWithoutLength&) -> std::string {
                return "un champ en peigne exige une longueur maximale";
            },
            [](const E::EmptyOption&) -> std::string { return "option de liste sans valeur"; },
            [](const E::DuplicateOption& e) { return fmt::format("deux options ont la valeur « {} »", e.value); },
            [](const E::DefaultNotAnOption& e) {
                return fmt::format("la valeur par défaut « {} » n'est pas une des options", e.value);
            },
            [](const E::TooManyDefaults&) -> std::string {
                return "plusieurs valeurs par défaut pour une liste à choix unique";
            },
            [](const E::DefaultNotAState& e) {
                return fmt::format("la valeur par défaut « {} » n'est aucun des états ({})", e.value,
                                   fmt::join(e.states, ", "));
            },
            [](const E::DefaultNotADate& e) {
                return fmt::format("la valeur par défaut « {} » n'est pas une date au format « {} »", e.value,
                                   e.format);
            },
            [](const E::DefaultNotANumber& e) {
                return fmt::format("la valeur par défaut « {} » n'est pas un nombre", e.value);
            },
            [](const E::RangeInverted& e) {
                return fmt::format("le minimum {} dépasse le maximum {}", e.minimum, e.maximum);
            },
            [](const E::CalculationWithoutFields&) -> std::string { return "aucun champ choisi pour le calcul"; },
            [](const E::CalculationOfItself& e) {
                return fmt::format("le calcul du champ « {} » cite ce champ lui-même", e.name);
            },
        },
        error.kind);
}

std::string display(const FontUnavailableReason& reason) {
    using R = FontUnavailableReason;
    return std::visit(
        Overloaded{
            [](const R::Restricted&) -> std::string { return "incorporation interdite par l'auteur de la police"; },
            [](const R::BitmapOnly&) -> std::string {
                return "seules les images bitmap de la police sont incorporables";
            },
            [](const R::UnsupportedFormat&) -> std::string { return "format de police non pris en charge"; },
            [](const R::NotLoaded&) -> std::string { return "police pas encore chargée"; },
            [](const R::Unavailable& e) { return fmt::format("police indisponible : {}", e.text); },
        },
        reason.kind);
}

std::string display(const ImageImportError& error) {
    using E = ImageImportError;
    return std::visit(
        Overloaded{
            [](const E::NotAnImage&) -> std::string {
                return "ce fichier n'est pas une image (PNG, JPEG, WebP, GIF, TIFF ou BMP)";
            },
            [](const E::Damaged&) -> std::string { return "fichier d'image abîmé ou incomplet"; },
            [](const E::UnsupportedFormat& e) { return fmt::format("format d'image non pris en charge : {}", e.text); },
            [](const E::Empty&) -> std::string { return "image vide"; },
            [](const E::TooLarge& e) {
                return fmt::format("image trop grande : {} × {} pixels (au plus {} mégapixels)", e.width, e.height,
                                   e.max_megapixels);
            },
            [](const E::UnsupportedJpeg& e) { return fmt::format("JPEG non pris en charge ({})", e.text); },
            [](const E::NoClipboardImage&) -> std::string { return "le presse-papiers ne contient pas d'image"; },
        },
        error.kind);
}

std::string display(const TimestampError& error) { return error.message; }

std::string display(const RevokedCertificate& revoked) {
    return fmt::format("{} ({})", display_pdf_date(revoked.at),
                       revoked.source == RevocationSource::Crl ? "Crl" : "Ocsp");
}

EngineError structure_error(std::string text) { return EngineError{EngineError::Structure{std::move(text)}}; }

void format_engine_error(const EngineError& error, std::string& sink) {
    using E = EngineError;
    sink += std::visit(
        Overloaded{
            [](const E::LibraryNotFound& e) {
                return fmt::format("bibliothèque PDFium introuvable (emplacements essayés : {})", e.searched);
            },
            [](const E::NotPdf& e) {
                return fmt::format("ce fichier n'est pas un PDF ({})", not_pdf_kind_name(e.kind));
            },
            [](const E::Truncated& e) {
                return fmt::format("fichier PDF incomplet : {} page(s) récupérable(s)", e.pages);
            },
            [](const E::Io& e) {
                return fmt::format("impossible d'accéder à « {} » : {}", e.path, display_io_failure(e.source));
            },
            [](const E::PasswordRequired&) -> std::string {
                return "le document est protégé : mot de passe manquant ou incorrect";
            },
            [](const E::Office& e) { return display(e.error); },
            [](const E::PageOutOfRange& e) {
                return fmt::format("page {} inexistante (le document compte {} pages)", e.index, e.count);
            },
            [](const E::InvalidPageSize& e) {
                return fmt::format(
                    "taille de page invalide : {} × {} pt (chaque côté doit être compris entre 3 et 14 400 pt)",
                    format_number(e.width), format_number(e.height));
            },
            [](const E::InvalidArgument& e) { return fmt::format("paramètre invalide : {}", e.text); },
            [](const E::NoPath&) -> std::string {
                return "aucun chemin d'enregistrement : utilisez « Enregistrer sous »";
            },
            [](const E::Pdfium& e) { return fmt::format("erreur PDFium : {}", pdfium_error_name(e.error)); },
            [](const E::Structure& e) {
                return fmt::format("structure du document endommagée ou non prise en charge : {}", e.text);
            },
            [](const E::FieldNotFound& e) { return fmt::format("champ de formulaire « {} » introuvable", e.name); },
            [](const E::ReadOnlyField& e) { return fmt::format("le champ « {} » est en lecture seule", e.name); },
            [](const E::FieldTooLong& e) {
                return fmt::format("le champ « {} » accepte au plus {} caractères", e.name, e.max);
            },
            [](const E::InvalidFieldValue& e) {
                return fmt::format("valeur refusée pour le champ « {} » : {}", e.name, e.reason);
            },
            [](const E::FieldRejected& e) {
                return fmt::format("valeur refusée pour le champ « {} » : {}", e.name, display(e.rejection));
            },
            [](const E::FieldDesign& e) { return fmt::format("champ refusé : {}", display(e.error)); },
            [](const E::UnsupportedXfaForm&) -> std::string {
                return "formulaire XFA dynamique non pris en charge : seuls les formulaires AcroForm se remplissent";
            },
            [](const E::OwnerPasswordRequired&) -> std::string {
                return "le mot de passe du propriétaire est nécessaire pour changer la protection du document ou "
                       "en faire sortir les pages";
            },
            [](const E::PrintingUnavailable&) -> std::string { return "impression non disponible sur ce système"; },
            [](const E::PrintingForbidden&) -> std::string {
                return "impression impossible : le document interdit l'impression sans le mot de passe du "
                       "propriétaire";
            },
            [](const E::Printing& e) { return fmt::format("impression impossible : {}", e.text); },
            [](const E::TextBlockNotEditable& e) {
                return fmt::format("ce texte ne peut pas être modifié : {}", e.text);
            },
            [](const E::StaleTextBlock&) -> std::string {
                return "le document a changé depuis l'ouverture du bloc de texte";
            },
            [](const E::FontUnavailable& e) {
                return fmt::format("police « {} » inutilisable : {}", e.font, display(e.reason));
            },
            [](const E::ImageNotEditable& e) {
                return fmt::format("cette image ne peut pas être modifiée : {}", e.text);
            },
            [](const E::UnreadableImage& e) { return display(e.error); },
            [](const E::Interrupted& e) {
                return fmt::format("opération interrompue par une erreur interne : {}", e.text);
            },
            [](const E::Cancelled&) -> std::string { return "opération annulée"; },
            [](const E::Ocr& e) { return fmt::format("reconnaissance du texte impossible : {}", e.text); },
            [](const E::UnsupportedFile& e) { return fmt::format("« {} » : {}", e.path, e.reason); },
            [](const E::ConversionRefused& e) { return fmt::format("conversion impossible : {}", e.text); },
            [](const E::Signing& e) { return fmt::format("signature impossible : {}", e.text); },
            [](const E::Timestamp& e) { return fmt::format("horodatage impossible : {}", display(e.error)); },
            [](const E::Revoked& e) {
                return fmt::format("certificat révoqué depuis le {} : signature refusée", display(e.certificate));
            },
            [](const E::SignatureLocked&) -> std::string {
                return "le document est certifié sans modification permise : il ne peut plus être signé";
            },
            [](const E::VisibleSignatureLocked&) -> std::string {
                return "le document est certifié pour le remplissage seulement : une nouvelle signature visible "
                       "l'invaliderait";
            },
        },
        error.kind);
}

std::string display(const EngineError& error) {
    std::string text;
    format_engine_error(error, text);
    return text;
}

// ---- Diagnostic form ------------------------------------------------------

namespace {

const char* const kEngineKindNames[] = {
    "LibraryNotFound", "NotPdf", "Truncated", "Io", "PasswordRequired", "Office", "PageOutOfRange",
    "InvalidPageSize", "InvalidArgument", "NoPath", "Pdfium", "Structure", "FieldNotFound", "ReadOnlyField",
    "FieldTooLong", "InvalidFieldValue", "FieldRejected", "FieldDesign", "UnsupportedXfaForm",
    "OwnerPasswordRequired", "PrintingUnavailable", "PrintingForbidden", "Printing", "TextBlockNotEditable",
    "StaleTextBlock", "FontUnavailable", "ImageNotEditable", "UnreadableImage", "Interrupted", "Cancelled", "Ocr",
    "UnsupportedFile", "ConversionRefused", "Signing", "Timestamp", "Revoked", "SignatureLocked",
    "VisibleSignatureLocked",
};
static_assert(std::size(kEngineKindNames) == std::variant_size_v<EngineError::Kind>);

// The diagnostic form of the nested kinds: their display text stands in for
// their fields, which is what error details need to show.
std::string nested(const char* name, const std::string& text) { return fmt::format("{}({})", name, quoted(text)); }

}  // namespace

std::string debug_string(const EngineError& error) {
    using E = EngineError;
    const char* name = kEngineKindNames[error.tag()];
    return std::visit(
        Overloaded{
            [&](const E::LibraryNotFound& e) { return fmt::format("{} {{ searched: {} }}", name, quoted(e.searched)); },
            [&](const E::NotPdf& e) { return fmt::format("{}({})", name, not_pdf_kind_name(e.kind)); },
            [&](const E::Truncated& e) { return fmt::format("{} {{ pages: {} }}", name, e.pages); },
            [&](const E::Io& e) {
                return fmt::format("{} {{ path: {}, source: {} }}", name, quoted(e.path),
                                   e.source.read_only ? std::string("ReadOnlyFile")
                                                      : quoted(display_io_failure(e.source)));
            },
            [&](const E::Office& e) { return nested(name, display(e.error)); },
            [&](const E::PageOutOfRange& e) {
                return fmt::format("{} {{ index: {}, count: {} }}", name, e.index, e.count);
            },
            [&](const E::InvalidPageSize& e) {
                return fmt::format("{} {{ width: {}, height: {} }}", name, format_number(e.width),
                                   format_number(e.height));
            },
            [&](const E::InvalidArgument& e) { return nested(name, e.text); },
            [&](const E::Pdfium& e) { return fmt::format("{}({})", name, pdfium_error_name(e.error)); },
            [&](const E::Structure& e) { return nested(name, e.text); },
            [&](const E::FieldNotFound& e) { return fmt::format("{} {{ name: {} }}", name, quoted(e.name)); },
            [&](const E::ReadOnlyField& e) { return fmt::format("{} {{ name: {} }}", name, quoted(e.name)); },
            [&](const E::FieldTooLong& e) {
                return fmt::format("{} {{ name: {}, max: {} }}", name, quoted(e.name), e.max);
            },
            [&](const E::InvalidFieldValue& e) {
                return fmt::format("{} {{ name: {}, reason: {} }}", name, quoted(e.name), quoted(e.reason));
            },
            [&](const E::FieldRejected& e) {
                return fmt::format("{} {{ name: {}, rejection: {} }}", name, quoted(e.name),
                                   quoted(display(e.rejection)));
            },
            [&](const E::FieldDesign& e) { return nested(name, display(e.error)); },
            [&](const E::Printing& e) { return nested(name, e.text); },
            [&](const E::TextBlockNotEditable& e) { return nested(name, e.text); },
            [&](const E::FontUnavailable& e) {
                return fmt::format("{} {{ font: {}, reason: {} }}", name, quoted(e.font), quoted(display(e.reason)));
            },
            [&](const E::ImageNotEditable& e) { return nested(name, e.text); },
            [&](const E::UnreadableImage& e) { return nested(name, display(e.error)); },
            [&](const E::Interrupted& e) { return nested(name, e.text); },
            [&](const E::Ocr& e) { return nested(name, e.text); },
            [&](const E::UnsupportedFile& e) {
                return fmt::format("{} {{ path: {}, reason: {} }}", name, quoted(e.path), quoted(e.reason));
            },
            [&](const E::ConversionRefused& e) { return nested(name, e.text); },
            [&](const E::Signing& e) { return nested(name, e.text); },
            [&](const E::Timestamp& e) { return nested(name, e.error.message); },
            [&](const E::Revoked& e) { return nested(name, display(e.certificate)); },
            [&](const auto&) { return std::string(name); },
        },
        error.kind);
}

}  // namespace core
