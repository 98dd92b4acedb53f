#include "core/xmp.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velto/xml.h"

namespace core {

namespace {

// Prefix bindings in scope, each prefix with the stack of its bindings
// (innermost last), so lookups stay constant-time however many
// declarations a hostile packet makes.
class NamespaceScopes {
public:
    NamespaceScopes() {
        bindings_["xml"].push_back("http://www.w3.org/XML/1998/namespace");
        bindings_["xmlns"].push_back("http://www.w3.org/2000/xmlns/");
    }

    // Opens the scope of an element with its own declarations (the default
    // namespace under the empty prefix; an empty URI binds to nothing).
    void open(const velto::xml::Token& tag) {
        declared_.emplace_back();
        for (const auto& a : tag.attributes) {
            std::string_view prefix;
            if (a.name == "xmlns") {
                prefix = "";
            } else if (a.name.starts_with("xmlns:")) {
                prefix = a.name.substr(6);
            } else {
                continue;
            }
            bindings_[prefix].push_back(a.value);
            declared_.back().push_back(prefix);
        }
    }
    void close() {
        if (declared_.empty()) return;
        for (std::string_view prefix : declared_.back()) bindings_[prefix].pop_back();
        declared_.pop_back();
    }
    // The namespace bound to a prefix, or none.
    std::optional<std::string_view> lookup(std::string_view prefix) const {
        const auto it = bindings_.find(prefix);
        if (it == bindings_.end() || it->second.empty() || it->second.back().empty()) return std::nullopt;
        return it->second.back();
    }

private:
    std::unordered_map<std::string_view, std::vector<std::string_view>> bindings_;
    std::vector<std::vector<std::string_view>> declared_;  // per open element
};

bool is_date_name(std::string_view name, bool is_attribute, const NamespaceScopes& scopes) {
    const std::size_t colon = name.find(':');
    const std::string_view prefix =
        colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
    const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    if (local != "ModifyDate" && local != "MetadataDate") return false;
    // An attribute without prefix is in no namespace.
    if (is_attribute && colon == std::string_view::npos) return false;
    const auto uri = scopes.lookup(prefix);
    if (uri) return *uri == kXmpBasicNamespace;
    // Packets that use the usual prefix without declaring it.
    return prefix == "xmp" || prefix == "xap";
}

bool on_char_boundary(std::string_view text, std::size_t offset) {
    return offset == text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

struct Range {
    std::size_t begin;
    std::size_t end;
};

struct Candidate {
    std::size_t depth;  // elements open outside it
    std::size_t content_begin;
    bool spoiled = false;
};

std::expected<std::vector<Range>, std::string> find_date_ranges(std::string_view packet) {
    velto::xml::Tokenizer tokens(packet);
    NamespaceScopes scopes;
    std::vector<Range> ranges;
    std::optional<Candidate> candidate;
    for (;;) {
        auto token = tokens.next();
        if (!token) return std::unexpected(velto::xml::describe(token.error(), packet));
        const velto::xml::Token& t = *token;
        if (t.kind == velto::xml::TokenKind::End) break;
        if (t.kind == velto::xml::TokenKind::StartTag || t.kind == velto::xml::TokenKind::EmptyTag) {
            scopes.open(t);
            for (const auto& a : t.attributes) {
                if (is_date_name(a.name, true, scopes) && on_char_boundary(packet, a.value_begin) &&
                    on_char_boundary(packet, a.value_end)) {
                    ranges.push_back({a.value_begin, a.value_end});
                }
            }
            if (candidate) {
                candidate->spoiled = true;
            } else if (t.kind == velto::xml::TokenKind::StartTag && is_date_name(t.name, false, scopes)) {
                candidate = Candidate{t.depth, t.end};
            }
            if (t.kind == velto::xml::TokenKind::EmptyTag) scopes.close();
        } else if (t.kind == velto::xml::TokenKind::EndTag) {
            scopes.close();
            if (candidate && candidate->depth == t.depth) {
                if (!candidate->spoiled) ranges.push_back({candidate->content_begin, t.begin});
                candidate.reset();
            }
        }
    }
    return ranges;
}

bool is_white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Gives the packet back its original length by taking spaces from, or
// adding spaces to, the padding before the trailer when it can.
std::string keep_packet_length(std::string text, std::size_t original_length) {
    const std::size_t trailer = text.rfind("<?xpacket end");
    if (trailer == std::string::npos) return text;
    std::size_t run_begin = trailer;
    while (run_begin > 0 && is_white(text[run_begin - 1])) --run_begin;
    const auto spaces =
        static_cast<std::size_t>(std::count(text.begin() + run_begin, text.begin() + trailer, ' '));
    if (spaces == 0) return text;
    if (text.size() > original_length) {
        const std::size_t excess = text.size() - original_length;
        if (spaces < excess) return text;
        std::string run;
        std::size_t dropped = 0;
        for (std::size_t i = run_begin; i < trailer; ++i) {
            if (text[i] == ' ' && dropped < excess) {
                ++dropped;
                continue;
            }
            run += text[i];
        }
        text.replace(run_begin, trailer - run_begin, run);
    } else if (text.size() < original_length) {
        const std::size_t first_space = text.find(' ', run_begin);
        text.insert(first_space, original_length - text.size(), ' ');
    }
    return text;
}

}  // namespace

std::expected<std::string, std::string> update_xmp_dates(std::string_view packet,
                                                         std::string_view date_text) {
    auto ranges = find_date_ranges(packet);
    if (!ranges) return std::unexpected(std::move(ranges.error()));
    std::stable_sort(ranges->begin(), ranges->end(),
                     [](const Range& a, const Range& b) { return a.begin < b.begin; });

    std::string text;
    text.reserve(packet.size() + ranges->size() * date_text.size());
    std::size_t copied = 0;
    for (const Range& r : *ranges) {
        // Ranges never overlap: attribute values and element contents are
        // disjoint, and a candidate holding markup is never kept.
        if (r.begin < copied) continue;
        text.append(packet.substr(copied, r.begin - copied));
        text.append(date_text);
        copied = r.end;
    }
    text.append(packet.substr(copied));
    return keep_packet_length(std::move(text), packet.size());
}

}  // namespace core
