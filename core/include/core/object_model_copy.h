// The object-model copy of an open document: the rendering library writes
// the current state, the object model parses it, and the result is kept in
// the record with the revision it was taken at, so readers share one parse
// per revision.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/document.h"
#include "core/kestrum_io.h"
#include "kestrum/object_id.h"

namespace core {

struct ObjectModelCopy {
    LoadedObjectModel document;
    std::vector<kestrum::ObjectId> pages;  // page order; empty when parsing failed
    // Absent when the copy lines up with the library's pages.
    std::optional<std::string> unusable_reason;
    std::uint64_t generation = 0;
    std::shared_ptr<const Bytes> bytes;
    // Derived data of the operations that use the copy; dropped with it.
    std::map<kestrum::ObjectId, std::shared_ptr<const void>> derived_by_object[3];
    std::optional<std::any> derived;
    std::shared_ptr<const void> shared_values[2];
};

// Only the library's write can fail (Pdfium); an unreadable model or a page
// tree read differently still gives a copy, marked by its reason. Takes the
// rendering-library lock for the write and the page count only.
EngineResult<ObjectModelCopy> load_object_model_of_document(CoreDocument& doc, std::uint64_t generation);

// Runs `read` on a copy of the current revision under the record's
// object-model mutex, making the copy first when it is missing or stale. A
// failed make leaves any previous copy in place.
EngineResult<void> with_object_model_copy(CoreDocument& doc,
                                          const std::function<void(const ObjectModelCopy&)>& read);

// For editors: the copy taken out of the record (made anew when missing or
// stale), and put back when done.
EngineResult<std::shared_ptr<ObjectModelCopy>> take_object_model_copy(CoreDocument& doc);
void put_back_object_model_copy(CoreDocument& doc, std::shared_ptr<ObjectModelCopy> copy);

}  // namespace core
