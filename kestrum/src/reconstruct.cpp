// Damaged-file reconstruction: one forward scan for object headers, then a
// backward search for a usable trailer.
#include "kestrum/reconstruct.h"

#include <algorithm>
#include <map>

#include "keyword_index.h"
#include "velto/log.h"

namespace kestrum {

namespace {

constexpr std::string_view kTarget = "kestrum::reader";
constexpr std::size_t npos = KeywordIndex::npos;

bool is_scan_space(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// What follows one "/Length" keyword, computed once per keyword: the digit
// run and the byte after the space behind it. Positions are absolute.
struct LengthInfo {
    std::size_t digits_start = npos;
    std::size_t digits_end = npos;
    std::size_t after_space = npos;
};

class Scanner {
public:
    explicit Scanner(ByteView file)
        : file_(file), endstream_(file, "endstream"), obj_(file, "obj"), length_(file, "/Length") {}

    std::vector<ObjectMarker> run() {
        std::vector<ObjectMarker> markers;
        bool logged_ceiling = false;
        bool line_start = true;
        const std::size_t n = file_.size();
        std::size_t p = 0;
        while (p < n) {
            if (auto jump = stream_skip(p)) {
                p = *jump;
                line_start = false;
                continue;
            }
            const char c = file_[p];
            if (line_start && c >= '0' && c <= '9') {
                if (auto id = match_object_header(file_.substr(p))) {
                    if (id->number > kMaxScannedObjectNumber) {
                        if (!logged_ceiling) {
                            velto::log::warn(kTarget, "ignoring object headers numbered above {}",
                                             kMaxScannedObjectNumber);
                            logged_ceiling = true;
                        }
                    } else if (markers.size() >= kMaxObjectMarkers) {
                        velto::log::warn(
                            kTarget,
                            "object marker scan stopped at the {}-marker cap; reconstruction may "
                            "be incomplete",
                            kMaxObjectMarkers);
                        return markers;
                    } else {
                        markers.push_back(
                            ObjectMarker{static_cast<std::uint32_t>(p), id->number, id->generation});
                    }
                }
            }
            if (c == '\n' || c == '\r') {
                line_start = true;
            } else if (c != '\t' && c != ' ') {
                line_start = false;
            }
            ++p;
        }
        return markers;
    }

private:
    // The position after the stream data that starts at the "stream" at p, or nothing.
    std::optional<std::size_t> stream_skip(std::size_t p) {
        const std::size_t n = file_.size();
        if (file_[p] != 's' || file_.substr(p, 6) != "stream") return std::nullopt;
        if (p >= 3 && file_.substr(p - 3, 3) == "end") return std::nullopt;
        if (p + 6 >= n || (file_[p + 6] != '\r' && file_[p + 6] != '\n')) return std::nullopt;
        if (n - (p + 6) >= 9) {
            const std::size_t q = endstream_.first_at_or_after(p + 6);
            if (q != npos) return q + 9;
        }
        return fallback_length_jump(p);
    }

    const LengthInfo& length_info(std::size_t at) {
        auto it = length_cache_.find(at);
        if (it != length_cache_.end()) return it->second;
        LengthInfo info;
        const std::size_t n = file_.size();
        // A digit at or past the next "/Length" never counts: that keyword
        // would be the last one before the stream. Bounding the search there
        // keeps the work over all keywords linear.
        const std::size_t next = length_.first_at_or_after(at + 1);
        const std::size_t bound = next == npos ? n : next;
        std::size_t i = at + 7;
        while (i < bound && !(file_[i] >= '0' && file_[i] <= '9')) ++i;
        if (i < bound) {
            info.digits_start = i;
            while (i < n && file_[i] >= '0' && file_[i] <= '9') ++i;
            info.digits_end = i;
            while (i < n && is_scan_space(file_[i])) ++i;
            info.after_space = i;
        }
        return length_cache_.emplace(at, info).first->second;
    }

    std::optional<std::size_t> fallback_length_jump(std::size_t p) {
        if (p < 3) return std::nullopt;
        const std::size_t obj = obj_.last_at_or_before(p - 3);
        if (obj == npos) return std::nullopt;
        const std::size_t obj_end = obj + 3;
        if (p < 7) return std::nullopt;
        const std::size_t len = length_.last_at_or_before(p - 7);
        if (len == npos || len < obj_end) return std::nullopt;
        if (len + 7 == p) return std::nullopt;
        const LengthInfo& info = length_info(len);
        if (info.digits_start == npos || info.digits_start >= p) return std::nullopt;
        if (info.digits_end >= p || info.digits_end - info.digits_start > 10) return std::nullopt;
        if (info.after_space >= p) return std::nullopt;
        const char next = file_[info.after_space];
        if (next != '/' && next != '>') return std::nullopt;
        std::uint64_t length = 0;
        for (std::size_t k = info.digits_start; k < info.digits_end; ++k) {
            length = length * 10 + static_cast<std::uint64_t>(file_[k] - '0');  // at most 10 digits
        }
        const std::size_t n = file_.size();
        const std::uint64_t eol = (p + 7 < n && file_[p + 6] == '\r' && file_[p + 7] == '\n') ? 2 : 1;
        const std::uint64_t target = static_cast<std::uint64_t>(p) + 6 + eol + length;
        if (target > n) return std::nullopt;
        return static_cast<std::size_t>(target);
    }

    ByteView file_;
    KeywordIndex endstream_;
    KeywordIndex obj_;
    KeywordIndex length_;
    std::map<std::size_t, LengthInfo> length_cache_;
};

bool names_rebuilt_object(const PdfDictionary& dict, const PdfXrefTable& table) {
    const PdfObject* root = dict.find("Root");
    if (root == nullptr) return false;
    const ObjectId* ref = root->if_reference();
    return ref != nullptr && table.entries.count(ref->number) != 0;
}

std::optional<PdfDictionary> find_trailer_keyword(ByteView file, const PdfXrefTable& table) {
    constexpr int kMaxTrailers = 16;
    std::size_t limit = file.size();
    for (int examined = 0; examined < kMaxTrailers; ++examined) {
        const std::size_t at = file.substr(0, limit).rfind("trailer");
        if (at == ByteView::npos) return std::nullopt;
        limit = at;
        std::size_t t = at + 7;
        while (t < file.size() && is_scan_space(file[t])) ++t;
        if (t >= file.size()) continue;
        auto dict = parse_dictionary(file.substr(t), kNestingBudget);
        if (!dict.matched()) continue;
        if (!names_rebuilt_object(dict.value, table)) continue;
        return std::move(dict.value);
    }
    return std::nullopt;
}

// The dictionary that opens the object at a marker, if it has one.
std::optional<PdfDictionary> marker_dictionary(ByteView file, const ObjectMarker& marker) {
    ByteView at = file.substr(marker.offset);
    auto id = parse_object_id(at);
    if (!id.matched() || id.rest.substr(0, 3) != "obj") return std::nullopt;
    auto dict = parse_dictionary(skip_space(id.rest.substr(3)), kNestingBudget);
    if (!dict.matched()) return std::nullopt;
    return std::move(dict.value);
}

// Files whose only cross-reference is a stream have no "trailer" keyword:
// use the last cross-reference stream dictionary that names a catalog, or
// else make a trailer for the last catalog object found.
std::optional<PdfDictionary> find_trailer_in_objects(ByteView file, const std::vector<ObjectMarker>& markers,
                                                     const PdfXrefTable& table) {
    std::optional<ObjectId> catalog;
    for (auto it = markers.rbegin(); it != markers.rend(); ++it) {
        // Only the definition the table kept counts.
        auto entry = table.entries.find(it->number);
        if (entry == table.entries.end() || entry->second.offset() != it->offset) continue;
        auto dict = marker_dictionary(file, *it);
        if (!dict) continue;
        // The catalog may sit inside an object stream, out of the scan's
        // reach: any /Root reference of a cross-reference stream will do.
        const PdfObject* root = dict->find("Root");
        if (pdf_dict_has_type(*dict, "XRef") && root != nullptr && root->if_reference() != nullptr) {
            for (const char* key :
                 {"Length", "Filter", "DecodeParms", "W", "Index", "Prev", "XRefStm", "Type"}) {
                pdf_dict_remove(*dict, key);
            }
            return dict;
        }
        if (!catalog && pdf_dict_has_type(*dict, "Catalog")) catalog = ObjectId{it->number, it->generation};
    }
    if (!catalog) return std::nullopt;
    PdfDictionary trailer;
    pdf_dict_insert(trailer, "Size", PdfObject::integer(table.size));
    pdf_dict_insert(trailer, "Root", PdfObject(*catalog));
    return trailer;
}

}  // namespace

std::vector<ObjectMarker> scan_object_markers(ByteView file) {
    return Scanner(file).run();
}

std::optional<XrefSection> reconstruct_xref_by_scanning(ByteView file, const PdfObjectError& cause) {
    const std::vector<ObjectMarker> markers = scan_object_markers(file);
    if (markers.empty()) return std::nullopt;
    XrefSection section;
    section.table.kind = kXrefKindTable;
    for (const ObjectMarker& m : markers) {
        section.table.entries.insert_or_assign(m.number, PdfXrefEntry::normal(m.offset, m.generation));
    }
    section.table.size = section.table.entries.rbegin()->first + 1;

    auto trailer = find_trailer_keyword(file, section.table);
    if (!trailer) trailer = find_trailer_in_objects(file, markers, section.table);
    if (!trailer) return std::nullopt;
    section.trailer = std::move(*trailer);
    velto::log::warn(kTarget,
                     "reconstructed cross-reference table with {} objects by scanning for indirect objects",
                     section.table.entries.size());
    velto::log::warn(kTarget,
                     "cross-reference resolution failed ({}); recovered by scanning for indirect objects",
                     cause.display());
    return section;
}

}  // namespace kestrum
