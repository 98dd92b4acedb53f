#include "core/text/text_cache.h"

#include <climits>

#include "core/kestrum_io.h"
#include "core/layers.h"
#include "core/lib.h"
#include "core/page_size.h"

namespace core {
namespace {

bool newer(PageTextKey a, PageTextKey b) {
    return a.first > b.first || (a.first == b.first && a.second > b.second);
}

std::uint64_t library_page_count(const LibraryDocument& live) {
    const int count = live.functions().FPDF_GetPageCount(live.document());
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

// Layer names the document keeps hidden, read from what the library holds
// now and kept in the cache for its key, so a search over many layered pages
// parses the document once. A document that cannot be read hides nothing.
// Under the rendering-library lock (the cache's mutex may be taken inside it).
HiddenLayerNames document_hidden_layers(const DocumentWorkerHandle& handle, PageTextKey key) {
    if (auto locked = lock_page_text_cache(*handle.caches, key)) {
        if (locked->cache->hidden_layers) return *locked->cache->hidden_layers;
    }
    const LibraryDocument& live = *handle.live;
    auto names = std::make_shared<HiddenLayerNames>();
    auto bytes = pdfium_save_to_bytes(live.functions(), live.document(), live.output_version);
    if (bytes && bytes->find("/OCProperties") != std::string::npos) {
        if (auto model = load_pdf_object_model(*bytes, handle.password))
            *names = hidden_layer_names(read_optional_content_layers(model->document));
    }
    if (auto locked = lock_page_text_cache(*handle.caches, key)) locked->cache->hidden_layers = names;
    return *names;
}

}  // namespace

std::optional<LockedPageTextCache> lock_page_text_cache(DocumentCaches& caches, PageTextKey key) {
    std::unique_lock lock(caches.mutex);
    PageTextCache& cache = caches.page_texts;
    if (key == cache.key) return LockedPageTextCache{std::move(lock), &cache};
    if (!newer(key, cache.key)) return std::nullopt;
    cache.page_count.reset();
    cache.entries.clear();
    cache.order.clear();
    cache.total_cost = 0;
    cache.hidden_layers.reset();
    cache.key = key;
    return LockedPageTextCache{std::move(lock), &cache};
}

PageTextKey page_text_key(const DocumentWorkerHandle& handle) {
    return {handle.caches->cache_generation.load(), handle.live->reload_count.load()};
}

bool store_page_text(DocumentCaches& caches, PageTextKey key, std::uint64_t page_index,
                     std::shared_ptr<const PageText> text, std::optional<std::uint64_t> page_count) {
    if (caches.cache_generation.load() != key.first) return false;
    auto locked = lock_page_text_cache(caches, key);
    if (!locked) return false;
    PageTextCache& cache = *locked->cache;
    if (page_count) cache.page_count = page_count;
    const std::uint64_t cost = page_text_cost(text->chars.capacity(), text->lines.capacity());
    if (cost > cache.budget || cache.entries.contains(page_index)) return false;
    cache.total_cost += cost;
    cache.entries.emplace(page_index, PageTextEntry{std::move(text), cost});
    cache.order.push_back(page_index);
    evict_page_texts(cache);
    return true;
}

EngineResult<std::shared_ptr<const PageText>> cached_page_text(const DocumentWorkerHandle& handle,
                                                               std::uint64_t page_index) {
    const PageTextKey key = page_text_key(handle);
    if (auto locked = lock_page_text_cache(*handle.caches, key)) {
        auto it = locked->cache->entries.find(page_index);
        if (it != locked->cache->entries.end()) return it->second.text;
    }
    const std::vector<float>& units = worker_page_user_units(handle);

    std::uint64_t count = 0;
    EngineResult<PageText> extracted;
    {
        PdfiumLock lock;
        const LibraryDocument& live = *handle.live;
        const PdfiumFunctions& f = live.functions();
        count = library_page_count(live);
        if (page_index > static_cast<std::uint64_t>(INT_MAX) || page_index >= count)
            return std::unexpected(EngineError{EngineError::PageOutOfRange{page_index, count}});
        FPDF_PAGE page = f.FPDF_LoadPage(live.document(), static_cast<int>(page_index));
        if (!page) return std::unexpected(EngineError{EngineError::Pdfium{PdfiumError::Page}});
        const float unit = page_index < units.size() ? units[page_index] : 1.0f;
        handle.caches->extractions.fetch_add(1);
        extracted =
            extract_page_text(f, page, page_index, unit, [&] { return document_hidden_layers(handle, key); });
        f.FPDF_ClosePage(page);
    }
    if (!extracted) return std::unexpected(extracted.error());
    auto text = std::make_shared<const PageText>(std::move(*extracted));
    store_page_text(*handle.caches, key, page_index, text, count);
    return text;
}

EngineResult<PageText> page_text_for_view(const DocumentWorkerHandle& handle, std::uint64_t page_index) {
    auto shared = cached_page_text(handle, page_index);
    if (!shared) return std::unexpected(shared.error());
    return PageText(**shared);
}

std::uint64_t cached_page_count(const DocumentWorkerHandle& handle) {
    const PageTextKey key = page_text_key(handle);
    if (auto locked = lock_page_text_cache(*handle.caches, key)) {
        if (locked->cache->page_count) return *locked->cache->page_count;
    }
    std::uint64_t count = 0;
    {
        PdfiumLock lock;
        count = library_page_count(*handle.live);
    }
    if (auto locked = lock_page_text_cache(*handle.caches, key)) locked->cache->page_count = count;
    return count;
}

}  // namespace core
