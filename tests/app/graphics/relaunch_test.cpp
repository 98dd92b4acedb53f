#include "app/relaunch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "velto/log_capture.h"

using app::BackendFailure;
using app::NextLaunch;
using app::RelaunchReason;
using app::RelaunchState;
using app::WindowEnd;
using G = app::GraphicsBackend;

namespace {

std::filesystem::path temp_dir(const std::string& name) {
    auto dir = std::filesystem::path(testing::TempDir()) /
               ("velto-relaunch-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

const std::vector<G> kLinux = {G::Auto, G::Gl, G::Software};

}  // namespace

TEST(RelaunchState, TextFormRoundTrip) {
    RelaunchState s;
    s.moteur = G::Gl;
    s.essayes = {G::Auto, G::Vulkan};
    s.echecs = {{G::Auto, "ligne 1\nligne 2 \\ fin"}, {G::Vulkan, "tab\tdedans"}};
    s.pertes = 2;
    s.generation = 3;
    s.lance = 1734400000123456;
    s.motif = RelaunchReason::Perte;
    const std::string text = app::relaunch_state_text(s);
    EXPECT_EQ(text,
              "version=1\nmoteur=gl\nessayes=auto,vulkan\npertes=2\ngeneration=3\nlance=1734400000123456\n"
              "motif=perte\nechec=auto\tligne 1\\nligne 2 \\\\ fin\nechec=vulkan\ttab\tdedans\n");
    EXPECT_EQ(app::parse_relaunch_state(text, 5), s);

    // Carriage returns are left out of failure texts.
    s.echecs = {{G::Gl, "a\r\nb"}};
    auto back = app::parse_relaunch_state(app::relaunch_state_text(s), 5);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->echecs.front().text, "a\nb");
}

TEST(RelaunchState, ParsingDefaultsAndRejections) {
    auto minimal =
        app::parse_relaunch_state("version=1\nmoteur=vk\ngeneration=+4\nessayes=,gl,,\nautre=x\n", 77);
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->moteur, G::Vulkan);
    EXPECT_EQ(minimal->generation, 4u);
    EXPECT_EQ(minimal->essayes, (std::vector<G>{G::Gl}));
    EXPECT_EQ(minimal->lance, 77u);
    EXPECT_EQ(minimal->motif, RelaunchReason::Demarrage);
    // Escapes: an unknown one keeps its character, a final lone backslash stays.
    auto esc = app::parse_relaunch_state("version=1\nmoteur=gl\ngeneration=0\nechec=gl\ta\\tb\\", 0);
    ASSERT_TRUE(esc);
    EXPECT_EQ(esc->echecs.front().text, "atb\\");

    const char* rejected[] = {
        "version=2\nmoteur=gl\ngeneration=0\n",
        "moteur=gl\ngeneration=0\n",
        "version=1\nmoteur=gl\n",
        "version=1\nmoteur=gl\ngeneration=0\nsans egal\n",
        "version=1\nmoteur=directx\ngeneration=0\n",
        "version=1\nmoteur=gl\ngeneration=0\nessayes=gl,x\n",
        "version=1\nmoteur=gl\ngeneration=-1\n",
        "version=1\nmoteur=gl\ngeneration=+\n",
        "version=1\nmoteur=gl\ngeneration=4294967296\n",
        "version=1\nmoteur=gl\ngeneration=0\nlance=12a\n",
        "version=1\nmoteur=gl\ngeneration=0\nmotif=Perte\n",
        "version=1\nmoteur=gl\ngeneration=0\nechec=gl sans tab\n",
        "version=1\nmoteur=gl\ngeneration=0\nechec=x\ttexte\n",
        "version=1\nmoteur=gl\ngeneration=0\n\nmotif=perte\n",
    };
    for (const char* text : rejected) EXPECT_FALSE(app::parse_relaunch_state(text, 0)) << text;
}

TEST(RelaunchState, RejectedStateGivesUpAtFirstFailure) {
    const RelaunchState s = app::rejected_relaunch_state(9);
    WindowEnd end{WindowEnd::Kind::StartFailure, "échec", std::nullopt, G::None};
    auto next = app::next_launch(end, s, kLinux, 10);
    EXPECT_EQ(next.kind, NextLaunch::Kind::GiveUp);
    EXPECT_EQ(next.failures, (std::vector<BackendFailure>{{G::Auto, "échec"}}));
}

TEST(RelaunchChain, StartFailuresWalkTheCandidatesOnce) {
    RelaunchState s = app::first_launch_state(kLinux, 1);
    WindowEnd fail{WindowEnd::Kind::StartFailure, " pas de fenêtre ", std::nullopt, G::None};
    std::vector<G> used;
    NextLaunch next;
    for (int i = 0; i < 5; ++i) {
        used.push_back(s.moteur);
        next = app::next_launch(fail, s, kLinux, 2);
        if (next.kind != NextLaunch::Kind::Relaunch) break;
        EXPECT_EQ(next.state.motif, RelaunchReason::Demarrage);
        EXPECT_EQ(next.state.generation, static_cast<std::uint32_t>(i + 1));
        EXPECT_EQ(next.state.lance, 1u);  // the chain's start travels along
        s = next.state;
    }
    EXPECT_EQ(used, kLinux);
    ASSERT_EQ(next.kind, NextLaunch::Kind::GiveUp);
    EXPECT_EQ(next.failures,
              (std::vector<BackendFailure>{
                  {G::Auto, "pas de fenêtre"}, {G::Gl, "pas de fenêtre"}, {G::Software, "pas de fenêtre"}}));
}

TEST(RelaunchChain, BackendInUseCountsAsTriedUnlessSoftware) {
    const std::vector<G> windows = {G::Auto, G::Vulkan, G::Gl, G::Software};
    RelaunchState s = app::first_launch_state(windows, 0);
    auto next = app::next_relaunch_state(s, windows, "x", G::Vulkan);
    EXPECT_EQ(next.state.moteur, G::Gl);
    EXPECT_EQ(next.state.essayes, (std::vector<G>{G::Auto, G::Vulkan}));
    next = app::next_relaunch_state(s, windows, "x", G::Software);
    EXPECT_EQ(next.state.moteur, G::Vulkan);
    EXPECT_EQ(next.state.essayes, (std::vector<G>{G::Auto}));
}

TEST(RelaunchChain, DeviceLossesAndGenerationLimit) {
    RelaunchState s = app::first_launch_state(kLinux, 0);
    s.moteur = G::Gl;
    WindowEnd lost{WindowEnd::Kind::DeviceLost, "Device lost", std::nullopt, G::Gl};
    // First loss: same back-end again, no failure recorded.
    auto first = app::next_launch(lost, s, kLinux, 0);
    ASSERT_EQ(first.kind, NextLaunch::Kind::Relaunch);
    EXPECT_EQ(first.state.moteur, G::Gl);
    EXPECT_EQ(first.state.pertes, 1u);
    EXPECT_EQ(first.state.motif, RelaunchReason::Perte);
    EXPECT_TRUE(first.state.echecs.empty());
    // Second loss: the next untried candidate.
    auto second = app::next_launch(lost, first.state, kLinux, 0);
    ASSERT_EQ(second.kind, NextLaunch::Kind::Relaunch);
    EXPECT_EQ(second.state.moteur, G::Auto);
    EXPECT_EQ(second.state.pertes, 2u);
    EXPECT_EQ(second.state.generation, 2u);
    EXPECT_EQ(second.state.echecs, (std::vector<BackendFailure>{{G::Gl, "Device lost"}}));

    // At generation 8 a further failure reaches 9: give up.
    RelaunchState late = s;
    late.generation = 8;
    EXPECT_EQ(app::next_launch(lost, late, kLinux, 0).kind, NextLaunch::Kind::GiveUp);
    WindowEnd fail{WindowEnd::Kind::StartFailure, "x", std::nullopt, G::None};
    EXPECT_EQ(app::next_launch(fail, late, kLinux, 0).kind, NextLaunch::Kind::GiveUp);
    late.generation = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(app::next_launch(fail, late, kLinux, 0).kind, NextLaunch::Kind::GiveUp);
}

TEST(RelaunchChain, RestartEventLoopAndEnds) {
    RelaunchState s = app::first_launch_state(kLinux, 0);
    s.generation = 5;
    s.echecs = {{G::Auto, "avant"}};
    WindowEnd restart{WindowEnd::Kind::RestartRequest, "",
                      app::RelaunchRequest{{}, std::vector<G>{G::Vulkan, G::Gl}}, G::None};
    auto r = app::next_launch(restart, s, kLinux, 42);
    ASSERT_EQ(r.kind, NextLaunch::Kind::Relaunch);
    EXPECT_EQ(r.state, (RelaunchState{G::Vulkan, {}, {}, 0, 0, 42, RelaunchReason::Redemarrage}));
    restart.request->backends->clear();
    EXPECT_EQ(app::next_launch(restart, s, kLinux, 42).state.moteur, G::Auto);

    WindowEnd loop{WindowEnd::Kind::EventLoopFailure, "boucle", std::nullopt, G::None};
    auto give_up = app::next_launch(loop, s, kLinux, 0);
    EXPECT_EQ(give_up.kind, NextLaunch::Kind::GiveUp);
    EXPECT_EQ(give_up.failures, (std::vector<BackendFailure>{{G::Auto, "avant"}, {G::Auto, "boucle"}}));

    EXPECT_EQ(app::next_launch({WindowEnd::Kind::Normal, "", std::nullopt, G::None}, s, kLinux, 0).kind,
              NextLaunch::Kind::Exit);
    EXPECT_EQ(app::next_launch({WindowEnd::Kind::Crash, "", std::nullopt, G::None}, s, kLinux, 0).kind,
              NextLaunch::Kind::Crash);
}

TEST(RelaunchChain, ClassifyingTheEndOfAWindow) {
    using O = app::WindowOutcome;
    using K = WindowEnd::Kind;
    struct Case {
        O outcome;
        bool shown;
        const char* loss;
        bool restart;
        K want;
    } cases[] = {
        {{O::Kind::Closed, ""}, true, nullptr, false, K::Normal},
        {{O::Kind::Closed, ""}, true, nullptr, true, K::RestartRequest},
        {{O::Kind::Closed, ""}, true, "perdu", true, K::DeviceLost},
        {{O::Kind::Closed, ""}, false, "perdu", false, K::StartFailure},
        {{O::Kind::Error, "contexte"}, false, nullptr, false, K::StartFailure},
        {{O::Kind::Error, "contexte"}, true, nullptr, false, K::DeviceLost},
        {{O::Kind::Error, "boucle d'événements impossible à créer : x"},
         false,
         nullptr,
         false,
         K::EventLoopFailure},
        {{O::Kind::Failed, "panique"}, false, nullptr, false, K::StartFailure},
        {{O::Kind::Failed, "panique"}, true, nullptr, false, K::Crash},
        {{O::Kind::Failed, "the device is lost"}, true, nullptr, false, K::DeviceLost},
    };
    for (const Case& c : cases) {
        app::GraphicsShared shared;
        shared.first_frame_shown = c.shown;
        if (c.loss) shared.record_device_lost(c.loss);
        if (c.restart) shared.set_relaunch_request({{}, std::vector<G>{G::Gl}});
        const WindowEnd end = app::classify_window_end(shared, c.outcome);
        EXPECT_EQ(end.kind, c.want) << c.outcome.text << " shown=" << c.shown;
        EXPECT_FALSE(shared.take_relaunch_request()) << "the request is taken out";
        if (c.loss) {
            EXPECT_EQ(end.text, c.loss);
        }
    }
}

TEST(GraphicsShared, FirstLossKeptBackendNeedsAdapterAndCallbackOnce) {
    velto::log::CaptureSink capture;
    app::GraphicsShared shared;
    EXPECT_TRUE(shared.record_device_lost("premier"));
    EXPECT_FALSE(shared.record_device_lost("second"));
    EXPECT_EQ(shared.device_loss(), "premier");
    EXPECT_TRUE(capture.contains(velto::log::Level::Error, "zezividi_app::graphics::watch",
                                 "périphérique graphique perdu : second"));

    EXPECT_EQ(shared.backend_in_use(), G::None);
    shared.set_backend_in_use(G::Software, "llvmpipe");
    EXPECT_EQ(shared.backend_in_use(), G::Software);

    int runs = 0;
    shared.set_first_frame_callback([&](G) { runs += 10; });
    shared.set_first_frame_callback([&](G b) { runs += b == G::Gl ? 1 : 100; });
    auto callback = shared.take_first_frame_callback();
    ASSERT_TRUE(callback);
    (*callback)(G::Gl);
    EXPECT_FALSE(shared.take_first_frame_callback());
    EXPECT_EQ(runs, 1);
}

TEST(RelaunchPlan, RememberedPlanIsWrittenOrWarned) {
    const auto dir = temp_dir("remember");
    app::GraphicsShared shared;
    const auto plan = dir / app::kPlanFileName;
    app::remember_plan(shared, plan);
    EXPECT_FALSE(std::filesystem::exists(plan));
    shared.set_plan_to_remember(G::Auto, G::Gl);
    app::remember_plan(shared, plan);
    EXPECT_EQ(read_all(plan), "choix=auto\nretenu=gl\n");

    velto::log::CaptureSink capture;
    std::ofstream(dir / "bloque") << "x";
    app::remember_plan(shared, dir / "bloque" / app::kPlanFileName);
    EXPECT_TRUE(capture.contains(velto::log::Level::Warn, "zezividi", "moteur graphique non mémorisé : "));
}

TEST(RelaunchDocuments, ParseEntriesAndActiveIndex) {
    auto list = app::parse_relaunch_documents(
        "zezividi-relance-1\r\n"
        "actif=7\n"
        "fichier\t1\t/doc/a.pdf\n"
        "copie\t18446744073709551615\t/rec/b.pdf\t\n"
        "fichier\t2\t/x\textra\n"
        "fichier\t-3\t/x\n"
        "copie\t4\tnatif:2f7\t\n"
        "autre\t5\t/x\n"
        "\n");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->entries.size(), 2u);
    EXPECT_EQ(list->entries[0],
              (app::ReopenEntry{app::ReopenEntry::Kind::File, "/doc/a.pdf", std::nullopt, 1}));
    EXPECT_EQ(list->entries[1].kind, app::ReopenEntry::Kind::Copy);
    EXPECT_EQ(list->entries[1].number, 18446744073709551615u);
    EXPECT_FALSE(list->entries[1].source);
    EXPECT_EQ(list->active, 1u);

    EXPECT_FALSE(app::parse_relaunch_documents("zezividi-relance-2\nfichier\t1\t/a\n"));
    auto empty = app::parse_relaunch_documents("zezividi-relance-1\nactif=oui\n");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->entries.empty());
    EXPECT_EQ(empty->active, 0u);
}

TEST(RelaunchDocuments, WrittenFileReadsBackWithAwkwardPaths) {
    const auto dir = temp_dir("docs");
    app::ReopenList list;
    list.active = 1;
    list.entries.push_back({app::ReopenEntry::Kind::File, "/tmp/r\xE9sum\xE9.pdf", std::nullopt, 3});
    list.entries.push_back({app::ReopenEntry::Kind::Copy, "/tmp/copie\tavec tab.pdf", "/home/été/x.pdf", 9});
    list.entries.push_back({app::ReopenEntry::Kind::Copy, "/tmp/natif:z.pdf", std::nullopt, 0});
    auto file = app::write_relaunch_documents(list, dir / "data");
    ASSERT_TRUE(file.has_value()) << file.error();
    EXPECT_EQ(file->filename(), "relance-" + std::to_string(::getpid()) + ".txt");
    const std::string text = read_all(*file);
    EXPECT_EQ(text.substr(0, 28), "zezividi-relance-1\nactif=1\nf");
    EXPECT_NE(text.find("fichier\t3\tnatif:2f746d702f72e973756de92e706466\n"), std::string::npos);
    EXPECT_NE(text.find("\t/home/été/x.pdf\n"), std::string::npos);
    EXPECT_EQ(app::parse_relaunch_documents(text), list);
}

TEST(RelaunchDocuments, TakenOnlyFromTheDataFolderAndDeleted) {
    const auto dir = temp_dir("take");
    const auto data = dir / "data";
    app::ReopenList list;
    list.entries.push_back({app::ReopenEntry::Kind::File, "/a.pdf", std::nullopt, 1});
    auto file = app::write_relaunch_documents(list, data);
    ASSERT_TRUE(file);
    EXPECT_EQ(app::take_relaunch_documents(*file, data), list);
    EXPECT_FALSE(std::filesystem::exists(*file));

    // A wrong first line, or bytes that are not text: nothing, but the file
    // is gone all the same.
    std::ofstream(data / "relance-12.txt") << "autre chose\n";
    EXPECT_FALSE(app::take_relaunch_documents(data / "relance-12.txt", data));
    EXPECT_FALSE(std::filesystem::exists(data / "relance-12.txt"));
    std::ofstream(data / "relance-15.txt") << "zezividi-relance-1\nfichier\t1\t/\xff.pdf\n";
    EXPECT_FALSE(app::take_relaunch_documents(data / "relance-15.txt", data));
    EXPECT_FALSE(std::filesystem::exists(data / "relance-15.txt"));

    // Files the environment names elsewhere, or under another name, are
    // neither read nor deleted.
    const auto outside = dir / "relance-13.txt";
    std::ofstream(outside) << "zezividi-relance-1\n";
    std::ofstream(data / "important.pdf") << "zezividi-relance-1\n";
    std::filesystem::create_symlink(data / "important.pdf", data / "relance-14.txt");
    EXPECT_FALSE(app::take_relaunch_documents(outside, data));
    EXPECT_FALSE(app::take_relaunch_documents(data / "important.pdf", data));
    EXPECT_FALSE(app::take_relaunch_documents(data / "relance-14.txt", data));
    EXPECT_FALSE(app::take_relaunch_documents(data / "relance-13.txt", std::nullopt));
    EXPECT_TRUE(std::filesystem::exists(outside));
    EXPECT_TRUE(std::filesystem::exists(data / "important.pdf"));
}

TEST(RelaunchStart, SettingsFromPlanAndEnvironment) {
    const auto dir = temp_dir("settings");
    const auto data = dir / "data";
    ASSERT_TRUE(app::write_backend_plan(G::Auto, G::Software, data / app::kPlanFileName));

    auto first =
        app::read_graphics_settings(velto::process::Environment::from_entries(
                                        {"ZEZIVIDI_GPU_BACKEND=opengl", "ZEZIVIDI_GPU_SIMULATION=gl:perte"}),
                                    data, 100);
    EXPECT_FALSE(first.relaunched);
    EXPECT_EQ(first.candidates, (std::vector<G>{G::Gl, G::Auto, G::Software}));
    EXPECT_EQ(first.state, app::first_launch_state(first.candidates, 100));
    EXPECT_EQ(first.simulation.losses, (std::vector<G>{G::Gl}));
    EXPECT_FALSE(first.previous_failures);

    RelaunchState s;
    s.moteur = G::Software;
    s.generation = 2;
    s.motif = RelaunchReason::Demarrage;
    s.echecs = {{G::Auto, "a"}, {G::Gl, "b"}};
    app::ReopenList docs;
    docs.entries.push_back({app::ReopenEntry::Kind::File, "/d.pdf", std::nullopt, 4});
    auto file = app::write_relaunch_documents(docs, data);
    ASSERT_TRUE(file);
    auto child = app::read_graphics_settings(
        velto::process::Environment::from_entries({"ZEZIVIDI_GPU_BACKEND=gl",
                                                   "ZEZIVIDI_RELANCE=" + app::relaunch_state_text(s),
                                                   "ZEZIVIDI_RELANCE_DOCUMENTS=" + file->string()}),
        data, 100);
    EXPECT_TRUE(child.relaunched);
    EXPECT_EQ(child.from_environment, G::None);  // ignored in a relaunched child
    EXPECT_EQ(child.candidates, (std::vector<G>{G::Software, G::Auto, G::Gl}));
    EXPECT_EQ(child.state, s);
    EXPECT_EQ(child.reopen, docs);
    EXPECT_FALSE(std::filesystem::exists(*file));
    ASSERT_TRUE(child.previous_failures);
    EXPECT_EQ(child.previous_failures->backends, (std::vector<G>{G::Auto, G::Gl}));

    auto not_text = app::read_graphics_settings(
        velto::process::Environment::from_entries(
            {"ZEZIVIDI_RELANCE=version=1\nmoteur=gl\xff", "ZEZIVIDI_GPU_BACKEND=gl"}),
        std::nullopt, 100);
    EXPECT_FALSE(not_text.relaunched);
    EXPECT_EQ(not_text.state.moteur, G::Gl);

    auto broken = app::read_graphics_settings(
        velto::process::Environment::from_entries({"ZEZIVIDI_RELANCE=version=1"}), std::nullopt, 100);
    EXPECT_EQ(broken.state, app::rejected_relaunch_state(100));
    EXPECT_FALSE(broken.plan_file);
}

TEST(RelaunchStart, ChainStartCountsFromTheFirstProcess) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(app::chain_start(start, 5'000'000, 3'000'000), start - std::chrono::seconds(2));
    EXPECT_EQ(app::chain_start(start, 5'000'000, 9'000'000), start);  // lance in the future
    const auto early = std::chrono::steady_clock::time_point{} + std::chrono::seconds(1);
    EXPECT_EQ(app::chain_start(early, 10'000'000, 0), early);
}

TEST(RelaunchCommand, ChildEnvironmentAndArguments) {
    const auto base = velto::process::Environment::from_entries(
        {"HOME=/h", "ZEZIVIDI_GPU_BACKEND=vk", "ZEZIVIDI_RELANCE_DOCUMENTS=/old"});
    RelaunchState s;
    s.moteur = G::Gl;
    auto with_args = app::relaunch_command(s, std::nullopt, {"a.pdf", "b.pdf"}, base);
    EXPECT_EQ(with_args.program, velto::process::kSelfExecutable);
    EXPECT_EQ(with_args.arguments, (std::vector<std::string>{"a.pdf", "b.pdf"}));
    EXPECT_EQ(with_args.environment->get("ZEZIVIDI_RELANCE"), app::relaunch_state_text(s));
    EXPECT_EQ(with_args.environment->get("ZEZIVIDI_GPU_BACKEND"), "gl");
    EXPECT_FALSE(with_args.environment->get("ZEZIVIDI_RELANCE_DOCUMENTS"));
    EXPECT_EQ(with_args.environment->get("HOME"), "/h");

    s.moteur = G::Software;
    auto with_docs = app::relaunch_command(s, "/data/relance-1.txt", {"a.pdf"}, base);
    EXPECT_TRUE(with_docs.arguments.empty());
    EXPECT_EQ(with_docs.environment->get("ZEZIVIDI_RELANCE_DOCUMENTS"), "/data/relance-1.txt");
    EXPECT_FALSE(with_docs.environment->get("ZEZIVIDI_GPU_BACKEND"));
    EXPECT_EQ(with_docs.environment->get("LIBGL_ALWAYS_SOFTWARE"), "1");
}

TEST(RelaunchCarryOut, DocumentsJournalAndStartOrder) {
    const auto dir = temp_dir("carry");
    std::vector<std::string> steps;
    velto::process::Command seen;
    app::RelaunchContext context;
    context.data_folder = dir / "data";
    context.raw_arguments = {"x.pdf"};
    context.process_start = std::chrono::steady_clock::now();
    context.end_journal = [&] { steps.push_back("journal"); };
    context.shutdown_rendering = [&] { steps.push_back("pdfium"); };
    context.start =
        [&](const velto::process::Command& c) -> std::expected<pid_t, velto::process::ProcessError> {
        steps.push_back("start");
        seen = c;
        return 4242;
    };
    app::RelaunchRequest request;
    request.documents.entries.push_back({app::ReopenEntry::Kind::File, "/ouvert.pdf", std::nullopt, 1});
    RelaunchState next;
    next.moteur = G::Gl;
    next.motif = RelaunchReason::Perte;

    velto::log::CaptureSink capture;
    EXPECT_EQ(app::carry_out_relaunch(next, request, context), 0);
    EXPECT_EQ(steps, (std::vector<std::string>{"journal", "start", "pdfium"}));
    EXPECT_TRUE(seen.arguments.empty());
    const auto docs = seen.environment->get("ZEZIVIDI_RELANCE_DOCUMENTS");
    ASSERT_TRUE(docs);
    EXPECT_EQ(app::take_relaunch_documents(*docs, context.data_folder), request.documents);
    EXPECT_TRUE(capture.contains(velto::log::Level::Info, "zezividi", "relance : moteur gl (motif perte), "));
    EXPECT_TRUE(capture.contains(velto::log::Level::Info, "zezividi_app::graphics::relaunch",
                                 "relance sur le moteur gl (processus 4242)"));

    // Without documents the arguments travel; a failed start ends in the
    // final message, shown here when its own process cannot start either.
    const auto message_file = dir / "message.txt";
    ::setenv("ZEZIVIDI_MESSAGE_SORTIE", message_file.c_str(), 1);
    ::setenv("ZEZIVIDI_LANG", "fr", 1);
    steps.clear();
    context.start =
        [&](const velto::process::Command& c) -> std::expected<pid_t, velto::process::ProcessError> {
        seen = c;
        return std::unexpected(velto::process::ProcessError{
            "création du processus", std::make_error_code(std::errc::permission_denied)});
    };
    EXPECT_EQ(app::carry_out_relaunch(next, std::nullopt, context), 1);
    ::unsetenv("ZEZIVIDI_MESSAGE_SORTIE");
    ::unsetenv("ZEZIVIDI_LANG");
    EXPECT_EQ(steps, (std::vector<std::string>{"journal", "pdfium"}));
    EXPECT_TRUE(capture.contains(velto::log::Level::Warn, "zezividi_app::graphics::relaunch",
                                 "processus du message final impossible : "));
    const std::string message = read_all(message_file);
    EXPECT_NE(message.find("OpenGL : relance impossible : création du processus : "), std::string::npos)
        << message;
    EXPECT_TRUE(std::filesystem::is_empty(dir / "data")) << "no documents file left behind";
}

TEST(RelaunchCarryOut, AfterTheWindowGiveUpOrLeaveTheEndToTheCaller) {
    const auto dir = temp_dir("after");
    app::GraphicsSettings settings;
    settings.candidates = kLinux;
    settings.state = app::first_launch_state(kLinux, 0);
    settings.state.moteur = G::Software;
    settings.state.essayes = {G::Auto, G::Gl};
    settings.plan_file = dir / app::kPlanFileName;

    std::vector<std::string> steps;
    app::RelaunchContext context;
    context.end_journal = [&] { steps.push_back("journal"); };
    context.shutdown_rendering = [&] { steps.push_back("pdfium"); };
    context.start =
        [&](const velto::process::Command& c) -> std::expected<pid_t, velto::process::ProcessError> {
        steps.push_back(c.environment->get("ZEZIVIDI_MESSAGE_GRAPHIQUE") ? "message" : "relance");
        return 1;
    };

    app::GraphicsShared closed;
    closed.set_plan_to_remember(G::Auto, G::Software);
    auto exit = app::finish_window_run(closed, {app::WindowOutcome::Kind::Closed, ""}, settings, context);
    EXPECT_EQ(exit.kind, app::AfterWindow::Kind::Exit);
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(app::read_backend_plan(*settings.plan_file), (app::BackendPlan{G::Auto, G::Software}));

    velto::log::CaptureSink capture;
    app::GraphicsShared failed;
    auto give_up = app::finish_window_run(failed, {app::WindowOutcome::Kind::Error, "pas de contexte"},
                                          settings, context);
    EXPECT_EQ(give_up.kind, app::AfterWindow::Kind::Ended);
    EXPECT_EQ(give_up.status, 1);
    EXPECT_EQ(steps, (std::vector<std::string>{"pdfium", "journal", "message"}));
    EXPECT_TRUE(capture.contains(velto::log::Level::Error, "zezividi",
                                 "aucun moteur graphique n'a pu afficher la fenêtre"));
}
