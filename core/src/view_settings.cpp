#include "core/view_settings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <variant>

#include "core/object_model_copy.h"

namespace core {
namespace {

using kestrum::ObjectId;
using kestrum::PdfDictionary;
using kestrum::PdfObject;
using kestrum::PdfObjectDocument;

// The value behind references, or nullptr when a reference is broken.
const PdfObject* resolve(const PdfObjectDocument& doc, const PdfObject* value) {
    if (value == nullptr) return nullptr;
    auto target = kestrum::dereference_pdf_object(doc, *value);
    return target ? target->second : nullptr;
}

const kestrum::PdfName* name_under(const PdfObjectDocument& doc, const PdfDictionary* dict,
                                   std::string_view key) {
    if (dict == nullptr) return nullptr;
    const PdfObject* value = resolve(doc, dict->find(key));
    return value ? value->if_name() : nullptr;
}

std::uint8_t code_in(std::span<const std::string_view> names, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<std::uint8_t>(i + 1);
    return 0;
}

std::uint64_t clamp_page(std::uint64_t page, std::uint64_t page_count) {
    return page_count == 0 ? 0 : std::min(page, page_count - 1);
}

void set_destination(ViewSettings& settings, const OpenDestination& dest, std::uint64_t page_count) {
    settings.open_page = clamp_page(dest.page, page_count);
    settings.open_kind = static_cast<std::uint16_t>(dest.kind);
    settings.open_zoom = dest.kind == OpenDestinationKind::XyzZoom ? dest.zoom : 0;
}

std::optional<double> number_value(const PdfObject& value) {
    if (const auto* i = value.if_integer()) return static_cast<double>(*i);
    if (const auto* f = std::get_if<float>(&value.value)) return static_cast<double>(*f);
    return std::nullopt;
}

void read_open_action(const PdfObjectDocument& doc, std::span<const ObjectId> pages, const PdfObject& action,
                      ViewSettings& settings) {
    const std::uint64_t count = pages.size();
    if (auto dest = parse_open_destination(doc, pages, count, action)) {
        set_destination(settings, *dest, count);
        return;
    }
    // Named destinations (a name or a string) are left alone, as is anything
    // that is not an action dictionary.
    const PdfObject* target = resolve(doc, &action);
    if (target == nullptr) return;
    const PdfDictionary* dict = target->if_dictionary();
    if (dict == nullptr) {
        const kestrum::PdfStream* stream = target->if_stream();
        if (stream == nullptr) return;
        dict = &stream->dictionary;
    }
    const kestrum::PdfName* kind = name_under(doc, dict, "S");
    if (kind == nullptr || kind->bytes != "GoTo") {
        settings.open_action_unsupported = true;
        return;
    }
    const PdfObject* d = dict->find("D");
    auto dest = d ? parse_open_destination(doc, pages, count, *d) : std::nullopt;
    if (!dest) {
        settings.open_action_unsupported = true;
        return;
    }
    set_destination(settings, *dest, count);
}

}  // namespace

PageModeCode page_mode_code(std::string_view name) {
    static constexpr std::array<std::string_view, 5> kNames = {"UseNone", "UseOutlines", "UseThumbs",
                                                               "UseAttachments", "UseOC"};
    return code_in(kNames, name);
}

PageLayoutCode page_layout_code(std::string_view name) {
    static constexpr std::array<std::string_view, 6> kNames = {
        "SinglePage", "OneColumn", "TwoColumnLeft", "TwoColumnRight", "TwoPageLeft", "TwoPageRight"};
    return code_in(kNames, name);
}

bool viewer_preference_flag(const PdfObjectDocument& doc, const PdfDictionary* preferences,
                            std::string_view key) {
    if (preferences == nullptr) return false;
    const PdfObject* value = resolve(doc, preferences->find(key));
    if (value == nullptr) return false;
    const bool* flag = std::get_if<bool>(&value->value);
    return flag != nullptr && *flag;
}

std::optional<OpenDestination> parse_open_destination(const PdfObjectDocument& doc,
                                                      std::span<const ObjectId> pages,
                                                      std::uint64_t /*page_count: the caller clamps*/,
                                                      const PdfObject& value) {
    const PdfObject* target = resolve(doc, &value);
    if (target == nullptr) target = &value;
    const kestrum::PdfArray* array = target->if_array();
    if (array == nullptr || array->empty()) return std::nullopt;

    OpenDestination dest;
    const PdfObject& first = (*array)[0];
    if (const auto* index = first.if_integer()) {
        if (*index < 0) return std::nullopt;
        dest.page = static_cast<std::uint64_t>(*index);
    } else if (const auto* ref = first.if_reference()) {
        auto it = std::find_if(pages.begin(), pages.end(), [&](const ObjectId& id) {
            return id.number == ref->number && id.generation == ref->generation;
        });
        if (it == pages.end()) return std::nullopt;
        dest.page = static_cast<std::uint64_t>(it - pages.begin());
    } else {
        return std::nullopt;
    }

    std::string_view kind = "XYZ";
    if (array->size() > 1)
        if (const auto* name = (*array)[1].if_name()) kind = name->bytes;

    if (kind == "Fit" || kind == "FitB") {
        dest.kind = OpenDestinationKind::Fit;
    } else if (kind == "FitH") {
        dest.kind = OpenDestinationKind::FitH;
    } else if (kind == "FitBH") {
        dest.kind = OpenDestinationKind::FitBH;
    } else if (kind == "XYZ" && array->size() >= 5) {
        std::optional<double> zoom = number_value((*array)[4]);
        if (zoom && std::isfinite(*zoom) && *zoom > 0) {
            const double percent = std::clamp(std::round(*zoom * 100.0), 10.0, 6400.0);
            dest.kind = OpenDestinationKind::XyzZoom;
            dest.zoom = static_cast<std::uint16_t>(percent);
        }
    }
    return dest;
}

ViewSettings view_settings_from_catalog(const PdfObjectDocument& doc, std::span<const ObjectId> pages) {
    ViewSettings settings;
    auto catalog = kestrum::pdf_document_catalog(doc);
    if (!catalog || *catalog == nullptr) return settings;
    const PdfDictionary& root = **catalog;

    if (const PdfObject* action = root.find("OpenAction")) read_open_action(doc, pages, *action, settings);

    if (const auto* layout = name_under(doc, &root, "PageLayout"))
        settings.page_layout = page_layout_code(layout->bytes);

    const PdfObject* prefs_value = resolve(doc, root.find("ViewerPreferences"));
    const PdfDictionary* prefs = prefs_value ? prefs_value->if_dictionary() : nullptr;

    if (const auto* mode = name_under(doc, &root, "PageMode")) {
        if (mode->bytes == "FullScreen") {
            settings.full_screen = true;
            const auto* restored = name_under(doc, prefs, "NonFullScreenPageMode");
            settings.page_mode = restored ? page_mode_code(restored->bytes) : 0;
        } else {
            settings.page_mode = page_mode_code(mode->bytes);
        }
    }

    settings.hide_toolbar = viewer_preference_flag(doc, prefs, "HideToolbar");
    settings.hide_menubar = viewer_preference_flag(doc, prefs, "HideMenubar");
    settings.hide_window_ui = viewer_preference_flag(doc, prefs, "HideWindowUI");
    settings.fit_window = viewer_preference_flag(doc, prefs, "FitWindow");
    settings.center_window = viewer_preference_flag(doc, prefs, "CenterWindow");
    settings.display_doc_title = viewer_preference_flag(doc, prefs, "DisplayDocTitle");
    return settings;
}

EngineResult<ViewSettings> read_view_settings(CoreDocument& doc) {
    ViewSettings settings;
    auto read = with_object_model_copy(doc, [&settings](const ObjectModelCopy& copy) {
        settings = view_settings_from_catalog(copy.document.document, copy.pages);
    });
    if (!read) return std::unexpected(read.error());
    return settings;
}

EngineError catalog_structure_error(const kestrum::PdfObjectError& error) {
    return structure_error("catalogue illisible : " + error.display());
}

std::string pdf_version_name(PdfVersion version) {
    return std::to_string(version.major) + "." + std::to_string(version.minor);
}

}  // namespace core
