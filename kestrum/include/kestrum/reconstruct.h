// Rebuilding the cross-reference of a damaged file by scanning its bytes for
// object headers that start a line.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kestrum/error.h"
#include "kestrum/parser.h"
#include "kestrum/xref.h"

namespace kestrum {

struct ObjectMarker {
    std::uint32_t offset = 0;  // of the header's first digit
    std::uint32_t number = 0;
    std::uint16_t generation = 0;
};

inline constexpr std::uint32_t kMaxScannedObjectNumber = 1'000'000;
inline constexpr std::size_t kMaxObjectMarkers = 1'000'000;

// Every object header that starts a line, in file order, stream data jumped
// over. One pass; keyword positions are found once, so the scan stays linear
// in the file size.
std::vector<ObjectMarker> scan_object_markers(ByteView file);

// The rebuilt table (normal entries, kind 1) and a trailer: the last
// "trailer" dictionary whose /Root names a rebuilt object; failing that, the
// last cross-reference stream dictionary with a /Root reference (the catalog
// may lie in an object stream), or a trailer made for the last catalog found. `cause` is the failure that led
// here and is only logged. Nothing when no header or no trailer is found.
std::optional<XrefSection> reconstruct_xref_by_scanning(ByteView file, const PdfObjectError& cause);

}  // namespace kestrum
