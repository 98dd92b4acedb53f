#include "core/xref_guard.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "kestrum/encryption.h"
#include "velto/log.h"

namespace core {
namespace {

constexpr const char* kTarget = "zezividi_core::engine";
constexpr std::size_t kHeaderWindow = 1024;

bool is_ws(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool is_back_ws(unsigned char c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool is_delim(unsigned char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}
bool is_boundary(std::string_view b, std::size_t at) {
    if (at >= b.size()) return true;
    const unsigned char c = static_cast<unsigned char>(b[at]);
    return is_ws(c) || is_delim(c) || c == 255;
}
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
std::optional<std::uint32_t> parse_u32(std::string_view s) {
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Skips whitespace, byte 255 and comments.
std::size_t skip_space(std::string_view b, std::size_t i) {
    while (i < b.size()) {
        const unsigned char c = static_cast<unsigned char>(b[i]);
        if (is_ws(c) || c == 255) {
            ++i;
        } else if (c == '%') {
            while (i < b.size() && b[i] != '\r' && b[i] != '\n') ++i;
        } else {
            break;
        }
    }
    return i;
}

// Every start offset of `needle` in `hay`, in order.
std::vector<std::size_t> occurrences(std::string_view hay, std::string_view needle) {
    std::vector<std::size_t> found;
    for (std::size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1))
        found.push_back(at);
    return found;
}

std::size_t occurrences_nonoverlapping(std::string_view hay, std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + needle.size())) ++n;
    return n;
}

bool has_header(std::string_view b) {
    return b.substr(0, std::min(b.size(), kHeaderWindow)).find("%PDF-") != std::string_view::npos;
}

void patch_xref_keywords(Bytes& bytes, std::size_t limit) {
    for (std::size_t at : occurrences(std::string_view(bytes).substr(0, limit), "xref")) bytes[at + 3] = 'F';
}

// Signed decimal with saturation: overflow gives the largest unsigned 32-bit
// value, or 0 after a minus sign.
std::int64_t parse_xref_number(std::string_view token) {
    std::size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    std::int64_t value = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
        value = value * 10 + (token[i] - '0');
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + (negative ? 1 : 0))
            return negative ? 0 : std::int64_t{std::numeric_limits<std::uint32_t>::max()};
    }
    return negative ? -value : value;
}
bool numeric_token(std::string_view t) {
    return !t.empty() &&
           std::all_of(t.begin(), t.end(), [](char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; });
}

bool table_is_oversized(std::string_view b, std::size_t after_keyword) {
    std::size_t pos = after_keyword;
    std::uint64_t total = 0;
    for (;;) {
        PdfToken start = next_pdf_token(b, pos);
        if (!numeric_token(start.text)) return false;
        const std::int64_t first = parse_xref_number(start.text);
        if (first < 0 || first > kPdfiumObjectLimit) return false;
        PdfToken count_token = next_pdf_token(b, start.next);
        if (!numeric_token(count_token.text)) {
            pos = skip_space(b, count_token.next);
            continue;
        }
        const std::int64_t count = parse_xref_number(count_token.text);
        pos = skip_space(b, count_token.next);
        if (count < 0) return false;
        if (count == 0) continue;
        total += static_cast<std::uint64_t>(count);
        if (total > b.size() / 20 || pos + static_cast<std::uint64_t>(count) * 20 > b.size()) return false;
        if (first + count - 1 > kPdfiumObjectLimit) return true;
        pos += static_cast<std::size_t>(count) * 20;
    }
}

// The object number of the header whose "obj" ends at `obj_end`, read backwards.
std::optional<std::uint32_t> number_of_header(std::string_view b, std::size_t obj_at) {
    std::size_t i = obj_at;
    auto back_over_space = [&] {
        while (i > 0 && is_back_ws(static_cast<unsigned char>(b[i - 1]))) --i;
    };
    auto back_token = [&] {
        const std::size_t end = i;
        while (i > 0) {
            const unsigned char c = static_cast<unsigned char>(b[i - 1]);
            if (c == 0 || is_back_ws(c) || c == 255) break;
            --i;
        }
        return b.substr(i, end - i);
    };
    back_over_space();
    const std::string_view generation = back_token();
    back_over_space();
    const std::string_view number = back_token();
    if (!all_digits(generation) || !all_digits(number)) return std::nullopt;
    return parse_u32(number);
}

bool preceded_by_end(std::string_view b, std::size_t at) { return at >= 3 && b.substr(at - 3, 3) == "end"; }

struct Header {
    std::uint32_t number;
    std::size_t after_obj;
};

std::vector<Header> object_headers(std::string_view b) {
    std::vector<Header> headers;
    for (std::size_t at : occurrences(b, "obj")) {
        if (preceded_by_end(b, at) || !is_boundary(b, at + 3)) continue;
        if (auto n = number_of_header(b, at)) headers.push_back({*n, at + 3});
    }
    return headers;
}

std::vector<CompleteObject> complete_objects(std::string_view b) {
    const std::vector<Header> headers = object_headers(b);
    std::vector<CompleteObject> objects;
    for (std::size_t k = 0; k < headers.size(); ++k) {
        const std::size_t from = headers[k].after_obj;
        const std::size_t to = k + 1 < headers.size() ? headers[k + 1].after_obj : b.size();
        const std::size_t at = b.substr(0, to).find("endobj", from);
        if (at == std::string_view::npos) continue;
        objects.push_back({from, at, at + 6, headers[k].number});
    }
    return objects;
}

bool is_page_object(std::string_view body) {
    for (std::size_t at : occurrences(body, "/Type")) {
        PdfToken slash = next_pdf_token(body, at + 5);
        if (slash.text != "/") continue;
        if (next_pdf_token(body, slash.next).text == "Page") return true;
    }
    return false;
}

// Words split at whitespace and byte 255.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (is_ws(static_cast<unsigned char>(s[i])) || static_cast<unsigned char>(s[i]) == 255)) ++i;
        const std::size_t start = i;
        while (i < s.size() && !is_ws(static_cast<unsigned char>(s[i])) && static_cast<unsigned char>(s[i]) != 255) ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

std::optional<std::uint32_t> reference_number(std::string_view n) {
    if (!n.empty() && n[0] == '+') n.remove_prefix(1);
    if (!all_digits(n)) return std::nullopt;
    return parse_u32(n);
}

bool page_has_complete_contents(std::string_view body, const std::set<std::uint32_t>& complete) {
    const std::size_t at = body.find("/Contents");
    if (at == std::string_view::npos) return true;
    const std::size_t v = skip_space(body, at + 9);
    std::string_view value;
    if (v < body.size() && body[v] == '[') {
        const std::size_t close = body.find(']', v);
        value = body.substr(v + 1, close == std::string_view::npos ? body.npos : close - v - 1);
    } else {
        std::vector<std::string_view> w = words(body.substr(v, 32));
        if (w.size() > 3) w.resize(3);
        value = w.empty() ? std::string_view() : std::string_view(w.front().data(), w.back().data() + w.back().size() - w.front().data());
    }
    const std::vector<std::string_view> w = words(value);
    bool any = false;
    for (std::size_t k = 0; k + 2 < w.size(); ++k) {
        if (w[k + 2].empty() || w[k + 2][0] != 'R') continue;
        const auto n = reference_number(w[k]);
        if (!n) continue;
        any = true;
        if (!complete.contains(*n)) return false;
    }
    (void)any;  // a value without any reference qualifies too
    return true;
}

// Highest N of "N G obj" / "N G R" runs, below 0x7FFFFF.
std::uint32_t highest_object_number(std::string_view b) {
    std::uint32_t highest = 0;
    std::string_view t[3];
    int have = 0;
    std::size_t i = 0;
    while (i < b.size()) {
        const auto c = static_cast<unsigned char>(b[i]);
        if (is_ws(c) || is_delim(c) || c == 255) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < b.size() && !is_boundary(b, i)) ++i;
        t[0] = t[1], t[1] = t[2], t[2] = b.substr(start, i - start);
        if (have < 3) ++have;
        if (have == 3 && (t[2] == "obj" || t[2] == "R") && all_digits(t[0]) && all_digits(t[1]))
            if (auto n = parse_u32(t[0]); n && *n < 0x7FFFFF) highest = std::max(highest, *n);
    }
    return highest;
}

void blank(Bytes& bytes, std::size_t from, std::size_t to) {
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to), ' ');
}

// Blanks the references of a kept page's /Contents that point at missing objects.
void blank_missing_contents(Bytes& out, const CompleteObject& page, const std::set<std::uint32_t>& complete) {
    const std::string_view body = std::string_view(out).substr(page.body_start, page.endobj_at - page.body_start);
    const std::size_t at = body.find("/Contents");
    if (at == std::string_view::npos) return;
    struct Ref {
        std::size_t from, to;
        bool missing;
    };
    std::vector<Ref> refs;
    PdfToken first = next_pdf_token(body, at + 9);
    const bool array = first.text == "[";
    std::size_t value_end = body.size();
    std::vector<PdfToken> run;
    std::size_t pos = array ? first.next : at + 9;
    for (;;) {
        PdfToken token = next_pdf_token(body, pos);
        if (token.text.empty()) break;
        if (array && token.text == "]") {
            value_end = token.next;
            break;
        }
        run.push_back(token);
        pos = token.next;
        if (run.size() == 3) {
            if (all_digits(run[0].text) && all_digits(run[1].text) && run[2].text == "R") {
                const std::size_t from = static_cast<std::size_t>(run[0].text.data() - body.data());
                auto n = parse_u32(run[0].text);
                refs.push_back({from, token.next, !n || !complete.contains(*n)});
                run.clear();
                if (!array) {
                    value_end = token.next;
                    break;
                }
            } else if (!array) {
                break;
            } else {
                run.erase(run.begin());
            }
        }
    }
    if (refs.empty()) return;
    const bool all_missing = std::all_of(refs.begin(), refs.end(), [](const Ref& r) { return r.missing; });
    if (all_missing) {
        blank(out, page.body_start + at, page.body_start + value_end);
        return;
    }
    for (const Ref& r : refs)
        if (r.missing) blank(out, page.body_start + r.from, page.body_start + r.to);
}

std::optional<std::uint32_t> catalog_number(std::string_view b) {
    std::vector<std::size_t> found = occurrences(b, "/Catalog");
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        std::size_t i = *it;
        while (i > 0 && is_back_ws(static_cast<unsigned char>(b[i - 1]))) --i;
        if (i < 5 || b.substr(i - 5, 5) != "/Type") continue;
        if (auto n = object_number_before(b, i - 5)) return n;
    }
    return std::nullopt;
}

bool valid_utf8_prefix(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0) return false;
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0) return false;
        if (len > 1) {
            char32_t cp = c & (0x7F >> len);
            for (std::size_t k = 1; k < len; ++k) {
                if (i + k >= s.size()) return true;  // cut at the end of what was examined
                const unsigned char cc = static_cast<unsigned char>(s[i + k]);
                if ((cc & 0xC0) != 0x80) return false;
                cp = (cp << 6) | (cc & 0x3F);
            }
            const char32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
            if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        }
        i += len;
    }
    return true;
}

EngineError library_error(const PdfiumFunctions& f) {
    unsigned long code = f.FPDF_GetLastError();
    if (code < 1 || code > 6) code = 1;
    if (code == FPDF_ERR_PASSWORD) return EngineError{EngineError::PasswordRequired{}};
    static constexpr PdfiumError kinds[] = {PdfiumError::Unknown, PdfiumError::Unknown, PdfiumError::File,
                                            PdfiumError::Format,  PdfiumError::Password, PdfiumError::Security,
                                            PdfiumError::Page};
    return EngineError{EngineError::Pdfium{kinds[code]}};
}

bool is_format_error(const EngineError& e) {
    const auto* p = e.as<EngineError::Pdfium>();
    return p && p->error == PdfiumError::Format;
}

EngineResult<GuardedDocument> load(const PdfiumFunctions& f, std::shared_ptr<const Bytes> bytes,
                                   const std::optional<std::string>& password) {
    FPDF_DOCUMENT doc = f.FPDF_LoadMemDocument64(bytes->data(), bytes->size(), password ? password->c_str() : nullptr);
    if (!doc) return std::unexpected(library_error(f));
    return GuardedDocument{doc, std::move(bytes)};
}

}  // namespace

PdfToken next_pdf_token(std::string_view b, std::size_t start) {
    std::size_t i = skip_space(b, start);
    if (i >= b.size()) return {{}, b.size()};
    const unsigned char c = static_cast<unsigned char>(b[i]);
    if (is_delim(c)) return {b.substr(i, 1), i + 1};
    const std::size_t from = i;
    while (i < b.size() && !is_boundary(b, i)) ++i;
    return {b.substr(from, i - from), i};
}

std::optional<std::uint32_t> object_number_before(std::string_view b, std::size_t offset) {
    // An "obj" that starts before `offset` lies wholly within offset + 2 bytes.
    std::size_t limit = std::min(offset + 2, b.size());
    for (;;) {
        const std::size_t at = b.substr(0, limit).rfind("obj");
        if (at == std::string_view::npos) return std::nullopt;
        if (!preceded_by_end(b, at)) return number_of_header(b, at);
        limit = at + 2;  // go on before this "endobj"
    }
}

std::vector<std::size_t> oversized_xref_tables(std::string_view b) {
    std::vector<std::size_t> found;
    for (std::size_t at : occurrences(b, "xref"))
        if (is_boundary(b, at + 4) && table_is_oversized(b, at + 4)) found.push_back(at);
    return found;
}

std::optional<Bytes> rebuild_header_and_trailer(std::string_view b) {
    const bool header = has_header(b);
    if (header) {
        const std::size_t trailer = b.rfind("trailer");
        if (trailer == std::string_view::npos) return std::nullopt;
        const std::size_t end = b.find("startxref", trailer);
        const std::string_view text = b.substr(trailer, end == std::string_view::npos ? b.npos : end - trailer);
        const std::size_t opens = occurrences_nonoverlapping(text, "<<");
        const std::size_t closes = occurrences_nonoverlapping(text, ">>");
        if (opens == 0 || closes >= opens) return std::nullopt;
    }
    const auto catalog = catalog_number(b);
    if (!catalog) return std::nullopt;
    Bytes out;
    out.reserve(b.size() + 64);
    if (!header) out += "%PDF-1.7\n";
    const std::size_t body = out.size();
    out.append(b);
    for (std::size_t at : occurrences(std::string_view(out).substr(body), "xref")) out[body + at + 3] = 'F';
    out += fmt::format("\ntrailer\n<< /Root {} 0 R >>\n%%EOF\n", *catalog);
    return out;
}

std::optional<SalvagedPdf> salvage_complete_pages(std::string_view b) {
    if (!has_header(b)) return std::nullopt;
    const std::string_view tail = b.substr(b.size() > kHeaderWindow ? b.size() - kHeaderWindow : 0);
    if (tail.find("%%EOF") != std::string_view::npos) return std::nullopt;

    const std::vector<CompleteObject> objects = complete_objects(b);
    std::set<std::uint32_t> complete;
    for (const auto& o : objects) complete.insert(o.number);
    std::vector<const CompleteObject*> pages;
    for (const auto& o : objects)
        if (is_page_object(b.substr(o.body_start, o.endobj_at - o.body_start))) pages.push_back(&o);
    if (pages.empty()) return std::nullopt;
    std::vector<const CompleteObject*> kept;
    for (const CompleteObject* p : pages)
        if (page_has_complete_contents(b.substr(p->body_start, p->endobj_at - p->body_start), complete))
            kept.push_back(p);
    if (kept.empty()) kept = pages;

    std::size_t cut = 0;
    for (const auto& o : objects) cut = std::max(cut, o.end);
    Bytes out(b.substr(0, cut));
    patch_xref_keywords(out, out.size());
    const std::uint32_t m = highest_object_number(b);
    for (const CompleteObject* p : kept) blank_missing_contents(out, *p, complete);

    std::string kids;
    for (const CompleteObject* p : kept) {
        if (!kids.empty()) kids += ' ';
        kids += fmt::format("{} 0 R", p->number);
    }
    const std::uint64_t P = std::uint64_t{m} + 1, C = P + 1, S = P + 2;
    out += fmt::format(
        "\n{} 0 obj\n<< /Type /Pages /Kids [{}] /Count {} >>\nendobj\n{} 0 obj\n<< /Type /Catalog /Pages {} 0 R >>"
        "\nendobj\ntrailer\n<< /Root {} 0 R /Size {} >>\nstartxref\n0\n%%EOF\n",
        P, kids, kept.size(), C, P, C, S);
    return SalvagedPdf{std::move(out), kept.size()};
}

std::optional<NotPdfKind> sniff_not_pdf(std::string_view b) {
    if (b.empty() || has_header(b)) return std::nullopt;
    auto starts = [&](std::string_view sig) { return b.size() >= sig.size() && b.substr(0, sig.size()) == sig; };
    using namespace std::string_view_literals;
    if (starts("\x89PNG\r\n\x1A\n"sv) || starts("\xFF\xD8\xFF"sv) || starts("GIF87a") || starts("GIF89a") ||
        starts("II*\0"sv) || starts("MM\0*"sv) || starts("BM") ||
        (b.size() >= 12 && starts("RIFF") && b.substr(8, 4) == "WEBP"))
        return NotPdfKind::Image;
    if (valid_utf8_prefix(b.substr(0, std::min<std::size_t>(b.size(), 4096)))) return NotPdfKind::Text;
    return NotPdfKind::Other;
}

EngineResult<GuardedDocument> open_pdfium_document_guarded(const PdfiumFunctions& f, Bytes bytes,
                                                           const std::optional<std::string>& password) {
    const std::vector<std::size_t> oversized = oversized_xref_tables(bytes);
    for (std::size_t at : oversized) bytes[at + 3] = 'F';
    if (!oversized.empty())
        velto::log::warn(kTarget, "table des références croisées hors des limites de PDFium : références reconstruites");

    std::optional<std::string> second_password;
    if (password) {
        auto prepared = kestrum::prepare_password_saslprep(*password);
        if (prepared && *prepared != *password) second_password = std::move(*prepared);
    }
    const std::optional<Bytes> rebuilt = rebuild_header_and_trailer(bytes);
    const std::optional<NotPdfKind> not_pdf = sniff_not_pdf(bytes);
    const std::optional<SalvagedPdf> salvaged = salvage_complete_pages(bytes);

    auto shared = std::make_shared<const Bytes>(std::move(bytes));
    EngineResult<GuardedDocument> result = load(f, shared, password);
    if (!result && result.error().is<EngineError::PasswordRequired>() && second_password)
        result = load(f, shared, second_password);
    if (!result && is_format_error(result.error()) && rebuilt) {
        velto::log::warn(kTarget, "en-tête ou trailer illisible par PDFium : trailer reconstruit");
        result = load(f, std::make_shared<const Bytes>(*rebuilt), password);
    }
    // A cut file that the library opens by reconstruction but without any
    // page (its page tree lay past the cut) is reported as truncated too.
    const bool opened_empty = result && salvaged && f.FPDF_GetPageCount(result->document) < 1;
    if (opened_empty) {
        f.FPDF_CloseDocument(result->document);
        result = std::unexpected(EngineError{EngineError::Pdfium{PdfiumError::Format}});
    }
    if (!result && is_format_error(result.error())) {
        if (not_pdf) return std::unexpected(EngineError{EngineError::NotPdf{*not_pdf}});
        if (!salvaged) return result;
        auto salvage_bytes = std::make_shared<const Bytes>(salvaged->bytes);
        FPDF_DOCUMENT doc = f.FPDF_LoadMemDocument64(salvage_bytes->data(), salvage_bytes->size(),
                                                     password ? password->c_str() : nullptr);
        if (doc) {
            const int count = f.FPDF_GetPageCount(doc);
            f.FPDF_CloseDocument(doc);
            if (count >= 1) return std::unexpected(EngineError{EngineError::Truncated{static_cast<std::uint64_t>(count)}});
        }
        return std::unexpected(EngineError{EngineError::Pdfium{PdfiumError::Format}});
    }
    return result;
}

}  // namespace core
