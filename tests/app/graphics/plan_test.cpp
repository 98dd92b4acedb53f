#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "app/graphics_plan.h"

using app::GraphicsBackend;
using G = app::GraphicsBackend;

namespace {

std::filesystem::path temp_dir(const std::string& name) {
    auto dir =
        std::filesystem::path(testing::TempDir()) / ("velto-plan-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

TEST(GraphicsPlan, BackendNames) {
    const std::pair<const char*, G> cases[] = {
        {"auto", G::Auto},         {" D3D12 ", G::Dx12},        {"dx12", G::Dx12}, {"MTL", G::Metal},
        {"vk", G::Vulkan},         {"Vulkan", G::Vulkan},       {"opengl", G::Gl}, {"GLES", G::Gl},
        {"software", G::Software}, {"logiciel\n", G::Software}, {"", G::None},     {"gl2", G::None},
        {"automatique", G::None},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(app::parse_graphics_backend_name(text), want) << text;
    for (G b : {G::Auto, G::Dx12, G::Metal, G::Vulkan, G::Gl, G::Software})
        EXPECT_EQ(app::parse_graphics_backend_name(app::backend_name(b)), b);
}

TEST(GraphicsPlan, Candidates) {
    using P = app::Platform;
    struct Case {
        G choix, retenu, env;
        P platform;
        std::vector<G> want;
    } cases[] = {
        {G::Auto, G::None, G::None, P::Linux, {G::Auto, G::Gl, G::Software}},
        {G::Vulkan, G::None, G::None, P::Linux, {G::Vulkan, G::Auto, G::Gl, G::Software}},
        {G::Auto, G::Gl, G::None, P::Linux, {G::Gl, G::Auto, G::Software}},
        {G::Software, G::Gl, G::None, P::Linux, {G::Software, G::Auto, G::Gl}},
        // dx12 and metal do not exist here: the retained back-end decides.
        {G::Dx12, G::Gl, G::None, P::Linux, {G::Gl, G::Auto, G::Software}},
        {G::Metal, G::None, G::None, P::Linux, {G::Auto, G::Gl, G::Software}},
        // The back-end variable wins over the plan.
        {G::Software, G::None, G::Gl, P::Linux, {G::Gl, G::Auto, G::Software}},
        {G::Auto, G::None, G::Dx12, P::Linux, {G::Auto, G::Gl, G::Software}},
        {G::Dx12, G::None, G::None, P::Windows, {G::Dx12, G::Auto, G::Vulkan, G::Gl, G::Software}},
        {G::Auto, G::Vulkan, G::None, P::Windows, {G::Vulkan, G::Auto, G::Gl, G::Software}},
        {G::Metal, G::None, G::None, P::Windows, {G::Auto, G::Vulkan, G::Gl, G::Software}},
        {G::Auto, G::None, G::None, P::MacOs, {G::Auto}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::backend_candidates(c.choix, c.retenu, c.platform, c.env), c.want)
            << app::backend_name(c.choix) << "/" << app::backend_name(c.retenu) << "/"
            << app::backend_name(c.env);
}

TEST(GraphicsPlan, PlanFileLines) {
    EXPECT_EQ(app::parse_backend_plan(""), (app::BackendPlan{G::Auto, G::None}));
    EXPECT_EQ(app::parse_backend_plan("choix=gl\r\nretenu=vulkan\n"), (app::BackendPlan{G::Gl, G::Vulkan}));
    // Bad lines are skipped, auto is never retained, the last line wins.
    EXPECT_EQ(app::parse_backend_plan("choix\n choix = logiciel\nretenu=auto\nautre=gl\nchoix=pas-un-moteur\n"
                                      "retenu=gl\nretenu=vk"),
              (app::BackendPlan{G::Software, G::Vulkan}));
}

TEST(GraphicsPlan, PlanFileRoundTripAndFailure) {
    const auto dir = temp_dir("file");
    const auto plan = dir / "sous" / app::kPlanFileName;
    EXPECT_EQ(app::read_backend_plan(plan), (app::BackendPlan{G::Auto, G::None}));
    ASSERT_TRUE(app::write_backend_plan(G::Auto, G::Gl, plan).has_value());
    EXPECT_EQ(read_all(plan), "choix=auto\nretenu=gl\n");
    ASSERT_TRUE(app::write_backend_plan(G::Vulkan, G::None, plan).has_value());
    EXPECT_EQ(read_all(plan), "choix=vulkan\n");
    EXPECT_EQ(app::read_backend_plan(plan), (app::BackendPlan{G::Vulkan, G::None}));
    EXPECT_FALSE(std::filesystem::exists(dir / "sous" / "moteur-graphique.tmp"));

    // A file where the folder should be.
    std::ofstream(dir / "fichier") << "x";
    auto failed = app::write_backend_plan(G::Gl, G::None, dir / "fichier" / app::kPlanFileName);
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().find("création du dossier"), std::string::npos);
}

TEST(GraphicsPlan, SimulationList) {
    auto sim = app::parse_gpu_simulation("vulkan, gl:perte,vulkan:autre,inconnu,logiciel : perte,,AUTO");
    EXPECT_EQ(sim.failures, (std::vector<G>{G::Vulkan, G::Auto}));
    EXPECT_EQ(sim.losses, (std::vector<G>{G::Gl, G::Software}));
    EXPECT_TRUE(app::parse_gpu_simulation("").failures.empty());
}

TEST(GraphicsPlan, GpuOptionsAndSelectors) {
    using velto::gpu::AdapterInfo;
    using velto::gpu::DeviceType;
    std::vector<AdapterInfo> adapters(2);
    adapters[0].device_type = DeviceType::DiscreteGpu;
    adapters[1].device_type = DeviceType::Cpu;

    auto soft = app::gpu_options(G::Software, {});
    EXPECT_EQ(soft.backends, velto::gpu::kBackendAll);
    ASSERT_TRUE(soft.adapter_selector);
    EXPECT_EQ(soft.adapter_selector(adapters), 1u);
    auto none = soft.adapter_selector(std::span(adapters).first(1));
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(), "aucun adaptateur logiciel sur ce système");

    EXPECT_EQ(app::gpu_options(G::Gl, {}).backends, velto::gpu::kBackendGl);
    EXPECT_EQ(app::gpu_options(G::Vulkan, {}).backends, velto::gpu::kBackendVulkan);
    EXPECT_FALSE(app::gpu_options(G::Auto, {}).adapter_selector);

    // A simulated failure replaces any other selector.
    auto failing = app::gpu_options(G::Software, app::parse_gpu_simulation("logiciel"));
    auto r = failing.adapter_selector(adapters);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "échec simulé du moteur logiciel");
}

TEST(GraphicsPlan, DeviceLostTextsAndFailureText) {
    EXPECT_TRUE(app::is_device_lost_error("Parent device is lost"));
    EXPECT_TRUE(app::is_device_lost_error("DEVICE LOST (glGetGraphicsResetStatus)"));
    EXPECT_TRUE(app::is_device_lost_error("VK_ERROR_DEVICELOST"));
    EXPECT_FALSE(app::is_device_lost_error("device was lost"));

    EXPECT_EQ(app::failure_text("  pas de contexte \n"), "pas de contexte");
    const std::string long_text(390, 'a');
    const std::string accented = long_text + "éééééééééééé";  // 402 characters, 414 bytes
    EXPECT_EQ(app::failure_text(accented), long_text + "éééééééééé…");
    const std::string exact = long_text + "éééééééééé";
    EXPECT_EQ(app::failure_text(exact), exact);
}
