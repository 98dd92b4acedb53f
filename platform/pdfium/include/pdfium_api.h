/*
 * pdfium_api.h: the C interface of libpdfium.so, our rendering library.
 *
 * Every function below is exported with C linkage and default visibility;
 * everything else in the library stays hidden. The program binds these
 * functions with dlsym, so this header lists exactly what the library exports.
 *
 * Conventions shared by every group:
 *  - Handles are opaque pointers; a null handle makes a call fail with its
 *    failure value (null, 0, false or -1, as stated per function).
 *  - Every function except the FPDFBitmap_* family must be called by the
 *    thread holding the program's library lock. Calls made without it are
 *    unsupported; the library serialises them internally so that they stay
 *    memory-safe, but their results are not defined by the caller's order.
 *  - Functions returning text return the number of bytes the whole text needs
 *    including its terminating NUL (2 bytes for UTF-16LE, 1 for 8-bit text);
 *    the text is copied only when the buffer is non-null and at least that
 *    long, otherwise nothing is written.
 *  - Page geometry is in PDF user space (y up) and ignores /UserUnit.
 */
#ifndef VELTO_PDFIUM_API_H
#define VELTO_PDFIUM_API_H

#include <stddef.h>
#include <stdint.h>

#define FPDF_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Handles                                                                  */
/* ------------------------------------------------------------------------ */

typedef struct fpdf_document *FPDF_DOCUMENT;
typedef struct fpdf_page *FPDF_PAGE;
typedef struct fpdf_textpage *FPDF_TEXTPAGE;
typedef struct fpdf_pageobject *FPDF_PAGEOBJECT;
typedef struct fpdf_pageobjectmark *FPDF_PAGEOBJECTMARK;
typedef struct fpdf_clippath *FPDF_CLIPPATH;
typedef struct fpdf_pathsegment *FPDF_PATHSEGMENT;
typedef struct fpdf_font *FPDF_FONT;
typedef struct fpdf_annotation *FPDF_ANNOTATION;
typedef struct fpdf_link *FPDF_LINK;           /* a link annotation dictionary (borrowed) */
typedef struct fpdf_action *FPDF_ACTION;       /* an action dictionary (borrowed) */
typedef struct fpdf_dest *FPDF_DEST;           /* a destination array (borrowed) */
typedef struct fpdf_bookmark *FPDF_BOOKMARK;   /* an outline item (borrowed) */
typedef struct fpdf_signature *FPDF_SIGNATURE; /* a signature field (borrowed) */
typedef struct fpdf_bitmap *FPDF_BITMAP;
typedef struct fpdf_formhandle *FPDF_FORMHANDLE;

/* ------------------------------------------------------------------------ */
/* Shared types                                                             */
/* ------------------------------------------------------------------------ */

typedef int FPDF_BOOL; /* non-zero = true */
typedef unsigned long FPDF_DWORD;
typedef unsigned short FPDF_WCHAR;         /* one UTF-16LE code unit */
typedef const FPDF_WCHAR *FPDF_WIDESTRING; /* NUL-terminated UTF-16LE */

typedef struct {
    float left, top, right, bottom; /* top > bottom */
} FS_RECTF;

typedef struct {
    float width, height;
} FS_SIZEF;

typedef struct {
    float x, y;
} FS_POINTF;

typedef struct {
    float a, b, c, d, e, f; /* x' = a*x + c*y + e, y' = b*x + d*y + f */
} FS_MATRIX;

typedef struct {
    float x1, y1, x2, y2, x3, y3, x4, y4;
} FS_QUADPOINTSF;

typedef struct {
    unsigned int width, height;
    float horizontal_dpi, vertical_dpi;
    unsigned int bits_per_pixel;
    int colorspace;
    int marked_content_id;
} FPDF_IMAGEOBJ_METADATA;

typedef struct FPDF_FILEWRITE_ {
    int version; /* 1 */
    /* Returns non-zero on success. */
    int (*WriteBlock)(struct FPDF_FILEWRITE_ *self, const void *data, unsigned long size);
} FPDF_FILEWRITE;

typedef struct {
    int version; /* only this field is read */
    const char *const *user_font_paths;
    void *reserved[4];
} FPDF_LIBRARY_CONFIG;

typedef struct {
    int version; /* 1 or 2 */
    int xfa_disabled;
} FPDF_FORMFILLINFO;

typedef struct FPDF_SYSFONTINFO_ {
    int version; /* 1 or 2 */
    void (*Release)(struct FPDF_SYSFONTINFO_ *self);
    void (*EnumFonts)(struct FPDF_SYSFONTINFO_ *self, void *mapper);
    void *(*MapFont)(struct FPDF_SYSFONTINFO_ *self, int weight, FPDF_BOOL italic, int charset,
                     int pitch_family, const char *face, FPDF_BOOL *exact);
    void *(*GetFont)(struct FPDF_SYSFONTINFO_ *self, const char *face);
    unsigned long (*GetFontData)(struct FPDF_SYSFONTINFO_ *self, void *font, unsigned int table,
                                 unsigned char *buffer, unsigned long size);
    unsigned long (*GetFaceName)(struct FPDF_SYSFONTINFO_ *self, void *font, char *buffer,
                                 unsigned long size);
    int (*GetFontCharset)(struct FPDF_SYSFONTINFO_ *self, void *font);
    void (*DeleteFont)(struct FPDF_SYSFONTINFO_ *self, void *font);
} FPDF_SYSFONTINFO;

/* ------------------------------------------------------------------------ */
/* Constants                                                                */
/* ------------------------------------------------------------------------ */

/* FPDF_GetLastError codes */
#define FPDF_ERR_SUCCESS 0
#define FPDF_ERR_UNKNOWN 1 /* also out of memory */
#define FPDF_ERR_FILE 2
#define FPDF_ERR_FORMAT 3
#define FPDF_ERR_PASSWORD 4
#define FPDF_ERR_SECURITY 5 /* unsupported security handler */
#define FPDF_ERR_PAGE 6

/* Bitmap formats */
#define FPDFBitmap_Unknown 0
#define FPDFBitmap_Gray 1
#define FPDFBitmap_BGR 2
#define FPDFBitmap_BGRx 3
#define FPDFBitmap_BGRA 4

/* Render flags (others are accepted and ignored) */
#define FPDF_ANNOT 0x01
#define FPDF_REVERSE_BYTE_ORDER 0x10
#define FPDF_PRINTING 0x800

/* Save flags */
#define FPDF_INCREMENTAL 1
#define FPDF_NO_INCREMENTAL 2
#define FPDF_REMOVE_SECURITY 3

/* Page object types */
#define FPDF_PAGEOBJ_UNKNOWN 0
#define FPDF_PAGEOBJ_TEXT 1
#define FPDF_PAGEOBJ_PATH 2
#define FPDF_PAGEOBJ_IMAGE 3
#define FPDF_PAGEOBJ_SHADING 4
#define FPDF_PAGEOBJ_FORM 5

/* Path fill modes */
#define FPDF_FILLMODE_NONE 0
#define FPDF_FILLMODE_ALTERNATE 1 /* even-odd */
#define FPDF_FILLMODE_WINDING 2   /* non-zero */

/* Annotation subtypes */
#define FPDF_ANNOT_UNKNOWN 0
#define FPDF_ANNOT_TEXT 1
#define FPDF_ANNOT_LINK 2
#define FPDF_ANNOT_FREETEXT 3
#define FPDF_ANNOT_LINE 4
#define FPDF_ANNOT_SQUARE 5
#define FPDF_ANNOT_CIRCLE 6
#define FPDF_ANNOT_POLYGON 7
#define FPDF_ANNOT_POLYLINE 8
#define FPDF_ANNOT_HIGHLIGHT 9
#define FPDF_ANNOT_UNDERLINE 10
#define FPDF_ANNOT_SQUIGGLY 11
#define FPDF_ANNOT_STRIKEOUT 12
#define FPDF_ANNOT_STAMP 13
#define FPDF_ANNOT_CARET 14
#define FPDF_ANNOT_INK 15
#define FPDF_ANNOT_POPUP 16
#define FPDF_ANNOT_FILEATTACHMENT 17
#define FPDF_ANNOT_SOUND 18
#define FPDF_ANNOT_MOVIE 19
#define FPDF_ANNOT_WIDGET 20
#define FPDF_ANNOT_SCREEN 21
#define FPDF_ANNOT_PRINTERMARK 22
#define FPDF_ANNOT_TRAPNET 23
#define FPDF_ANNOT_WATERMARK 24
#define FPDF_ANNOT_THREED 25
#define FPDF_ANNOT_RICHMEDIA 26
#define FPDF_ANNOT_XFAWIDGET 27
#define FPDF_ANNOT_REDACT 28

/* Annotation flags (/F) */
#define FPDF_ANNOT_FLAG_NONE 0
#define FPDF_ANNOT_FLAG_INVISIBLE 1
#define FPDF_ANNOT_FLAG_HIDDEN 2
#define FPDF_ANNOT_FLAG_PRINT 4
#define FPDF_ANNOT_FLAG_NOZOOM 8
#define FPDF_ANNOT_FLAG_NOROTATE 16
#define FPDF_ANNOT_FLAG_NOVIEW 32
#define FPDF_ANNOT_FLAG_READONLY 64
#define FPDF_ANNOT_FLAG_LOCKED 128
#define FPDF_ANNOT_FLAG_TOGGLENOVIEW 256

/* Annotation appearance modes */
#define FPDF_ANNOT_APPEARANCEMODE_NORMAL 0
#define FPDF_ANNOT_APPEARANCEMODE_ROLLOVER 1
#define FPDF_ANNOT_APPEARANCEMODE_DOWN 2

/* Annotation colour types */
#define FPDFANNOT_COLORTYPE_Color 0         /* /C */
#define FPDFANNOT_COLORTYPE_InteriorColor 1 /* /IC */

/* Object value types */
#define FPDF_OBJECT_UNKNOWN 0
#define FPDF_OBJECT_BOOLEAN 1
#define FPDF_OBJECT_NUMBER 2
#define FPDF_OBJECT_STRING 3
#define FPDF_OBJECT_NAME 4
#define FPDF_OBJECT_ARRAY 5
#define FPDF_OBJECT_DICTIONARY 6
#define FPDF_OBJECT_STREAM 7
#define FPDF_OBJECT_NULLOBJ 8
#define FPDF_OBJECT_REFERENCE 9

/* Form field types */
#define FPDF_FORMFIELD_UNKNOWN 0
#define FPDF_FORMFIELD_PUSHBUTTON 1
#define FPDF_FORMFIELD_CHECKBOX 2
#define FPDF_FORMFIELD_RADIOBUTTON 3
#define FPDF_FORMFIELD_COMBOBOX 4
#define FPDF_FORMFIELD_LISTBOX 5
#define FPDF_FORMFIELD_TEXTFIELD 6
#define FPDF_FORMFIELD_SIGNATURE 7

/* Form types */
#define FORMTYPE_NONE 0
#define FORMTYPE_ACRO_FORM 1
#define FORMTYPE_XFA_FULL 2
#define FORMTYPE_XFA_FOREGROUND 3

/* Action types */
#define PDFACTION_UNSUPPORTED 0
#define PDFACTION_GOTO 1
#define PDFACTION_REMOTEGOTO 2
#define PDFACTION_URI 3
#define PDFACTION_LAUNCH 4
#define PDFACTION_EMBEDDEDGOTO 5

/* Destination views */
#define PDFDEST_VIEW_UNKNOWN_MODE 0
#define PDFDEST_VIEW_XYZ 1
#define PDFDEST_VIEW_FIT 2
#define PDFDEST_VIEW_FITH 3
#define PDFDEST_VIEW_FITV 4
#define PDFDEST_VIEW_FITR 5
#define PDFDEST_VIEW_FITB 6
#define PDFDEST_VIEW_FITBH 7
#define PDFDEST_VIEW_FITBV 8

/* Image colour spaces */
#define FPDF_COLORSPACE_UNKNOWN 0
#define FPDF_COLORSPACE_DEVICEGRAY 1
#define FPDF_COLORSPACE_DEVICERGB 2
#define FPDF_COLORSPACE_DEVICECMYK 3
#define FPDF_COLORSPACE_CALGRAY 4
#define FPDF_COLORSPACE_CALRGB 5
#define FPDF_COLORSPACE_LAB 6
#define FPDF_COLORSPACE_ICCBASED 7
#define FPDF_COLORSPACE_SEPARATION 8
#define FPDF_COLORSPACE_DEVICEN 9
#define FPDF_COLORSPACE_INDEXED 10
#define FPDF_COLORSPACE_PATTERN 11

/* Line caps and joins */
#define FPDF_LINECAP_BUTT 0
#define FPDF_LINECAP_ROUND 1
#define FPDF_LINECAP_PROJECTING_SQUARE 2
#define FPDF_LINEJOIN_MITER 0
#define FPDF_LINEJOIN_ROUND 1
#define FPDF_LINEJOIN_BEVEL 2

/* ======================================================================== */
/* Library and documents (lib.cpp, document.cpp)                            */
/* ======================================================================== */

FPDF_EXPORT void FPDF_InitLibrary(void);
FPDF_EXPORT void FPDF_InitLibraryWithConfig(const FPDF_LIBRARY_CONFIG *config);
/* The bytes stay owned by the caller and must live until FPDF_CloseDocument. */
FPDF_EXPORT FPDF_DOCUMENT FPDF_LoadMemDocument64(const void *data, size_t size, const char *password);
FPDF_EXPORT void FPDF_CloseDocument(FPDF_DOCUMENT document);
/* Code of the last failed document load on the calling thread (FPDF_ERR_*). */
FPDF_EXPORT unsigned long FPDF_GetLastError(void);
FPDF_EXPORT int FPDF_GetPageCount(FPDF_DOCUMENT document);

/* ======================================================================== */
/* Pages and boxes (page.cpp)                                               */
/* ======================================================================== */

FPDF_EXPORT FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index);
FPDF_EXPORT void FPDF_ClosePage(FPDF_PAGE page);
FPDF_EXPORT FPDF_BOOL FPDF_GetPageSizeByIndexF(FPDF_DOCUMENT document, int page_index, FS_SIZEF *size);
FPDF_EXPORT float FPDF_GetPageWidthF(FPDF_PAGE page);
FPDF_EXPORT float FPDF_GetPageHeightF(FPDF_PAGE page);
FPDF_EXPORT FPDF_BOOL FPDF_GetPageBoundingBox(FPDF_PAGE page, FS_RECTF *rect);
FPDF_EXPORT FPDF_BOOL FPDFPage_GetMediaBox(FPDF_PAGE page, float *left, float *bottom, float *right,
                                           float *top);
FPDF_EXPORT void FPDFPage_SetMediaBox(FPDF_PAGE page, float left, float bottom, float right, float top);
FPDF_EXPORT void FPDFPage_SetCropBox(FPDF_PAGE page, float left, float bottom, float right, float top);
/* 0-3 quarter turns clockwise. */
FPDF_EXPORT int FPDFPage_GetRotation(FPDF_PAGE page);
FPDF_EXPORT void FPDFPage_SetRotation(FPDF_PAGE page, int rotate);
FPDF_EXPORT FPDF_BOOL FPDFPage_HasTransparency(FPDF_PAGE page);

/* ======================================================================== */
/* Rendering (render.cpp) and bitmaps (bitmap.cpp)                          */
/* The Windows device-context renderer is deliberately not provided; the    */
/* print path renders bitmaps.                                              */
/* ======================================================================== */

FPDF_EXPORT void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y,
                                       int size_x, int size_y, int rotate, int flags);
FPDF_EXPORT void FPDF_RenderPageBitmapWithMatrix(FPDF_BITMAP bitmap, FPDF_PAGE page, const FS_MATRIX *matrix,
                                                 const FS_RECTF *clipping, int flags);
FPDF_EXPORT FPDF_BOOL FPDF_PageToDevice(FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y,
                                        int rotate, double page_x, double page_y, int *device_x,
                                        int *device_y);

/* The FPDFBitmap_* functions touch no shared state and may be called off-lock. */
FPDF_EXPORT FPDF_BITMAP FPDFBitmap_Create(int width, int height, int alpha);
FPDF_EXPORT FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void *first_scan, int stride);
FPDF_EXPORT void FPDFBitmap_Destroy(FPDF_BITMAP bitmap);
FPDF_EXPORT void *FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap);
FPDF_EXPORT int FPDFBitmap_GetWidth(FPDF_BITMAP bitmap);
FPDF_EXPORT int FPDFBitmap_GetHeight(FPDF_BITMAP bitmap);
FPDF_EXPORT int FPDFBitmap_GetStride(FPDF_BITMAP bitmap);
FPDF_EXPORT int FPDFBitmap_GetFormat(FPDF_BITMAP bitmap);
/* color is 0xAARRGGBB, written as straight B,G,R,A. */
FPDF_EXPORT FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height,
                                          FPDF_DWORD color);

/* ======================================================================== */
/* Text pages (text/)                                                       */
/* ======================================================================== */

FPDF_EXPORT FPDF_TEXTPAGE FPDFText_LoadPage(FPDF_PAGE page);
FPDF_EXPORT void FPDFText_ClosePage(FPDF_TEXTPAGE text_page);
FPDF_EXPORT int FPDFText_CountChars(FPDF_TEXTPAGE text_page);
FPDF_EXPORT unsigned int FPDFText_GetUnicode(FPDF_TEXTPAGE text_page, int index);
FPDF_EXPORT int FPDFText_IsGenerated(FPDF_TEXTPAGE text_page, int index);
FPDF_EXPORT FPDF_BOOL FPDFText_GetLooseCharBox(FPDF_TEXTPAGE text_page, int index, FS_RECTF *rect);
FPDF_EXPORT FPDF_BOOL FPDFText_GetCharOrigin(FPDF_TEXTPAGE text_page, int index, double *x, double *y);
FPDF_EXPORT float FPDFText_GetCharAngle(FPDF_TEXTPAGE text_page, int index);
FPDF_EXPORT double FPDFText_GetFontSize(FPDF_TEXTPAGE text_page, int index);
FPDF_EXPORT FPDF_BOOL FPDFText_GetMatrix(FPDF_TEXTPAGE text_page, int index, FS_MATRIX *matrix);
FPDF_EXPORT FPDF_PAGEOBJECT FPDFText_GetTextObject(FPDF_TEXTPAGE text_page, int index);
FPDF_EXPORT int FPDFText_GetFontWeight(FPDF_TEXTPAGE text_page, int index);

/* ======================================================================== */
/* Page objects and forms (objects/)                                        */
/* ======================================================================== */

FPDF_EXPORT int FPDFPage_CountObjects(FPDF_PAGE page);
FPDF_EXPORT FPDF_PAGEOBJECT FPDFPage_GetObject(FPDF_PAGE page, int index);
FPDF_EXPORT FPDF_BOOL FPDFPage_GenerateContent(FPDF_PAGE page);
FPDF_EXPORT int FPDFPageObj_GetType(FPDF_PAGEOBJECT page_object);
FPDF_EXPORT FPDF_BOOL FPDFPageObj_GetBounds(FPDF_PAGEOBJECT page_object, float *left, float *bottom,
                                            float *right, float *top);
FPDF_EXPORT FPDF_BOOL FPDFPageObj_GetRotatedBounds(FPDF_PAGEOBJECT page_object, FS_QUADPOINTSF *quad_points);
FPDF_EXPORT FPDF_BOOL FPDFPageObj_GetMatrix(FPDF_PAGEOBJECT page_object, FS_MATRIX *matrix);
FPDF_EXPORT FPDF_BOOL FPDFPageObj_SetMatrix(FPDF_PAGEOBJECT page_object, const FS_MATRIX *matrix);
FPDF_EXPORT void FPDFPageObj_Transform(FPDF_PAGEOBJECT page_object, double a, double b, double c, double d,
                                       double e, double f);
FPDF_EXPORT FPDF_BOOL FPDFPageObj_GetFillColor(FPDF_PAGEOBJECT page_object, unsigned int *R, unsigned int *G,
                                               unsigned int *B, unsigned int *A);
FPDF_EXPORT FPDF_BOOL FPDFPageObj_GetStrokeColor(FPDF_PAGEOBJECT page_object, unsigned int *R,
                                                 unsigned int *G, unsigned int *B, unsigned int *A);
FPDF_EXPORT FPDF_BOOL FPDFPageObj_SetStrokeColor(FPDF_PAGEOBJECT page_object, unsigned int R, unsigned int G,
                                                 unsigned int B, unsigned int A);
FPDF_EXPORT FPDF_BOOL FPDFPageObj_SetStrokeWidth(FPDF_PAGEOBJECT page_object, float width);
FPDF_EXPORT FPDF_BOOL FPDFPageObj_SetLineCap(FPDF_PAGEOBJECT page_object, int line_cap);
FPDF_EXPORT FPDF_BOOL FPDFPageObj_SetLineJoin(FPDF_PAGEOBJECT page_object, int line_join);
/* Frees a detached object only; objects owned by a page, form or annotation are left alone. */
FPDF_EXPORT void FPDFPageObj_Destroy(FPDF_PAGEOBJECT page_object);
FPDF_EXPORT int FPDFFormObj_CountObjects(FPDF_PAGEOBJECT form_object);
FPDF_EXPORT FPDF_PAGEOBJECT FPDFFormObj_GetObject(FPDF_PAGEOBJECT form_object, unsigned long index);

/* ======================================================================== */
/* Paths (objects/)                                                         */
/* ======================================================================== */

FPDF_EXPORT FPDF_PAGEOBJECT FPDFPageObj_CreateNewPath(float x, float y);
FPDF_EXPORT FPDF_BOOL FPDFPath_MoveTo(FPDF_PAGEOBJECT path, float x, float y);
FPDF_EXPORT FPDF_BOOL FPDFPath_LineTo(FPDF_PAGEOBJECT path, float x, float y);
FPDF_EXPORT FPDF_BOOL FPDFPath_BezierTo(FPDF_PAGEOBJECT path, float x1, float y1, float x2, float y2, float x3,
                                        float y3);
FPDF_EXPORT FPDF_BOOL FPDFPath_SetDrawMode(FPDF_PAGEOBJECT path, int fill_mode, FPDF_BOOL stroke);
FPDF_EXPORT FPDF_BOOL FPDFPath_GetDrawMode(FPDF_PAGEOBJECT path, int *fill_mode, FPDF_BOOL *stroke);

/* ======================================================================== */
/* Clip paths (objects/)                                                    */
/* ======================================================================== */

FPDF_EXPORT FPDF_CLIPPATH FPDFPageObj_GetClipPath(FPDF_PAGEOBJECT page_object);
FPDF_EXPORT int FPDFClipPath_CountPaths(FPDF_CLIPPATH clip_path);
FPDF_EXPORT int FPDFClipPath_CountPathSegments(FPDF_CLIPPATH clip_path, int path_index);
FPDF_EXPORT FPDF_PATHSEGMENT FPDFClipPath_GetPathSegment(FPDF_CLIPPATH clip_path, int path_index,
                                                         int segment_index);
FPDF_EXPORT FPDF_BOOL FPDFPathSegment_GetPoint(FPDF_PATHSEGMENT segment, float *x, float *y);

/* ======================================================================== */
/* Image objects (objects/)                                                 */
/* ======================================================================== */

FPDF_EXPORT FPDF_PAGEOBJECT FPDFPageObj_NewImageObj(FPDF_DOCUMENT document);
FPDF_EXPORT FPDF_BOOL FPDFImageObj_SetBitmap(FPDF_PAGE *pages, int count, FPDF_PAGEOBJECT image_object,
                                             FPDF_BITMAP bitmap);
FPDF_EXPORT FPDF_BITMAP FPDFImageObj_GetBitmap(FPDF_PAGEOBJECT image_object);
FPDF_EXPORT FPDF_BITMAP FPDFImageObj_GetRenderedBitmap(FPDF_DOCUMENT document, FPDF_PAGE page,
                                                       FPDF_PAGEOBJECT image_object);
FPDF_EXPORT FPDF_BOOL FPDFImageObj_GetImageMetadata(FPDF_PAGEOBJECT image_object, FPDF_PAGE page,
                                                    FPDF_IMAGEOBJ_METADATA *metadata);

/* ======================================================================== */
/* Text objects and fonts (objects/)                                        */
/* ======================================================================== */

FPDF_EXPORT FPDF_FONT FPDFTextObj_GetFont(FPDF_PAGEOBJECT text);
FPDF_EXPORT FPDF_BOOL FPDFTextObj_GetFontSize(FPDF_PAGEOBJECT text, float *size);
FPDF_EXPORT int FPDFTextObj_GetTextRenderMode(FPDF_PAGEOBJECT text);
FPDF_EXPORT size_t FPDFFont_GetBaseFontName(FPDF_FONT font, char *buffer, size_t length);
FPDF_EXPORT int FPDFFont_GetFlags(FPDF_FONT font);
FPDF_EXPORT int FPDFFont_GetWeight(FPDF_FONT font);
FPDF_EXPORT int FPDFFont_GetIsEmbedded(FPDF_FONT font);
/* glyph is a Unicode code point. */
FPDF_EXPORT FPDF_BOOL FPDFFont_GetGlyphWidth(FPDF_FONT font, uint32_t glyph, float font_size, float *width);

/* ======================================================================== */
/* Marked content (objects/)                                                */
/* ======================================================================== */

FPDF_EXPORT int FPDFPageObj_CountMarks(FPDF_PAGEOBJECT page_object);
FPDF_EXPORT FPDF_PAGEOBJECTMARK FPDFPageObj_GetMark(FPDF_PAGEOBJECT page_object, unsigned long index);
FPDF_EXPORT FPDF_BOOL FPDFPageObjMark_GetName(FPDF_PAGEOBJECTMARK mark, void *buffer, unsigned long buflen,
                                              unsigned long *out_buflen);
FPDF_EXPORT FPDF_BOOL FPDFPageObjMark_GetParamStringValue(FPDF_PAGEOBJECTMARK mark, const char *key,
                                                          void *buffer, unsigned long buflen,
                                                          unsigned long *out_buflen);
FPDF_EXPORT int FPDFPageObj_GetMarkedContentID(FPDF_PAGEOBJECT page_object);

/* ======================================================================== */
/* Annotations (annot/)                                                     */
/* An annotation's index is its position in the page's /Annots array.       */
/* ======================================================================== */

FPDF_EXPORT int FPDFPage_GetAnnotCount(FPDF_PAGE page);
FPDF_EXPORT FPDF_ANNOTATION FPDFPage_GetAnnot(FPDF_PAGE page, int index);
FPDF_EXPORT void FPDFPage_CloseAnnot(FPDF_ANNOTATION annot);
FPDF_EXPORT int FPDFPage_GetAnnotIndex(FPDF_PAGE page, FPDF_ANNOTATION annot);
FPDF_EXPORT FPDF_ANNOTATION FPDFPage_CreateAnnot(FPDF_PAGE page, int subtype);
FPDF_EXPORT FPDF_BOOL FPDFPage_RemoveAnnot(FPDF_PAGE page, int index);
FPDF_EXPORT int FPDFAnnot_GetSubtype(FPDF_ANNOTATION annot);
FPDF_EXPORT FPDF_BOOL FPDFAnnot_GetRect(FPDF_ANNOTATION annot, FS_RECTF *rect);
FPDF_EXPORT FPDF_BOOL FPDFAnnot_SetRect(FPDF_ANNOTATION annot, const FS_RECTF *rect);
FPDF_EXPORT int FPDFAnnot_GetFlags(FPDF_ANNOTATION annot);
FPDF_EXPORT FPDF_BOOL FPDFAnnot_SetFlags(FPDF_ANNOTATION annot, int flags);
FPDF_EXPORT FPDF_BOOL FPDFAnnot_HasKey(FPDF_ANNOTATION annot, const char *key);
FPDF_EXPORT int FPDFAnnot_GetValueType(FPDF_ANNOTATION annot, const char *key);
FPDF_EXPORT unsigned long FPDFAnnot_GetStringValue(FPDF_ANNOTATION annot, const char *key, FPDF_WCHAR *buffer,
                                                   unsigned long buflen);
FPDF_EXPORT FPDF_BOOL FPDFAnnot_SetStringValue(FPDF_ANNOTATION annot, const char *key, FPDF_WIDESTRING value);
FPDF_EXPORT FPDF_BOOL FPDFAnnot_GetNumberValue(FPDF_ANNOTATION annot, const char *key, float *value);
FPDF_EXPORT FPDF_BOOL FPDFAnnot_GetColor(FPDF_ANNOTATION annot, int type, unsigned int *R, unsigned int *G,
                                         unsigned int *B, unsigned int *A);
FPDF_EXPORT FPDF_BOOL FPDFAnnot_SetColor(FPDF_ANNOTATION annot, int type, unsigned int R, unsigned int G,
                                         unsigned int B, unsigned int A);
FPDF_EXPORT FPDF_BOOL FPDFAnnot_GetBorder(FPDF_ANNOTATION annot, float *horizontal_radius,
                                          float *vertical_radius, float *border_width);
FPDF_EXPORT FPDF_BOOL FPDFAnnot_SetBorder(FPDF_ANNOTATION annot, float horizontal_radius,
                                          float vertical_radius, float border_width);
FPDF_EXPORT FPDF_BOOL FPDFAnnot_GetLine(FPDF_ANNOTATION annot, FS_POINTF *start, FS_POINTF *end);
FPDF_EXPORT unsigned long FPDFAnnot_GetVertices(FPDF_ANNOTATION annot, FS_POINTF *buffer, unsigned long length);
FPDF_EXPORT unsigned long FPDFAnnot_GetInkListCount(FPDF_ANNOTATION annot);
FPDF_EXPORT unsigned long FPDFAnnot_GetInkListPath(FPDF_ANNOTATION annot, unsigned long path_index,
                                                   FS_POINTF *buffer, unsigned long length);
FPDF_EXPORT FPDF_BOOL FPDFAnnot_RemoveInkList(FPDF_ANNOTATION annot);
FPDF_EXPORT int FPDFAnnot_AddInkStroke(FPDF_ANNOTATION annot, const FS_POINTF *points, size_t point_count);
FPDF_EXPORT size_t FPDFAnnot_CountAttachmentPoints(FPDF_ANNOTATION annot);
FPDF_EXPORT FPDF_BOOL FPDFAnnot_GetAttachmentPoints(FPDF_ANNOTATION annot, size_t quad_index,
                                                    FS_QUADPOINTSF *quad_points);
FPDF_EXPORT FPDF_BOOL FPDFAnnot_SetAttachmentPoints(FPDF_ANNOTATION annot, size_t quad_index,
                                                    const FS_QUADPOINTSF *quad_points);
FPDF_EXPORT FPDF_BOOL FPDFAnnot_AppendAttachmentPoints(FPDF_ANNOTATION annot, const FS_QUADPOINTSF *quad_points);
FPDF_EXPORT unsigned long FPDFAnnot_GetAP(FPDF_ANNOTATION annot, int appearance_mode, FPDF_WCHAR *buffer,
                                          unsigned long buflen);
FPDF_EXPORT FPDF_BOOL FPDFAnnot_SetAP(FPDF_ANNOTATION annot, int appearance_mode, FPDF_WIDESTRING value);
FPDF_EXPORT FPDF_ANNOTATION FPDFAnnot_GetLinkedAnnot(FPDF_ANNOTATION annot, const char *key);
FPDF_EXPORT FPDF_PAGEOBJECT FPDFAnnot_GetObject(FPDF_ANNOTATION annot, int index);
FPDF_EXPORT FPDF_BOOL FPDFAnnot_AppendObject(FPDF_ANNOTATION annot, FPDF_PAGEOBJECT object);

/* ======================================================================== */
/* Form-fill environment and fields (forms/)                                */
/* ======================================================================== */

FPDF_EXPORT int FPDF_GetFormType(FPDF_DOCUMENT document);
FPDF_EXPORT FPDF_FORMHANDLE FPDFDOC_InitFormFillEnvironment(FPDF_DOCUMENT document, FPDF_FORMFILLINFO *info);
FPDF_EXPORT void FPDFDOC_ExitFormFillEnvironment(FPDF_FORMHANDLE form);
FPDF_EXPORT void FORM_OnAfterLoadPage(FPDF_PAGE page, FPDF_FORMHANDLE form);
FPDF_EXPORT void FORM_OnBeforeClosePage(FPDF_PAGE page, FPDF_FORMHANDLE form);
FPDF_EXPORT FPDF_BOOL FORM_SetFocusedAnnot(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot);
FPDF_EXPORT FPDF_BOOL FORM_SelectAllText(FPDF_FORMHANDLE form, FPDF_PAGE page);
FPDF_EXPORT FPDF_BOOL FORM_OnChar(FPDF_FORMHANDLE form, FPDF_PAGE page, int nChar, int modifier);
FPDF_EXPORT void FORM_ReplaceSelection(FPDF_FORMHANDLE form, FPDF_PAGE page, FPDF_WIDESTRING text);
FPDF_EXPORT FPDF_BOOL FORM_ForceToKillFocus(FPDF_FORMHANDLE form);
FPDF_EXPORT FPDF_BOOL FORM_SetIndexSelected(FPDF_FORMHANDLE form, FPDF_PAGE page, int index,
                                            FPDF_BOOL selected);
FPDF_EXPORT void FPDF_FFLDraw(FPDF_FORMHANDLE form, FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x,
                              int start_y, int size_x, int size_y, int rotate, int flags);
FPDF_EXPORT int FPDFAnnot_GetFormFieldType(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot);
FPDF_EXPORT int FPDFAnnot_GetFormFieldFlags(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot);
FPDF_EXPORT unsigned long FPDFAnnot_GetFormFieldName(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot,
                                                     FPDF_WCHAR *buffer, unsigned long buflen);
FPDF_EXPORT unsigned long FPDFAnnot_GetFormFieldAlternateName(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot,
                                                              FPDF_WCHAR *buffer, unsigned long buflen);
FPDF_EXPORT unsigned long FPDFAnnot_GetFormFieldValue(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot,
                                                      FPDF_WCHAR *buffer, unsigned long buflen);
FPDF_EXPORT unsigned long FPDFAnnot_GetFormFieldExportValue(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot,
                                                            FPDF_WCHAR *buffer, unsigned long buflen);
FPDF_EXPORT FPDF_BOOL FPDFAnnot_IsChecked(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot);
FPDF_EXPORT int FPDFAnnot_GetOptionCount(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot);
FPDF_EXPORT unsigned long FPDFAnnot_GetOptionLabel(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot, int index,
                                                   FPDF_WCHAR *buffer, unsigned long buflen);
FPDF_EXPORT FPDF_BOOL FPDFAnnot_IsOptionSelected(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot, int index);

/* ======================================================================== */
/* Bookmarks, destinations, actions, links (nav/)                           */
/* ======================================================================== */

FPDF_EXPORT FPDF_BOOKMARK FPDFBookmark_GetFirstChild(FPDF_DOCUMENT document, FPDF_BOOKMARK bookmark);
FPDF_EXPORT FPDF_BOOKMARK FPDFBookmark_GetNextSibling(FPDF_DOCUMENT document, FPDF_BOOKMARK bookmark);
FPDF_EXPORT unsigned long FPDFBookmark_GetTitle(FPDF_BOOKMARK bookmark, void *buffer, unsigned long buflen);
FPDF_EXPORT int FPDFBookmark_GetCount(FPDF_BOOKMARK bookmark);
FPDF_EXPORT FPDF_DEST FPDFBookmark_GetDest(FPDF_DOCUMENT document, FPDF_BOOKMARK bookmark);
FPDF_EXPORT FPDF_ACTION FPDFBookmark_GetAction(FPDF_BOOKMARK bookmark);
FPDF_EXPORT int FPDFDest_GetDestPageIndex(FPDF_DOCUMENT document, FPDF_DEST dest);
FPDF_EXPORT unsigned long FPDFDest_GetView(FPDF_DEST dest, unsigned long *num_params, float params[4]);
FPDF_EXPORT FPDF_BOOL FPDFDest_GetLocationInPage(FPDF_DEST dest, FPDF_BOOL *has_x, FPDF_BOOL *has_y,
                                                 FPDF_BOOL *has_zoom, float *x, float *y, float *zoom);
FPDF_EXPORT unsigned long FPDFAction_GetType(FPDF_ACTION action);
FPDF_EXPORT FPDF_DEST FPDFAction_GetDest(FPDF_DOCUMENT document, FPDF_ACTION action);
/* The /URI bytes as stored, plus NUL (8-bit text). */
FPDF_EXPORT unsigned long FPDFAction_GetURIPath(FPDF_DOCUMENT document, FPDF_ACTION action, void *buffer,
                                                unsigned long buflen);
FPDF_EXPORT FPDF_BOOL FPDFLink_Enumerate(FPDF_PAGE page, int *start_pos, FPDF_LINK *link_annot);
FPDF_EXPORT FPDF_BOOL FPDFLink_GetAnnotRect(FPDF_LINK link_annot, FS_RECTF *rect);
FPDF_EXPORT FPDF_ACTION FPDFLink_GetAction(FPDF_LINK link);
FPDF_EXPORT FPDF_DEST FPDFLink_GetDest(FPDF_DOCUMENT document, FPDF_LINK link);

/* ======================================================================== */
/* Signatures (document.cpp)                                                */
/* ======================================================================== */

FPDF_EXPORT int FPDF_GetSignatureCount(FPDF_DOCUMENT document);
FPDF_EXPORT FPDF_SIGNATURE FPDF_GetSignatureObject(FPDF_DOCUMENT document, int index);
FPDF_EXPORT unsigned long FPDFSignatureObj_GetContents(FPDF_SIGNATURE signature, void *buffer,
                                                       unsigned long length);

/* ======================================================================== */
/* Page labels, metadata, permissions, security, version, tagging           */
/* (document.cpp)                                                           */
/* ======================================================================== */

/* UTF-16LE; 0 when the document has no page labels or the index is out of range. */
FPDF_EXPORT unsigned long FPDF_GetPageLabel(FPDF_DOCUMENT document, int page_index, void *buffer,
                                            unsigned long buflen);
/* UTF-16LE; 0 without /Info, 2 when the key is absent. */
FPDF_EXPORT unsigned long FPDF_GetMetaText(FPDF_DOCUMENT document, const char *tag, void *buffer,
                                           unsigned long buflen);
FPDF_EXPORT unsigned long FPDF_GetDocPermissions(FPDF_DOCUMENT document);
FPDF_EXPORT unsigned long FPDF_GetDocUserPermissions(FPDF_DOCUMENT document);
FPDF_EXPORT int FPDF_GetSecurityHandlerRevision(FPDF_DOCUMENT document);
FPDF_EXPORT FPDF_BOOL FPDF_GetFileVersion(FPDF_DOCUMENT document, int *file_version);
FPDF_EXPORT FPDF_BOOL FPDFCatalog_IsTagged(FPDF_DOCUMENT document);

/* ======================================================================== */
/* Saving (save.cpp)                                                        */
/* ======================================================================== */

FPDF_EXPORT FPDF_BOOL FPDF_SaveAsCopy(FPDF_DOCUMENT document, FPDF_FILEWRITE *file_write, FPDF_DWORD flags);
FPDF_EXPORT FPDF_BOOL FPDF_SaveWithVersion(FPDF_DOCUMENT document, FPDF_FILEWRITE *file_write,
                                           FPDF_DWORD flags, int file_version);

/* ======================================================================== */
/* Page import, moves, new and deleted pages (pagetree.cpp)                 */
/* ======================================================================== */

FPDF_EXPORT FPDF_BOOL FPDF_ImportPagesByIndex(FPDF_DOCUMENT dest_doc, FPDF_DOCUMENT src_doc,
                                              const int *page_indices, unsigned long length, int index);
FPDF_EXPORT FPDF_BOOL FPDF_MovePages(FPDF_DOCUMENT document, const int *page_indices,
                                     unsigned long page_indices_len, int dest_page_index);
FPDF_EXPORT FPDF_PAGE FPDFPage_New(FPDF_DOCUMENT document, int page_index, double width, double height);
FPDF_EXPORT void FPDFPage_Delete(FPDF_DOCUMENT document, int page_index);

/* ======================================================================== */
/* System font information (sysfont.cpp)                                    */
/* ======================================================================== */

/* The record stays owned by the caller and must live as long as the process; null restores
 * the built-in substitutes. May be called before or after FPDF_InitLibrary. */
FPDF_EXPORT void FPDF_SetSystemFontInfo(FPDF_SYSFONTINFO *font_info);

#ifdef __cplusplus
}
#endif

#endif /* VELTO_PDFIUM_API_H */
