// Back-end choice and device reporting, in a real window.
#include <GL/gl.h>
#include <SDL.h>

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "harness.h"
#include "velto/gpu/device.h"

namespace velto::gpu {
namespace {

using gui::RunOutcome;

// The selector the start-up uses for the software back-end.
std::expected<std::size_t, std::string> cpu_only(std::span<const AdapterInfo> adapters) {
    for (std::size_t i = 0; i < adapters.size(); ++i)
        if (adapters[i].device_type == DeviceType::Cpu) return i;
    return std::unexpected(std::string("aucun adaptateur logiciel sur ce système"));
}

TEST(GpuBackend, FailedStartIsReportedSoThePlanCanFallBack) {
    VELTO_REQUIRE_DISPLAY();
    struct Case {
        const char* name;
        std::uint8_t backends;
        AdapterSelector selector;
        const char* video_driver;  // SDL_VIDEODRIVER, or null
        std::string expected_text;  // start of the error text
        bool event_loop_failure;
    };
    const Case cases[] = {
        {"vulkan only", kBackendVulkan, nullptr, nullptr, "le moteur Vulkan n'est pas encore disponible", false},
        {"nothing allowed", kBackendNone, nullptr, nullptr, "aucun moteur graphique disponible", false},
        {"simulated failure",
         kBackendAll,
         [](std::span<const AdapterInfo>) -> std::expected<std::size_t, std::string> {
             return std::unexpected(std::string("échec simulé du moteur gl"));
         },
         nullptr, "échec simulé du moteur gl", false},
        {"selector out of range", kBackendGl,
         [](std::span<const AdapterInfo> a) -> std::expected<std::size_t, std::string> { return a.size(); },
         nullptr, "adaptateur graphique choisi inexistant", false},
        {"no event loop", kBackendAll, nullptr, "pilote-inexistant", std::string(gui::kEventLoopErrorPrefix), true},
    };
    for (const Case& c : cases) {
        if (c.video_driver) ::setenv("SDL_VIDEODRIVER", c.video_driver, 1);
        gui::WindowOptions options = gui::test::test_window_options();
        options.gpu.backends = c.backends;
        options.gpu.adapter_selector = c.selector;
        bool created = false;
        RunOutcome out = gui::run_native("velto-test", std::move(options), [&](gui::CreationContext&) {
            created = true;
            return std::unique_ptr<gui::AppLifecycle>();
        });
        ::unsetenv("SDL_VIDEODRIVER");
        EXPECT_EQ(out.kind, RunOutcome::Kind::Error) << c.name;
        EXPECT_TRUE(out.text.starts_with(c.expected_text)) << c.name << ": " << out.text;
        EXPECT_EQ(gui::is_event_loop_failure(out.text), c.event_loop_failure) << c.name;
        EXPECT_FALSE(created) << c.name << ": the application must not be built on a failed start";
    }
}

TEST(GpuBackend, SoftwareAdapterDrawsAndDescribesItself) {
    VELTO_REQUIRE_DISPLAY();
    auto app = std::make_unique<gui::test::ScriptedApp>();
    std::optional<AdapterInfo> adapter;
    int max_side = 0;
    app->on_update = [&](gui::Context& ctx) {
        if (ctx.gpu_device()) {
            adapter = ctx.gpu_device()->adapter();
            max_side = ctx.gpu_device()->max_texture_side();
        }
        if (ctx.frame_number() >= 2) ctx.send_viewport_command(gui::ViewportCommand::close());
    };
    gui::WindowOptions options = gui::test::test_window_options();
    options.gpu.adapter_selector = cpu_only;
    RunOutcome out = gui::test::run_app(std::move(app), std::move(options));
    ASSERT_EQ(out.kind, RunOutcome::Kind::Closed) << out.text;
    ASSERT_TRUE(adapter);
    EXPECT_EQ(adapter->device_type, DeviceType::Cpu) << adapter->name;
    EXPECT_EQ(adapter->backend, BackendKind::Gl);
    EXPECT_TRUE(is_software_renderer(adapter->name)) << adapter->name;
    EXPECT_FALSE(adapter->driver.empty());
    EXPECT_FALSE(adapter->driver_info.empty());
    EXPECT_GE(max_side, 2048);
}

TEST(GpuBackend, LostDeviceEndsTheRunAndIsReportedOnce) {
    VELTO_REQUIRE_DISPLAY();
    auto app = std::make_unique<gui::test::ScriptedApp>();
    int losses = 0;
    DeviceLostReason reason = DeviceLostReason::Destroyed;
    std::string message;
    std::thread loser;
    app->on_update = [&](gui::Context& ctx) {
        if (ctx.frame_number() == 1) {
            // The callback asks for no repaint: the idle loop must still wake and end.
            ctx.gpu_device()->set_device_lost_callback([&](DeviceLostReason r, std::string_view m) {
                ++losses;
                reason = r;
                message = m;
            });
            // As the start-up's simulated loss does: from another thread.
            loser = std::thread([device = ctx.gpu_device()] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the loop is idle by then
                device->simulate_loss("perte simulée");
                device->simulate_loss("une seconde fois");
            });
        }
    };
    RunOutcome out = gui::test::run_app(std::move(app), gui::test::test_window_options());
    loser.join();
    EXPECT_EQ(out.kind, RunOutcome::Kind::Error);
    EXPECT_NE(out.text.find("device lost"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("perte simulée"), std::string::npos) << out.text;
    EXPECT_EQ(losses, 1);
    EXPECT_EQ(reason, DeviceLostReason::Unknown);
    EXPECT_EQ(message, "perte simulée");
}

TEST(GpuBackend, ErrorsNobodyCaughtReachTheHandler) {
    VELTO_REQUIRE_DISPLAY();
    auto app = std::make_unique<gui::test::ScriptedApp>();
    std::vector<GpuError> errors;
    std::size_t errors_before_ours = 0;
    app->on_update = [&](gui::Context& ctx) {
        if (ctx.frame_number() == 1)
            ctx.gpu_device()->set_uncaptured_error_handler([&](const GpuError& e) { errors.push_back(e); });
        if (ctx.frame_number() == 4) {
            // Normal drawing made no error; now one on purpose.
            errors_before_ours = errors.size();
            glEnable(0x7fff);
        }
        if (ctx.frame_number() >= 5)
            ctx.send_viewport_command(gui::ViewportCommand::close());
        else
            ctx.request_repaint();
    };
    RunOutcome out = gui::test::run_app(std::move(app), gui::test::test_window_options());
    ASSERT_EQ(out.kind, RunOutcome::Kind::Closed) << out.text;
    EXPECT_EQ(errors_before_ours, 0u) << (errors.empty() ? "" : errors.front().description);
    ASSERT_EQ(errors.size(), errors_before_ours + 1);
    EXPECT_EQ(errors.back().kind, GpuError::Kind::Validation);
    EXPECT_FALSE(errors.back().description.empty());
}

TEST(GpuBackend, NamesAsLogged) {
    EXPECT_EQ(backend_kind_name(BackendKind::Gl), "Gl");
    EXPECT_EQ(backend_kind_name(BackendKind::Vulkan), "Vulkan");
    EXPECT_EQ(device_type_name(DeviceType::Cpu), "Cpu");
    EXPECT_EQ(device_type_name(DeviceType::DiscreteGpu), "DiscreteGpu");
    for (const char* r : {"llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Software Rasterizer", "lavapipe"})
        EXPECT_TRUE(is_software_renderer(r)) << r;
    for (const char* r : {"Mesa Intel(R) UHD Graphics 620", "NVIDIA GeForce RTX 3060/PCIe/SSE2", ""})
        EXPECT_FALSE(is_software_renderer(r)) << r;
}

}  // namespace
}  // namespace velto::gpu
