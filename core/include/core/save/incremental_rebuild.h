// Replacing the rendering library's incremental update by a minimal one of
// the engine's own: only the objects that differ in substance from the
// opened revision, with the modification date. Objects the library only
// rewrote, streams it only encoded again, and widgets whose only change is
// a regenerated appearance are left out, so the opened bytes (and the
// signatures over them) stay in front of a section that holds real changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/document.h"
#include "core/pdf_date.h"
#include "kestrum/document.h"

namespace core {

// The first `base_length` bytes of `library_output` followed by the
// engine's section, or those bytes alone when nothing changed. Any failure
// logs "mise à jour incrémentale de PDFium gardée telle quelle : {}" and
// gives the library's output back.
Bytes rebuild_incremental_update(Bytes library_output, std::uint64_t base_length,
                                 const std::optional<std::string>& password,
                                 const std::optional<PdfDate>& date);

// True when the key's values differ in substance between the two
// dictionaries or the key is in only one of them; /AP never counts.
bool widget_entry_differs(const kestrum::PdfDictionary& old_dict, const kestrum::PdfDictionary& new_dict,
                          std::string_view key);

// The field's /V, else the nearest /V up its /Parent chain (at most 32
// levels); none when no level has one or a parent is not a dictionary.
std::optional<kestrum::PdfObject> inherited_field_value(const kestrum::PdfObjectDocument& doc,
                                                        const kestrum::PdfDictionary& field);

}  // namespace core
