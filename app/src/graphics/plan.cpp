#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/graphics_plan.h"

namespace app {
namespace {

constexpr bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool contains(const std::vector<GraphicsBackend>& list, GraphicsBackend b) {
    return std::find(list.begin(), list.end(), b) != list.end();
}

bool allowed_on(Platform platform, GraphicsBackend b) {
    using G = GraphicsBackend;
    switch (platform) {
        case Platform::Windows:
            return b == G::Auto || b == G::Dx12 || b == G::Vulkan || b == G::Gl || b == G::Software;
        case Platform::MacOs:
            return b == G::Auto || b == G::Metal;
        case Platform::Linux:
            return b == G::Auto || b == G::Vulkan || b == G::Gl || b == G::Software;
    }
    return false;
}

std::vector<GraphicsBackend> fallback_order(Platform platform) {
    using G = GraphicsBackend;
    switch (platform) {
        case Platform::Windows:
            return {G::Auto, G::Vulkan, G::Gl, G::Software};
        case Platform::MacOs:
            return {G::Auto};
        case Platform::Linux:
            return {G::Auto, G::Gl, G::Software};
    }
    return {G::Auto};
}

}  // namespace

std::string_view backend_name(GraphicsBackend backend) {
    switch (backend) {
        case GraphicsBackend::Auto:
            return "auto";
        case GraphicsBackend::Dx12:
            return "dx12";
        case GraphicsBackend::Metal:
            return "metal";
        case GraphicsBackend::Vulkan:
            return "vulkan";
        case GraphicsBackend::Gl:
            return "gl";
        case GraphicsBackend::Software:
            return "logiciel";
        case GraphicsBackend::None:
            break;
    }
    return "";
}

GraphicsBackend parse_graphics_backend_name(std::string_view text) {
    const std::string name = lower_ascii(trim(text));
    if (name == "auto") return GraphicsBackend::Auto;
    if (name == "dx12" || name == "d3d12") return GraphicsBackend::Dx12;
    if (name == "metal" || name == "mtl") return GraphicsBackend::Metal;
    if (name == "vulkan" || name == "vk") return GraphicsBackend::Vulkan;
    if (name == "gl" || name == "gles" || name == "opengl") return GraphicsBackend::Gl;
    if (name == "logiciel" || name == "software") return GraphicsBackend::Software;
    return GraphicsBackend::None;
}

std::vector<GraphicsBackend> backend_candidates(GraphicsBackend choix, GraphicsBackend retenu,
                                                Platform platform, GraphicsBackend from_environment) {
    auto usable = [&](GraphicsBackend b) { return b != GraphicsBackend::None && allowed_on(platform, b); };
    GraphicsBackend preferred = GraphicsBackend::Auto;
    if (usable(from_environment)) {
        preferred = from_environment;
    } else if (usable(choix) && choix != GraphicsBackend::Auto) {
        preferred = choix;
    } else if (usable(retenu)) {
        preferred = retenu;
    }
    std::vector<GraphicsBackend> out{preferred};
    for (GraphicsBackend b : fallback_order(platform))
        if (b != preferred) out.push_back(b);
    return out;
}

BackendPlan parse_backend_plan(std::string_view text) {
    BackendPlan plan;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const GraphicsBackend value = parse_graphics_backend_name(line.substr(eq + 1));
        if (value == GraphicsBackend::None) continue;
        const std::string_view key = trim(line.substr(0, eq));
        if (key == "choix") {
            plan.choix = value;
        } else if (key == "retenu" && value != GraphicsBackend::Auto) {
            plan.retenu = value;
        }
    }
    return plan;
}

BackendPlan read_backend_plan(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    // The plan is two short lines; a huge file is not ours to read whole.
    std::string text;
    text.resize(64 * 1024);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return parse_backend_plan(text);
}

std::expected<void, std::string> write_backend_plan(GraphicsBackend choix, GraphicsBackend retenu,
                                                    const std::filesystem::path& file) {
    std::error_code ec;
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec)
            return std::unexpected(
                fmt::format("création du dossier {} : {}", file.parent_path().string(), ec.message()));
    }
    std::string text = fmt::format("choix={}\n", backend_name(choix));
    if (retenu != GraphicsBackend::None) text += fmt::format("retenu={}\n", backend_name(retenu));

    std::filesystem::path temp = file;
    temp.replace_extension("tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return std::unexpected(fmt::format("écriture de {} : {}", temp.string(), std::strerror(errno)));
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out)
            return std::unexpected(fmt::format("écriture de {} : {}", temp.string(), std::strerror(errno)));
    }
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return std::unexpected(fmt::format("remplacement de {} : {}", file.string(), ec.message()));
    }
    return {};
}

bool GpuSimulation::fails(GraphicsBackend b) const {
    return contains(failures, b);
}
bool GpuSimulation::loses(GraphicsBackend b) const {
    return contains(losses, b);
}

GpuSimulation parse_gpu_simulation(std::string_view text) {
    GpuSimulation sim;
    while (true) {
        const auto comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const auto colon = item.find(':');
        const GraphicsBackend b = parse_graphics_backend_name(item.substr(0, colon));
        if (b != GraphicsBackend::None) {
            if (colon == std::string_view::npos) {
                if (!sim.fails(b)) sim.failures.push_back(b);
            } else if (trim(item.substr(colon + 1)) == "perte") {
                if (!sim.loses(b)) sim.losses.push_back(b);
            }
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return sim;
}

std::expected<std::size_t, std::string> software_adapter_selector(
    std::span<const velto::gpu::AdapterInfo> adapters) {
    for (std::size_t i = 0; i < adapters.size(); ++i)
        if (adapters[i].device_type == velto::gpu::DeviceType::Cpu) return i;
    return std::unexpected(std::string("aucun adaptateur logiciel sur ce système"));
}

velto::gpu::AdapterSelector simulated_failure_adapter_selector(GraphicsBackend backend) {
    std::string name(backend_name(backend));
    return [name](std::span<const velto::gpu::AdapterInfo>) -> std::expected<std::size_t, std::string> {
        return std::unexpected(fmt::format("échec simulé du moteur {}", name));
    };
}

velto::gpu::Options gpu_options(GraphicsBackend moteur, const GpuSimulation& simulation) {
    velto::gpu::Options options;
    switch (moteur) {
        case GraphicsBackend::Dx12:
            options.backends = velto::gpu::kBackendDx12;
            break;
        case GraphicsBackend::Metal:
            options.backends = velto::gpu::kBackendMetal;
            break;
        case GraphicsBackend::Vulkan:
            options.backends = velto::gpu::kBackendVulkan;
            break;
        case GraphicsBackend::Gl:
            options.backends = velto::gpu::kBackendGl;
            break;
        case GraphicsBackend::Software:
            options.backends = velto::gpu::kBackendAll;
            options.adapter_selector = software_adapter_selector;
            break;
        case GraphicsBackend::Auto:
        case GraphicsBackend::None:
            options.backends = velto::gpu::kBackendAll;
            break;
    }
    if (simulation.fails(moteur)) options.adapter_selector = simulated_failure_adapter_selector(moteur);
    return options;
}

bool is_device_lost_error(std::string_view text) {
    const std::string t = lower_ascii(text);
    return t.find("device is lost") != std::string::npos || t.find("device lost") != std::string::npos ||
           t.find("devicelost") != std::string::npos;
}

std::string failure_text(std::string_view text) {
    text = trim(text);
    // Characters, not bytes: count the bytes that start a UTF-8 sequence.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars == 400) return std::string(text.substr(0, i)) + "…";
        ++chars;
    }
    return std::string(text);
}

}  // namespace app
