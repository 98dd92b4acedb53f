// Conventions for calling MuPDF from this library, and small helpers that
// wrap common reads so callers need no fz_try of their own.
//
// MuPDF reports errors with setjmp/longjmp (fz_try / fz_always / fz_catch):
//  - Between fz_try and fz_catch keep only trivially destructible locals. A
//    longjmp skips C++ destructors, so std::string, std::vector, lock guards
//    and the like are created before the fz_try (or after the fz_catch).
//  - Inside fz_try you may call C++ helpers as long as they never raise a
//    MuPDF error themselves (they catch their own std::bad_alloc).
//  - A local written inside fz_try and read after a caught error must be
//    declared volatile (setjmp rules).
//  - Never return, break or goto out of an fz_try block: that leaves MuPDF's
//    error stack unbalanced. Set a flag and return after fz_catch.
//  - Entry points return their documented failure value from fz_catch; no
//    MuPDF error and no C++ exception leaves the library.
//  - Callbacks that MuPDF calls (processor operators, font hooks) are
//    noexcept and may call fz_throw only while no C++ object is alive in
//    their frame.
// Functions of this library whose comment says "raises" may raise a MuPDF
// error and must be called inside fz_try; all others never raise.
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace fpdf {

// Reads a number array of four into a normalised rectangle (x0 <= x1,
// y0 <= y1). False when obj is not an array of at least four numbers.
bool read_rect(fz_context *ctx, pdf_obj *obj, fz_rect *out) noexcept;

// Integer / real / name reads that swallow errors (missing or wrong type gives
// the fallback).
int dict_int(fz_context *ctx, pdf_obj *dict, const char *key, int fallback) noexcept;
float dict_real(fz_context *ctx, pdf_obj *dict, const char *key, float fallback) noexcept;
bool dict_bool(fz_context *ctx, pdf_obj *dict, const char *key, bool fallback) noexcept;
// The entry's name, or null. The returned text lives as long as the object.
const char *dict_name(fz_context *ctx, pdf_obj *dict, const char *key) noexcept;

// pdf_keep_obj / pdf_drop_obj never raise; these keep call sites short.
inline pdf_obj *keep(fz_context *ctx, pdf_obj *obj) noexcept { return pdf_keep_obj(ctx, obj); }
inline void drop(fz_context *ctx, pdf_obj *obj) noexcept { pdf_drop_obj(ctx, obj); }

}  // namespace fpdf
