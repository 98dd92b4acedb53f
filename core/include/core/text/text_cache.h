// The page texts of a document, shared by every thread that reads them (text
// selection, search, redaction search). Entries belong to a key (caches
// generation, library-document reload count): nothing extracted from an
// older state of the document is ever handed out. At most 128 MiB is kept
// per document, oldest stored first out; a hit does not refresh an entry.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/document.h"
#include "core/text/page_text.h"

namespace core {

using PageTextKey = std::pair<std::uint64_t, std::uint64_t>;  // (generation, reload count)

// The locked cache, or nothing when the caller's key is older than the
// cache's (the caller must then leave the cache alone). A newer key empties
// the cache and takes its place.
struct LockedPageTextCache {
    std::unique_lock<std::mutex> lock;
    PageTextCache* cache = nullptr;
};
std::optional<LockedPageTextCache> lock_page_text_cache(DocumentCaches& caches, PageTextKey key);

// The key a reader of this handle works under now.
PageTextKey page_text_key(const DocumentWorkerHandle& handle);

// The shared text of a page: PageOutOfRange past the page count, Pdfium
// when the page cannot be loaded. Takes the rendering-library lock on a
// miss only, never while holding the cache's mutex.
EngineResult<std::shared_ptr<const PageText>> cached_page_text(const DocumentWorkerHandle& handle,
                                                               std::uint64_t page_index);

// The same as an owned copy, for callers that keep or change it.
EngineResult<PageText> page_text_for_view(const DocumentWorkerHandle& handle, std::uint64_t page_index);

// The library document's page count, remembered in the cache for its key.
std::uint64_t cached_page_count(const DocumentWorkerHandle& handle);

// Stores a freshly extracted text under `key` unless the key went stale,
// the page is already there or the text alone exceeds the budget; then
// evicts oldest first. Gives whether it was stored.
bool store_page_text(DocumentCaches& caches, PageTextKey key, std::uint64_t page_index,
                     std::shared_ptr<const PageText> text, std::optional<std::uint64_t> page_count);

}  // namespace core
