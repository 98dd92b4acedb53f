#include "core/page_ranges.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <limits>

#include "core/search_form.h"

namespace core {
namespace {

// Unicode white space at both ends of UTF-8 text.
std::string_view trim(std::string_view text) {
    auto is_space_at = [&](std::size_t start, std::size_t length) {
        const std::vector<char32_t> cps = decode_utf8(text.substr(start, length));
        return cps.size() == 1 && u_isUWhiteSpace(static_cast<UChar32>(cps[0]));
    };
    auto length_at = [&](std::size_t i) -> std::size_t {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        return c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    };
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t n = std::min(length_at(start), text.size() - start);
        if (!is_space_at(start, n)) break;
        start += n;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Step back to the first byte of the last character.
        std::size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
        if (!is_space_at(begin, end - begin)) break;
        end = begin;
    }
    return text.substr(start, end - start);
}

PageRangeError invalid(std::string_view item) {
    return {PageRangeError::Invalid{std::string(item)}};
}

constexpr std::string_view kEnDash = "\xE2\x80\x93";

}  // namespace

const char* message_id(const PageRangeError& error) {
    switch (error.kind.index()) {
        case 0:
            return "range-error-empty";
        case 1:
            return "range-error-invalid";
        case 2:
            return "range-error-out-of-range";
        default:
            return "range-error-reversed";
    }
}

std::string display(const PageRangeError& error) {
    if (std::holds_alternative<PageRangeError::Empty>(error.kind))
        return "Aucune page choisie. Saisissez des numéros de page, par exemple 1-3, 5.";
    if (const auto* e = std::get_if<PageRangeError::Invalid>(&error.kind))
        return "« " + e->item + " » n'est pas une plage de pages. Exemple : 1-3, 5.";
    if (const auto* e = std::get_if<PageRangeError::OutOfRange>(&error.kind)) {
        if (e->count == 1)
            return "La page " + std::to_string(e->page) + " n'existe pas (le document compte 1 page).";
        return "La page " + std::to_string(e->page) + " n'existe pas (le document en compte " +
               std::to_string(e->count) + ").";
    }
    const auto& e = std::get<PageRangeError::Reversed>(error.kind);
    return "La plage « " + e.item + " » est à l'envers : écrivez le plus petit numéro de page en premier.";
}

std::expected<std::uint64_t, PageRangeError> parse_page_number(std::string_view item, std::string_view part,
                                                               std::uint64_t page_count) {
    part = trim(part);
    if (part.empty() || part == "+" || part == "-") return std::unexpected(invalid(item));
    if (part.front() == '+') part.remove_prefix(1);
    std::uint64_t value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return std::unexpected(invalid(item));
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::unexpected(invalid(item));
        value = value * 10 + digit;
    }
    if (value == 0 || value > page_count)
        return std::unexpected(PageRangeError{PageRangeError::OutOfRange{value, page_count}});
    return value - 1;
}

std::expected<std::vector<PageRange>, PageRangeError> parse_page_ranges(std::string_view text,
                                                                        std::uint64_t page_count) {
    std::vector<PageRange> ranges;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t sep = text.find_first_of(",;", from);
        const std::size_t stop = sep == std::string_view::npos ? text.size() : sep;
        const std::string_view item = trim(text.substr(from, stop - from));
        from = stop + 1;
        if (item.empty()) continue;
        const std::size_t hyphen = item.find('-');
        const std::size_t en = item.find(kEnDash);
        if (hyphen == std::string_view::npos && en == std::string_view::npos) {
            auto page = parse_page_number(item, item, page_count);
            if (!page) return std::unexpected(page.error());
            ranges.push_back({*page, *page});
            continue;
        }
        const std::size_t dash = std::min(hyphen, en);
        const std::size_t dash_length = dash == hyphen ? 1 : kEnDash.size();
        const std::string_view left = trim(item.substr(0, dash));
        const std::string_view right = trim(item.substr(dash + dash_length));
        if (left.empty() && right.empty()) return std::unexpected(invalid(item));
        // An open end in a document without pages names page 1, whatever
        // the start says.
        if (right.empty() && page_count == 0)
            return std::unexpected(PageRangeError{PageRangeError::OutOfRange{1, 0}});
        std::uint64_t first = 0;
        if (!left.empty()) {
            auto page = parse_page_number(item, left, page_count);
            if (!page) return std::unexpected(page.error());
            first = *page;
        }
        std::uint64_t last = 0;
        if (!right.empty()) {
            auto page = parse_page_number(item, right, page_count);
            if (!page) return std::unexpected(page.error());
            last = *page;
        } else {
            last = page_count - 1;
        }
        if (last < first) return std::unexpected(PageRangeError{PageRangeError::Reversed{std::string(item)}});
        ranges.push_back({first, last});
    }
    if (ranges.empty()) return std::unexpected(PageRangeError{PageRangeError::Empty{}});
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const PageRange& a, const PageRange& b) { return a.first < b.first; });
    std::vector<PageRange> merged;
    for (const PageRange& r : ranges) {
        if (!merged.empty()) {
            PageRange& back = merged.back();
            const bool touches =
                back.last == std::numeric_limits<std::uint64_t>::max() || r.first <= back.last + 1;
            if (touches) {
                back.last = std::max(back.last, r.last);
                continue;
            }
        }
        merged.push_back(r);
    }
    return merged;
}

}  // namespace core
