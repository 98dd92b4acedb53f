#include "app/i18n.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "app/language.h"
#include "velto/log_capture.h"

namespace {

using velto::log::CaptureSink;
using velto::log::Level;

constexpr std::string_view kTarget = "zezividi_app::i18n";

std::set<std::string> ids_of(std::string_view text, std::vector<std::string>* errors) {
    app::fluent::Resource r = app::fluent::parse(text);
    *errors = r.errors;
    std::set<std::string> ids;
    for (const auto& m : r.messages) {
        EXPECT_TRUE(ids.insert(m.id).second) << "duplicate " << m.id;
    }
    return ids;
}

// Runs the body on a fresh thread, so its caches and bundles start empty.
template <typename F>
void on_fresh_thread(F body) {
    std::thread t(body);
    t.join();
}

TEST(Catalogues, FiveCataloguesHoldTheSameIdsAndParseCleanly) {
    std::vector<std::string> errors;
    std::set<std::string> french = ids_of(app::catalogue_source(app::kLanguageFrench), &errors);
    ASSERT_FALSE(french.empty());
    for (std::uint8_t lang = 0; lang < app::kLanguageCount; ++lang) {
        SCOPED_TRACE(std::string(app::language_code(lang)));
        std::string_view source = app::catalogue_source(lang);
        std::set<std::string> ids = ids_of(source, &errors);
        EXPECT_TRUE(errors.empty()) << errors.front();
        EXPECT_EQ(ids, french);
        // Preparation must not break the syntax either.
        ids = ids_of(app::prepare_catalogue_text(lang, source), &errors);
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(ids, french);
    }
}

TEST(Catalogues, NoCatalogueLogsWhenBuilt) {
    on_fresh_thread([] {
        CaptureSink capture;
        for (std::uint8_t lang = 0; lang < app::kLanguageCount; ++lang) {
            app::set_thread_language(lang);
            EXPECT_FALSE(app::message_text("common-cancel").empty());
        }
        EXPECT_EQ(capture.count(Level::Error), 0u);
        EXPECT_EQ(capture.count(Level::Warn), 0u);
    });
}

TEST(MessageText, LooksUpInTheThreadLanguageAndCaches) {
    on_fresh_thread([] {
        app::set_thread_language(app::kLanguageFrench);
        std::string_view fr = app::message_text("common-cancel");
        EXPECT_EQ(fr, "Annuler");
        app::set_thread_language(app::kLanguageGerman);
        EXPECT_EQ(app::message_text("common-cancel"), "Abbrechen");
        app::set_thread_language(app::kLanguageFrench);
        // The same storage is handed out again.
        EXPECT_EQ(app::message_text("common-cancel").data(), fr.data());
    });
}

TEST(MessageText, UnknownIdIsItsOwnTextWithOneErrorPerThreadAndLanguage) {
    on_fresh_thread([] {
        CaptureSink capture;
        app::set_thread_language(app::kLanguageGerman);
        EXPECT_EQ(app::message_text("no-such-id"), "no-such-id");
        EXPECT_EQ(app::message_text("no-such-id"), "no-such-id");
        EXPECT_EQ(capture.count(Level::Error), 1u);
        EXPECT_TRUE(capture.contains(Level::Error, kTarget, "message « no-such-id » introuvable"));
        app::set_thread_language(app::kLanguageItalian);
        app::message_text("no-such-id");
        EXPECT_EQ(capture.count(Level::Error), 2u);
    });
}

TEST(MessageText, MissingArgumentShowsItsSourceAndWarns) {
    on_fresh_thread([] {
        CaptureSink capture;
        app::set_thread_language(app::kLanguageEnglish);
        EXPECT_EQ(app::message_text("go-to-page"), "Go to page {$page}");
        EXPECT_TRUE(capture.contains(Level::Warn, kTarget, "message « go-to-page » (en) : "));
        EXPECT_EQ(capture.count(Level::Warn), 1u);
    });
}

TEST(MessageTextArgs, NumbersSelectPluralsAndGetTheLanguageSeparators) {
    on_fresh_thread([] {
        app::set_thread_language(app::kLanguageFrench);
        EXPECT_EQ(app::message_text_args("go-to-page", {{"page", 12345}}), "Aller à la page 12\u202F345");
        EXPECT_EQ(app::message_text_args("status-page-out-of-range", {{"count", 1}}),
                  "Page introuvable\u00A0: le document compte 1 page.");
        EXPECT_EQ(app::message_text_args("status-page-out-of-range", {{"count", 0}}),
                  "Page introuvable\u00A0: le document compte 0 page.");
        app::set_thread_language(app::kLanguageEnglish);
        EXPECT_EQ(app::message_text_args("status-page-out-of-range", {{"count", 0}}),
                  "Page not found: the document has 0 pages.");
        EXPECT_EQ(app::message_text_args("go-to-page", {{"page", 12345}}), "Go to page 12,345");
        EXPECT_EQ(app::message_text_args("gpu-failure-tried", {{"backends", "Vulkan, OpenGL"}}),
                  "Display modes tried: Vulkan, OpenGL.");
        EXPECT_EQ(app::message_text_args("common-ok", {}), "OK");
    });
}

TEST(LocalizeNumber, GroupAndDecimalSeparators) {
    struct Case {
        std::uint8_t lang;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {0, "1234", "1234"},
        {1, "1234", "1234"},
        {2, "1234", "1234"},
        {0, "12345.5", "12\u202F345,5"},
        {3, "12345.5", "12\u202F345,5"},
        {1, "12345.5", "12,345.5"},
        {2, "12345.5", "12.345,5"},
        {4, "12345.5", "12.345,5"},
        {1, "1234567", "1,234,567"},
        {1, "123456", "123,456"},
        {1, "-12345", "-12,345"},
        {0, "-0.5", "-0,5"},
        {1, "inf", "inf"},
        {1, "NaN", "NaN"},
        {1, "1e+21", "1e+21"},
    };
    for (const Case& c : cases) EXPECT_EQ(app::localize_number_text(c.lang, c.in), c.out) << c.in;
}

TEST(Preparation, TypographyOfEachLanguage) {
    using app::prepare_catalogue_text;
    EXPECT_EQ(prepare_catalogue_text(0, "a : « b » ! c ; d ? e:f"),
              "a\u00A0: «\u00A0b\u00A0»\u00A0! c\u00A0; d\u00A0? e:f");
    EXPECT_EQ(prepare_catalogue_text(1, "a : « b » ..."), "a : « b » ...");
    EXPECT_EQ(prepare_catalogue_text(2, "« z. B. 5 % ... »"), "„z.\u202FB. 5\u00A0% …“");
    EXPECT_EQ(prepare_catalogue_text(2, "d. h. u. a. z. T."), "d.\u202Fh. u.\u202Fa. z.\u202FT.");
    EXPECT_EQ(prepare_catalogue_text(3, "«\u00A0x » 5 % ..."), "«x» 5\u00A0% …");
    EXPECT_EQ(prepare_catalogue_text(4, "« x » 5 % ..."), "«x» 5 % …");
}

TEST(Preparation, PreparedFrenchHasNoPlainSpaceBeforeColonOrGuillemet) {
    std::string text = app::prepare_catalogue_text(0, app::catalogue_source(0));
    EXPECT_EQ(text.find(" :"), std::string::npos);
    EXPECT_EQ(text.find(" »"), std::string::npos);
    on_fresh_thread([] {
        app::set_thread_language(app::kLanguageFrench);
        EXPECT_EQ(app::message_text("gpu-failure-tried").find(" :"), std::string::npos);
    });
}

TEST(TextOrigins, RecordedOnlyWhileOnAndAmbiguousTextsKeepNoId) {
    on_fresh_thread([] {
        app::set_thread_language(app::kLanguageEnglish);
        app::message_text("common-ok");
        EXPECT_FALSE(app::recorded_text_origin("OK").noted);
        app::set_text_origin_recording(true);
        app::message_text("common-cancel");
        EXPECT_EQ(app::recorded_text_origin("Cancel").id, "common-cancel");
        EXPECT_EQ(app::recorded_text_origin("Cancel", false).id, "common-cancel");
        std::string tried = app::message_text_args("gpu-failure-tried", {{"backends", "x"}});
        EXPECT_TRUE(app::recorded_text_origin(tried).noted);
        EXPECT_FALSE(app::recorded_text_origin(tried, false).noted);
        app::set_thread_language(app::kLanguageItalian);  // "OK" in Italian too
        app::message_text("common-ok");
        app::set_thread_language(app::kLanguageEnglish);
        app::message_text("common-ok");
        EXPECT_TRUE(app::recorded_text_origin("OK").id.has_value());
    });
}

struct EnvGuard {
    explicit EnvGuard(std::vector<std::pair<const char*, const char*>> values) {
        for (const char* name : {"ZEZIVIDI_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* old = std::getenv(name);
            saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            unsetenv(name);
        }
        for (auto [name, value] : values) setenv(name, value, 1);
    }
    ~EnvGuard() {
        for (auto& [name, value] : saved) {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

TEST(Language, FromCode) {
    EXPECT_EQ(app::language_from_code(" de \n"), 2);
    EXPECT_EQ(app::language_from_code("it"), 4);
    EXPECT_EQ(app::language_from_code("FR"), 255);
    EXPECT_EQ(app::language_from_code("pt"), 255);
}

TEST(Language, DetectionOrder) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> env;
        std::optional<std::uint8_t> stored;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {{{"ZEZIVIDI_LANG", " DE "}, {"LANG", "fr_FR.UTF-8"}}, 4, 2},
        {{{"ZEZIVIDI_LANG", "pt"}, {"LANG", "fr_FR.UTF-8"}}, 4, 4},
        {{{"LANG", "fr_FR.UTF-8"}}, std::nullopt, 0},
        {{{"LANGUAGE", "es:en"}, {"LANG", "fr_FR.UTF-8"}}, std::nullopt, 3},
        {{{"LC_ALL", "it_IT@euro"}, {"LANG", "fr_FR"}}, std::nullopt, 4},
        {{{"LC_MESSAGES", "de-AT"}}, std::nullopt, 2},
        {{{"LANG", "C.UTF-8"}}, std::nullopt, 1},
        {{{"LANGUAGE", "pt_BR:fr"}}, std::nullopt, 1},
        {{}, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        EnvGuard guard(c.env);
        EXPECT_EQ(app::detect_language(c.stored), c.expected);
    }
}

TEST(Language, StartupLanguageReadsTheStoredStateWhenItParses) {
    namespace fs = std::filesystem;
    fs::path folder = fs::path(testing::TempDir()) / ("lang-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    EnvGuard guard(std::vector<std::pair<const char*, const char*>>{{"LANG", "fr_FR.UTF-8"}});
    std::ofstream(folder / "app.ron") << "{\n    \"language\": \" es \",\n}";
    EXPECT_EQ(app::startup_language(folder), 3);
    std::ofstream(folder / "app.ron") << "{\n    \"language\": \"es\",\n";  // damaged: not read
    EXPECT_EQ(app::startup_language(folder), 0);
    EXPECT_EQ(app::startup_language(std::nullopt), 0);
    setenv("ZEZIVIDI_LANG", "it", 1);
    EXPECT_EQ(app::startup_language(folder), 4);
}

}  // namespace
