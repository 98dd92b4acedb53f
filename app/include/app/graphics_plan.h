// The graphics back-ends the window may be drawn with, the plan file that
// remembers the user's choice and the back-end last retained, the order in
// which back-ends are tried, and the GPU options of one window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velto/gpu/device.h"

namespace app {

enum class GraphicsBackend : std::uint8_t {
    Auto = 0,
    Dx12 = 1,
    Metal = 2,
    Vulkan = 3,
    Gl = 4,
    Software = 5,  // "logiciel": Mesa's CPU renderer
    None = 255,
};

// The name written in files and logs: "auto", "dx12", "metal", "vulkan",
// "gl", "logiciel" ("" for None).
std::string_view backend_name(GraphicsBackend backend);

// Surrounding white space removed, ASCII letters compared without case:
// "auto"; "dx12", "d3d12"; "metal", "mtl"; "vulkan", "vk"; "gl", "gles",
// "opengl"; "logiciel", "software". Anything else is None.
GraphicsBackend parse_graphics_backend_name(std::string_view text);

enum class Platform : std::uint8_t { Windows = 0, MacOs = 1, Linux = 2 };
inline constexpr Platform kThisPlatform = Platform::Linux;

// The preferred back-end (the environment's, else `choix` unless auto, else
// `retenu`, else auto; one the platform does not have counts as none),
// followed by the platform's fallback order without it. On Linux the
// back-ends are auto, vulkan, gl and logiciel, and the fallbacks auto, gl,
// logiciel: vulkan is tried only when it is the preferred one.
std::vector<GraphicsBackend> backend_candidates(GraphicsBackend choix, GraphicsBackend retenu,
                                                Platform platform, GraphicsBackend from_environment);

// The environment variable through which the GPU layer accepts a back-end.
inline constexpr const char* kBackendVariable = "ZEZIVIDI_GPU_BACKEND";
inline constexpr const char* kSimulationVariable = "ZEZIVIDI_GPU_SIMULATION";
inline constexpr const char* kPlanFileName = "moteur-graphique.txt";

struct BackendPlan {
    GraphicsBackend choix = GraphicsBackend::Auto;
    GraphicsBackend retenu = GraphicsBackend::None;  // never Auto

    friend bool operator==(const BackendPlan&, const BackendPlan&) = default;
};

// Lines "key=value"; bad lines are skipped and a later line wins.
BackendPlan parse_backend_plan(std::string_view text);
// A missing or unreadable file gives the defaults.
BackendPlan read_backend_plan(const std::filesystem::path& file);
// Writes "choix={}\n" and, with a retained back-end, "retenu={}\n" to a
// file beside the plan with the extension tmp, and renames that over the
// plan; creates the folder first. The error names the step that failed.
std::expected<void, std::string> write_backend_plan(GraphicsBackend choix, GraphicsBackend retenu,
                                                    const std::filesystem::path& file);

// Back-ends named in ZEZIVIDI_GPU_SIMULATION: "name" fails the window's start
// on that back-end, "name:perte" makes the application simulate a lost
// device on it. Unknown items are ignored.
struct GpuSimulation {
    std::vector<GraphicsBackend> failures;
    std::vector<GraphicsBackend> losses;

    bool fails(GraphicsBackend b) const;
    bool loses(GraphicsBackend b) const;
};
GpuSimulation parse_gpu_simulation(std::string_view text);

// The first CPU adapter offered; else "aucun adaptateur logiciel sur ce
// système".
std::expected<std::size_t, std::string> software_adapter_selector(
    std::span<const velto::gpu::AdapterInfo> adapters);
// Always fails with "échec simulé du moteur {name}".
velto::gpu::AdapterSelector simulated_failure_adapter_selector(GraphicsBackend backend);

// The back-end set and adapter selector of a window asked to use `moteur`.
velto::gpu::Options gpu_options(GraphicsBackend moteur, const GpuSimulation& simulation);

// True when the text, ASCII letters lowered, contains "device is lost",
// "device lost" or "devicelost".
bool is_device_lost_error(std::string_view text);

// White space trimmed; beyond 400 characters, the first 400 and "…".
std::string failure_text(std::string_view text);

}  // namespace app
