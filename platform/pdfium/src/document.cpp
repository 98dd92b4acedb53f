// FPDF_DOCUMENT: opening from memory with the password rules the program
// expects, reference counting, and the document-wide queries.
#include "document.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "page.h"
#include "util/fz_helpers.h"
#include "util/text.h"

namespace {

using fpdf::ctx;

// Latin-1 bytes of UTF-8 text; characters above U+00FF make it fail.
bool utf8_to_latin1(const std::string &in, std::string *out) {
    std::u16string wide = fpdf::utf8_to_utf16(in);
    out->clear();
    for (char16_t c : wide) {
        if (c > 0xFF) return false;
        out->push_back(static_cast<char>(c));
    }
    return true;
}

std::string latin1_to_utf8(const std::string &in) {
    std::u16string wide;
    for (char c : in) wide.push_back(static_cast<unsigned char>(c));
    return fpdf::utf16_to_utf8(wide);
}

int authenticate(fz_context *ctx, pdf_document *doc, const char *password) noexcept {
    volatile int result = 0;
    fz_try(ctx) result = pdf_authenticate_password(ctx, doc, password);
    fz_catch(ctx) result = 0;
    return result;
}

int auth_from_result(int result) noexcept {
    if (result & 4) return fpdf::AuthOwner;
    if (result & 2) return fpdf::AuthUser;
    return fpdf::AuthNone;
}

int crypt_revision(fz_context *ctx, pdf_document *doc) noexcept {
    volatile int revision = -1;
    fz_try(ctx) {
        if (doc->crypt) revision = pdf_crypt_revision(ctx, doc->crypt);
    }
    fz_catch(ctx) revision = -1;
    return revision;
}

// Error code for a MuPDF error raised while opening.
unsigned long open_error_code(fz_context *ctx) noexcept {
    if (fz_caught(ctx) == FZ_ERROR_MEMORY) return FPDF_ERR_UNKNOWN;
    const char *message = fz_caught_message(ctx);
    if (message && (std::strstr(message, "encryption handler") || std::strstr(message, "encryption method") ||
                    std::strstr(message, "crypt revision") || std::strstr(message, "encryption version") ||
                    std::strstr(message, "Crypt Filter")))
        return FPDF_ERR_SECURITY;
    return FPDF_ERR_FORMAT;
}

// A /Pages root that has no /Kids is the only page: give it a parent so the
// page tree has the shape MuPDF and the program expect.
void fix_kidless_root(fz_context *ctx, pdf_document *doc) noexcept {
    fz_try(ctx) {
        pdf_obj *root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        pdf_obj *pages = pdf_dict_get(ctx, root, PDF_NAME(Pages));
        if (pdf_is_dict(ctx, pages) && pdf_is_indirect(ctx, pdf_dict_get(ctx, root, PDF_NAME(Pages))) &&
            !pdf_is_array(ctx, pdf_dict_get(ctx, pages, PDF_NAME(Kids)))) {
            pdf_obj *old_ref = pdf_dict_get(ctx, root, PDF_NAME(Pages));
            pdf_obj *new_root = pdf_add_new_dict(ctx, doc, 3);
            fz_try(ctx) {
                pdf_dict_put(ctx, new_root, PDF_NAME(Type), PDF_NAME(Pages));
                pdf_obj *kids = pdf_dict_put_array(ctx, new_root, PDF_NAME(Kids), 1);
                pdf_array_push(ctx, kids, old_ref);
                pdf_dict_put_int(ctx, new_root, PDF_NAME(Count), 1);
                pdf_dict_put(ctx, pages, PDF_NAME(Type), PDF_NAME(Page));
                pdf_dict_put(ctx, pages, PDF_NAME(Parent), new_root);
                pdf_dict_put(ctx, root, PDF_NAME(Pages), new_root);
            }
            fz_always(ctx) pdf_drop_obj(ctx, new_root);
            fz_catch(ctx) fz_rethrow(ctx);
        }
    }
    fz_catch(ctx) {}
}

void doc_free(fpdf_document *doc) noexcept {
    fz_context *c = ctx();
    fpdf::unregister_handle(doc);
    // Other modules' state may hold MuPDF objects of this document.
    doc->forms.reset();
    doc->nav.reset();
    doc->fonts.reset();
    if (c) {
        for (pdf_obj *obj : doc->borrowed) pdf_drop_obj(c, obj);
        pdf_drop_document(c, doc->pdf);
        fz_drop_stream(c, doc->stream);
        fz_drop_buffer(c, doc->own_bytes);
    }
    delete doc;
}

// The caller may free its bytes once it has closed the document, but pages it
// still holds keep the document alive: move reading onto a private copy.
void detach_from_caller_bytes(fz_context *ctx, fpdf_document *doc) noexcept {
    if (!doc->caller_data || doc->own_bytes) return;
    fz_buffer *volatile copy = nullptr;
    fz_stream *volatile stream = nullptr;
    fz_try(ctx) {
        copy = fz_new_buffer_from_copied_data(ctx, static_cast<const unsigned char *>(doc->caller_data),
                                              doc->caller_size);
        stream = fz_open_buffer(ctx, copy);
    }
    fz_catch(ctx) {
        fz_drop_buffer(ctx, copy);
        return;  // out of memory: keep the caller's bytes, as documented
    }
    fz_drop_stream(ctx, doc->pdf->file);
    doc->pdf->file = fz_keep_stream(ctx, stream);
    fz_drop_stream(ctx, doc->stream);
    doc->stream = stream;
    doc->own_bytes = copy;
}

}  // namespace

namespace fpdf {

bool doc_valid(FPDF_DOCUMENT doc) noexcept { return is_live(doc, Kind::Document) && !doc->closed; }

void doc_retain(fpdf_document *doc) noexcept { ++doc->refs; }

void doc_release(fpdf_document *doc) noexcept {
    if (--doc->refs <= 0) doc_free(doc);
}

pdf_obj *doc_borrow(fpdf_document *doc, pdf_obj *obj) noexcept {
    if (!obj) return nullptr;
    try {
        doc->borrowed.push_back(obj);
    } catch (...) {
        return nullptr;
    }
    return pdf_keep_obj(ctx(), obj);
}

void doc_structure_changed(fpdf_document *doc) noexcept {
    ++doc->generation;
    for (fpdf_page *page : doc->pages) page_drop_mupdf(ctx(), page);
}

}  // namespace fpdf

extern "C" {

FPDF_EXPORT FPDF_DOCUMENT FPDF_LoadMemDocument64(const void *data, size_t size, const char *password) {
    fpdf::ApiLock lock;
    fz_context *c = ctx();
    if (!c) {
        fpdf::set_last_error(FPDF_ERR_UNKNOWN);
        return nullptr;
    }
    if (!data || size == 0) {
        fpdf::set_last_error(FPDF_ERR_FORMAT);
        return nullptr;
    }

    fz_stream *volatile stream = nullptr;
    pdf_document *volatile pdf = nullptr;
    volatile unsigned long error = FPDF_ERR_SUCCESS;
    volatile int needs_password = 0;
    fz_try(c) {
        stream = fz_open_memory(c, static_cast<const unsigned char *>(data), size);
        pdf = pdf_open_document_with_stream(c, stream);
        needs_password = pdf_needs_password(c, pdf);
    }
    fz_catch(c) error = open_error_code(c);
    if (error != FPDF_ERR_SUCCESS) {
        pdf_drop_document(c, pdf);
        fz_drop_stream(c, stream);
        fpdf::set_last_error(error);
        return nullptr;
    }

    int auth = fpdf::AuthNone;
    bool encrypted = pdf->crypt != nullptr;
    if (!needs_password) {
        auth = encrypted ? fpdf::AuthUser : fpdf::AuthNone;
        if (encrypted && password && *password) {
            // A failed attempt leaves MuPDF's key computed from the wrong
            // password, so authenticate the empty one again afterwards.
            if (authenticate(c, pdf, password) & 4)
                auth = fpdf::AuthOwner;
            else
                authenticate(c, pdf, "");
        }
    } else {
        int result = authenticate(c, pdf, password ? password : "");
        if (!result && password) {
            // Passwords reach us as UTF-8; revisions 2-4 expect Latin-1 bytes
            // and revisions 5-6 UTF-8, so try the other form once.
            int revision = crypt_revision(c, pdf);
            std::string other;
            bool converted = false;
            try {
                if (revision >= 2 && revision <= 4)
                    converted = utf8_to_latin1(password, &other) && other != password;
                else if (revision >= 5)
                    other = latin1_to_utf8(password), converted = other != password;
            } catch (...) {
                converted = false;
            }
            if (converted) result = authenticate(c, pdf, other.c_str());
        }
        if (!result) {
            pdf_drop_document(c, pdf);
            fz_drop_stream(c, stream);
            fpdf::set_last_error(FPDF_ERR_PASSWORD);
            return nullptr;
        }
        auth = auth_from_result(result);
    }

    fix_kidless_root(c, pdf);

    auto *doc = new (std::nothrow) fpdf_document;
    if (!doc || !fpdf::register_handle(doc, fpdf::Kind::Document)) {
        delete doc;
        pdf_drop_document(c, pdf);
        fz_drop_stream(c, stream);
        fpdf::set_last_error(FPDF_ERR_UNKNOWN);
        return nullptr;
    }
    doc->pdf = pdf;
    doc->stream = stream;
    doc->caller_data = data;
    doc->caller_size = size;
    doc->auth = auth;
    doc->repaired = pdf->repair_attempted != 0;
    fpdf::set_last_error(FPDF_ERR_SUCCESS);
    return doc;
}

FPDF_EXPORT void FPDF_CloseDocument(FPDF_DOCUMENT doc) {
    fpdf::ApiLock lock;
    if (!fpdf::doc_valid(doc)) return;
    doc->closed = true;
    if (doc->refs > 1) detach_from_caller_bytes(ctx(), doc);
    fpdf::doc_release(doc);
}

FPDF_EXPORT int FPDF_GetPageCount(FPDF_DOCUMENT doc) {
    fpdf::ApiLock lock;
    fz_context *c = ctx();
    if (!c || !fpdf::doc_valid(doc)) return 0;
    volatile int count = 0;
    fz_try(c) count = pdf_count_pages(c, doc->pdf);
    fz_catch(c) count = 0;
    return count < 0 ? 0 : count;
}

}  // extern "C"
