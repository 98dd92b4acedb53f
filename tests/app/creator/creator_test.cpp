// The application creator on a bare toolkit context (no window): the hooks it
// registers, the graphics watch, the terms-acceptance record, and the small
// rules they rest on.
#include <imgui.h>
#include <stdlib.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_creator.h"
#include "app/desktop_app.h"
#include "app/startup_probe.h"
#include "harness.h"
#include "velto/log_capture.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// Sets or removes an environment variable for one test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

struct VersionCase {
    const char* a;
    const char* b;
    int want;
};

TEST(DottedVersions, CompareNumbersThenSuffixes) {
    const VersionCase cases[] = {
        {"1.0", "1.0", 0},       {"1.0", "1.0.0", 0},      {" 1.0 ", "1.0", 0},   {"1.0.1", "1.0", 1},
        {"0.9", "1.0", -1},      {"1.10", "1.9", 1},       {"1.0-rc1", "1.0", -1}, {"1.0", "1.0-rc1", 1},
        {"1.0-a", "1.0-b", -1},  {"1.0-a", "1.0-ab", -1},  {"1.0-b", "1.0-b", 0},  {"2.x.7", "2", 0},
        {"", "0", 0},            {"99999999999999999999", "0", 0},
    };
    for (const VersionCase& c : cases) EXPECT_EQ(compare_dotted_versions(c.a, c.b), c.want) << c.a << " / " << c.b;
}

struct TermsCase {
    const char* name;
    std::optional<std::string> system_version;
    std::optional<std::string> system_date;
    std::optional<TermsRecord> stored;
    std::optional<TermsRecord> want;
    bool want_changed;
    bool want_needed;
};

TEST(TermsAcceptance, SystemRecordMeetsTheStoredOne) {
    const TermsRecord stored{"1.0", "2026-01-02"};
    const TermsCase cases[] = {
        {"nothing anywhere", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, true},
        {"only 0.9", "0.9", "d", std::nullopt, TermsRecord{"0.9", "d"}, true, true},
        {"only 1.0", " 1.0 ", " d ", std::nullopt, TermsRecord{"1.0", "d"}, true, false},
        {"only 1.0.1", "1.0.1", std::nullopt, std::nullopt, TermsRecord{"1.0.1", ""}, true, false},
        {"only 1.0-rc1", "1.0-rc1", "d", std::nullopt, TermsRecord{"1.0-rc1", "d"}, true, true},
        {"space inside", "1.0 beta", "d", std::nullopt, std::nullopt, false, true},
        {"space inside, stored decides", "1.0 beta", "d", stored, stored, false, false},
        {"higher system version", "1.2", "e", stored, TermsRecord{"1.2", "e"}, true, false},
        {"same version, other date", "1.0", "autre", stored, stored, false, false},
        {"lower system version", "0.9", "e", stored, stored, false, false},
        {"only stored", std::nullopt, std::nullopt, stored, stored, false, false},
    };
    for (const TermsCase& c : cases) {
        const TermsDecision d = decide_terms({c.system_version, c.system_date}, c.stored);
        EXPECT_EQ(d.record, c.want) << c.name;
        EXPECT_EQ(d.changed, c.want_changed) << c.name;
        EXPECT_EQ(d.agreement_needed, c.want_needed) << c.name;
    }
}

TEST(TermsAcceptance, StepSkippedByTheVariableOrTheProbe) {
    EXPECT_TRUE(terms_step_skipped(std::string(" 0 "), false));
    EXPECT_TRUE(terms_step_skipped(std::string("0"), false));
    EXPECT_FALSE(terms_step_skipped(std::string("1"), false));
    EXPECT_FALSE(terms_step_skipped(std::string("00"), false));
    EXPECT_FALSE(terms_step_skipped(std::nullopt, false));
    EXPECT_TRUE(terms_step_skipped(std::nullopt, true)) << "the probe skips the step, even when empty";
}

TEST(TermsAcceptance, StoredCopyIsVersionTabDate) {
    EXPECT_EQ(parse_terms_record("1.0\t2026-01-02"), (TermsRecord{"1.0", "2026-01-02"}));
    EXPECT_EQ(parse_terms_record(" 1.0 "), (TermsRecord{"1.0", ""}));
    EXPECT_EQ(parse_terms_record(" \t2026-01-02"), std::nullopt);
    EXPECT_EQ(terms_record_text({"1.2", "d"}), "1.2\td");
}

TEST(StartupProbe, ModeFromTheVariable) {
    EXPECT_EQ(probe_mode(std::nullopt), ProbeMode::Off);
    EXPECT_EQ(probe_mode(std::string()), ProbeMode::Off);
    EXPECT_EQ(probe_mode(std::string("0")), ProbeMode::Off);
    EXPECT_EQ(probe_mode(std::string(" 0")), ProbeMode::FirstImage);
    EXPECT_EQ(probe_mode(std::string("1")), ProbeMode::FirstImage);
    EXPECT_EQ(probe_mode(std::string("document")), ProbeMode::Document);
    EXPECT_EQ(probe_mode(std::string("Document")), ProbeMode::FirstImage);
}

TEST(StartupProbe, LineHasOneDecimal) {
    EXPECT_EQ(startup_probe_line(ProbeMode::FirstImage, 1234567us, "gl"),
              "ZEZIVIDI_STARTUP_PROBE: première image après 1234.6 ms (moteur gl)\n");
    EXPECT_EQ(startup_probe_line(ProbeMode::Document, 50ms, "logiciel"),
              "ZEZIVIDI_STARTUP_PROBE: document affiché après 50.0 ms (moteur logiciel)\n");
}

TEST(GraphicsWatch, BackEndCodeOfTheAdapter) {
    using velto::gpu::BackendKind;
    using velto::gpu::DeviceType;
    EXPECT_EQ(backend_code_of_adapter({"llvmpipe", "", DeviceType::Cpu, BackendKind::Vulkan, "", ""}),
              GraphicsBackend::Software);
    EXPECT_EQ(backend_code_of_adapter({"", "", DeviceType::DiscreteGpu, BackendKind::Gl, "", ""}),
              GraphicsBackend::Gl);
    EXPECT_EQ(backend_code_of_adapter({"", "", DeviceType::IntegratedGpu, BackendKind::Vulkan, "", ""}),
              GraphicsBackend::Vulkan);
    EXPECT_EQ(backend_code_of_adapter({"", "", DeviceType::Other, BackendKind::Empty, "", ""}),
              GraphicsBackend::Auto);
}

TEST(GraphicsWatch, RetainedBackEndAfterTheFirstFrame) {
    using B = GraphicsBackend;
    struct Case {
        B retenu;
        B override_;
        B in_use;
        std::optional<B> want;
    };
    const Case cases[] = {
        {B::None, B::None, B::Gl, B::Gl},            // a back-end that worked is kept
        {B::Gl, B::None, B::Gl, std::nullopt},       // already kept
        {B::Gl, B::None, B::Software, B::Software},  // another one replaces it
        {B::Gl, B::None, B::Auto, B::None},          // the automatic choice needs none
        {B::None, B::None, B::Auto, std::nullopt},
        {B::None, B::Gl, B::Gl, std::nullopt},       // forced by the back-end variable
        {B::None, B::None, B::None, std::nullopt},   // unknown back-end
    };
    for (const Case& c : cases) {
        FirstFrameHook hook;
        hook.plan = {B::Auto, c.retenu};
        hook.backend_override = c.override_;
        EXPECT_EQ(retained_after_first_frame(hook, c.in_use), c.want)
            << backend_name(c.retenu) << " " << backend_name(c.in_use);
    }
}

// A toolkit context driven without a window.
class BareCreator : public testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = {800, 600};
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        dir = velto::gui::test::unique_temp_dir("createur");
    }
    void TearDown() override { ImGui::DestroyContext(); }

    void frame() {
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        velto::gui::FrameDriver::run_frame(ctx, {nullptr, nullptr, [&](velto::gui::Context& c) { app->update(c); }});
    }
    bool close_asked() {
        bool close = false;
        for (const auto& c : ctx.take_viewport_commands())
            close = close || c.kind == velto::gui::ViewportCommand::Kind::Close;
        return close;
    }
    DesktopApp& create(LaunchContext launch) {
        velto::gui::CreationContext creation{ctx, nullptr, &storage, {}};
        app = create_application(std::move(launch), creation);
        auto* desktop = dynamic_cast<DesktopApp*>(app.get());
        EXPECT_NE(desktop, nullptr);
        return *desktop;
    }
    LaunchContext launch_context() {
        LaunchContext launch;
        launch.requested_backend_name = "auto";
        launch.chain_start = launch.start_instant = std::chrono::steady_clock::now();
        return launch;
    }

    velto::gui::Context ctx;
    velto::gui::test::MemoryStorage storage;
    std::unique_ptr<velto::gui::AppLifecycle> app;
    std::filesystem::path dir;
    ScopedEnv no_relaunch{"ZEZIVIDI_CONTRAT_ACCEPTATION", std::nullopt};
};

TEST_F(BareCreator, ProbeClosesTheWindowAfterTheFirstPassAndTheWatchHandsTheFrameOver) {
    ScopedEnv probe(kStartupProbeVariable, "1");
    velto::log::CaptureSink capture;
    LaunchContext launch = launch_context();
    auto graphics = launch.graphics;
    create(std::move(launch));
    EXPECT_TRUE(capture.contains(velto::log::Level::Error, "zezividi", "panique pendant le chargement"))
        << "without its loader the rendering library counts as not loaded";

    testing::internal::CaptureStderr();
    frame();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ZEZIVIDI_STARTUP_PROBE: première image après "), std::string::npos) << err;
    EXPECT_NE(err.find(" ms (moteur auto)\n"), std::string::npos) << err;
    EXPECT_TRUE(close_asked());
    EXPECT_TRUE(capture.contains(velto::log::Level::Info, "zezividi_app::diagnostics",
                                 "fenêtre ouverte : première image après "));
    EXPECT_FALSE(graphics->first_frame_shown.load()) << "the watch waits for a completed pass";

    testing::internal::CaptureStderr();
    frame();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the probe writes once";
    EXPECT_FALSE(close_asked());
    EXPECT_TRUE(graphics->first_frame_shown.load());
    EXPECT_FALSE(graphics->take_first_frame_callback().has_value()) << "the callback was taken and run";
    EXPECT_EQ(graphics->plan_to_remember().choix, GraphicsBackend::None)
        << "without a GPU device the back-end in use is unknown: nothing to remember";
}

TEST_F(BareCreator, SimulatedLossSkipsTheProbeAndClosesTheWindowOnceRecorded) {
    ScopedEnv probe(kStartupProbeVariable, "1");
    LaunchContext launch = launch_context();
    launch.relaunch_state.moteur = GraphicsBackend::Gl;
    launch.simulation.losses = {GraphicsBackend::Gl};
    auto graphics = launch.graphics;
    create(std::move(launch));
    testing::internal::CaptureStderr();
    frame();
    frame();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no probe while a loss is simulated";
    EXPECT_FALSE(close_asked());
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!graphics->device_loss() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(graphics->device_loss(), "perte simulée du périphérique (Device lost)");
    frame();
    EXPECT_TRUE(close_asked()) << "a lost device ends the window so that the program relaunches";
}

TEST_F(BareCreator, TermsRecordOfTheConfigurationFolderReplacesALowerStoredOne) {
    ScopedEnv config("XDG_CONFIG_HOME", dir.string());
    ScopedEnv probe(kStartupProbeVariable, std::nullopt);
    std::filesystem::create_directories(dir / "Velto PDF");
    std::ofstream(dir / "Velto PDF" / "contrat.ini") << "[Contrat]\nVersion= 1.2\nDateAcceptation=2026-05-01\r\n";
    storage.values["contrat-licence"] = "1.0\t2026-01-02";
    DesktopApp& desktop = create(launch_context());
    EXPECT_EQ(desktop.terms, (TermsRecord{"1.2", "2026-05-01"}));
    EXPECT_FALSE(desktop.agreement_needed);
    ASSERT_TRUE(desktop.save_requested);
    desktop.save(storage);
    EXPECT_EQ(storage.values["contrat-licence"], "1.2\t2026-05-01");
    EXPECT_FALSE(desktop.save_requested);
}

TEST_F(BareCreator, TermsStepSkippedUnderTheProbeKeepsTheStoredRecord) {
    ScopedEnv config("XDG_CONFIG_HOME", dir.string());
    ScopedEnv probe(kStartupProbeVariable, "");
    std::filesystem::create_directories(dir / "Velto PDF");
    std::ofstream(dir / "Velto PDF" / "contrat.ini") << "Version=1.2\n";
    storage.values["contrat-licence"] = "0.9\t2026-01-02";
    DesktopApp& desktop = create(launch_context());
    EXPECT_EQ(desktop.terms, (TermsRecord{"0.9", "2026-01-02"}));
    EXPECT_TRUE(desktop.agreement_needed) << "the stored 0.9 still asks for the agreement";
    EXPECT_FALSE(desktop.save_requested);
    testing::internal::CaptureStderr();
    frame();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "an empty probe variable registers no probe";
}

TEST(ExitSlot, FirstActionStays) {
    ExitSlot slot;
    int ran = 0;
    EXPECT_TRUE(slot.set([&] { ran = 1; }));
    EXPECT_FALSE(slot.set([&] { ran = 2; }));
    slot.run();
    EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace app
