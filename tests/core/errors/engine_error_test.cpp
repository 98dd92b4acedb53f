#include <gtest/gtest.h>

#include "core/engine_error.h"

using namespace core;
using E = EngineError;

TEST(EngineError, DisplayTexts) {
    struct Case {
        EngineError error;
        const char* text;
    };
    const Case cases[] = {
        {E{E::PageOutOfRange{5, 5}}, "page 5 inexistante (le document compte 5 pages)"},
        {E{E::InvalidPageSize{2.5f, 14401.0f}},
         "taille de page invalide : 2.5 × 14401 pt (chaque côté doit être compris entre 3 et 14 400 pt)"},
        {E{E::NotPdf{NotPdfKind::Image}}, "ce fichier n'est pas un PDF (Image)"},
        {E{E::Office{{OfficeError::Damaged{"zip"}}}}, "le fichier est abîmé : zip"},
        {E{E::UnreadableImage{{ImageImportError::Empty{}}}}, "image vide"},
        {E{E::FieldRejected{"Total", {FieldValueError::OutOfRange{}}}},
         "valeur refusée pour le champ « Total » : valeur hors limites"},
        {E{E::FieldRejected{"Total", {FieldValueError::OutOfRange{std::nullopt, 10.0}}}},
         "valeur refusée pour le champ « Total » : valeur attendue inférieure ou égale à 10"},
        {E{E::FieldRejected{"Code", {FieldValueError::InvalidSpecial{7}}}},
         "valeur refusée pour le champ « Code » : valeur au format attendu"},
        {E{E::FieldDesign{{FieldDesignError::DefaultNotAState{"X", {"Oui", "Off"}}}}},
         "champ refusé : la valeur par défaut « X » n'est aucun des états (Oui, Off)"},
        {E{E::FieldDesign{{FieldDesignError::DefaultNotAState{"X", {}}}}},
         "champ refusé : la valeur par défaut « X » n'est aucun des états ()"},
        {E{E::Io{"/tmp/a.pdf", read_only_failure()}},
         "impossible d'accéder à « /tmp/a.pdf » : le fichier est en lecture seule"},
        {E{E::Revoked{{PdfDate{2024, 3, 1, 8, 5, 0, 60}, RevocationSource::Ocsp}}},
         "certificat révoqué depuis le 01/03/2024 08:05:00 (UTC+01:00) (Ocsp) : signature refusée"},
        {structure_error("déchiffrement : bad key"),
         "structure du document endommagée ou non prise en charge : déchiffrement : bad key"},
    };
    for (const auto& c : cases) EXPECT_EQ(display(c.error), c.text);
}

TEST(EngineError, TagsFollowDeclaredOrder) {
    EXPECT_EQ(E{E::LibraryNotFound{}}.tag(), 0u);
    EXPECT_EQ(E{E::Structure{}}.tag(), 11u);
    EXPECT_EQ(E{E::VisibleSignatureLocked{}}.tag(), 37u);
}

TEST(EngineError, DiagnosticForm) {
    EXPECT_EQ(debug_string(E{E::PageOutOfRange{5, 5}}), "PageOutOfRange { index: 5, count: 5 }");
    EXPECT_EQ(debug_string(E{E::Cancelled{}}), "Cancelled");
    EXPECT_EQ(debug_string(structure_error("x")), "Structure(\"x\")");
}

TEST(PdfDate, DisplayWithAndWithoutZone) {
    EXPECT_EQ(display_pdf_date(PdfDate{2026, 12, 7, 9, 5, 3, std::nullopt}), "07/12/2026 09:05:03");
    EXPECT_EQ(display_pdf_date(PdfDate{2026, 12, 7, 9, 5, 3, 0}), "07/12/2026 09:05:03 (UTC)");
    EXPECT_EQ(display_pdf_date(PdfDate{2026, 12, 7, 9, 5, 3, -90}), "07/12/2026 09:05:03 (UTC-01:30)");
}

TEST(FormatNumber, ShortestWithoutExponent) {
    EXPECT_EQ(format_number(595.28f), "595.28");
    EXPECT_EQ(format_number(612.0f), "612");
    EXPECT_EQ(format_number(1e20), "100000000000000000000");
}
