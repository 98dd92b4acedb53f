// The check made before a change of the page sequence: the rendering
// library's pages must be the pages of the object model's page tree, or the
// library would move, add or drop pages the file does not list.
#pragma once

#include "core/document.h"

namespace core {

// Skipped when the record's page tree is known good (its bytes were written
// by the engine or an earlier check passed). Otherwise the library writes
// the document, the page tree is listed, and an irregular tree is rebuilt
// flat and swapped in with the same page count. Under the
// rendering-library lock (taken again re-entrantly).
EngineResult<void> check_page_tree(CoreDocument& doc);

}  // namespace core
