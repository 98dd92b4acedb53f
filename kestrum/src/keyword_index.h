// Sorted positions of one keyword in a byte buffer, found once so that
// repeated "next occurrence after p" questions cost a binary search instead
// of a fresh forward scan.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "kestrum/parser.h"

namespace kestrum {

class KeywordIndex {
public:
    KeywordIndex(ByteView data, std::string_view keyword) : size_(keyword.size()) {
        if (keyword.empty() || data.size() < keyword.size()) return;
        const auto* base = data.data();
        const auto* p = base;
        const auto* end = base + data.size();
        while (static_cast<std::size_t>(end - p) >= keyword.size()) {
            const void* hit = memmem(p, static_cast<std::size_t>(end - p), keyword.data(), keyword.size());
            if (hit == nullptr) break;
            const auto* h = static_cast<const char*>(hit);
            positions_.push_back(static_cast<std::size_t>(h - base));
            p = h + 1;
        }
    }

    // The first occurrence starting at or after `from`, or npos.
    std::size_t first_at_or_after(std::size_t from) const {
        auto it = std::lower_bound(positions_.begin(), positions_.end(), from);
        return it == positions_.end() ? npos : *it;
    }

    // The last occurrence starting at or before `at`, or npos.
    std::size_t last_at_or_before(std::size_t at) const {
        auto it = std::upper_bound(positions_.begin(), positions_.end(), at);
        return it == positions_.begin() ? npos : *(it - 1);
    }

    std::size_t keyword_size() const { return size_; }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    std::vector<std::size_t> positions_;
    std::size_t size_;
};

}  // namespace kestrum
