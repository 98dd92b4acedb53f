// Reads of common PDF values that never raise.
#include "util/fz_helpers.h"

namespace fpdf {

bool read_rect(fz_context *ctx, pdf_obj *obj, fz_rect *out) noexcept {
    volatile bool ok = false;
    fz_rect r = fz_empty_rect;
    fz_try(ctx) {
        pdf_obj *a = pdf_resolve_indirect(ctx, obj);
        if (pdf_is_array(ctx, a) && pdf_array_len(ctx, a) >= 4) {
            bool numbers = true;
            for (int i = 0; i < 4; ++i) numbers = numbers && pdf_is_number(ctx, pdf_array_get(ctx, a, i));
            if (numbers) {
                float x0 = pdf_array_get_real(ctx, a, 0), y0 = pdf_array_get_real(ctx, a, 1);
                float x1 = pdf_array_get_real(ctx, a, 2), y1 = pdf_array_get_real(ctx, a, 3);
                r.x0 = fz_min(x0, x1);
                r.x1 = fz_max(x0, x1);
                r.y0 = fz_min(y0, y1);
                r.y1 = fz_max(y0, y1);
                ok = true;
            }
        }
    }
    fz_catch(ctx) ok = false;
    if (ok) *out = r;
    return ok;
}

int dict_int(fz_context *ctx, pdf_obj *dict, const char *key, int fallback) noexcept {
    volatile int value = fallback;
    fz_try(ctx) {
        pdf_obj *v = pdf_dict_gets(ctx, dict, key);
        if (pdf_is_number(ctx, v)) value = pdf_to_int(ctx, v);
    }
    fz_catch(ctx) value = fallback;
    return value;
}

float dict_real(fz_context *ctx, pdf_obj *dict, const char *key, float fallback) noexcept {
    volatile float value = fallback;
    fz_try(ctx) {
        pdf_obj *v = pdf_dict_gets(ctx, dict, key);
        if (pdf_is_number(ctx, v)) value = pdf_to_real(ctx, v);
    }
    fz_catch(ctx) value = fallback;
    return value;
}

bool dict_bool(fz_context *ctx, pdf_obj *dict, const char *key, bool fallback) noexcept {
    volatile bool value = fallback;
    fz_try(ctx) {
        pdf_obj *v = pdf_dict_gets(ctx, dict, key);
        if (pdf_is_bool(ctx, v)) value = pdf_to_bool(ctx, v) != 0;
    }
    fz_catch(ctx) value = fallback;
    return value;
}

const char *dict_name(fz_context *ctx, pdf_obj *dict, const char *key) noexcept {
    const char *volatile name = nullptr;
    fz_try(ctx) {
        pdf_obj *v = pdf_dict_gets(ctx, dict, key);
        if (pdf_is_name(ctx, v)) name = pdf_to_name(ctx, v);
    }
    fz_catch(ctx) name = nullptr;
    return name;
}

}  // namespace fpdf
