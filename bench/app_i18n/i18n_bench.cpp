// Usage: app_i18n_bench
//
// Prints:
//   - the time of one cached message_text (called for nearly every label of
//     every frame: it must stay a hash lookup, no allocation);
//   - the time of one cached message_text_args;
//   - the time to parse a catalogue of about 4,300 messages (260 KB), which
//     each thread does at most once per language.
#include <chrono>
#include <cstdio>
#include <string>

#include "app/fluent.h"
#include "app/i18n.h"

namespace {

template <typename F>
double seconds_of(F work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string synthetic_catalogue() {
    std::string text = "# synthetic catalogue\n\n";
    for (int i = 0; i < 4300; ++i) {
        if (i % 10 == 0) {
            text += "area" + std::to_string(i) + "-count = { $count ->\n    [one] { $count } élément dans « { $name } »\n"
                    "   *[other] { $count } éléments dans « { $name } »\n}\n";
        } else {
            text += "area" + std::to_string(i) +
                    "-label = Un texte d'interface de longueur moyenne, avec un peu de ponctuation : voilà.\n";
        }
    }
    return text;
}

}  // namespace

int main() {
    app::set_thread_language(app::kLanguageFrench);
    app::message_text("common-ok");  // builds the bundle
    constexpr int kCalls = 5'000'000;
    std::size_t sink = 0;
    double hit = seconds_of([&] {
        for (int i = 0; i < kCalls; ++i) sink += app::message_text(i % 2 ? "common-ok" : "common-cancel").size();
    });
    std::printf("message_text (cached)        %8.1f ns per call\n", hit / kCalls * 1e9);

    constexpr int kArgCalls = 1'000'000;
    double args = seconds_of([&] {
        for (int i = 0; i < kArgCalls; ++i) sink += app::message_text_args("go-to-page", {{"page", i % 8}}).size();
    });
    std::printf("message_text_args (cached)   %8.1f ns per call\n", args / kArgCalls * 1e9);

    std::string catalogue = synthetic_catalogue();
    std::size_t messages = 0;
    double parse = seconds_of([&] {
        std::string prepared = app::prepare_catalogue_text(app::kLanguageFrench, catalogue);
        messages = app::fluent::parse(prepared).messages.size();
    });
    std::printf("catalogue of %zu KB, %zu messages: prepared and parsed in %.1f ms\n", catalogue.size() / 1024,
                messages, parse * 1e3);
    return sink == 0 ? 1 : 0;
}
