#include "app/startup_failure.h"

#include <fmt/format.h>

#include <cstdlib>

#include "app/i18n.h"
#include "app/language.h"
#include "velto/gui/message_box.h"
#include "velto/log.h"

namespace app {
namespace {

constexpr std::string_view kRelaunchTarget = "zezividi_app::graphics::relaunch";

// Invalid UTF-8 sequences become U+FFFD, one per bad byte.
std::string lossy_utf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto c = static_cast<unsigned char>(in[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        }
        bool ok = n > 0 && i + n < in.size();
        for (std::size_t k = 1; ok && k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(in[i + k]);
            ok = (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3F);
        }
        const std::uint32_t min = n == 1 ? 0x80 : n == 2 ? 0x800 : 0x10000;
        ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (ok) {
            out.append(in.substr(i, n + 1));
            i += n + 1;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::string_view trim_end(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

std::string backend_display_name(GraphicsBackend backend) {
    switch (backend) {
        case GraphicsBackend::Auto:
            return std::string(message_text("gpu-backend-auto"));
        case GraphicsBackend::Dx12:
            return "Direct3D 12";
        case GraphicsBackend::Metal:
            return "Metal";
        case GraphicsBackend::Vulkan:
            return "Vulkan";
        case GraphicsBackend::Gl:
            return "OpenGL";
        case GraphicsBackend::Software:
            return std::string(message_text("gpu-backend-software"));
        case GraphicsBackend::None:
            break;
    }
    return "";
}

std::string startup_failure_message(const std::vector<BackendFailure>& failures) {
    std::string tried;
    for (const BackendFailure& f : failures) {
        if (!tried.empty()) tried += ", ";
        tried += backend_display_name(f.backend);
    }
    std::string body = std::string(message_text("startup-failure-text"));
    body += "\n\n";
    body += message_text_args("gpu-failure-tried", {MessageArg("backends", tried)});
    if (!failures.empty()) {
        body += "\n\n";
        for (const BackendFailure& f : failures)
            body += fmt::format("{} : {}\n", backend_display_name(f.backend), f.text);
    }
    return fmt::format("{}\n\n{}", message_text("startup-failure-title"), trim_end(body));
}

velto::process::Command message_process_command(const std::string& message) {
    velto::process::Command command = velto::process::self_command();
    velto::process::Environment env = velto::process::Environment::current();
    env.set(kMessageVariable, message);
    env.remove(kRelaunchVariable);
    env.remove(kRelaunchDocumentsVariable);
    command.environment = std::move(env);
    return command;
}

void show_startup_failure(const std::vector<BackendFailure>& failures, const ProcessStarter& start) {
    set_thread_language(detect_language(std::nullopt));
    const std::string message = startup_failure_message(failures);
    auto started = start(message_process_command(message));
    if (started) return;
    velto::log::warn(kRelaunchTarget, "processus du message final impossible : {}", started.error().text());
    // Standard error carries the message whatever happens to the box.
    (void)velto::gui::show_native_message(message);
}

std::optional<int> run_message_box_mode() {
    const char* value = std::getenv(kMessageVariable);
    if (value == nullptr) return std::nullopt;
    (void)velto::gui::show_native_message(lossy_utf8(value));
    return 0;
}

}  // namespace app
