// How a document asks to be shown first: its opening destination, page
// layout, page mode and the viewer-preference flags, read from the catalog
// into one fixed record. Odd content never fails the read; it reads as the
// default value.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/document.h"
#include "core/engine_error.h"
#include "kestrum/document.h"
#include "kestrum/error.h"
#include "kestrum/object.h"
#include "kestrum/object_id.h"

namespace core {

// Codes shared with the writer of the catalog's opening destination.
enum class OpenDestinationKind : std::uint16_t { PageOnly = 0, Fit = 1, FitH = 2, FitBH = 3, XyzZoom = 4 };

// 0 none or unknown, 1 SinglePage, 2 OneColumn, 3 TwoColumnLeft,
// 4 TwoColumnRight, 5 TwoPageLeft, 6 TwoPageRight.
using PageLayoutCode = std::uint8_t;
// 0 none or unknown, 1 UseNone, 2 UseOutlines, 3 UseThumbs,
// 4 UseAttachments, 5 UseOC. FullScreen is a flag of its own.
using PageModeCode = std::uint8_t;

struct ViewSettings {
    std::uint64_t open_page = 0;  // clamped to the page count
    std::uint16_t open_kind = 0;  // OpenDestinationKind
    std::uint16_t open_zoom = 0;  // percent, 10..6400, with XyzZoom only
    bool full_screen = false;
    bool hide_toolbar = false;
    bool hide_menubar = false;
    bool hide_window_ui = false;
    bool fit_window = false;
    bool center_window = false;
    bool display_doc_title = false;
    // An opening action that is not a go-to with a usable destination.
    bool open_action_unsupported = false;
    PageModeCode page_mode = 0;  // of NonFullScreenPageMode when full_screen
    PageLayoutCode page_layout = 0;

    friend bool operator==(const ViewSettings&, const ViewSettings&) = default;
};

struct OpenDestination {
    std::uint64_t page = 0;  // not yet clamped to the page count
    OpenDestinationKind kind = OpenDestinationKind::PageOnly;
    std::uint16_t zoom = 0;  // meaningful with XyzZoom only

    friend bool operator==(const OpenDestination&, const OpenDestination&) = default;
};

struct PdfVersion {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
};

// The open document's settings, from its object-model copy (rebuilt first
// when stale). Fails only when that copy cannot be made.
EngineResult<ViewSettings> read_view_settings(CoreDocument& doc);

// The reading proper, over an object model and its page order; never fails.
ViewSettings view_settings_from_catalog(const kestrum::PdfObjectDocument& doc,
                                        std::span<const kestrum::ObjectId> pages);

// A destination array (direct or by reference): page, kind and zoom, or
// nothing when it names no page.
std::optional<OpenDestination> parse_open_destination(const kestrum::PdfObjectDocument& doc,
                                                      std::span<const kestrum::ObjectId> pages,
                                                      std::uint64_t page_count,
                                                      const kestrum::PdfObject& value);

// A boolean entry of the viewer preferences; false for anything else.
bool viewer_preference_flag(const kestrum::PdfObjectDocument& doc, const kestrum::PdfDictionary* preferences,
                            std::string_view key);

PageModeCode page_mode_code(std::string_view name);
PageLayoutCode page_layout_code(std::string_view name);

// The Structure error for a catalog the writer cannot read.
EngineError catalog_structure_error(const kestrum::PdfObjectError& error);

// "1.7", "2.0": the catalog's Version value and the version's display form.
std::string pdf_version_name(PdfVersion version);

}  // namespace core
