#include "velto/xml.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <utility>

namespace velto::xml {

namespace {

constexpr std::size_t kLinearAttributeCheck = 16;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Names are checked for their ASCII part; bytes of multi-byte UTF-8
// characters are taken as name characters.
bool is_name_start(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}
bool is_name_char(unsigned char c) {
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The length of the name at pos (0 when none starts there).
std::size_t name_length(std::string_view s, std::size_t pos) {
    if (pos >= s.size() || !is_name_start(static_cast<unsigned char>(s[pos]))) return 0;
    std::size_t n = 1;
    while (pos + n < s.size() && is_name_char(static_cast<unsigned char>(s[pos + n]))) ++n;
    return n;
}

std::size_t skip_space(std::string_view s, std::size_t pos) {
    while (pos < s.size() && is_space(s[pos])) ++pos;
    return pos;
}

bool is_xml_char(std::uint32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Checks the reference that starts with "&" at pos; gives the offset after
// its ";" or an error text.
std::expected<std::size_t, std::string> check_reference(std::string_view s, std::size_t pos) {
    const std::size_t semicolon = s.find(';', pos + 1);
    // References are short; a far ";" means a bare "&".
    if (semicolon == std::string_view::npos || semicolon - pos > 12) return std::unexpected("« & » isolé");
    const std::string_view body = s.substr(pos + 1, semicolon - pos - 1);
    if (body == "lt" || body == "gt" || body == "amp" || body == "apos" || body == "quot")
        return semicolon + 1;
    if (body.size() >= 2 && body[0] == '#') {
        const bool hex = body[1] == 'x';
        std::string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty()) return std::unexpected("référence de caractère vide");
        std::uint32_t cp = 0;
        for (char c : digits) {
            std::uint32_t v;
            if (c >= '0' && c <= '9') {
                v = static_cast<std::uint32_t>(c - '0');
            } else if (hex && c >= 'a' && c <= 'f') {
                v = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (hex && c >= 'A' && c <= 'F') {
                v = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return std::unexpected("référence de caractère mal formée");
            }
            cp = cp * (hex ? 16 : 10) + v;
            if (cp > 0x10FFFF) return std::unexpected("référence de caractère hors d'Unicode");
        }
        if (!is_xml_char(cp)) return std::unexpected("référence à un caractère interdit");
        return semicolon + 1;
    }
    // Any other entity would need a DTD, which is never read.
    return std::unexpected("entité inconnue &" + std::string(body) + ";");
}

}  // namespace

std::string describe(const Error& error, std::string_view input) {
    const std::size_t at = std::min(error.offset, input.size());
    const std::size_t line =
        1 + static_cast<std::size_t>(std::count(input.begin(), input.begin() + at, '\n'));
    return "ligne " + std::to_string(line) + ", octet " + std::to_string(at) + " : " + error.message;
}

std::expected<Token, Error> Tokenizer::fail(std::size_t offset, std::string message) {
    failed_ = std::unexpected(Error{offset, std::move(message)});
    return std::unexpected(failed_.error());
}

std::expected<Token, Error> Tokenizer::next() {
    if (!failed_) return std::unexpected(failed_.error());
    if (pos_ >= input_.size()) {
        if (!open_.empty())
            return fail(input_.size(), "fin du texte avant </" + std::string(open_.back()) + ">");
        if (!root_seen_) return fail(input_.size(), "aucun élément");
        Token end;
        end.begin = end.end = input_.size();
        return end;
    }
    if (input_[pos_] == '<') return read_markup();
    return read_text();
}

std::expected<Token, Error> Tokenizer::read_text() {
    const std::size_t begin = pos_;
    std::size_t p = begin;
    bool only_space = true;
    while (p < input_.size() && input_[p] != '<') {
        const char c = input_[p];
        if (c == '&') {
            auto after = check_reference(input_, p);
            if (!after) return fail(p, after.error());
            p = *after;
            only_space = false;
            continue;
        }
        if (!is_space(c)) only_space = false;
        if (c == '\0') return fail(p, "octet nul");
        ++p;
    }
    if (open_.empty() && !only_space) return fail(begin, "texte hors de l'élément racine");
    pos_ = p;
    Token t;
    t.kind = TokenKind::Text;
    t.text = input_.substr(begin, p - begin);
    t.begin = begin;
    t.end = p;
    t.depth = open_.size();
    return t;
}

std::expected<Token, Error> Tokenizer::read_markup() {
    const std::string_view rest = input_.substr(pos_);
    if (rest.starts_with("<!--")) return read_comment();
    if (rest.starts_with("<![CDATA[")) return read_cdata();
    if (rest.starts_with("<!DOCTYPE")) return fail(pos_, "déclaration de type de document refusée");
    if (rest.starts_with("<!")) return fail(pos_, "déclaration non prise en charge");
    if (rest.starts_with("<?")) return read_processing_instruction();
    if (rest.starts_with("</")) return read_end_tag();
    return read_tag();
}

std::expected<Token, Error> Tokenizer::read_comment() {
    const std::size_t begin = pos_;
    const std::size_t inside = begin + 4;
    const std::size_t dashes = input_.find("--", inside);
    if (dashes == std::string_view::npos) return fail(begin, "commentaire non terminé");
    if (dashes + 2 >= input_.size() || input_[dashes + 2] != '>')
        return fail(dashes, "« -- » dans un commentaire");
    Token t;
    t.kind = TokenKind::Comment;
    t.text = input_.substr(inside, dashes - inside);
    t.begin = begin;
    t.end = dashes + 3;
    t.depth = open_.size();
    pos_ = t.end;
    return t;
}

std::expected<Token, Error> Tokenizer::read_cdata() {
    const std::size_t begin = pos_;
    if (open_.empty()) return fail(begin, "section CDATA hors de l'élément racine");
    const std::size_t inside = begin + 9;
    const std::size_t close = input_.find("]]>", inside);
    if (close == std::string_view::npos) return fail(begin, "section CDATA non terminée");
    Token t;
    t.kind = TokenKind::CData;
    t.text = input_.substr(inside, close - inside);
    t.begin = begin;
    t.end = close + 3;
    t.depth = open_.size();
    pos_ = t.end;
    return t;
}

std::expected<Token, Error> Tokenizer::read_processing_instruction() {
    const std::size_t begin = pos_;
    const std::size_t n = name_length(input_, begin + 2);
    if (n == 0) return fail(begin + 2, "instruction de traitement sans nom");
    const std::string_view target = input_.substr(begin + 2, n);
    const bool is_xml = target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
                        (target[2] | 0x20) == 'l';
    // The declaration may only open the text (after a byte-order mark).
    if (is_xml && !(begin == 0 || (begin == 3 && input_.starts_with("\xEF\xBB\xBF"))))
        return fail(begin, "déclaration XML ailleurs qu'au début");
    std::size_t p = begin + 2 + n;
    const std::size_t close = input_.find("?>", p);
    if (close == std::string_view::npos) return fail(begin, "instruction de traitement non terminée");
    if (close != p && !is_space(input_[p])) return fail(p, "nom d'instruction de traitement mal formé");
    p = skip_space(input_, p);
    Token t;
    t.kind = TokenKind::ProcessingInstruction;
    t.name = target;
    t.text = input_.substr(std::min(p, close), close - std::min(p, close));
    t.begin = begin;
    t.end = close + 2;
    t.depth = open_.size();
    pos_ = t.end;
    return t;
}

std::expected<Token, Error> Tokenizer::read_tag() {
    const std::size_t begin = pos_;
    if (root_closed_) return fail(begin, "second élément racine");
    const std::size_t n = name_length(input_, begin + 1);
    if (n == 0) return fail(begin + 1, "nom d'élément attendu après « < »");
    Token t;
    t.name = input_.substr(begin + 1, n);
    t.begin = begin;
    t.depth = open_.size();
    std::size_t p = begin + 1 + n;
    std::unordered_set<std::string_view> names;
    for (;;) {
        const std::size_t after_space = skip_space(input_, p);
        if (after_space >= input_.size()) return fail(begin, "balise non terminée");
        const char c = input_[after_space];
        if (c == '>') {
            t.kind = TokenKind::StartTag;
            p = after_space + 1;
            break;
        }
        if (c == '/') {
            if (after_space + 1 >= input_.size() || input_[after_space + 1] != '>')
                return fail(after_space, "« / » isolé dans une balise");
            t.kind = TokenKind::EmptyTag;
            p = after_space + 2;
            break;
        }
        if (after_space == p) return fail(p, "espace attendu avant l'attribut");
        p = after_space;
        const std::size_t an = name_length(input_, p);
        if (an == 0) return fail(p, "nom d'attribut attendu");
        Attribute a{};
        a.name = input_.substr(p, an);
        p = skip_space(input_, p + an);
        if (p >= input_.size() || input_[p] != '=') return fail(p, "« = » attendu après l'attribut");
        p = skip_space(input_, p + 1);
        if (p >= input_.size() || (input_[p] != '"' && input_[p] != '\''))
            return fail(p, "valeur d'attribut sans guillemets");
        const char quote = input_[p];
        a.value_begin = ++p;
        while (p < input_.size() && input_[p] != quote) {
            if (input_[p] == '<') return fail(p, "« < » dans une valeur d'attribut");
            if (input_[p] == '&') {
                auto after = check_reference(input_, p);
                if (!after) return fail(p, after.error());
                p = *after;
                continue;
            }
            ++p;
        }
        if (p >= input_.size()) return fail(a.value_begin - 1, "valeur d'attribut non terminée");
        a.value_end = p;
        a.value = input_.substr(a.value_begin, a.value_end - a.value_begin);
        ++p;
        // A set once the tag grows, so a tag with a huge number of
        // attributes is not checked in quadratic time.
        bool repeated = false;
        if (t.attributes.size() < kLinearAttributeCheck) {
            for (const Attribute& other : t.attributes) repeated = repeated || other.name == a.name;
            if (!repeated && t.attributes.size() + 1 == kLinearAttributeCheck) {
                for (const Attribute& other : t.attributes) names.insert(other.name);
                names.insert(a.name);
            }
        } else {
            repeated = !names.insert(a.name).second;
        }
        if (repeated) return fail(a.value_begin, "attribut " + std::string(a.name) + " répété");
        t.attributes.push_back(a);
    }
    t.end = p;
    pos_ = p;
    root_seen_ = true;
    if (t.kind == TokenKind::StartTag) {
        open_.push_back(t.name);
    } else if (open_.empty()) {
        root_closed_ = true;
    }
    return t;
}

std::expected<Token, Error> Tokenizer::read_end_tag() {
    const std::size_t begin = pos_;
    const std::size_t n = name_length(input_, begin + 2);
    if (n == 0) return fail(begin + 2, "nom d'élément attendu après « </ »");
    const std::string_view name = input_.substr(begin + 2, n);
    const std::size_t p = skip_space(input_, begin + 2 + n);
    if (p >= input_.size() || input_[p] != '>')
        return fail(p, "« > » attendu à la fin de </" + std::string(name) + ">");
    if (open_.empty())
        return fail(begin, "balise fermante </" + std::string(name) + "> sans balise ouvrante");
    if (open_.back() != name) {
        return fail(begin, "balise fermante </" + std::string(name) + "> inattendue (</" +
                               std::string(open_.back()) + "> attendue)");
    }
    open_.pop_back();
    if (open_.empty()) root_closed_ = true;
    Token t;
    t.kind = TokenKind::EndTag;
    t.name = name;
    t.begin = begin;
    t.end = p + 1;
    t.depth = open_.size();
    pos_ = t.end;
    return t;
}

}  // namespace velto::xml
