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
        for (pdf_obj *obj : doc->borrowed) {
            fpdf::unregister_handle(obj);
            pdf_drop_obj(c, obj);
        }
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
    if (is_live(obj, Kind::Borrowed)) return obj;  // already kept for this document
    try {
        doc->borrowed.push_back(obj);
    } catch (...) {
        return nullptr;
    }
    if (!register_handle(obj, Kind::Borrowed)) {
        doc->borrowed.pop_back();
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

// ---------------------------------------------------------------------------
// Signatures, page labels, metadata, permissions, version, tagging, form type
// ---------------------------------------------------------------------------

namespace {

constexpr int kMaxTreeDepth = 64;

pdf_obj *catalog(fz_context *c, fpdf_document *doc) {
    return pdf_dict_get(c, pdf_trailer(c, doc->pdf), PDF_NAME(Root));
}

// Walks a field tree: terminal fields whose inherited /FT is /Sig are
// counted in walk order and the one at position want is kept. Raises.
void walk_signatures(fz_context *c, pdf_obj *node, int depth, pdf_obj *visited, int want, int *count,
                     pdf_obj **hit) {
    if (depth > kMaxTreeDepth || !pdf_is_dict(c, node)) return;
    if (pdf_is_indirect(c, node)) {
        if (pdf_array_contains(c, visited, node)) return;
        pdf_array_push(c, visited, node);
    }
    pdf_obj *kids = pdf_dict_get(c, node, PDF_NAME(Kids));
    int n = pdf_is_array(c, kids) ? pdf_array_len(c, kids) : 0;
    bool has_field_kids = false;
    for (int i = 0; i < n && !has_field_kids; ++i)
        has_field_kids = pdf_dict_get(c, pdf_array_get(c, kids, i), PDF_NAME(T)) != nullptr;
    if (has_field_kids) {
        for (int i = 0; i < n; ++i) walk_signatures(c, pdf_array_get(c, kids, i), depth + 1, visited, want, count, hit);
        return;
    }
    if (pdf_name_eq(c, pdf_dict_get_inheritable(c, node, PDF_NAME(FT)), PDF_NAME(Sig))) {
        if (*count == want) *hit = node;
        ++*count;
    }
}

// Number of signature fields, and the one at want (when want >= 0). Never raises.
int find_signatures(fz_context *c, fpdf_document *doc, int want, pdf_obj **out) noexcept {
    int count = 0;
    pdf_obj *hit = nullptr;
    pdf_obj *volatile visited = nullptr;
    volatile bool ok = true;
    fz_try(c) {
        visited = pdf_new_array(c, doc->pdf, 16);
        pdf_obj *fields = pdf_dict_getp(c, catalog(c, doc), "AcroForm/Fields");
        int n = pdf_is_array(c, fields) ? pdf_array_len(c, fields) : 0;
        for (int i = 0; i < n; ++i) walk_signatures(c, pdf_array_get(c, fields, i), 0, visited, want, &count, &hit);
    }
    fz_always(c) pdf_drop_obj(c, visited);
    fz_catch(c) ok = false;
    if (out) *out = ok ? hit : nullptr;
    return ok ? count : 0;
}

// Page-label ranges from the number tree. Raises.
void collect_labels(fz_context *c, pdf_obj *node, int depth, pdf_obj *visited, std::vector<fpdf::LabelRange> &out,
                    bool *oom) {
    if (depth > kMaxTreeDepth || !pdf_is_dict(c, node) || *oom) return;
    if (pdf_is_indirect(c, node)) {
        if (pdf_array_contains(c, visited, node)) return;
        pdf_array_push(c, visited, node);
    }
    pdf_obj *nums = pdf_dict_get(c, node, PDF_NAME(Nums));
    int n = pdf_is_array(c, nums) ? pdf_array_len(c, nums) : 0;
    for (int i = 0; i + 1 < n; i += 2) {
        pdf_obj *key = pdf_array_get(c, nums, i);
        pdf_obj *value = pdf_array_get(c, nums, i + 1);
        if (!pdf_is_int(c, key) || !pdf_is_dict(c, value)) continue;
        int start = pdf_to_int(c, key);
        const char *style = pdf_to_name(c, pdf_dict_get(c, value, PDF_NAME(S)));
        pdf_obj *prefix = pdf_dict_get(c, value, PDF_NAME(P));
        pdf_obj *st = pdf_dict_gets(c, value, "St");
        int first = pdf_is_int(c, st) ? pdf_to_int(c, st) : 1;
        const char *prefix_bytes = pdf_is_string(c, prefix) ? pdf_to_str_buf(c, prefix) : "";
        size_t prefix_len = pdf_is_string(c, prefix) ? pdf_to_str_len(c, prefix) : 0;
        try {
            fpdf::LabelRange range;
            range.start = start;
            range.style = style;
            range.prefix = fpdf::decode_pdf_text(std::string_view(prefix_bytes, prefix_len));
            range.first = first;
            out.push_back(std::move(range));
        } catch (...) {
            *oom = true;
            return;
        }
    }
    pdf_obj *kids = pdf_dict_get(c, node, PDF_NAME(Kids));
    int k = pdf_is_array(c, kids) ? pdf_array_len(c, kids) : 0;
    for (int i = 0; i < k; ++i) collect_labels(c, pdf_array_get(c, kids, i), depth + 1, visited, out, oom);
}

// Builds the label table for the current page-tree generation. False when the
// document has no /PageLabels (or on failure).
bool ensure_labels(fz_context *c, fpdf_document *doc) noexcept {
    if (doc->labels_valid && doc->labels_generation == doc->generation) return true;
    doc->labels_valid = false;
    std::vector<fpdf::LabelRange> ranges;
    volatile bool present = false;
    bool oom = false;
    pdf_obj *volatile visited = nullptr;
    fz_try(c) {
        pdf_obj *tree = pdf_dict_gets(c, catalog(c, doc), "PageLabels");
        if (pdf_is_dict(c, tree)) {
            present = true;
            visited = pdf_new_array(c, doc->pdf, 8);
            collect_labels(c, tree, 0, visited, ranges, &oom);
        }
    }
    fz_always(c) pdf_drop_obj(c, visited);
    fz_catch(c) {
        // A damaged tree still counts as present; use what was read.
    }
    if (!present || oom) return false;
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const fpdf::LabelRange &a, const fpdf::LabelRange &b) { return a.start < b.start; });
    doc->labels = std::move(ranges);
    doc->labels_valid = true;
    doc->labels_generation = doc->generation;
    return true;
}

constexpr size_t kMaxLabelNumber = 1000;  // characters of one generated number

std::u16string roman(long long n, bool upper) {
    static const struct {
        int value;
        const char *text;
    } table[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
                 {40, "xl"},  {10, "x"},   {9, "ix"},   {5, "v"},    {4, "iv"},   {1, "i"}};
    std::u16string out;
    for (const auto &entry : table) {
        while (n >= entry.value && out.size() < kMaxLabelNumber) {
            for (const char *p = entry.text; *p; ++p) out.push_back(static_cast<char16_t>(upper ? *p - 32 : *p));
            n -= entry.value;
        }
    }
    return out;
}

std::u16string letters(long long n, bool upper) {
    // 1 -> A, 26 -> Z, 27 -> AA, 52 -> ZZ, 53 -> AAA ...
    long long repeat = (n - 1) / 26 + 1;
    char16_t letter = static_cast<char16_t>((upper ? u'A' : u'a') + (n - 1) % 26);
    return std::u16string(static_cast<size_t>(std::min<long long>(repeat, kMaxLabelNumber)), letter);
}

std::u16string label_for(const std::vector<fpdf::LabelRange> &ranges, int index) {
    const fpdf::LabelRange *best = nullptr;
    for (const auto &range : ranges)
        if (range.start <= index) best = &range;
    if (!best) return fpdf::utf8_to_utf16(std::to_string(static_cast<long long>(index) + 1));
    std::u16string text = best->prefix;
    long long n = static_cast<long long>(best->first) + (index - best->start);
    const std::string &s = best->style;
    if (s.empty()) return text;
    if (s == "D" || n <= 0) {
        text += fpdf::utf8_to_utf16(std::to_string(n));
    } else if (s == "R" || s == "r") {
        text += roman(n, s == "R");
    } else if (s == "A" || s == "a") {
        text += letters(n, s == "A");
    }
    return text;
}

unsigned long crypt_permissions(fz_context *c, fpdf_document *doc) noexcept {
    volatile int p = -1;
    fz_try(c) p = pdf_crypt_permissions(c, doc->pdf->crypt);
    fz_catch(c) p = -1;
    return static_cast<unsigned long>(static_cast<uint32_t>(p));
}

}  // namespace

extern "C" {

FPDF_EXPORT int FPDF_GetSignatureCount(FPDF_DOCUMENT doc) {
    fpdf::ApiLock lock;
    fz_context *c = ctx();
    if (!c || !fpdf::doc_valid(doc)) return 0;
    return find_signatures(c, doc, -1, nullptr);
}

FPDF_EXPORT FPDF_SIGNATURE FPDF_GetSignatureObject(FPDF_DOCUMENT doc, int index) {
    fpdf::ApiLock lock;
    fz_context *c = ctx();
    if (!c || !fpdf::doc_valid(doc) || index < 0) return nullptr;
    pdf_obj *field = nullptr;
    find_signatures(c, doc, index, &field);
    return reinterpret_cast<FPDF_SIGNATURE>(fpdf::doc_borrow(doc, field));
}

FPDF_EXPORT unsigned long FPDFSignatureObj_GetContents(FPDF_SIGNATURE signature, void *buffer, unsigned long length) {
    fpdf::ApiLock lock;
    fz_context *c = ctx();
    if (!c || !fpdf::is_live(signature, fpdf::Kind::Borrowed)) return 0;
    auto *field = reinterpret_cast<pdf_obj *>(signature);
    const char *volatile data = nullptr;
    volatile size_t size = 0;
    fz_try(c) {
        pdf_obj *contents = pdf_dict_getp(c, field, "V/Contents");
        if (pdf_is_string(c, contents)) {
            data = pdf_to_str_buf(c, contents);
            size = pdf_to_str_len(c, contents);
        }
    }
    fz_catch(c) size = 0;
    if (size == 0) return 0;
    if (buffer && length >= size) std::memcpy(buffer, data, size);
    return static_cast<unsigned long>(size);
}

FPDF_EXPORT unsigned long FPDF_GetPageLabel(FPDF_DOCUMENT doc, int page_index, void *buffer, unsigned long buflen) {
    fpdf::ApiLock lock;
    fz_context *c = ctx();
    if (!c || !fpdf::doc_valid(doc) || page_index < 0) return 0;
    if (page_index >= FPDF_GetPageCount(doc)) return 0;
    if (!ensure_labels(c, doc)) return 0;
    try {
        return fpdf::copy_utf16(label_for(doc->labels, page_index), buffer, buflen);
    } catch (...) {
        return 0;
    }
}

FPDF_EXPORT unsigned long FPDF_GetMetaText(FPDF_DOCUMENT doc, const char *tag, void *buffer, unsigned long buflen) {
    fpdf::ApiLock lock;
    fz_context *c = ctx();
    if (!c || !fpdf::doc_valid(doc) || !tag) return 0;
    pdf_obj *volatile info = nullptr;
    pdf_obj *volatile value = nullptr;
    fz_try(c) {
        pdf_obj *dict = pdf_dict_get(c, pdf_trailer(c, doc->pdf), PDF_NAME(Info));
        if (pdf_is_dict(c, dict)) {
            info = dict;
            value = pdf_dict_gets(c, dict, tag);
        }
    }
    fz_catch(c) info = nullptr;
    if (!info) return 0;
    bool found = false;
    std::u16string text = fpdf::pdf_obj_text(c, value, &found);
    if (!found || !pdf_is_string(c, value)) text.clear();
    return fpdf::copy_utf16(text, buffer, buflen);
}

FPDF_EXPORT unsigned long FPDF_GetDocPermissions(FPDF_DOCUMENT doc) {
    fpdf::ApiLock lock;
    fz_context *c = ctx();
    if (!c || !fpdf::doc_valid(doc)) return 0;
    // MuPDF's own permission test ignores owner authentication; ours does not.
    if (!doc->pdf->crypt || doc->auth == fpdf::AuthOwner) return 0xFFFFFFFFUL;
    return crypt_permissions(c, doc);
}

FPDF_EXPORT unsigned long FPDF_GetDocUserPermissions(FPDF_DOCUMENT doc) {
    fpdf::ApiLock lock;
    fz_context *c = ctx();
    if (!c || !fpdf::doc_valid(doc)) return 0;
    if (!doc->pdf->crypt) return 0xFFFFFFFFUL;
    return crypt_permissions(c, doc);
}

FPDF_EXPORT int FPDF_GetSecurityHandlerRevision(FPDF_DOCUMENT doc) {
    fpdf::ApiLock lock;
    fz_context *c = ctx();
    if (!c || !fpdf::doc_valid(doc)) return -1;
    return crypt_revision(c, doc->pdf);
}

FPDF_EXPORT FPDF_BOOL FPDF_GetFileVersion(FPDF_DOCUMENT doc, int *version) {
    fpdf::ApiLock lock;
    if (!ctx() || !fpdf::doc_valid(doc) || !version || doc->pdf->version <= 0) return 0;
    *version = doc->pdf->version;
    return 1;
}

FPDF_EXPORT FPDF_BOOL FPDFCatalog_IsTagged(FPDF_DOCUMENT doc) {
    fpdf::ApiLock lock;
    fz_context *c = ctx();
    if (!c || !fpdf::doc_valid(doc)) return 0;
    volatile int marked = 0;
    fz_try(c) marked = pdf_to_bool(c, pdf_dict_getp(c, catalog(c, doc), "MarkInfo/Marked"));
    fz_catch(c) marked = 0;
    return marked ? 1 : 0;
}

FPDF_EXPORT int FPDF_GetFormType(FPDF_DOCUMENT doc) {
    fpdf::ApiLock lock;
    fz_context *c = ctx();
    if (!c || !fpdf::doc_valid(doc)) return FORMTYPE_NONE;
    volatile int type = FORMTYPE_NONE;
    fz_try(c) {
        pdf_obj *root = catalog(c, doc);
        pdf_obj *acroform = pdf_dict_get(c, root, PDF_NAME(AcroForm));
        if (pdf_is_dict(c, acroform)) {
            if (!pdf_dict_get(c, acroform, PDF_NAME(XFA)))
                type = FORMTYPE_ACRO_FORM;
            else if (pdf_to_bool(c, pdf_dict_gets(c, root, "NeedsRendering")))
                type = FORMTYPE_XFA_FULL;
            else
                type = FORMTYPE_XFA_FOREGROUND;
        }
    }
    fz_catch(c) type = FORMTYPE_NONE;
    return type;
}

}  // extern "C"
