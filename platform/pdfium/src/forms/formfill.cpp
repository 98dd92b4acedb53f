// The form-fill environment: focus, an edit buffer for text and editable
// combo fields, pending choice selections, commits through MuPDF's field
// functions, widget drawing, and the field getters.
//
// Values are committed with pdf_set_field_value / pdf_toggle_widget /
// pdf_choice_widget_set_value, then every widget of the field gets its
// appearance regenerated with pdf_update_annot, on every page that holds
// one. No JavaScript runs.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "annot/annot_list.h"
#include "document.h"
#include "lib.h"
#include "page.h"
#include "render.h"
#include "util/fz_helpers.h"
#include "util/text.h"

struct fpdf_formhandle {
    fpdf_document *doc = nullptr;     // one reference
    std::vector<fpdf_page *> pages;   // registered with FORM_OnAfterLoadPage (not owned)

    // The focused widget (none when focus == null).
    fpdf_page *focus_page = nullptr;  // one reference while focused
    pdf_obj *focus = nullptr;         // kept widget dictionary
    int type = FPDF_FORMFIELD_UNKNOWN;
    int flags = 0;                    // the field's /Ff
    int max_len = 0;                  // text fields: /MaxLen, 0 when unlimited
    bool editable = false;            // text or editable combo: the edit buffer is used
    std::u16string edit;
    size_t anchor = 0, caret = 0;     // selection between anchor and caret
    bool edit_changed = false;
    std::vector<int> selected;        // choice fields: pending selection (option indices)
    bool selection_changed = false;
};

namespace {

using fpdf::ApiLock;

constexpr int kFlagReadOnly = 1 << 0;
constexpr int kFlagMultiline = 1 << 12;
constexpr int kFlagNoToggleToOff = 1 << 14;
constexpr int kFlagEdit = 1 << 18;
constexpr int kFlagMultiSelect = 1 << 21;
constexpr int kAnnotHidden = 2;
constexpr int kMaxDepth = 32;
constexpr size_t kMaxWidgets = 1024;  // widgets regenerated per commit

bool form_live(FPDF_FORMHANDLE form) { return fpdf::is_live(form, fpdf::Kind::FormHandle); }

int type_code(int widget_type) {
    switch (widget_type) {
        case PDF_WIDGET_TYPE_BUTTON: return FPDF_FORMFIELD_PUSHBUTTON;
        case PDF_WIDGET_TYPE_CHECKBOX: return FPDF_FORMFIELD_CHECKBOX;
        case PDF_WIDGET_TYPE_RADIOBUTTON: return FPDF_FORMFIELD_RADIOBUTTON;
        case PDF_WIDGET_TYPE_COMBOBOX: return FPDF_FORMFIELD_COMBOBOX;
        case PDF_WIDGET_TYPE_LISTBOX: return FPDF_FORMFIELD_LISTBOX;
        case PDF_WIDGET_TYPE_TEXT: return FPDF_FORMFIELD_TEXTFIELD;
        case PDF_WIDGET_TYPE_SIGNATURE: return FPDF_FORMFIELD_SIGNATURE;
        default: return FPDF_FORMFIELD_UNKNOWN;
    }
}

bool is_widget(fz_context *ctx, pdf_obj *dict) {
    return pdf_name_eq(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Subtype)), PDF_NAME(Widget));
}

// FPDF_FORMFIELD_* of a widget dictionary; 0 for non-widgets. Raises.
int field_type(fz_context *ctx, pdf_obj *dict) {
    return is_widget(ctx, dict) ? type_code(pdf_field_type(ctx, dict)) : FPDF_FORMFIELD_UNKNOWN;
}

bool is_choice(int type) { return type == FPDF_FORMFIELD_COMBOBOX || type == FPDF_FORMFIELD_LISTBOX; }
bool is_button(int type) { return type == FPDF_FORMFIELD_CHECKBOX || type == FPDF_FORMFIELD_RADIOBUTTON; }

// The terminal field a widget belongs to: the widget itself when it has a
// /T, else the nearest ancestor with one. Raises.
pdf_obj *field_of(fz_context *ctx, pdf_obj *widget) {
    pdf_obj *node = widget;
    for (int depth = 0; node && depth < kMaxDepth; ++depth) {
        if (pdf_dict_get(ctx, node, PDF_NAME(T))) return node;
        pdf_obj *parent = pdf_dict_get(ctx, node, PDF_NAME(Parent));
        if (!pdf_is_dict(ctx, parent)) break;
        node = parent;
    }
    return widget;
}

bool same_obj(fz_context *ctx, pdf_obj *a, pdf_obj *b) {
    return pdf_resolve_indirect(ctx, a) == pdf_resolve_indirect(ctx, b);
}

// Appends the widgets of a field (its terminal descendants without their own
// /T; the field itself when it has no kids) to out, up to its capacity.
// `budget` bounds the nodes visited, so shared or looping /Kids cannot make
// the walk explode. Raises.
void collect_widgets(fz_context *ctx, pdf_obj *node, int depth, int &budget, std::vector<pdf_obj *> &out) {
    if (--budget < 0) return;
    pdf_obj *kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    int n = pdf_array_len(ctx, kids);
    if (n == 0) {
        if (out.size() < out.capacity() && std::find(out.begin(), out.end(), node) == out.end())
            out.push_back(node);  // never reallocates
        return;
    }
    if (depth >= kMaxDepth) return;
    for (int i = 0; i < n && budget > 0; ++i) {
        pdf_obj *kid = pdf_resolve_indirect(ctx, pdf_array_get(ctx, kids, i));
        if (!pdf_is_dict(ctx, kid) || same_obj(ctx, kid, node)) continue;
        if (pdf_dict_get(ctx, kid, PDF_NAME(T))) continue;  // another field
        collect_widgets(ctx, kid, depth + 1, budget, out);
    }
}

// MuPDF's field functions walk /Kids recursively without a cycle guard, so
// a field tree is checked before any value is changed: from the topmost
// ancestor, no path deeper than kMaxTreeDepth (a cycle never ends) and no
// more than kMaxTreeVisits node visits counting shared kids each time (what
// MuPDF's recursion would do). Raises.
constexpr int kMaxTreeDepth = 64;
constexpr int kMaxTreeVisits = 20000;

bool subtree_bounded(fz_context *ctx, pdf_obj *node, int depth, int &visits) {
    if (depth > kMaxTreeDepth || ++visits > kMaxTreeVisits) return false;
    pdf_obj *kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    int n = pdf_array_len(ctx, kids);
    for (int i = 0; i < n; ++i) {
        pdf_obj *kid = pdf_array_get(ctx, kids, i);
        if (pdf_is_dict(ctx, kid) && !subtree_bounded(ctx, kid, depth + 1, visits)) return false;
    }
    return true;
}

bool field_tree_sane(fz_context *ctx, pdf_obj *widget) {
    pdf_obj *root = widget;
    for (int depth = 0;; ++depth) {
        pdf_obj *parent = pdf_dict_get(ctx, root, PDF_NAME(Parent));
        if (!pdf_is_dict(ctx, parent)) break;
        if (depth >= kMaxTreeDepth) return false;  // a parent cycle
        root = parent;
    }
    int visits = 0;
    return subtree_bounded(ctx, root, 0, visits);
}

// The on-state name of a check box or radio widget: the first appearance
// state other than Off. Null when none. Raises.
pdf_obj *on_state(fz_context *ctx, pdf_obj *widget) {
    pdf_obj *ap = pdf_dict_get(ctx, widget, PDF_NAME(AP));
    pdf_obj *sets[2] = {pdf_dict_get(ctx, ap, PDF_NAME(N)), pdf_dict_get(ctx, ap, PDF_NAME(D))};
    for (pdf_obj *set : sets) {
        int n = pdf_dict_len(ctx, set);
        for (int i = 0; i < n; ++i) {
            pdf_obj *key = pdf_dict_get_key(ctx, set, i);
            if (pdf_is_name(ctx, key) && !pdf_name_eq(ctx, key, PDF_NAME(Off))) return key;
        }
    }
    return nullptr;
}

bool widget_checked(fz_context *ctx, pdf_obj *widget) {
    pdf_obj *on = on_state(ctx, widget);
    return on && pdf_name_eq(ctx, pdf_dict_get(ctx, widget, PDF_NAME(AS)), on);
}

// The export value of a check box or radio widget: the field's /Opt entry at
// the widget's position among the kids when /Opt exists, else its on-state
// name. Null when neither exists. Raises.
pdf_obj *export_value(fz_context *ctx, pdf_obj *widget) {
    pdf_obj *field = field_of(ctx, widget);
    pdf_obj *opt = pdf_dict_get_inheritable(ctx, field, PDF_NAME(Opt));
    if (pdf_is_array(ctx, opt)) {
        pdf_obj *kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
        int n = pdf_array_len(ctx, kids);
        for (int i = 0; i < n; ++i)
            if (same_obj(ctx, pdf_array_get(ctx, kids, i), widget)) return pdf_array_get(ctx, opt, i);
        if (same_obj(ctx, field, widget)) return pdf_array_get(ctx, opt, 0);
    }
    return on_state(ctx, widget);
}

// Option i of a choice field: its export value (first element of a pair)
// or its display text (second element). Raises.
pdf_obj *option(fz_context *ctx, pdf_obj *widget, int i, bool display) {
    pdf_obj *entry = pdf_array_get(ctx, pdf_dict_get_inheritable(ctx, widget, PDF_NAME(Opt)), i);
    if (pdf_is_array(ctx, entry)) return pdf_array_get(ctx, entry, display && pdf_array_len(ctx, entry) > 1 ? 1 : 0);
    return entry;
}

int option_count(fz_context *ctx, pdf_obj *widget) {
    return pdf_array_len(ctx, pdf_dict_get_inheritable(ctx, widget, PDF_NAME(Opt)));
}

bool same_text(fz_context *ctx, pdf_obj *a, pdf_obj *b) {
    if (!a || !b) return false;
    if (pdf_is_name(ctx, a) || pdf_is_name(ctx, b)) {
        const char *ta = pdf_is_name(ctx, a) ? pdf_to_name(ctx, a) : pdf_to_text_string(ctx, a);
        const char *tb = pdf_is_name(ctx, b) ? pdf_to_name(ctx, b) : pdf_to_text_string(ctx, b);
        return std::strcmp(ta, tb) == 0;
    }
    return std::strcmp(pdf_to_text_string(ctx, a), pdf_to_text_string(ctx, b)) == 0;
}

// Whether option i is selected: listed in /I when present, else its export
// value equals /V or is an element of the /V array. Raises.
bool option_selected(fz_context *ctx, pdf_obj *widget, int i) {
    pdf_obj *indices = pdf_dict_get_inheritable(ctx, widget, PDF_NAME(I));
    if (pdf_is_array(ctx, indices)) {
        int n = pdf_array_len(ctx, indices);
        for (int k = 0; k < n; ++k)
            if (pdf_array_get_int(ctx, indices, k) == i) return true;
        return false;
    }
    pdf_obj *value = pdf_dict_get_inheritable(ctx, widget, PDF_NAME(V));
    pdf_obj *exported = option(ctx, widget, i, false);
    if (pdf_is_array(ctx, value)) {
        int n = pdf_array_len(ctx, value);
        for (int k = 0; k < n; ++k)
            if (same_text(ctx, pdf_array_get(ctx, value, k), exported)) return true;
        return false;
    }
    return same_text(ctx, value, exported);
}

// The object holding a field's value as text: /V (first element of an
// array) for text and choice fields; for check boxes and radios the export
// value of the field's checked widget, or the name Off. Raises.
pdf_obj *value_object(fz_context *ctx, pdf_obj *widget, int type) {
    if (is_button(type)) {
        pdf_obj *field = field_of(ctx, widget);
        pdf_obj *kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
        int n = pdf_array_len(ctx, kids);
        if (n == 0 && widget_checked(ctx, field)) return export_value(ctx, field);
        for (int i = 0; i < n; ++i) {
            pdf_obj *kid = pdf_array_get(ctx, kids, i);
            if (pdf_is_dict(ctx, kid) && widget_checked(ctx, kid)) return export_value(ctx, kid);
        }
        return PDF_NAME(Off);
    }
    pdf_obj *v = pdf_dict_get_inheritable(ctx, widget, PDF_NAME(V));
    return pdf_is_array(ctx, v) ? pdf_array_get(ctx, v, 0) : v;
}

// ---- MuPDF widgets ---------------------------------------------------------

// MuPDF's widget object for a dictionary on a loaded page; null when the
// page's widget list does not hold it. Raises.
pdf_annot *find_widget(fz_context *ctx, pdf_page *page, pdf_obj *dict) {
    pdf_obj *target = pdf_resolve_indirect(ctx, dict);
    for (pdf_annot *w = pdf_first_widget(ctx, page); w; w = pdf_next_widget(ctx, w))
        if (pdf_resolve_indirect(ctx, pdf_annot_obj(ctx, w)) == target) return w;
    return nullptr;
}

// Page numbers of the widgets, in the same order (-1 when not found): the
// widget's /P, else a single pass over the pages' /Annots arrays. `pages`
// has the widgets' size. Raises.
void widget_page_numbers(fz_context *ctx, pdf_document *doc, const std::vector<pdf_obj *> &widgets,
                         std::vector<int> &pages) {
    bool missing = false;
    for (size_t i = 0; i < widgets.size(); ++i) {
        pages[i] = -1;
        pdf_obj *p = pdf_dict_get(ctx, widgets[i], PDF_NAME(P));
        if (pdf_is_dict(ctx, p)) pages[i] = pdf_lookup_page_number(ctx, doc, p);
        if (pages[i] < 0) missing = true;
    }
    if (!missing) return;
    int count = pdf_count_pages(ctx, doc);
    for (int n = 0; n < count; ++n) {
        pdf_obj *annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, n), PDF_NAME(Annots));
        int len = pdf_array_len(ctx, annots);
        for (int k = 0; k < len; ++k) {
            pdf_obj *a = pdf_resolve_indirect(ctx, pdf_array_get(ctx, annots, k));
            for (size_t i = 0; i < widgets.size(); ++i)
                if (pages[i] < 0 && pdf_resolve_indirect(ctx, widgets[i]) == a) pages[i] = n;
        }
    }
}

// Regenerates the appearance of every widget of the field `widget` belongs
// to, loading the pages that hold them. `widgets` and `pages` are scratch
// space with the capacity wanted. Raises.
void update_field_widgets(fz_context *ctx, pdf_document *doc, pdf_obj *widget, std::vector<pdf_obj *> &widgets,
                          std::vector<int> &pages) {
    widgets.clear();
    int budget = 4 * static_cast<int>(kMaxWidgets);
    collect_widgets(ctx, field_of(ctx, widget), 0, budget, widgets);
    if (widgets.empty()) widgets.push_back(pdf_resolve_indirect(ctx, widget));
    pages.resize(widgets.size());  // within the reserved capacity: never throws
    widget_page_numbers(ctx, doc, widgets, pages);
    for (size_t i = 0; i < widgets.size(); ++i) {
        if (pages[i] < 0) continue;
        pdf_page *page = pdf_load_page(ctx, doc, pages[i]);
        fz_try(ctx) {
            pdf_annot *annot = find_widget(ctx, page, widgets[i]);
            if (annot) pdf_update_annot(ctx, annot);
        }
        fz_always(ctx) fz_drop_page(ctx, &page->super);
        fz_catch(ctx) fz_rethrow(ctx);
    }
}

// ---- focus and commits -----------------------------------------------------

void clear_focus(fpdf_formhandle *form) noexcept {
    fz_context *ctx = fpdf::ctx();
    if (form->focus) pdf_drop_obj(ctx, form->focus);
    if (form->focus_page) fpdf::page_release(form->focus_page);
    form->focus = nullptr;
    form->focus_page = nullptr;
    form->type = FPDF_FORMFIELD_UNKNOWN;
    form->flags = 0;
    form->editable = false;
    form->edit.clear();
    form->max_len = 0;
    form->anchor = form->caret = 0;
    form->edit_changed = false;
    form->selected.clear();
    form->selection_changed = false;
}

// Writes the pending value of the focused field into the document and
// regenerates its widgets. False when MuPDF failed.
bool commit(fpdf_formhandle *form) noexcept {
    fz_context *ctx = fpdf::ctx();
    if (!ctx || !form->focus) return false;
    bool text_commit = form->editable && form->edit_changed;
    bool choice_commit = !text_commit && is_choice(form->type) && form->selection_changed;
    if (!text_commit && !choice_commit) return true;

    std::string value;
    std::vector<pdf_obj *> widgets;
    std::vector<int> pages;
    std::vector<int> selected;
    std::vector<const char *> opts;
    try {
        value = fpdf::utf16_to_utf8(form->edit);
        widgets.reserve(kMaxWidgets);
        pages.reserve(kMaxWidgets);
        selected = form->selected;
        std::sort(selected.begin(), selected.end());
        opts.resize(selected.size() + 1, nullptr);
    } catch (...) {
        return false;
    }
    const char *text = value.c_str();
    pdf_document *doc = form->doc->pdf;
    pdf_obj *widget = form->focus;
    volatile bool ok = false;
    fz_try(ctx) {
        if (text_commit) {
            pdf_set_field_value(ctx, doc, widget, text, 1);
        } else {
            int n = 0;
            for (int index : selected) {
                pdf_obj *exported = option(ctx, widget, index, false);
                opts[static_cast<size_t>(n++)] = pdf_is_name(ctx, exported) ? pdf_to_name(ctx, exported)
                                                                            : pdf_to_text_string(ctx, exported);
            }
            pdf_page *page = fpdf::page_mupdf(ctx, form->focus_page);
            pdf_annot *annot = find_widget(ctx, page, widget);
            if (!annot) fz_throw(ctx, FZ_ERROR_GENERIC, "widget not on its page");
            pdf_choice_widget_set_value(ctx, annot, n, opts.data());
        }
        update_field_widgets(ctx, doc, widget, widgets, pages);
        ok = true;
    }
    fz_catch(ctx) ok = false;
    if (ok) {
        form->edit_changed = false;
        form->selection_changed = false;
    }
    return ok;
}

// Toggles a focused check box or radio button and regenerates its group.
bool toggle(fpdf_formhandle *form) noexcept {
    fz_context *ctx = fpdf::ctx();
    std::vector<pdf_obj *> widgets;
    std::vector<int> pages;
    try {
        widgets.reserve(kMaxWidgets);
        pages.reserve(kMaxWidgets);
    } catch (...) {
        return false;
    }
    pdf_document *doc = form->doc->pdf;
    pdf_obj *widget = form->focus;
    bool radio = form->type == FPDF_FORMFIELD_RADIOBUTTON;
    volatile bool ok = false;
    fz_try(ctx) {
        // A radio button that is on stays on when its group forbids turning
        // every button off.
        if (radio && (form->flags & kFlagNoToggleToOff) && widget_checked(ctx, widget)) {
            ok = true;
        } else {
            pdf_page *page = fpdf::page_mupdf(ctx, form->focus_page);
            pdf_annot *annot = find_widget(ctx, page, widget);
            if (!annot) fz_throw(ctx, FZ_ERROR_GENERIC, "widget not on its page");
            pdf_toggle_widget(ctx, annot);
            update_field_widgets(ctx, doc, widget, widgets, pages);
            ok = true;
        }
    }
    fz_catch(ctx) ok = false;
    return ok;
}

size_t sel_begin(const fpdf_formhandle *f) { return std::min(f->anchor, f->caret); }
size_t sel_end(const fpdf_formhandle *f) { return std::max(f->anchor, f->caret); }

// Replaces the selection with `text`, keeping within /MaxLen (0: no limit).
bool replace_selection(fpdf_formhandle *form, std::u16string text) noexcept {
    try {
        if (!(form->flags & kFlagMultiline) || form->type != FPDF_FORMFIELD_TEXTFIELD)
            text.erase(std::remove_if(text.begin(), text.end(), [](char16_t c) { return c == u'\r' || c == u'\n'; }),
                       text.end());
        size_t begin = sel_begin(form), end = sel_end(form);
        size_t kept = form->edit.size() - (end - begin);
        if (form->max_len > 0) {
            size_t max_len = static_cast<size_t>(form->max_len);
            size_t room = max_len > kept ? max_len - kept : 0;
            if (text.size() > room) {
                text.resize(room);
                // Never keep half of a surrogate pair.
                if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
            }
        }
        form->edit.replace(begin, end - begin, text);
        form->anchor = form->caret = begin + text.size();
        form->edit_changed = true;
        return true;
    } catch (...) {
        return false;
    }
}

bool backspace(fpdf_formhandle *form) noexcept {
    size_t begin = sel_begin(form), end = sel_end(form);
    if (begin == end) {
        if (begin == 0) return true;
        begin -= 1;
        // Remove a whole surrogate pair.
        if (begin > 0 && form->edit[begin] >= 0xDC00 && form->edit[begin] <= 0xDFFF &&
            form->edit[begin - 1] >= 0xD800 && form->edit[begin - 1] <= 0xDBFF)
            begin -= 1;
    }
    form->edit.erase(begin, end - begin);
    form->anchor = form->caret = begin;
    form->edit_changed = true;
    return true;
}

// The usable form handle and context, or null.
fz_context *usable(FPDF_FORMHANDLE form) {
    fz_context *ctx = fpdf::ctx();
    return ctx && form_live(form) ? ctx : nullptr;
}

// Field getters: a live environment and a widget annotation of its document.
fz_context *usable(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot) {
    fz_context *ctx = usable(form);
    return ctx && fpdf::annot_valid(annot) && annot->page->doc == form->doc ? ctx : nullptr;
}

void draw_widgets(fz_context *ctx, fpdf_page *page, fz_device *dev, fz_matrix user_to_device, int flags, void *) {
    pdf_page *mu = fpdf::page_mupdf(ctx, page);
    // A widget without appearance is drawn from its value: MuPDF synthesises
    // one when asked to update it.
    for (pdf_annot *w = pdf_first_widget(ctx, mu); w; w = pdf_next_widget(ctx, w))
        if (!pdf_dict_get(ctx, pdf_annot_obj(ctx, w), PDF_NAME(AP))) pdf_update_annot(ctx, w);
    fz_matrix ctm = fpdf::undo_page_transform(ctx, mu, user_to_device);
    pdf_run_page_widgets_with_usage(ctx, mu, dev, ctm, fpdf::render_usage(flags), nullptr);
}

}  // namespace

extern "C" {

FPDF_EXPORT FPDF_FORMHANDLE FPDFDOC_InitFormFillEnvironment(FPDF_DOCUMENT document, FPDF_FORMFILLINFO *info) {
    ApiLock lock;
    if (!fpdf::ctx() || !fpdf::doc_valid(document) || !info || (info->version != 1 && info->version != 2))
        return nullptr;
    fpdf_formhandle *form = new (std::nothrow) fpdf_formhandle;
    if (!form) return nullptr;
    if (!fpdf::register_handle(form, fpdf::Kind::FormHandle)) {
        delete form;
        return nullptr;
    }
    form->doc = document;
    fpdf::doc_retain(document);
    return form;
}

FPDF_EXPORT void FPDFDOC_ExitFormFillEnvironment(FPDF_FORMHANDLE form) {
    ApiLock lock;
    if (!usable(form)) return;
    commit(form);
    clear_focus(form);
    fpdf::unregister_handle(form);
    fpdf::doc_release(form->doc);
    delete form;
}

FPDF_EXPORT void FORM_OnAfterLoadPage(FPDF_PAGE page, FPDF_FORMHANDLE form) {
    ApiLock lock;
    if (!usable(form) || !fpdf::page_valid(page) || page->doc != form->doc) return;
    if (std::find(form->pages.begin(), form->pages.end(), page) != form->pages.end()) return;
    try {
        form->pages.push_back(page);
    } catch (...) {
    }
}

FPDF_EXPORT void FORM_OnBeforeClosePage(FPDF_PAGE page, FPDF_FORMHANDLE form) {
    ApiLock lock;
    if (!usable(form) || !page) return;
    if (form->focus_page == page) {
        commit(form);
        clear_focus(form);
    }
    form->pages.erase(std::remove(form->pages.begin(), form->pages.end(), page), form->pages.end());
}

FPDF_EXPORT FPDF_BOOL FORM_SetFocusedAnnot(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot) {
    ApiLock lock;
    fz_context *ctx = usable(form, annot);
    if (!ctx) return 0;
    volatile int type = FPDF_FORMFIELD_UNKNOWN;
    volatile int flags = 0;
    volatile bool hidden = false;
    volatile int max_len = 0;
    pdf_obj *volatile value = nullptr;
    fz_try(ctx) {
        type = field_type(ctx, annot->dict);
        if (!field_tree_sane(ctx, annot->dict)) type = FPDF_FORMFIELD_UNKNOWN;
        flags = pdf_field_flags(ctx, annot->dict);
        if (type == FPDF_FORMFIELD_TEXTFIELD) max_len = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, annot->dict, PDF_NAME(MaxLen)));
        hidden = (pdf_dict_get_int(ctx, annot->dict, PDF_NAME(F)) & kAnnotHidden) != 0;
        value = value_object(ctx, annot->dict, type);
    }
    fz_catch(ctx) type = FPDF_FORMFIELD_UNKNOWN;
    if (type == FPDF_FORMFIELD_UNKNOWN || type == FPDF_FORMFIELD_SIGNATURE || hidden) return 0;

    // Moving the focus commits the field that had it.
    if (form->focus) {
        commit(form);
        clear_focus(form);
    }
    std::u16string text = fpdf::pdf_obj_text(ctx, value);
    std::vector<int> selected;
    if (is_choice(type)) {
        volatile int count = 0;
        fz_try(ctx) count = option_count(ctx, annot->dict);
        fz_catch(ctx) count = 0;
        for (int i = 0; i < count; ++i) {
            volatile bool on = false;
            fz_try(ctx) on = option_selected(ctx, annot->dict, i);
            fz_catch(ctx) on = false;
            if (on) {
                try {
                    selected.push_back(i);
                } catch (...) {
                    return 0;
                }
            }
        }
    }
    form->focus = fpdf::keep(ctx, annot->dict);
    form->focus_page = annot->page;
    fpdf::page_retain(annot->page);
    form->type = type;
    form->flags = flags;
    form->max_len = max_len;
    form->editable = type == FPDF_FORMFIELD_TEXTFIELD || (type == FPDF_FORMFIELD_COMBOBOX && (flags & kFlagEdit));
    form->edit = std::move(text);
    form->anchor = form->caret = form->edit.size();
    form->selected = std::move(selected);
    return 1;
}

FPDF_EXPORT FPDF_BOOL FORM_SelectAllText(FPDF_FORMHANDLE form, FPDF_PAGE page) {
    ApiLock lock;
    if (!usable(form) || !fpdf::page_valid(page) || !form->focus || !form->editable) return 0;
    form->anchor = 0;
    form->caret = form->edit.size();
    return 1;
}

FPDF_EXPORT FPDF_BOOL FORM_OnChar(FPDF_FORMHANDLE form, FPDF_PAGE page, int nChar, int) {
    ApiLock lock;
    if (!usable(form) || !fpdf::page_valid(page) || !form->focus) return 0;
    if (form->flags & kFlagReadOnly) return 0;
    if (is_button(form->type)) return nChar == ' ' && toggle(form) ? 1 : 0;
    if (!form->editable) return 0;
    if (nChar == 8) return backspace(form) ? 1 : 0;
    if (nChar < 32 || nChar > 0x10FFFF) return 0;
    std::u16string ch;
    try {
        if (nChar > 0xFFFF) {
            unsigned v = static_cast<unsigned>(nChar) - 0x10000;
            ch.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            ch.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            ch.push_back(static_cast<char16_t>(nChar));
        }
    } catch (...) {
        return 0;
    }
    return replace_selection(form, std::move(ch)) ? 1 : 0;
}

FPDF_EXPORT void FORM_ReplaceSelection(FPDF_FORMHANDLE form, FPDF_PAGE page, FPDF_WIDESTRING text) {
    ApiLock lock;
    if (!usable(form) || !fpdf::page_valid(page) || !form->focus || !form->editable) return;
    if (form->flags & kFlagReadOnly) return;
    std::u16string value;
    try {
        value = fpdf::from_widestring(text);
    } catch (...) {
        return;
    }
    replace_selection(form, std::move(value));
}

FPDF_EXPORT FPDF_BOOL FORM_ForceToKillFocus(FPDF_FORMHANDLE form) {
    ApiLock lock;
    if (!usable(form) || !form->focus) return 0;
    bool ok = commit(form);
    clear_focus(form);
    return ok ? 1 : 0;
}

FPDF_EXPORT FPDF_BOOL FORM_SetIndexSelected(FPDF_FORMHANDLE form, FPDF_PAGE page, int index, FPDF_BOOL selected) {
    ApiLock lock;
    fz_context *ctx = usable(form);
    if (!ctx || !fpdf::page_valid(page) || !form->focus || !is_choice(form->type) || index < 0) return 0;
    if (form->flags & kFlagReadOnly) return 0;
    volatile int count = 0;
    pdf_obj *volatile exported = nullptr;
    fz_try(ctx) {
        count = option_count(ctx, form->focus);
        if (index < count) exported = option(ctx, form->focus, index, false);
    }
    fz_catch(ctx) count = 0;
    if (index >= count) return 0;
    try {
        auto &sel = form->selected;
        auto it = std::find(sel.begin(), sel.end(), index);
        if (selected) {
            bool multi = form->type == FPDF_FORMFIELD_LISTBOX && (form->flags & kFlagMultiSelect);
            if (!multi) sel.clear();
            if (std::find(sel.begin(), sel.end(), index) == sel.end()) sel.push_back(index);
            if (form->type == FPDF_FORMFIELD_COMBOBOX) {
                // The chosen option becomes the combo's text.
                form->edit = fpdf::pdf_obj_text(ctx, exported);
                form->anchor = form->caret = form->edit.size();
                form->edit_changed = false;
            }
        } else if (it != sel.end()) {
            sel.erase(it);
        }
        form->selection_changed = true;
    } catch (...) {
        return 0;
    }
    return 1;
}

FPDF_EXPORT void FPDF_FFLDraw(FPDF_FORMHANDLE form, FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y,
                              int size_x, int size_y, int rotate, int flags) {
    ApiLock lock;
    fz_context *ctx = usable(form);
    if (!ctx || !bitmap || !bitmap->buffer || !fpdf::page_valid(page) || page->doc != form->doc) return;
    if (size_x <= 0 || size_y <= 0 || fpdf::bitmap_bytes_per_pixel(bitmap->format) == 0) return;
    fpdf::PageGeometry g;
    if (!fpdf::page_geometry(ctx, page->dict, &g)) return;
    fz_matrix m = fpdf::display_matrix(g, start_x, start_y, size_x, size_y, rotate);
    fz_irect target = fz_make_irect(start_x, start_y, start_x + size_x, start_y + size_y);
    fz_irect clip = fz_intersect_irect(target, fz_round_rect(fz_transform_rect(g.box, m)));
    fpdf::render_into_bitmap(bitmap, page, m, clip, flags, draw_widgets, nullptr);
}

FPDF_EXPORT int FPDFAnnot_GetFormFieldType(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot) {
    ApiLock lock;
    fz_context *ctx = usable(form, annot);
    if (!ctx) return FPDF_FORMFIELD_UNKNOWN;
    volatile int type = FPDF_FORMFIELD_UNKNOWN;
    fz_try(ctx) type = field_type(ctx, annot->dict);
    fz_catch(ctx) type = FPDF_FORMFIELD_UNKNOWN;
    return type;
}

FPDF_EXPORT int FPDFAnnot_GetFormFieldFlags(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot) {
    ApiLock lock;
    fz_context *ctx = usable(form, annot);
    if (!ctx) return -1;
    volatile int flags = -1;
    fz_try(ctx) flags = is_widget(ctx, annot->dict) ? pdf_field_flags(ctx, annot->dict) : -1;
    fz_catch(ctx) flags = -1;
    return flags;
}

FPDF_EXPORT unsigned long FPDFAnnot_GetFormFieldName(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot,
                                                     FPDF_WCHAR *buffer, unsigned long buflen) {
    ApiLock lock;
    fz_context *ctx = usable(form, annot);
    if (!ctx) return 0;
    char *volatile name = nullptr;
    fz_try(ctx) {
        if (is_widget(ctx, annot->dict)) name = pdf_field_name(ctx, annot->dict);
    }
    fz_catch(ctx) name = nullptr;
    if (!name) return 0;
    unsigned long result = 0;
    try {
        result = fpdf::copy_utf16(fpdf::utf8_to_utf16(name), buffer, buflen);
    } catch (...) {
        result = 0;
    }
    fz_free(ctx, name);
    return result;
}

FPDF_EXPORT unsigned long FPDFAnnot_GetFormFieldAlternateName(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot,
                                                              FPDF_WCHAR *buffer, unsigned long buflen) {
    ApiLock lock;
    fz_context *ctx = usable(form, annot);
    if (!ctx) return 0;
    pdf_obj *volatile tu = nullptr;
    volatile bool widget = false;
    fz_try(ctx) {
        widget = is_widget(ctx, annot->dict);
        if (widget) tu = pdf_dict_get(ctx, field_of(ctx, annot->dict), PDF_NAME(TU));
    }
    fz_catch(ctx) widget = false;
    if (!widget) return 0;
    return fpdf::copy_utf16(fpdf::pdf_obj_text(ctx, tu), buffer, buflen);
}

FPDF_EXPORT unsigned long FPDFAnnot_GetFormFieldValue(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot,
                                                      FPDF_WCHAR *buffer, unsigned long buflen) {
    ApiLock lock;
    fz_context *ctx = usable(form, annot);
    if (!ctx) return 0;
    pdf_obj *volatile value = nullptr;
    volatile int type = FPDF_FORMFIELD_UNKNOWN;
    fz_try(ctx) {
        type = field_type(ctx, annot->dict);
        if (type != FPDF_FORMFIELD_UNKNOWN) value = value_object(ctx, annot->dict, type);
    }
    fz_catch(ctx) type = FPDF_FORMFIELD_UNKNOWN;
    if (type == FPDF_FORMFIELD_UNKNOWN) return 0;
    return fpdf::copy_utf16(fpdf::pdf_obj_text(ctx, value), buffer, buflen);
}

FPDF_EXPORT unsigned long FPDFAnnot_GetFormFieldExportValue(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot,
                                                            FPDF_WCHAR *buffer, unsigned long buflen) {
    ApiLock lock;
    fz_context *ctx = usable(form, annot);
    if (!ctx) return 0;
    pdf_obj *volatile value = nullptr;
    fz_try(ctx) {
        if (is_button(field_type(ctx, annot->dict))) value = export_value(ctx, annot->dict);
    }
    fz_catch(ctx) value = nullptr;
    if (!value) return 0;
    return fpdf::copy_utf16(fpdf::pdf_obj_text(ctx, value), buffer, buflen);
}

FPDF_EXPORT FPDF_BOOL FPDFAnnot_IsChecked(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot) {
    ApiLock lock;
    fz_context *ctx = usable(form, annot);
    if (!ctx) return 0;
    volatile int checked = 0;
    fz_try(ctx) checked = is_button(field_type(ctx, annot->dict)) && widget_checked(ctx, annot->dict);
    fz_catch(ctx) checked = 0;
    return checked;
}

FPDF_EXPORT int FPDFAnnot_GetOptionCount(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot) {
    ApiLock lock;
    fz_context *ctx = usable(form, annot);
    if (!ctx) return -1;
    volatile int count = -1;
    fz_try(ctx) count = is_choice(field_type(ctx, annot->dict)) ? option_count(ctx, annot->dict) : -1;
    fz_catch(ctx) count = -1;
    return count;
}

FPDF_EXPORT unsigned long FPDFAnnot_GetOptionLabel(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot, int index,
                                                   FPDF_WCHAR *buffer, unsigned long buflen) {
    ApiLock lock;
    fz_context *ctx = usable(form, annot);
    if (!ctx || index < 0) return 0;
    pdf_obj *volatile label = nullptr;
    fz_try(ctx) {
        if (is_choice(field_type(ctx, annot->dict)) && index < option_count(ctx, annot->dict))
            label = option(ctx, annot->dict, index, true);
    }
    fz_catch(ctx) label = nullptr;
    if (!label) return 0;
    return fpdf::copy_utf16(fpdf::pdf_obj_text(ctx, label), buffer, buflen);
}

FPDF_EXPORT FPDF_BOOL FPDFAnnot_IsOptionSelected(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot, int index) {
    ApiLock lock;
    fz_context *ctx = usable(form, annot);
    if (!ctx || index < 0) return 0;
    volatile int selected = 0;
    fz_try(ctx) {
        if (is_choice(field_type(ctx, annot->dict)) && index < option_count(ctx, annot->dict))
            selected = option_selected(ctx, annot->dict, index);
    }
    fz_catch(ctx) selected = 0;
    return selected;
}

}  // extern "C"
