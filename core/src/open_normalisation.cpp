#include "core/open_normalisation.h"

#include "core/lib.h"
#include "core/structural_repair.h"

namespace core {
namespace {

bool contains(std::string_view bytes, std::string_view marker) {
    return bytes.find(marker) != std::string_view::npos;
}

// "/Image" as a whole name: "/ImageB", "/ImageC", "/ImageI" and
// "/ImageMask" do not count.
bool has_image_name(std::string_view bytes) {
    static constexpr std::string_view kMarker = "/Image";
    static constexpr std::string_view kEnders = std::string_view("\0\t\n\f\r %()/<>[]{}", 16);
    for (std::size_t at = bytes.find(kMarker); at != std::string_view::npos;
         at = bytes.find(kMarker, at + 1)) {
        const std::size_t after = at + kMarker.size();
        if (after == bytes.size() || kEnders.find(bytes[after]) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace

bool bytes_may_carry_user_units(std::string_view bytes) {
    return contains(bytes, "/UserUnit") || contains(bytes, "/ObjStm");
}

OpenMarkers scan_open_markers(std::string_view bytes) {
    OpenMarkers m;
    const bool object_streams = contains(bytes, "/ObjStm");
    m.user_units_possible = bytes_may_carry_user_units(bytes);
    m.links_possible =
        bytes.size() >= 5 && (contains(bytes, "/Link") || contains(bytes, "/Dests") || object_streams);
    m.images_possible = has_image_name(bytes);
    m.appearances_candidate =
        (contains(bytes, "/NeedAppearances") || object_streams) && !contains(bytes, "/ByteRange");
    return m;
}

EngineResult<SharedCoreDocument> normalize_document_on_open(const PdfiumLibrary& library, Bytes bytes,
                                                            const std::optional<std::string>& password) {
    const OpenMarkers markers = scan_open_markers(bytes);
    const std::uint64_t given_length = bytes.size();
    PdfiumLock lock;
    auto opened = repair_document_structure(library, std::move(bytes), password);
    if (!opened) return std::unexpected(opened.error());
    // Writing the appearances that a form asks to be regenerated belongs to
    // the form subsystem; until it exists the library draws such fields
    // itself and no appearance is written here.
    SharedCoreDocument doc =
        wrap_core_document(library, std::move(*opened), password, false, markers.user_units_possible);
    if (doc->signature_state.state == SignedState::Signed) doc->signature_state.signed_length = given_length;
    if (!markers.links_possible) doc->linkless_at = doc->live->reload_count.load();
    if (!markers.images_possible) doc->imageless_at = doc->edit_count;
    return doc;
}

}  // namespace core
