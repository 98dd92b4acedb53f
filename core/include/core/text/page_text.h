// The text layer of one page: the rendering library's characters with their
// boxes in the shown page's space, word spaces the file drew as blank text
// objects put back, characters grouped into lines, and text hidden by
// clipping or by hidden layers marked as such.
//
// Extraction runs in this order for one page, under the rendering-library
// lock: the text-object marks (layers and clip boxes), the characters
// (read_text_char), the blank text objects and the word gaps, then the lines.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/engine.h"
#include "core/page_frame.h"

namespace core {

// One character as read from the library, in view coordinates. Directions
// are quarter turns in view space: 0 left to right, 1 top to bottom, 2 right
// to left, 3 bottom to top. The box is valid only when x0 < x1 and y0 < y1.
struct TextCharRecord {
    bool has_origin = false;  // origin and font size are meaningful
    float origin_x = 0;
    float origin_y = 0;
    float font_size = 0;
    char32_t ch = 0;  // U+FFFD when the library's value is no character
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
    bool generated = false;  // made by the library or by the word-gap step
    bool hidden = false;     // outside the page, its clip box, or in a hidden layer
    std::uint8_t direction = 0;
    std::uint8_t flags = 0;  // carried along unchanged
};

struct PageTextChar {
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
    std::uint64_t line = 0;
    char32_t ch = 0;
    bool generated = false;
    bool hidden = false;
};

struct PageTextLine {
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // exclusive
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
    std::uint8_t direction = 0;
    bool vertical = false;
};

struct PageText {
    std::vector<PageTextChar> chars;
    std::vector<PageTextLine> lines;
    std::uint64_t page_index = 0;
    float width = 0;  // view units
    float height = 0;
    PageFrame frame;
};

// Layers and clip box of one text object. The clip box is in the page's PDF
// units and recorded only for the page's own (top-level) objects.
struct TextObjectMarks {
    std::shared_ptr<const std::vector<std::string>> layer_names;
    bool has_clip = false;
    float clip_x0 = 0;
    float clip_y0 = 0;
    float clip_x1 = 0;
    float clip_y1 = 0;
    // A caller's own reference to the page object (the conversion of pages
    // sets it to learn which characters each object drew).
    std::optional<std::uint64_t> object_ref;
};
using TextObjectMarkMap = std::unordered_map<FPDF_PAGEOBJECT, TextObjectMarks>;

// Names of layers that hide what they hold: every layer of the document with
// that name is hidden in the document's own view state.
using HiddenLayerNames = std::unordered_set<std::string>;

// Records the marks of `object` and, for a form, of everything inside it
// (followed down to depth 12). Caller holds the rendering-library lock.
void collect_text_object_marks(const PdfiumFunctions& f, FPDF_PAGEOBJECT object,
                               const std::shared_ptr<const std::vector<std::string>>& inherited,
                               TextObjectMarkMap& marks, int depth);

// Positions (view space) of the page's top-level text objects that occupy no
// width, sorted by x. Caller holds the rendering-library lock.
std::vector<ViewPoint> blank_text_object_positions(const PdfiumFunctions& f, FPDF_PAGE page,
                                                   const PageFrame& frame);

// Indexes before which a word space is missing (a blank object lies between
// two characters of one line), ascending.
std::vector<std::size_t> missing_space_positions(const std::vector<TextCharRecord>& chars,
                                                 const std::vector<ViewPoint>& blanks);
// Inserts a generated space before each position (ascending).
std::vector<TextCharRecord> insert_generated_spaces(std::vector<TextCharRecord> chars,
                                                    const std::vector<std::size_t>& positions);
// Both steps at once; the list is returned unchanged without blank positions.
std::vector<TextCharRecord> insert_word_gap_spaces(std::vector<TextCharRecord> chars,
                                                   const std::vector<ViewPoint>& blanks);

// Drops library-made characters inside attached exponents and indexes,
// groups the characters into lines and gives the page's text layer.
PageText build_text_lines(std::uint64_t page_index, float width, float height, const PageFrame& frame,
                          const std::vector<TextCharRecord>& chars);

// The text (UTF-8) of chars[start, end), lines separated by line feeds.
std::string page_text_of_char_range(const std::vector<PageTextChar>& chars, std::uint64_t start,
                                    std::uint64_t end, bool skip_hidden);

// The frame the library shows the page with: its bounding box, its rotation
// and the given user unit (1 when not a positive finite number).
struct LibraryPageGeometry {
    PageFrame frame;
    float width = 0;  // view units
    float height = 0;
};
EngineResult<LibraryPageGeometry> library_page_geometry(const PdfiumFunctions& f, FPDF_PAGE page,
                                                        float user_unit);

// (character index, object reference) pairs: which object drew each character.
using TextObjectChars = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// One character of a text page. With `marks`, the character is also hidden
// when it lies outside its text object's clip box or in a layer named in
// `hidden_layers`, and when its object carries a reference the pair is
// appended to `object_chars`. Never fails: a failing call leaves its fields
// empty.
TextCharRecord read_text_char(const PdfiumFunctions& f, FPDF_TEXTPAGE text_page, int index,
                              const LibraryPageGeometry& geometry, const TextObjectMarkMap* marks,
                              const HiddenLayerNames* hidden_layers, TextObjectChars* object_chars = nullptr);

// The page's text layer. `hidden_layers` is asked only when a text object of
// the page sits in a layer (it may read the document; it runs under the
// rendering-library lock, which the caller holds). The caller closes the page.
using HiddenLayerSource = std::function<HiddenLayerNames()>;
EngineResult<PageText> extract_page_text(const PdfiumFunctions& f, FPDF_PAGE page, std::uint64_t page_index,
                                         float user_unit, const HiddenLayerSource& hidden_layers = {});

// Closes the library's text page when dropped.
class TextPageGuard {
public:
    TextPageGuard(const PdfiumFunctions& f, FPDF_TEXTPAGE page) : f_(f), page_(page) {}
    ~TextPageGuard() {
        if (page_) f_.FPDFText_ClosePage(page_);
    }
    TextPageGuard(const TextPageGuard&) = delete;
    TextPageGuard& operator=(const TextPageGuard&) = delete;
    FPDF_TEXTPAGE get() const { return page_; }

private:
    const PdfiumFunctions& f_;
    FPDF_TEXTPAGE page_;
};

}  // namespace core
