#include "app/stored_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/stored_state_storage.h"
#include "velto/log_capture.h"

namespace {

namespace fs = std::filesystem;
using velto::log::CaptureSink;
using velto::log::Level;

constexpr std::string_view kTarget = "zezividi_app::stored_state";

fs::path fresh_folder(const std::string& name) {
    fs::path folder = fs::path(testing::TempDir()) / ("state-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void write_file(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// 2025-01-02 03:04:05 UTC
const auto kNow = std::chrono::system_clock::from_time_t(1735787045);

TEST(StoredStateFormat, RoundTripKeepsEveryCharacter) {
    app::StoredStateMap map{{"language", "fr"},
                            {"quote\"back\\slash", "line\nbreak\ttab\rcr\x01\x7f"},
                            {"unicode", "é 😀 \u202F"},
                            {"", ""}};
    std::string text = app::serialize_stored_state(map);
    EXPECT_TRUE(text.starts_with("{\n    \"\": \"\",\n"));
    auto parsed = app::parse_stored_state(text);
    ASSERT_TRUE(parsed) << parsed.error().display();
    EXPECT_EQ(*parsed, map);
}

TEST(StoredStateFormat, AcceptsTheFormsOfTheShellStorage) {
    auto parsed = app::parse_stored_state(
        "// state\n{ \"a\": \"\\u00e9\\u{1F600}\", \"b\":\"x\" , \"a\": \"last\" }\n");
    ASSERT_TRUE(parsed) << parsed.error().display();
    EXPECT_EQ(parsed->at("a"), "last");
    EXPECT_EQ(parsed->at("b"), "x");
    EXPECT_TRUE(app::parse_stored_state("{}"));
}

TEST(StoredStateFormat, RejectsDamagedTexts) {
    const char* cases[] = {
        "",
        "{",
        "{\"a\": \"b\",",
        "{\"a\" \"b\"}",
        "{\"a\": 1}",
        "{\"a\": \"b\"} x",
        "{\"a\": \"\\q\"}",
        "{\"a\": \"\\u{110000}\"}",
        "{\"a\": \"\\uD800\"}",
        "{\"a\": \"\xff\"}",
        "[\"a\"]",
        "{\"a\": \"b\" \"c\": \"d\"}",
    };
    for (const char* text : cases) {
        auto parsed = app::parse_stored_state(text);
        EXPECT_FALSE(parsed) << text;
        if (!parsed) {
            EXPECT_FALSE(parsed.error().message.empty());
        }
    }
    auto error = app::parse_stored_state("{\n  \"a\": 1\n}").error();
    EXPECT_EQ(error.line, 2u);
    EXPECT_EQ(error.column, 8u);
    EXPECT_EQ(error.display(), "ligne 2, colonne 8 : texte entre guillemets attendu");
}

TEST(ReadStoredState, KeepsTheCompleteEntriesBeforeTheDamage) {
    std::string good = app::serialize_stored_state({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    struct Case {
        std::string bytes;
        app::StoredStateMap expected;
    };
    const Case cases[] = {
        {good.substr(0, good.find("\"c\"") + 6), {{"a", "1"}, {"b", "2"}}},       // cut inside the last entry
        {good.substr(0, good.size() - 1), {{"a", "1"}, {"b", "2"}, {"c", "3"}}},  // closing brace lost
        {"{\n    \"a\": \"1\",\n    \"b\": \"2\xff\",\n    \"c\": \"3\",\n}", {{"a", "1"}}},  // bad UTF-8
        {"{\n    \"a\": \"1\",\n    \"b\" 2\",\n    \"c\": \"3\",\n", {{"a", "1"}}},  // damage in the middle
        {"garbage", {}},
        {"", {}},
        {"{\n    \"a\": \"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(app::read_stored_state(as_bytes(c.bytes)), c.expected) << c.bytes;
}

TEST(ReadStoredState, LongFileDamagedEarlyIsReadInOnePass) {
    std::string text = "{\n    \"first\": \"1\",\n    broken\n";
    for (int i = 0; i < 50000; ++i) text += "    \"key" + std::to_string(i) + "\": \"value\",\n";
    app::StoredStateMap result = app::read_stored_state(as_bytes(text));
    EXPECT_EQ(result, (app::StoredStateMap{{"first", "1"}}));
}

TEST(ReadStoredState, EntryEndsInsideOneLongTextAreSkippedTogether) {
    // Escaped quotes followed by a comma and a line feed look like entry
    // ends; none of them can close the text.
    std::string text = "{\n    \"a\": \"1\",\n    \"b\": \"";
    for (int i = 0; i < 50000; ++i) text += "x\\\",\n";
    EXPECT_EQ(app::read_stored_state(as_bytes(text)), (app::StoredStateMap{{"a", "1"}}));
}

TEST(StoredStateCheck, ValidFileIsLeftAlone) {
    fs::path folder = fresh_folder("valid");
    write_file(folder / "app.ron", app::serialize_stored_state({{"language", "de"}}));
    EXPECT_FALSE(app::check_stored_state(folder, kNow));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_EQ(app::read_stored_language(folder), "de");
    EXPECT_FALSE(app::check_stored_state(fresh_folder("missing"), kNow));
    EXPECT_FALSE(app::check_stored_state(std::nullopt, kNow));
}

TEST(StoredStateCheck, TruncatedFileIsSetAsideAndItsEntriesKept) {
    CaptureSink capture;
    fs::path folder = fresh_folder("truncated");
    std::string damaged = "{\n    \"a\": \"1\",\n    \"language\": \"it\",\n    \"wind";
    write_file(folder / "app.ron", damaged);
    EXPECT_FALSE(app::read_stored_language(folder));

    auto notice = app::check_stored_state(folder, kNow);
    ASSERT_TRUE(notice);
    fs::path kept = folder / "app.ron.illisible-2025-01-02-03-04-05";
    EXPECT_EQ(notice->kept_path, kept);
    EXPECT_EQ(notice->values_carried, 2u);
    EXPECT_FALSE(notice->parse_error.empty());
    EXPECT_EQ(read_file(kept), damaged);
    EXPECT_EQ(app::read_stored_language(folder), "it");
    EXPECT_TRUE(capture.contains(Level::Warn, kTarget, "état mémorisé illisible ("));
    EXPECT_TRUE(
        capture.contains(Level::Warn, kTarget,
                         "état mémorisé réinitialisé : 2 valeurs reprises, ancien fichier " + kept.native()));

    // A second failure within the same second takes the next name.
    write_file(folder / "app.ron", damaged);
    notice = app::check_stored_state(folder, kNow);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->kept_path, folder / "app.ron.illisible-2025-01-02-03-04-05-2");
}

TEST(StoredStateCheck, NothingReadableIsSetAsideWithoutANewFile) {
    CaptureSink capture;
    fs::path folder = fresh_folder("unreadable");
    write_file(folder / "app.ron", "\x01 not a state");
    auto notice = app::check_stored_state(folder, kNow);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->values_carried, 0u);
    EXPECT_TRUE(notice->kept_path);
    EXPECT_FALSE(fs::exists(folder / "app.ron"));
    EXPECT_TRUE(capture.contains(Level::Warn, kTarget, "état mémorisé réinitialisé : 0 valeurs reprises"));
}

TEST(StoredStateCheck, AllNamesTakenKeepsNothingButStillCarriesTheValues) {
    CaptureSink capture;
    fs::path folder = fresh_folder("all-taken");
    std::string base = "app.ron.illisible-2025-01-02-03-04-05";
    write_file(folder / base, "");
    for (int n = 2; n <= 99; ++n) write_file(folder / (base + "-" + std::to_string(n)), "");
    write_file(folder / "app.ron", "{\n    \"a\": \"1\",\n    x");
    auto notice = app::check_stored_state(folder, kNow);
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->kept_path);
    EXPECT_EQ(notice->values_carried, 1u);
    EXPECT_TRUE(capture.contains(Level::Warn, kTarget, "ancien fichier non gardé"));
}

TEST(StoredStateStore, ChangesReachTheFileOnlyAtFlush) {
    fs::path folder = fresh_folder("store");
    fs::path file = folder / "app.ron";
    app::StoredStateStore store = app::StoredStateStore::open(file);
    EXPECT_FALSE(store.get("language"));
    ASSERT_TRUE(store.flush());
    EXPECT_FALSE(fs::exists(file));  // nothing changed, nothing written
    store.set("language", "es");
    store.set("other", "x");
    store.remove("other");
    EXPECT_FALSE(fs::exists(file));
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(app::StoredStateStore::open(file).get("language"), "es");
    EXPECT_EQ(app::read_stored_language(folder), "es");
}

TEST(StoredStateStore, WriteFailureIsReported) {
    app::StoredStateStore store = app::StoredStateStore::open("/nonexistent-folder/app.ron");
    store.set("a", "b");
    EXPECT_FALSE(store.flush());
}

TEST(ShellStorage, ShellChangesReachAppRonThroughItsWriter) {
    fs::path folder = fresh_folder("shell");
    write_file(folder / "app.ron", app::serialize_stored_state({{"language", "de"}}));
    app::ShellStorage shell = app::make_shell_storage(folder / "app.ron");
    EXPECT_EQ(shell.storage->get("language"), "de");
    shell.storage->set(velto::gui::kMemoryStorageKey, "x");
    shell.storage->flush();
    EXPECT_EQ(read_file(folder / "app.ron").find("velto-gui-memoire"), std::string::npos);
    EXPECT_FALSE(shell.write(*shell.storage));
    EXPECT_EQ(app::StoredStateStore::open(folder / "app.ron").get(velto::gui::kMemoryStorageKey), "x");

    app::ShellStorage lost = app::make_shell_storage("/nonexistent-folder/app.ron");
    lost.storage->set("a", "b");
    auto error = lost.write(*lost.storage);
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->empty());
}

TEST(SetAsideStamp, UtcWithDashes) {
    EXPECT_EQ(app::set_aside_stamp(kNow), "2025-01-02-03-04-05");
}

}  // namespace
