// Bookmarks, destinations, actions and links. All handles here are borrowed
// dictionaries and arrays of the document (kept by it until it is freed).

#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "document.h"
#include "page.h"
#include "util/fz_helpers.h"
#include "util/text.h"

namespace fpdf {
namespace {

// Loop guard for outline walks. Each run of siblings (from the first child
// GetFirstChild gave) remembers its items, so a /Next loop ends the run,
// while reading the same children again later starts afresh. /First loops
// back to an ancestor end at a depth limit.
constexpr int kMaxOutlineDepth = 256;

struct NavState : Attachment {
    struct Item {
        pdf_obj* run = nullptr;  // first item of its run of siblings
        int depth = 1;
    };
    std::unordered_map<pdf_obj*, Item> items;
    std::unordered_map<pdf_obj*, std::unordered_set<pdf_obj*>> runs;

    // Starts the run of siblings beginning at `first`. Throws std::bad_alloc.
    void start_run(pdf_obj* first, int depth) {
        auto& run = runs[first];
        run.clear();
        run.insert(first);
        items[first] = Item{first, depth};
    }
};

NavState* nav_state(fpdf_document* doc) {
    try {
        if (!doc->nav) doc->nav = std::make_unique<NavState>();
        return static_cast<NavState*>(doc->nav.get());
    } catch (...) {
        return nullptr;
    }
}

pdf_obj* guarded_get(fz_context* c, pdf_obj* dict, const char* key) {
    pdf_obj* volatile v = nullptr;
    fz_try(c) { v = pdf_dict_gets(c, dict, key); }
    fz_catch(c) { v = nullptr; }
    return v;
}

int compare_key(fz_context* c, pdf_obj* s, const char* key, size_t len) {
    const char* b = pdf_to_str_buf(c, s);
    size_t n = pdf_to_str_len(c, s);
    int r = std::memcmp(b, key, n < len ? n : len);
    if (r != 0) return r;
    return n < len ? -1 : (n > len ? 1 : 0);
}

// Looks `key` up in a name tree (depth-limited, so cyclic /Kids end). Raises.
pdf_obj* name_tree_lookup(fz_context* c, pdf_obj* node, const char* key, size_t len, int depth) {
    if (!pdf_is_dict(c, node) || depth > 32) return nullptr;
    pdf_obj* limits = pdf_dict_get(c, node, PDF_NAME(Limits));
    if (depth > 0 && pdf_array_len(c, limits) == 2) {
        if (compare_key(c, pdf_array_get(c, limits, 0), key, len) > 0 ||
            compare_key(c, pdf_array_get(c, limits, 1), key, len) < 0)
            return nullptr;
    }
    pdf_obj* names = pdf_dict_get(c, node, PDF_NAME(Names));
    int n = pdf_array_len(c, names);
    for (int i = 0; i + 1 < n; i += 2)
        if (pdf_is_string(c, pdf_array_get(c, names, i)) && compare_key(c, pdf_array_get(c, names, i), key, len) == 0)
            return pdf_array_get(c, names, i + 1);
    pdf_obj* kids = pdf_dict_get(c, node, PDF_NAME(Kids));
    int k = pdf_array_len(c, kids);
    for (int i = 0; i < k; ++i)
        if (pdf_obj* found = name_tree_lookup(c, pdf_array_get(c, kids, i), key, len, depth + 1)) return found;
    return nullptr;
}

// A named destination: the catalogue's /Dests dictionary, then the
// /Names /Dests tree. Raises.
pdf_obj* lookup_named_dest(fz_context* c, fpdf_document* doc, pdf_obj* name) {
    const char* key = pdf_is_name(c, name) ? pdf_to_name(c, name) : pdf_to_str_buf(c, name);
    size_t len = pdf_is_name(c, name) ? std::strlen(key) : pdf_to_str_len(c, name);
    pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, doc->pdf), PDF_NAME(Root));
    pdf_obj* dests = pdf_dict_get(c, root, PDF_NAME(Dests));
    if (pdf_is_dict(c, dests) && std::strlen(key) == len) {
        if (pdf_obj* found = pdf_dict_gets(c, dests, key)) return found;
    }
    pdf_obj* tree = pdf_dict_get(c, pdf_dict_get(c, root, PDF_NAME(Names)), PDF_NAME(Dests));
    return name_tree_lookup(c, tree, key, len, 0);
}

pdf_obj* guarded_array_get(fz_context* c, pdf_obj* array, int i) {
    pdf_obj* volatile v = nullptr;
    fz_try(c) { v = pdf_array_get(c, array, i); }
    fz_catch(c) { v = nullptr; }
    return v;
}

// A destination (array, name, string or dictionary with /D) resolved to its
// array; null when it does not lead to one.
pdf_obj* resolve_dest(fz_context* c, fpdf_document* doc, pdf_obj* dest) {
    pdf_obj* volatile out = nullptr;
    fz_try(c) {
        pdf_obj* d = dest;
        for (int i = 0; i < 4 && d && !pdf_is_array(c, d); ++i) {
            if (pdf_is_dict(c, d))
                d = pdf_dict_get(c, d, PDF_NAME(D));
            else if (pdf_is_name(c, d) || pdf_is_string(c, d))
                d = lookup_named_dest(c, doc, d);
            else
                d = nullptr;
        }
        if (pdf_is_array(c, d)) out = d;
    }
    fz_catch(c) { out = nullptr; }
    return out;
}

pdf_obj* borrow(fpdf_document* doc, pdf_obj* obj) {
    if (!obj) return nullptr;
    return doc_borrow(doc, obj);
}

const char* action_kind(fz_context* c, pdf_obj* action) { return dict_name(c, action, "S"); }

pdf_obj* action_dest(fz_context* c, fpdf_document* doc, pdf_obj* action) {
    const char* s = action_kind(c, action);
    if (!s) return nullptr;
    pdf_obj* d = guarded_get(c, action, "D");
    if (!std::strcmp(s, "GoTo")) return resolve_dest(c, doc, d);
    // A remote go-to names a place in another file: only an explicit array means anything here.
    if (!std::strcmp(s, "GoToR") && pdf_is_array(c, d)) return d;
    return nullptr;
}

// The catalog's /Outlines, or null. Kept apart from its callers so that no
// local of theirs lives across the error jump.
pdf_obj* document_outlines(fz_context* c, fpdf_document* doc) {
    pdf_obj* volatile outlines = nullptr;
    fz_try(c) {
        outlines = pdf_dict_get(c, pdf_dict_get(c, pdf_trailer(c, doc->pdf), PDF_NAME(Root)), PDF_NAME(Outlines));
    }
    fz_catch(c) { outlines = nullptr; }
    return outlines;
}

int view_code(const char* name) {
    static const char* const kinds[] = {"XYZ", "Fit", "FitH", "FitV", "FitR", "FitB", "FitBH", "FitBV"};
    if (!name) return 0;
    for (int i = 0; i < 8; ++i)
        if (!std::strcmp(name, kinds[i])) return i + 1;
    return 0;
}

}  // namespace
}  // namespace fpdf

using fpdf::ApiLock;

// ---- bookmarks ---------------------------------------------------------------------------------

FPDF_EXPORT FPDF_BOOKMARK FPDFBookmark_GetFirstChild(FPDF_DOCUMENT doc, FPDF_BOOKMARK parent) {
    ApiLock lock;
    fz_context* c = fpdf::ctx();
    if (!c || !fpdf::doc_valid(doc)) return nullptr;
    fpdf::NavState* state = fpdf::nav_state(doc);
    if (!state) return nullptr;
    pdf_obj* item = nullptr;
    int depth = 1;
    if (!parent) {
        // A walk from the top forgets earlier walks.
        state->items.clear();
        state->runs.clear();
        item = fpdf::guarded_get(c, fpdf::document_outlines(c, doc), "First");
    } else {
        auto* p = reinterpret_cast<pdf_obj*>(parent);
        auto known = state->items.find(p);
        depth = (known != state->items.end() ? known->second.depth : 1) + 1;
        if (depth > fpdf::kMaxOutlineDepth) return nullptr;
        item = fpdf::guarded_get(c, p, "First");
    }
    item = pdf_resolve_indirect(c, item);
    if (!pdf_is_dict(c, item)) return nullptr;
    try {
        state->start_run(item, depth);
    } catch (...) {
        return nullptr;
    }
    return reinterpret_cast<FPDF_BOOKMARK>(fpdf::borrow(doc, item));
}

FPDF_EXPORT FPDF_BOOKMARK FPDFBookmark_GetNextSibling(FPDF_DOCUMENT doc, FPDF_BOOKMARK bookmark) {
    ApiLock lock;
    fz_context* c = fpdf::ctx();
    if (!c || !fpdf::doc_valid(doc) || !bookmark) return nullptr;
    fpdf::NavState* state = fpdf::nav_state(doc);
    if (!state) return nullptr;
    auto* current = reinterpret_cast<pdf_obj*>(bookmark);
    pdf_obj* next = pdf_resolve_indirect(c, fpdf::guarded_get(c, current, "Next"));
    if (!pdf_is_dict(c, next)) return nullptr;
    try {
        auto known = state->items.find(current);
        if (known == state->items.end()) {
            state->start_run(current, 1);  // a bookmark met outside any walk starts its own run
            known = state->items.find(current);
        }
        fpdf::NavState::Item item = known->second;
        if (!state->runs[item.run].insert(next).second) return nullptr;  // a loop in the outline
        state->items[next] = item;
    } catch (...) {
        return nullptr;
    }
    return reinterpret_cast<FPDF_BOOKMARK>(fpdf::borrow(doc, next));
}

FPDF_EXPORT unsigned long FPDFBookmark_GetTitle(FPDF_BOOKMARK bookmark, void* buffer, unsigned long buflen) {
    ApiLock lock;
    fz_context* c = fpdf::ctx();
    if (!c || !bookmark) return 0;
    std::u16string title = fpdf::pdf_obj_text(c, fpdf::guarded_get(c, reinterpret_cast<pdf_obj*>(bookmark), "Title"));
    return fpdf::copy_utf16(title, buffer, buflen);
}

FPDF_EXPORT int FPDFBookmark_GetCount(FPDF_BOOKMARK bookmark) {
    ApiLock lock;
    fz_context* c = fpdf::ctx();
    if (!c || !bookmark) return 0;
    return fpdf::dict_int(c, reinterpret_cast<pdf_obj*>(bookmark), "Count", 0);
}

FPDF_EXPORT FPDF_DEST FPDFBookmark_GetDest(FPDF_DOCUMENT doc, FPDF_BOOKMARK bookmark) {
    ApiLock lock;
    fz_context* c = fpdf::ctx();
    if (!c || !fpdf::doc_valid(doc) || !bookmark) return nullptr;
    pdf_obj* dest = fpdf::guarded_get(c, reinterpret_cast<pdf_obj*>(bookmark), "Dest");
    if (!dest) return nullptr;
    return reinterpret_cast<FPDF_DEST>(fpdf::borrow(doc, fpdf::resolve_dest(c, doc, dest)));
}

FPDF_EXPORT FPDF_ACTION FPDFBookmark_GetAction(FPDF_BOOKMARK bookmark) {
    ApiLock lock;
    fz_context* c = fpdf::ctx();
    if (!c || !bookmark) return nullptr;
    pdf_obj* action = pdf_resolve_indirect(c, fpdf::guarded_get(c, reinterpret_cast<pdf_obj*>(bookmark), "A"));
    return pdf_is_dict(c, action) ? reinterpret_cast<FPDF_ACTION>(action) : nullptr;
}

// ---- destinations ------------------------------------------------------------------------------

FPDF_EXPORT int FPDFDest_GetDestPageIndex(FPDF_DOCUMENT doc, FPDF_DEST dest) {
    ApiLock lock;
    fz_context* c = fpdf::ctx();
    if (!c || !fpdf::doc_valid(doc) || !dest) return -1;
    volatile int index = -1;
    fz_try(c) {
        pdf_obj* page = pdf_array_get(c, reinterpret_cast<pdf_obj*>(dest), 0);
        if (pdf_is_int(c, page))
            index = pdf_to_int(c, page);
        else if (pdf_is_dict(c, page))
            index = pdf_lookup_page_number(c, doc->pdf, page);
    }
    fz_catch(c) { index = -1; }
    return index < 0 ? -1 : index;
}

FPDF_EXPORT unsigned long FPDFDest_GetView(FPDF_DEST dest, unsigned long* num_params, float params[4]) {
    ApiLock lock;
    fz_context* c = fpdf::ctx();
    if (num_params) *num_params = 0;
    if (!c || !dest) return 0;
    auto* arr = reinterpret_cast<pdf_obj*>(dest);
    int code = fpdf::view_code(pdf_to_name(c, pdf_array_get(c, arr, 1)));
    if (code == 0) return 0;
    int len = pdf_array_len(c, arr);
    unsigned long n = 0;
    for (int i = 2; i < len && n < 4; ++i, ++n)
        if (params) params[n] = pdf_to_real(c, pdf_array_get(c, arr, i));  // null gives 0
    if (num_params) *num_params = n;
    return static_cast<unsigned long>(code);
}

FPDF_EXPORT FPDF_BOOL FPDFDest_GetLocationInPage(FPDF_DEST dest, FPDF_BOOL* has_x, FPDF_BOOL* has_y,
                                                 FPDF_BOOL* has_zoom, float* x, float* y, float* zoom) {
    ApiLock lock;
    fz_context* c = fpdf::ctx();
    if (!c || !dest || !has_x || !has_y || !has_zoom || !x || !y || !zoom) return 0;
    auto* arr = reinterpret_cast<pdf_obj*>(dest);
    if (fpdf::view_code(pdf_to_name(c, pdf_array_get(c, arr, 1))) != 1) return 0;
    pdf_obj* vx = pdf_array_get(c, arr, 2);
    pdf_obj* vy = pdf_array_get(c, arr, 3);
    pdf_obj* vz = pdf_array_get(c, arr, 4);
    *has_x = pdf_is_number(c, vx);
    *has_y = pdf_is_number(c, vy);
    *has_zoom = pdf_is_number(c, vz);
    *x = *has_x ? pdf_to_real(c, vx) : 0;
    *y = *has_y ? pdf_to_real(c, vy) : 0;
    *zoom = *has_zoom ? pdf_to_real(c, vz) : 0;
    return 1;
}

// ---- actions -----------------------------------------------------------------------------------

FPDF_EXPORT unsigned long FPDFAction_GetType(FPDF_ACTION action) {
    ApiLock lock;
    fz_context* c = fpdf::ctx();
    if (!c || !action) return 0;
    const char* s = fpdf::action_kind(c, reinterpret_cast<pdf_obj*>(action));
    if (!s) return 0;
    static const char* const kinds[] = {"GoTo", "GoToR", "URI", "Launch", "GoToE"};
    for (int i = 0; i < 5; ++i)
        if (!std::strcmp(s, kinds[i])) return static_cast<unsigned long>(i + 1);
    return 0;
}

FPDF_EXPORT FPDF_DEST FPDFAction_GetDest(FPDF_DOCUMENT doc, FPDF_ACTION action) {
    ApiLock lock;
    fz_context* c = fpdf::ctx();
    if (!c || !fpdf::doc_valid(doc) || !action) return nullptr;
    return reinterpret_cast<FPDF_DEST>(
        fpdf::borrow(doc, fpdf::action_dest(c, doc, reinterpret_cast<pdf_obj*>(action))));
}

FPDF_EXPORT unsigned long FPDFAction_GetURIPath(FPDF_DOCUMENT doc, FPDF_ACTION action, void* buffer,
                                               unsigned long buflen) {
    ApiLock lock;
    fz_context* c = fpdf::ctx();
    if (!c || !fpdf::doc_valid(doc) || !action) return 0;
    auto* a = reinterpret_cast<pdf_obj*>(action);
    const char* s = fpdf::action_kind(c, a);
    if (!s || std::strcmp(s, "URI") != 0) return 0;
    bool found = false;
    std::string uri = fpdf::pdf_obj_bytes(c, fpdf::guarded_get(c, a, "URI"), &found);
    if (!found) return 0;
    return fpdf::copy_bytes(uri, buffer, buflen);
}

// ---- links -------------------------------------------------------------------------------------

FPDF_EXPORT FPDF_BOOL FPDFLink_Enumerate(FPDF_PAGE page, int* start_pos, FPDF_LINK* link) {
    ApiLock lock;
    fz_context* c = fpdf::ctx();
    if (!c || !fpdf::page_valid(page) || !start_pos || !link || *start_pos < 0) return 0;
    pdf_obj* annots = fpdf::guarded_get(c, page->dict, "Annots");
    int n = pdf_array_len(c, annots);
    for (int i = *start_pos; i < n; ++i) {
        pdf_obj* a = fpdf::guarded_array_get(c, annots, i);
        if (!pdf_is_dict(c, a)) continue;
        const char* st = fpdf::dict_name(c, a, "Subtype");
        if (!st || std::strcmp(st, "Link") != 0) continue;
        pdf_obj* kept = fpdf::borrow(page->doc, a);
        if (!kept) return 0;
        *link = reinterpret_cast<FPDF_LINK>(kept);
        *start_pos = i + 1;
        return 1;
    }
    return 0;
}

FPDF_EXPORT FPDF_BOOL FPDFLink_GetAnnotRect(FPDF_LINK link, FS_RECTF* rect) {
    ApiLock lock;
    fz_context* c = fpdf::ctx();
    if (!c || !link || !rect) return 0;
    fz_rect r;
    if (!fpdf::read_rect(c, fpdf::guarded_get(c, reinterpret_cast<pdf_obj*>(link), "Rect"), &r)) return 0;
    rect->left = r.x0;
    rect->bottom = r.y0;
    rect->right = r.x1;
    rect->top = r.y1;
    return 1;
}

FPDF_EXPORT FPDF_ACTION FPDFLink_GetAction(FPDF_LINK link) {
    ApiLock lock;
    fz_context* c = fpdf::ctx();
    if (!c || !link) return nullptr;
    pdf_obj* action = pdf_resolve_indirect(c, fpdf::guarded_get(c, reinterpret_cast<pdf_obj*>(link), "A"));
    return pdf_is_dict(c, action) ? reinterpret_cast<FPDF_ACTION>(action) : nullptr;
}

FPDF_EXPORT FPDF_DEST FPDFLink_GetDest(FPDF_DOCUMENT doc, FPDF_LINK link) {
    ApiLock lock;
    fz_context* c = fpdf::ctx();
    if (!c || !fpdf::doc_valid(doc) || !link) return nullptr;
    auto* l = reinterpret_cast<pdf_obj*>(link);
    pdf_obj* dest = fpdf::guarded_get(c, l, "Dest");
    pdf_obj* resolved = nullptr;
    if (dest)
        resolved = fpdf::resolve_dest(c, doc, dest);
    else {
        pdf_obj* action = pdf_resolve_indirect(c, fpdf::guarded_get(c, l, "A"));
        const char* s = fpdf::action_kind(c, action);
        if (s && !std::strcmp(s, "GoTo")) resolved = fpdf::action_dest(c, doc, action);
    }
    return reinterpret_cast<FPDF_DEST>(fpdf::borrow(doc, resolved));
}
