// The document record behind FPDF_DOCUMENT.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lib.h"

struct fpdf_page;

namespace fpdf {

// Authentication result of the password given at load.
enum Auth : int { AuthNone = 1, AuthUser = 2, AuthOwner = 4 };

// One range of the page-label number tree.
struct LabelRange {
    int start = 0;
    std::string style;    // "D", "R", "r", "A", "a" or empty (prefix only)
    std::u16string prefix;
    int first = 1;        // /St
};

}  // namespace fpdf

struct fpdf_document {
    pdf_document *pdf = nullptr;
    fz_stream *stream = nullptr;  // over the caller's bytes, which it keeps alive until close
    const void *caller_data = nullptr;
    size_t caller_size = 0;
    fz_buffer *own_bytes = nullptr;  // private copy once the caller closed with pages still open
    int auth = fpdf::AuthNone;
    bool repaired = false;        // MuPDF rebuilt the cross-reference at load

    // Goes up on every page insertion, deletion, move and import; cached MuPDF
    // pages and the label table are rebuilt when it moved.
    unsigned generation = 0;

    // The caller's reference (until FPDF_CloseDocument) plus one per open page
    // and per form environment. Freed when it reaches zero.
    int refs = 1;
    bool closed = false;  // FPDF_CloseDocument was called

    // Objects handed out as borrowed handles (links, actions, destinations,
    // bookmarks, signatures), kept until the document is freed.
    std::vector<pdf_obj *> borrowed;

    // Open page records, so structure changes can drop their cached MuPDF pages.
    std::vector<fpdf_page *> pages;

    // Page-label table, valid while labels_generation == generation.
    std::vector<fpdf::LabelRange> labels;
    bool labels_valid = false;
    unsigned labels_generation = 0;

    // Owned on behalf of other modules; deleted before the MuPDF document.
    std::unique_ptr<fpdf::Attachment> fonts;  // objects/: interned FPDF_FONT table
    std::unique_ptr<fpdf::Attachment> nav;    // nav/: bookmark walk state
    std::unique_ptr<fpdf::Attachment> forms;  // forms/: document-wide form state
};

namespace fpdf {

// A registered document that the caller has not closed.
bool doc_valid(FPDF_DOCUMENT doc) noexcept;

void doc_retain(fpdf_document *doc) noexcept;
// Drops one reference; frees the record (and the MuPDF document) at zero.
void doc_release(fpdf_document *doc) noexcept;

// Keeps obj alive until the document is freed and returns it; for objects
// handed to the caller as borrowed handles, which is_live(obj, Kind::Borrowed)
// then accepts. Never raises; null on failure.
pdf_obj *doc_borrow(fpdf_document *doc, pdf_obj *obj) noexcept;

// Call after any change to the page tree: bumps the generation and drops the
// cached MuPDF pages of every open page record.
void doc_structure_changed(fpdf_document *doc) noexcept;

}  // namespace fpdf
