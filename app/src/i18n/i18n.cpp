#include "app/i18n.h"

#include <unicode/upluralrules.h>

#include <array>
#include <memory>
#include <span>
#include <unordered_map>

#include "catalogue_data.h"
#include "velto/log.h"

namespace app {
namespace {

constexpr std::string_view kTarget = "zezividi_app::i18n";

// Hashing a string_view lets the caches be searched without allocating.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <typename V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// The language's plural rules through ICU; "other" when ICU has none.
class PluralRules {
public:
    explicit PluralRules(std::string_view locale) {
        UErrorCode status = U_ZERO_ERROR;
        rules_ = uplrules_open(std::string(locale).c_str(), &status);
        if (U_FAILURE(status)) {
            if (rules_) uplrules_close(rules_);
            rules_ = nullptr;
        }
    }
    ~PluralRules() {
        if (rules_) uplrules_close(rules_);
    }
    PluralRules(const PluralRules&) = delete;
    PluralRules& operator=(const PluralRules&) = delete;

    std::string select(double value) const {
        if (!rules_) return "other";
        UChar keyword[32];
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = uplrules_select(rules_, value, keyword, 32, &status);
        if (U_FAILURE(status) || length <= 0 || length > 32) return "other";
        std::string out;
        for (int32_t i = 0; i < length; ++i) out += static_cast<char>(keyword[i] < 0x80 ? keyword[i] : '?');
        return out;
    }

private:
    UPluralRules* rules_ = nullptr;
};

// The bound on the cache of formatted texts: arguments such as page numbers
// make an open-ended set of texts over a long session.
constexpr std::size_t kMaxArgsCacheEntries = 4096;

struct ThreadState {
    std::uint8_t language = kLanguageEnglish;
    std::array<std::unique_ptr<fluent::Bundle>, kLanguageCount> bundles;
    std::array<TextMap<std::unique_ptr<const std::string>>, kLanguageCount> texts;
    TextMap<std::string> args_cache;
    bool recording = false;
    TextMap<std::optional<std::string>> origins_all;
    TextMap<std::optional<std::string>> origins_message_text;
};

ThreadState& state() {
    thread_local ThreadState s;
    return s;
}

constexpr std::array<std::string_view, kLanguageCount> kCodes = {"fr", "en", "de", "es", "it"};

std::span<const std::uint8_t> fallback_chain(std::uint8_t language) {
    static constexpr std::uint8_t fr[] = {0};
    static constexpr std::uint8_t en[] = {1, 0};
    static constexpr std::uint8_t de[] = {2, 1, 0};
    static constexpr std::uint8_t es[] = {3, 1, 0};
    static constexpr std::uint8_t it[] = {4, 1, 0};
    switch (language) {
        case 0:
            return fr;
        case 2:
            return de;
        case 3:
            return es;
        case 4:
            return it;
        default:
            return en;
    }
}

std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty()) out += "; ";
        out += item;
    }
    return out;
}

fluent::Bundle& bundle(std::uint8_t catalogue) {
    ThreadState& s = state();
    std::unique_ptr<fluent::Bundle>& slot = s.bundles[catalogue];
    if (slot) return *slot;
    std::string_view code = kCodes[catalogue];
    std::string text = prepare_catalogue_text(catalogue, catalogue_source(catalogue));
    fluent::Resource resource = fluent::parse(text);
    if (!resource.errors.empty())
        velto::log::error(kTarget, "catalogue {} invalide : {}", code, join(resource.errors));
    auto rules = std::make_shared<PluralRules>(code);
    fluent::BundleHooks hooks{
        [catalogue](std::string_view t) { return localize_number_text(catalogue, t); },
        [rules](double v) { return rules->select(v); },
    };
    slot = std::make_unique<fluent::Bundle>(std::move(hooks));
    std::vector<std::string> duplicates = slot->add_resource(std::move(resource));
    if (!duplicates.empty())
        velto::log::error(kTarget, "catalogue {} : messages en double : {}", code, join(duplicates));
    return *slot;
}

void note(TextMap<std::optional<std::string>>& map, std::string_view text, std::string_view id) {
    auto it = map.find(text);
    if (it == map.end()) {
        map.emplace(std::string(text), std::string(id));
    } else if (it->second && *it->second != id) {
        it->second.reset();
    }
}

fluent::Arguments to_fluent(const std::vector<MessageArg>& args) {
    fluent::Arguments out;
    out.reserve(args.size());
    for (const MessageArg& a : args) {
        if (const double* d = std::get_if<double>(&a.value))
            out.emplace_back(a.name, fluent::Number{*d, 0});
        else
            out.emplace_back(a.name, std::get<std::string>(a.value));
    }
    return out;
}

// Replaces every occurrence of `from` by `to`.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = text.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(text, pos, hit - pos);
        out += to;
        pos = hit + from.size();
    }
    out.append(text, pos);
    text = std::move(out);
}

constexpr std::string_view kNbsp = "\u00A0";
constexpr std::string_view kNarrowNbsp = "\u202F";

// French: no-break space after « and before ! : ; ? ».
std::string prepare_french(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ') {
            bool after_open = out.size() >= 2 && std::string_view(out).ends_with("«");
            std::string_view rest = text.substr(i + 1);
            bool before_mark = !rest.empty() && (rest[0] == '!' || rest[0] == ':' || rest[0] == ';' ||
                                                 rest[0] == '?' || rest.starts_with("»"));
            if (after_open || before_mark) {
                out += kNbsp;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Steps shared by German, Spanish and Italian.
void replace_ellipsis(std::string& text) {
    replace_all(text, "...", "…");
}

void drop_spaces_inside_guillemets(std::string& text) {
    for (std::string_view space : {std::string_view(" "), kNbsp}) {
        replace_all(text, std::string("«") + std::string(space), "«");
        replace_all(text, std::string(space) + "»", "»");
    }
}

void nbsp_before_percent(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ' && i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9' && i + 1 < text.size() &&
            text[i + 1] == '%') {
            out += kNbsp;
        } else {
            out += text[i];
        }
    }
    text = std::move(out);
}

}  // namespace

std::string_view language_code(std::uint8_t language) {
    return language < kLanguageCount ? kCodes[language] : std::string_view();
}

std::uint8_t thread_language() {
    return state().language;
}

void set_thread_language(std::uint8_t language) {
    state().language = language < kLanguageCount ? language : kLanguageEnglish;
}

std::string_view catalogue_source(std::uint8_t language) {
    return detail::embedded_catalogue(language);
}

std::string prepare_catalogue_text(std::uint8_t language, std::string_view source) {
    switch (language) {
        case kLanguageFrench:
            return prepare_french(source);
        case kLanguageGerman: {
            std::string text(source);
            replace_ellipsis(text);
            drop_spaces_inside_guillemets(text);
            nbsp_before_percent(text);
            replace_all(text, "«", "„");
            replace_all(text, "»", "“");
            for (std::string_view abbreviation : {"z. B.", "d. h.", "u. a.", "z. T."}) {
                std::string narrow = std::string(abbreviation.substr(0, 2)) + std::string(kNarrowNbsp) +
                                     std::string(abbreviation.substr(3));
                replace_all(text, abbreviation, narrow);
            }
            return text;
        }
        case kLanguageSpanish: {
            std::string text(source);
            replace_ellipsis(text);
            drop_spaces_inside_guillemets(text);
            nbsp_before_percent(text);
            return text;
        }
        case kLanguageItalian: {
            std::string text(source);
            replace_ellipsis(text);
            drop_spaces_inside_guillemets(text);
            return text;
        }
        default:
            return std::string(source);
    }
}

std::string localize_number_text(std::uint8_t language, std::string_view text) {
    std::string_view group;
    std::string_view decimal;
    switch (language) {
        case kLanguageFrench:
        case kLanguageSpanish:
            group = kNarrowNbsp, decimal = ",";
            break;
        case kLanguageGerman:
        case kLanguageItalian:
            group = ".", decimal = ",";
            break;
        default:
            group = ",", decimal = ".";
            break;
    }
    std::string out;
    std::string_view rest = text;
    if (rest.starts_with('-')) {
        out += '-';
        rest.remove_prefix(1);
    }
    std::size_t dot = rest.find('.');
    std::string_view integer = rest.substr(0, dot);
    if (integer.empty() || integer.find_first_not_of("0123456789") != std::string_view::npos)
        return std::string(text);
    if (integer.size() < 5) {
        out += integer;
    } else {
        for (std::size_t i = 0; i < integer.size(); ++i) {
            if (i > 0 && (integer.size() - i) % 3 == 0) out += group;
            out += integer[i];
        }
    }
    if (dot != std::string_view::npos) {
        out += decimal;
        out += rest.substr(dot + 1);
    }
    return out;
}

std::optional<std::string> format_from_catalogue(std::uint8_t catalogue, std::string_view id,
                                                 const fluent::Arguments* args) {
    if (catalogue >= kLanguageCount) return std::nullopt;
    fluent::Bundle& b = bundle(catalogue);
    const fluent::Message* message = b.message(id);
    if (!message || !message->value) return std::nullopt;
    std::vector<std::string> errors;
    std::string text = b.format(*message->value, args, errors);
    if (!errors.empty())
        velto::log::warn(kTarget, "message « {} » ({}) : {}", id, kCodes[catalogue], join(errors));
    return text;
}

std::string format_message(std::string_view id, const fluent::Arguments* args) {
    for (std::uint8_t catalogue : fallback_chain(state().language)) {
        if (std::optional<std::string> text = format_from_catalogue(catalogue, id, args))
            return std::move(*text);
    }
    velto::log::error(kTarget, "message « {} » introuvable", id);
    return std::string(id);
}

std::string_view message_text(std::string_view id) {
    ThreadState& s = state();
    auto& cache = s.texts[s.language];
    auto it = cache.find(id);
    if (it == cache.end()) {
        std::string text = format_message(id, nullptr);
        text.shrink_to_fit();
        it = cache.emplace(std::string(id), std::make_unique<const std::string>(std::move(text))).first;
    }
    const std::string& text = *it->second;
    if (s.recording) {
        note(s.origins_all, text, id);
        note(s.origins_message_text, text, id);
    }
    return text;
}

std::string message_text_args(std::string_view id, const std::vector<MessageArg>& args) {
    if (args.empty()) return std::string(message_text(id));
    ThreadState& s = state();
    // The key holds every argument whole, so two calls share a text only when
    // they would format it the same way.
    std::string key;
    key += static_cast<char>('0' + s.language);
    key += id;
    for (const MessageArg& a : args) {
        key += '\x1f';
        key += a.name;
        if (const double* d = std::get_if<double>(&a.value)) {
            key += "\x1en";
            key.append(reinterpret_cast<const char*>(d), sizeof *d);
        } else {
            key += "\x1es";
            key += std::get<std::string>(a.value);
        }
    }
    auto it = s.args_cache.find(key);
    if (it == s.args_cache.end()) {
        fluent::Arguments fargs = to_fluent(args);
        std::string text = format_message(id, &fargs);
        if (s.args_cache.size() >= kMaxArgsCacheEntries) s.args_cache.clear();
        it = s.args_cache.emplace(std::move(key), std::move(text)).first;
    }
    if (s.recording) note(s.origins_all, it->second, id);
    return it->second;
}

void set_text_origin_recording(bool on) {
    state().recording = on;
}

TextOrigin recorded_text_origin(std::string_view text, bool all_texts) {
    ThreadState& s = state();
    auto& map = all_texts ? s.origins_all : s.origins_message_text;
    auto it = map.find(text);
    if (it == map.end()) return {};
    return {true, it->second};
}

void clear_recorded_text_origins() {
    state().origins_all.clear();
    state().origins_message_text.clear();
}

}  // namespace app
