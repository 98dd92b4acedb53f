// The page-object tree: what the content recorder builds and what the
// FPDFPageObj_*, FPDFText_*, new-object and annotation-object functions read.
//
// Nodes are plain records owned by their container (a page's tree, a form
// object, an annotation's list, or nobody while detached). Handles given to
// callers are raw pointers to these records, registered with the handle
// registry while they exist, and stay valid while the container lives.
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib.h"
#include "pdfium_api.h"

struct fpdf_document;
struct fpdf_page;

// One point of a path. A curve gives three points (two control points and
// its end), each of kind kSegBezier.
struct fpdf_pathsegment {
    float x = 0, y = 0;
    unsigned char kind = 2;  // fpdf::SegmentKind
    bool close = false;      // the subpath is closed after this point
};

// The clip in force when an object was painted: each entry is one clipping
// path in the container's space (a W/W* path or a rectangle as move + 3 lines + close).
struct fpdf_clippath {
    std::vector<std::vector<fpdf_pathsegment>> paths;
    fpdf_clippath();
    fpdf_clippath(const fpdf_clippath& other);
    ~fpdf_clippath();
    fpdf_clippath& operator=(const fpdf_clippath&) = delete;
};

// One marked-content sequence (BMC/BDC).
struct fpdf_pageobjectmark {
    std::string name;
    pdf_obj* params = nullptr;  // the property dictionary (inline or resolved), or null
    bool owns_params = false;   // kept by the mark (inline), else by the document
    int mcid = -1;
    fpdf_pageobjectmark();
    ~fpdf_pageobjectmark();
    fpdf_pageobjectmark(const fpdf_pageobjectmark&) = delete;
    fpdf_pageobjectmark& operator=(const fpdf_pageobjectmark&) = delete;
};

// An interned font (FPDF_FONT): one per font dictionary per document.
struct fpdf_font {
    pdf_obj* dict = nullptr;        // kept
    pdf_font_desc* desc = nullptr;  // kept
    // (character code, Unicode) pairs met on pages, for width look-ups by
    // Unicode value.
    std::unordered_map<int, int> seen_cids;  // Unicode -> CID
    fpdf_font();
    ~fpdf_font();
    fpdf_font(const fpdf_font&) = delete;
    fpdf_font& operator=(const fpdf_font&) = delete;
};

namespace fpdf {

enum ObjectType : int { kObjUnknown = 0, kObjText = 1, kObjPath = 2, kObjImage = 3, kObjShading = 4, kObjForm = 5 };
enum SegmentKind : unsigned char { kSegLine = 0, kSegBezier = 1, kSegMove = 2 };

using PathSegment = fpdf_pathsegment;
using PathSegments = std::vector<fpdf_pathsegment>;
using ClipPath = fpdf_clippath;
using Mark = fpdf_pageobjectmark;
using FontRecord = fpdf_font;

// One drawn glyph of a text object.
struct Glyph {
    unsigned code = 0;  // character code as decoded from the string
    int cid = 0;
    int gid = 0;
    int ucs[PDF_MRANGE_CAP] = {};
    int nucs = 0;
    fz_matrix m = fz_identity;      // character matrix without the font size, container space
    fz_point origin = {0, 0};       // container space
    fz_point end = {0, 0};          // origin advanced by the glyph width
    fz_rect local = fz_empty_rect;  // glyph box in its own space (before m); unset for blank glyphs
    fz_rect tight = fz_empty_rect;  // container space; unset for blank glyphs
    fz_rect loose = fz_empty_rect;  // container space
    float font_height = 0;          // font size x vertical scale of m
    float space_width = 0;          // the font's space width in container units, 0 when unknown
    bool blank = true;
    bool vertical = false;  // vertical writing: the text advances along -y of m
};

}  // namespace fpdf

struct fpdf_pageobject {
    int type = fpdf::kObjUnknown;
    fpdf_pageobject* parent = nullptr;  // enclosing form object, null at top level
    bool detached = false;              // created by the caller and not yet appended
    pdf_document* doc = nullptr;        // new image objects: where their XObject goes
    fpdf_document* owner = nullptr;     // new image objects: holds a reference to their document

    fz_matrix matrix = fz_identity;
    fz_rect bounds = fz_empty_rect;  // container space

    // Colour and line state.
    bool has_fill = false, has_stroke = false;  // a plain colour (not a pattern) is known
    float fill_rgb[3] = {0, 0, 0}, stroke_rgb[3] = {0, 0, 0};
    float fill_alpha = 1, stroke_alpha = 1;
    float line_width = 1;
    int line_cap = 0, line_join = 0;
    float miter_limit = 10;

    std::vector<std::shared_ptr<fpdf_pageobjectmark>> marks;  // outermost first
    std::shared_ptr<fpdf_clippath> clip;                      // null when none

    // Text.
    std::vector<fpdf::Glyph> glyphs;
    fpdf_font* font = nullptr;  // interned, owned by the document
    float font_size = 0;
    int render_mode = 0;
    fz_rect text_box = fz_empty_rect;  // union of glyph boxes in the object's own space

    // Path.
    fpdf::PathSegments segments;  // user space (before `matrix`)
    int fill_mode = 0;            // 0 none, 1 even-odd, 2 non-zero
    bool stroke = false;

    // Image.
    pdf_obj* image_stream = nullptr;  // kept by the document; null for inline images and new images without pixels
    fz_image* image = nullptr;        // kept

    // Form.
    pdf_obj* form_stream = nullptr;  // kept by the document
    std::vector<std::unique_ptr<fpdf_pageobject>> children;

    fpdf_pageobject();
    ~fpdf_pageobject();
    fpdf_pageobject(const fpdf_pageobject&) = delete;
    fpdf_pageobject& operator=(const fpdf_pageobject&) = delete;
};

namespace fpdf {

using PageObject = fpdf_pageobject;
using ObjectList = std::vector<std::unique_ptr<fpdf_pageobject>>;

// What a page (or annotation) owns: its recorded objects.
struct ObjectTree : Attachment {
    ObjectList objects;
    bool recorded = false;
    bool failed = false;
};

// Records the objects of one content stream (a page's /Contents, a form or
// an appearance stream) with `resources` into `out`, starting with the CTM
// `ctm` (identity for pages). Returns false only when memory ran out;
// damaged content keeps the objects recorded before the fault. Never raises.
bool record_content(fz_context* ctx, fpdf_document* doc, pdf_obj* resources, pdf_obj* contents, fz_matrix ctm,
                    ObjectList& out);

// The interned font record of a font dictionary in `document` (created on
// first use; `desc` is the font as MuPDF loaded it, or null to load it).
// Null on failure. Never raises.
fpdf_font* intern_font(fpdf_document* document, pdf_obj* dict, pdf_font_desc* desc);

// The page's object tree, recorded on first use; null on failure.
// Never raises. Lock held by the caller.
ObjectTree* page_objects(fpdf_page* page);

// Records the normal appearance stream `ap` of an annotation into `out`
// (form space: the stream's /Matrix applied). Never raises.
bool record_appearance(fz_context* ctx, fpdf_document* doc, pdf_obj* ap, ObjectList& out);

// Bounds of an object in its container from its own data and matrix
// (recomputed after a matrix change). Never raises.
void update_object_bounds(fz_context* ctx, fpdf_pageobject& obj);

// Builds a MuPDF path from segments. Raises.
fz_path* build_fz_path(fz_context* ctx, const PathSegments& segs);

// A usable object handle: registered and alive.
fpdf_pageobject* object_from_handle(FPDF_PAGEOBJECT handle) noexcept;

// Appends the operators that draw a detached path or image object to
// `content`, adding what it needs (images, transparency states) to
// `resources` (a dictionary in `doc`). The object is left untouched; the
// caller takes ownership of it afterwards. Returns false (with nothing
// appended) for other object types or on failure. Never raises.
bool serialise_new_object(fz_context* ctx, pdf_document* doc, const fpdf_pageobject& obj, fz_buffer* content,
                          pdf_obj* resources) noexcept;

}  // namespace fpdf
