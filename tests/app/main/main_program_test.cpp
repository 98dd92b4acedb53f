// velto-pdf started as a user starts it, each run with its own data folder,
// configuration folder and single-instance folder so that runs in parallel
// never meet.
#include <signal.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image.h>

#include "harness.h"

namespace {

namespace fs = std::filesystem;
namespace gt = velto::gui::test;
using Env = std::vector<std::pair<std::string, std::string>>;
using namespace std::chrono_literals;

struct Folders {
    fs::path root;
    fs::path appdata;
    fs::path runtime;
    fs::path journal() const { return appdata / "Velto PDF" / "data" / "diagnostic" / "journal.txt"; }
    fs::path previous_journal() const {
        return appdata / "Velto PDF" / "data" / "diagnostic" / "journal-precedent.txt";
    }
};

Folders make_folders(const std::string& stem) {
    Folders f;
    f.root = gt::unique_temp_dir(stem);
    f.appdata = f.root / "appdata";
    f.runtime = f.root / "run";
    fs::create_directories(f.appdata);
    fs::create_directories(f.runtime);
    fs::permissions(f.runtime, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(f.root / "config");
    return f;
}

Env base_env(const Folders& f) {
    return {{"APPDATA", f.appdata.string()},
            {"XDG_RUNTIME_DIR", f.runtime.string()},
            {"XDG_CONFIG_HOME", (f.root / "config").string()},
            {"ZEZIVIDI_LANG", "fr"}};
}

// Starts the program with its standard error going to `stderr_file`.
std::expected<std::unique_ptr<gt::ProgramRun>, std::string> start_program(const std::vector<std::string>& args,
                                                                           const Env& env,
                                                                           const fs::path& stderr_file) {
    std::vector<std::string> shell_args = {"-c", "exec \"$0\" \"$@\" 2>\"$VELTO_TEST_STDERR\"", VELTO_PROGRAM};
    shell_args.insert(shell_args.end(), args.begin(), args.end());
    Env all = env;
    all.emplace_back("VELTO_TEST_STDERR", stderr_file.string());
    return gt::ProgramRun::start("/bin/sh", shell_args, all);
}

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

struct MessageCase {
    const char* name;
    const char* message;
};
void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << c.name;
}

class MessageBoxMode : public testing::TestWithParam<MessageCase> {};

TEST_P(MessageBoxMode, WritesTheMessageAndEndsWithoutStartingAnything) {
    const Folders f = make_folders(std::string("message-") + GetParam().name);
    const fs::path out = f.root / "message.txt";
    Env env = base_env(f);
    env.emplace_back("ZEZIVIDI_MESSAGE_GRAPHIQUE", GetParam().message);
    env.emplace_back("ZEZIVIDI_MESSAGE_SORTIE", out.string());
    auto run = start_program({}, env, f.root / "stderr.txt");
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ((*run)->wait_exit(20s), 0);
    EXPECT_TRUE(fs::exists(out));
    EXPECT_EQ(gt::read_text(out), GetParam().message);
    EXPECT_FALSE(fs::exists(f.appdata / "Velto PDF")) << "no journal and no stored state in message-box mode";
    EXPECT_TRUE(fs::is_empty(f.runtime)) << "no single-instance channel in message-box mode";
}

INSTANTIATE_TEST_SUITE_P(Messages, MessageBoxMode,
                         testing::Values(MessageCase{"texte", "Titre\n\nLe corps du message."},
                                         MessageCase{"vide", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Program, StartupProbeTimesTheFirstImageAndClosesTheWindow) {
    VELTO_REQUIRE_DISPLAY();
    const Folders f = make_folders("sonde");
    const fs::path err = f.root / "stderr.txt";
    const fs::path picture = f.root / "image.png";
    Env env = base_env(f);
    env.emplace_back("ZEZIVIDI_STARTUP_PROBE", "1");
    env.emplace_back("VELTO_SCREENSHOT", picture.string());
    auto run = start_program({}, env, err);
    ASSERT_TRUE(run) << run.error();
    ASSERT_EQ((*run)->wait_exit(60s), 0) << gt::read_text(err);

    const std::string probe = gt::read_text(err);
    EXPECT_TRUE(contains(probe, "ZEZIVIDI_STARTUP_PROBE: première image après ")) << probe;
    EXPECT_TRUE(contains(probe, " ms (moteur auto)\n")) << probe;

    const std::string journal = gt::read_text(f.journal());
    EXPECT_TRUE(contains(journal, "lancement de Velto PDF 0.1.25")) << journal;
    EXPECT_TRUE(contains(journal, "moteur graphique demandé : auto (essai 1")) << journal;
    EXPECT_TRUE(contains(journal, "fenêtre ouverte : première image après ")) << journal;
    EXPECT_TRUE(contains(journal, "fin normale de la session")) << journal;

    // The plain window shows the application's clear colour.
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load(picture.c_str(), &w, &h, &channels, 4);
    ASSERT_NE(pixels, nullptr) << picture;
    const unsigned char* centre = pixels + (static_cast<std::size_t>(h / 2) * w + w / 2) * 4;
    EXPECT_LE(centre[0], 9);
    EXPECT_GE(centre[0], 7);
    EXPECT_EQ(centre[0], centre[1]);
    EXPECT_EQ(centre[1], centre[2]);
    stbi_image_free(pixels);
}

TEST(Program, ProbeSetToZeroKeepsTheWindowOpen) {
    VELTO_REQUIRE_DISPLAY();
    const Folders f = make_folders("sonde-zero");
    const fs::path err = f.root / "stderr.txt";
    Env env = base_env(f);
    env.emplace_back("ZEZIVIDI_STARTUP_PROBE", "0");
    auto run = start_program({}, env, err);
    ASSERT_TRUE(run) << run.error();
    ASSERT_TRUE((*run)->wait_until([&] { return contains(gt::read_text(f.journal()), "première image"); }, 60s))
        << gt::read_text(err);
    EXPECT_FALSE((*run)->wait_exit(1s)) << "without a probe the window stays open";
    EXPECT_FALSE(contains(gt::read_text(err), "ZEZIVIDI_STARTUP_PROBE")) << gt::read_text(err);

    // The back-end that drew the first frame is remembered (Mesa's CPU
    // renderer under the test display).
    const fs::path plan = f.appdata / "Velto PDF" / "data" / "moteur-graphique.txt";
    EXPECT_TRUE((*run)->wait_until([&] { return gt::read_text(plan) == "choix=auto\nretenu=logiciel\n"; }, 10s))
        << gt::read_text(plan);
    EXPECT_TRUE(contains(gt::read_text(f.journal()), "moteur graphique retenu : logiciel"));
}

TEST(Program, JournalOfThePreviousSessionIsKeptAside) {
    VELTO_REQUIRE_DISPLAY();
    const Folders f = make_folders("journaux");
    Env env = base_env(f);
    env.emplace_back("ZEZIVIDI_STARTUP_PROBE", "1");
    for (int i = 0; i < 2; ++i) {
        auto run = start_program({}, env, f.root / ("stderr-" + std::to_string(i) + ".txt"));
        ASSERT_TRUE(run) << run.error();
        ASSERT_EQ((*run)->wait_exit(60s), 0);
        if (i == 0) {
            ASSERT_FALSE(fs::exists(f.previous_journal()));
        }
    }
    const std::string previous = gt::read_text(f.previous_journal());
    const std::string current = gt::read_text(f.journal());
    EXPECT_TRUE(contains(previous, "lancement de Velto PDF")) << previous;
    EXPECT_TRUE(contains(previous, "fin normale de la session")) << previous;
    EXPECT_TRUE(contains(current, "lancement de Velto PDF")) << current;
    EXPECT_NE(previous, current);
}

TEST(Program, SecondLaunchHandsItsFilesToTheFirstAndEnds) {
    VELTO_REQUIRE_DISPLAY();
    const Folders first = make_folders("premier");
    auto owner = start_program({}, base_env(first), first.root / "stderr.txt");
    ASSERT_TRUE(owner) << owner.error();
    ASSERT_TRUE((*owner)->wait_until(
        [&] { return contains(gt::read_text(first.journal()), "première image"); }, 60s))
        << gt::read_text(first.root / "stderr.txt");

    // Same session folder, its own data folder: nothing may be written there.
    Folders second = make_folders("second");
    Env env = base_env(second);
    for (auto& [k, v] : env) {
        if (k == "XDG_RUNTIME_DIR") v = first.runtime.string();
    }
    const fs::path document = second.root / "document.pdf";
    auto later = start_program({document.string(), "https://exemple.fr/a"}, env, second.root / "stderr.txt");
    ASSERT_TRUE(later) << later.error();
    EXPECT_EQ((*later)->wait_exit(20s), 0) << gt::read_text(second.root / "stderr.txt");
    EXPECT_FALSE(fs::exists(second.appdata / "Velto PDF")) << "a hand-over writes no journal and no stored state";

    EXPECT_TRUE((*owner)->wait_until(
        [&] {
            return contains(gt::read_text(first.journal()), "lancement suivant : 2 fichier(s) ou lien(s) reçu(s)");
        },
        20s))
        << gt::read_text(first.journal());
    EXPECT_TRUE((*owner)->wait_until(
        [&] {
            return contains(gt::read_text(first.journal()),
                            "1 lien(s) de signature ignoré(s) : signature en ligne retirée");
        },
        20s))
        << "the window takes what was handed over: " << gt::read_text(first.journal());
    EXPECT_FALSE((*owner)->wait_exit(0ms)) << "the first window stays open";
}

TEST(Program, LostDeviceRelaunchesTheProgramUntilABackEndHolds) {
    VELTO_REQUIRE_DISPLAY();
    const Folders f = make_folders("perte");
    const fs::path err = f.root / "stderr.txt";
    Env env = base_env(f);
    env.emplace_back("ZEZIVIDI_GPU_SIMULATION", "auto:perte");
    env.emplace_back("ZEZIVIDI_STARTUP_PROBE", "1");
    auto run = start_program({}, env, err);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ((*run)->wait_exit(60s), 0) << "the first process relaunches and ends";
    // auto loses its device twice (the same back-end is tried again after a
    // first loss); the back-end retained by the first frame comes next and
    // keeps its device, so its probe runs. Relaunched processes write to the
    // same standard error.
    ASSERT_TRUE((*run)->wait_until(
        [&] { return contains(gt::read_text(err), "ZEZIVIDI_STARTUP_PROBE: première image après "); }, 60s))
        << gt::read_text(err);
    const std::string probe = gt::read_text(err);
    EXPECT_TRUE(contains(probe, "(moteur logiciel)")) << probe;
    EXPECT_FALSE(contains(probe, "(moteur auto)")) << "no probe while a loss is simulated: " << probe;
    EXPECT_TRUE((*run)->wait_until(
        [&] { return contains(gt::read_text(f.journal()), "moteur graphique demandé : logiciel (essai 3"); }, 10s))
        << gt::read_text(f.journal());
    const std::string previous = gt::read_text(f.previous_journal());
    EXPECT_TRUE(contains(previous, "perte simulée du périphérique (Device lost)")) << previous;
}

TEST(Program, EveryBackEndFailingEndsWithTheFinalMessageInTheChosenLanguage) {
    const Folders f = make_folders("chaine");
    const fs::path out = f.root / "message.txt";
    Env env = base_env(f);
    for (auto& [k, v] : env) {
        if (k == "ZEZIVIDI_LANG") v = "en";
    }
    env.emplace_back("ZEZIVIDI_GPU_SIMULATION", "auto,gl,logiciel");
    env.emplace_back("ZEZIVIDI_MESSAGE_SORTIE", out.string());
    auto run = start_program({}, env, f.root / "stderr.txt");
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ((*run)->wait_exit(30s), 0) << "the first process relaunches and ends";
    ASSERT_TRUE((*run)->wait_until([&] { return !gt::read_text(out).empty(); }, 60s))
        << gt::read_text(f.root / "stderr.txt");
    const std::string message = gt::read_text(out);
    for (const char* backend : {"auto", "gl", "logiciel"})
        EXPECT_TRUE(contains(message, std::string("échec simulé du moteur ") + backend)) << message;
    EXPECT_TRUE(contains(message, "Velto PDF cannot open\n\n")) << "English, as ZEZIVIDI_LANG asks: " << message;
}

}  // namespace
