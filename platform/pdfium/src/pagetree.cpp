// Page-tree changes: new, deleted, moved and imported pages. Every change
// bumps the document's structure generation.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "document.h"
#include "page.h"

namespace {

using fpdf::ctx;

constexpr int kMaxCopyDepth = 64;

// State of copying one page's annotations into another document. Plain data,
// so it can live across MuPDF calls that raise.
struct AnnotCopy {
    pdf_document *src;
    pdf_document *dst;
    pdf_graft_map *graft;  // streams (appearances, images, fonts) go through MuPDF's grafting
    int *map;              // source object number -> target object number (0: not copied yet)
    int map_len;
    pdf_obj *src_page;     // the source page dictionary
    pdf_obj *dst_page;     // reference to the new page in the target
};

bool is_page_node(fz_context *c, pdf_obj *obj) {
    pdf_obj *type = pdf_dict_get(c, obj, PDF_NAME(Type));
    return pdf_name_eq(c, type, PDF_NAME(Page)) || pdf_name_eq(c, type, PDF_NAME(Pages));
}

// Copies obj into the target. References to the source page become the new
// page; references to other pages are dropped (returns null), so an
// annotation never pulls the source page tree along. Raises.
pdf_obj *copy_obj(fz_context *c, AnnotCopy *cp, pdf_obj *obj, int depth) {
    if (!obj || depth > kMaxCopyDepth) return nullptr;
    if (pdf_is_indirect(c, obj)) {
        int num = pdf_to_num(c, obj);
        if (num <= 0 || num >= cp->map_len) return nullptr;
        if (!pdf_objcmp(c, obj, cp->src_page)) return pdf_keep_obj(c, cp->dst_page);
        if (cp->map[num]) return pdf_new_indirect(c, cp->dst, cp->map[num], 0);
        pdf_obj *target = pdf_resolve_indirect(c, obj);
        if (!target || is_page_node(c, target)) return nullptr;
        if (pdf_is_stream(c, target)) return pdf_graft_mapped_object(c, cp->graft, obj);
        int new_num = pdf_create_object(c, cp->dst);
        cp->map[num] = new_num;
        pdf_obj *copy = copy_obj(c, cp, target, depth + 1);
        fz_try(c) pdf_update_object(c, cp->dst, new_num, copy ? copy : PDF_NULL);
        fz_always(c) pdf_drop_obj(c, copy);
        fz_catch(c) fz_rethrow(c);
        return pdf_new_indirect(c, cp->dst, new_num, 0);
    }
    if (pdf_is_dict(c, obj)) {
        int n = pdf_dict_len(c, obj);
        pdf_obj *dict = pdf_new_dict(c, cp->dst, n);
        fz_try(c) {
            for (int i = 0; i < n; ++i) {
                pdf_obj *value = copy_obj(c, cp, pdf_dict_get_val(c, obj, i), depth + 1);
                if (value) pdf_dict_put_drop(c, dict, pdf_dict_get_key(c, obj, i), value);
            }
        }
        fz_catch(c) {
            pdf_drop_obj(c, dict);
            fz_rethrow(c);
        }
        return dict;
    }
    if (pdf_is_array(c, obj)) {
        int n = pdf_array_len(c, obj);
        pdf_obj *array = pdf_new_array(c, cp->dst, n);
        fz_try(c) {
            for (int i = 0; i < n; ++i) {
                pdf_obj *value = copy_obj(c, cp, pdf_array_get(c, obj, i), depth + 1);
                if (value)
                    pdf_array_push_drop(c, array, value);
                else
                    pdf_array_push(c, array, PDF_NULL);
            }
        }
        fz_catch(c) {
            pdf_drop_obj(c, array);
            fz_rethrow(c);
        }
        return array;
    }
    if (pdf_is_string(c, obj)) return pdf_new_string(c, pdf_to_str_buf(c, obj), pdf_to_str_len(c, obj));
    if (pdf_is_int(c, obj)) return pdf_new_int(c, pdf_to_int64(c, obj));
    if (pdf_is_real(c, obj)) return pdf_new_real(c, pdf_to_real(c, obj));
    // Names, booleans and null carry no document.
    return pdf_keep_obj(c, obj);
}

// Field attributes a widget inherits from its parents; the imported widget
// carries them itself because its field hierarchy is not imported.
const char *const kInheritedFieldKeys[] = {"FT", "Ff", "V", "DV", "DA", "Q", "Opt", "MaxLen", "TI", "I"};

// Copies the annotations of src_page onto the new page dst_page. Raises.
void copy_annotations(fz_context *c, AnnotCopy *cp) {
    pdf_obj *annots = pdf_dict_get(c, cp->src_page, PDF_NAME(Annots));
    int n = pdf_is_array(c, annots) ? pdf_array_len(c, annots) : 0;
    if (n == 0) return;
    // Reserve numbers first so annotations that refer to each other (pop-ups,
    // replies) point at the copies.
    for (int i = 0; i < n; ++i) {
        pdf_obj *ref = pdf_array_get(c, annots, i);
        int num = pdf_to_num(c, ref);
        if (pdf_is_indirect(c, ref) && num > 0 && num < cp->map_len && !cp->map[num])
            cp->map[num] = pdf_create_object(c, cp->dst);
    }
    pdf_obj *dst_page = pdf_resolve_indirect(c, cp->dst_page);
    pdf_obj *list = pdf_dict_put_array(c, dst_page, PDF_NAME(Annots), n);
    for (int i = 0; i < n; ++i) {
        pdf_obj *ref = pdf_array_get(c, annots, i);
        pdf_obj *src_annot = pdf_resolve_indirect(c, ref);
        if (!pdf_is_dict(c, src_annot)) continue;
        bool widget = pdf_name_eq(c, pdf_dict_get(c, src_annot, PDF_NAME(Subtype)), PDF_NAME(Widget));
        pdf_obj *copy = copy_obj(c, cp, src_annot, 1);
        char *name = nullptr;
        fz_var(name);
        fz_try(c) {
            pdf_dict_put(c, copy, PDF_NAME(P), cp->dst_page);
            if (widget && pdf_dict_get(c, src_annot, PDF_NAME(Parent))) {
                for (const char *key : kInheritedFieldKeys) {
                    if (pdf_dict_gets(c, copy, key)) continue;
                    pdf_obj *value = pdf_dict_getp_inheritable(c, src_annot, key);
                    pdf_obj *value_copy = copy_obj(c, cp, value, 1);
                    if (value_copy) pdf_dict_puts_drop(c, copy, key, value_copy);
                }
                name = pdf_field_name(c, src_annot);
                if (name && *name) pdf_dict_put_text_string(c, copy, PDF_NAME(T), name);
                pdf_dict_del(c, copy, PDF_NAME(Parent));
            }
            int num = pdf_to_num(c, ref);
            if (pdf_is_indirect(c, ref) && num > 0 && num < cp->map_len) {
                pdf_update_object(c, cp->dst, cp->map[num], copy);
                pdf_array_push_drop(c, list, pdf_new_indirect(c, cp->dst, cp->map[num], 0));
            } else {
                pdf_array_push_drop(c, list, pdf_add_object(c, cp->dst, copy));
            }
        }
        fz_always(c) {
            fz_free(c, name);
            pdf_drop_obj(c, copy);
        }
        fz_catch(c) fz_rethrow(c);
    }
}

// Checks the index list; false for duplicates or indices out of range.
bool valid_indices(const int *indices, unsigned long length, int count, bool unique) {
    std::vector<bool> seen;
    try {
        seen.assign(static_cast<size_t>(count), false);
    } catch (...) {
        return false;
    }
    for (unsigned long i = 0; i < length; ++i) {
        int k = indices[i];
        if (k < 0 || k >= count) return false;
        if (unique && seen[k]) return false;
        seen[k] = true;
    }
    return true;
}

void delete_page_quietly(fz_context *c, fpdf_document *doc, int index) noexcept {
    fz_try(c) pdf_delete_page(c, doc->pdf, index);
    fz_catch(c) {}
}

int page_count(fz_context *c, fpdf_document *doc) noexcept {
    volatile int n = -1;
    fz_try(c) n = pdf_count_pages(c, doc->pdf);
    fz_catch(c) n = -1;
    return n;
}

// Imports one page at position at. Raises.
void import_page(fz_context *c, pdf_graft_map *graft, fpdf_document *dest, fpdf_document *src, int at,
                 int from) {
    pdf_graft_mapped_page(c, graft, at, src->pdf, from);
    AnnotCopy cp{};
    cp.src = src->pdf;
    cp.dst = dest->pdf;
    cp.graft = graft;
    cp.map_len = pdf_xref_len(c, src->pdf);
    cp.map = static_cast<int *>(fz_calloc(c, static_cast<size_t>(cp.map_len) + 1, sizeof(int)));
    fz_try(c) {
        cp.src_page = pdf_lookup_page_obj(c, src->pdf, from);
        cp.dst_page = pdf_lookup_page_obj(c, dest->pdf, at);
        copy_annotations(c, &cp);
    }
    fz_always(c) fz_free(c, cp.map);
    fz_catch(c) fz_rethrow(c);
}

// Deletes count pages starting at first, from the last one down.
void remove_pages(fz_context *c, fpdf_document *doc, int first, int count) noexcept {
    for (int j = count - 1; j >= 0; --j) delete_page_quietly(c, doc, first + j);
}

}  // namespace

extern "C" {

FPDF_EXPORT FPDF_BOOL FPDF_ImportPagesByIndex(FPDF_DOCUMENT dest, FPDF_DOCUMENT src, const int *indices,
                                              unsigned long length, int index) {
    fpdf::ApiLock lock;
    fz_context *c = ctx();
    if (!c || !fpdf::doc_valid(dest) || !fpdf::doc_valid(src)) return 0;
    int src_count = page_count(c, src);
    int dest_count = page_count(c, dest);
    if (src_count < 0 || dest_count < 0) return 0;
    std::vector<int> list;
    try {
        if (indices) {
            if (length == 0 || !valid_indices(indices, length, src_count, false)) return 0;
            list.assign(indices, indices + length);
        } else {
            for (int i = 0; i < src_count; ++i) list.push_back(i);
        }
    } catch (...) {
        return 0;
    }
    if (list.empty()) return 0;
    int at = std::clamp(index, 0, dest_count);

    const int *pages = list.data();
    int total = static_cast<int>(list.size());
    volatile int done = 0;
    volatile bool ok = true;
    pdf_graft_map *volatile graft = nullptr;
    fz_try(c) {
        graft = pdf_new_graft_map(c, dest->pdf);
        for (int j = 0; j < total; ++j) {
            import_page(c, graft, dest, src, at + j, pages[j]);
            done = j + 1;
        }
    }
    fz_always(c) pdf_drop_graft_map(c, graft);
    fz_catch(c) ok = false;
    // Leave the target as it was: take out the pages already inserted.
    if (!ok) remove_pages(c, dest, at, done);
    fpdf::doc_structure_changed(dest);
    return ok ? 1 : 0;
}

FPDF_EXPORT FPDF_BOOL FPDF_MovePages(FPDF_DOCUMENT doc, const int *indices, unsigned long length, int dest_index) {
    fpdf::ApiLock lock;
    fz_context *c = ctx();
    if (!c || !fpdf::doc_valid(doc) || !indices || length == 0) return 0;
    int count = page_count(c, doc);
    if (count <= 0 || length > static_cast<unsigned long>(count)) return 0;
    if (dest_index < 0 || dest_index > count - static_cast<int>(length)) return 0;
    if (!valid_indices(indices, length, count, true)) return 0;

    std::vector<int> descending;
    try {
        descending.assign(indices, indices + length);
    } catch (...) {
        return 0;
    }
    std::sort(descending.begin(), descending.end(), std::greater<int>());
    int n = static_cast<int>(length);
    // Keep the page objects (in list order) while they are out of the tree.
    pdf_obj **kept = static_cast<pdf_obj **>(std::calloc(static_cast<size_t>(n), sizeof(pdf_obj *)));
    if (!kept) return 0;
    const int *order = descending.data();
    volatile bool ok = true;
    volatile int removed = 0;
    fz_try(c) {
        for (int j = 0; j < n; ++j) kept[j] = pdf_keep_obj(c, pdf_lookup_page_obj(c, doc->pdf, indices[j]));
        for (int j = 0; j < n; ++j) {
            pdf_delete_page(c, doc->pdf, order[j]);
            removed = j + 1;
        }
        for (int j = 0; j < n; ++j) pdf_insert_page(c, doc->pdf, dest_index + j, kept[j]);
    }
    fz_catch(c) ok = false;
    (void)removed;
    for (int j = 0; j < n; ++j) pdf_drop_obj(c, kept[j]);
    std::free(kept);
    fpdf::doc_structure_changed(doc);
    return ok ? 1 : 0;
}

FPDF_EXPORT FPDF_PAGE FPDFPage_New(FPDF_DOCUMENT doc, int index, double width, double height) {
    fpdf::ApiLock lock;
    fz_context *c = ctx();
    if (!c || !fpdf::doc_valid(doc) || !(width > 0) || !(height > 0)) return nullptr;
    int count = page_count(c, doc);
    if (count < 0) return nullptr;
    int at = std::clamp(index, 0, count);
    pdf_obj *volatile page = nullptr;
    pdf_obj *volatile resources = nullptr;
    fz_buffer *volatile contents = nullptr;
    volatile bool ok = true;
    fz_try(c) {
        resources = pdf_new_dict(c, doc->pdf, 1);
        contents = fz_new_buffer(c, 1);
        page = pdf_add_page(c, doc->pdf, fz_make_rect(0, 0, static_cast<float>(width), static_cast<float>(height)),
                            0, resources, contents);
        pdf_insert_page(c, doc->pdf, at, page);
    }
    fz_always(c) {
        pdf_drop_obj(c, resources);
        fz_drop_buffer(c, contents);
        pdf_drop_obj(c, page);
    }
    fz_catch(c) ok = false;
    fpdf::doc_structure_changed(doc);
    if (!ok) return nullptr;
    return FPDF_LoadPage(doc, at);
}

FPDF_EXPORT void FPDFPage_Delete(FPDF_DOCUMENT doc, int index) {
    fpdf::ApiLock lock;
    fz_context *c = ctx();
    if (!c || !fpdf::doc_valid(doc)) return;
    int count = page_count(c, doc);
    if (index < 0 || index >= count) return;
    fz_try(c) pdf_delete_page(c, doc->pdf, index);
    fz_catch(c) {}
    fpdf::doc_structure_changed(doc);
}

}  // extern "C"
