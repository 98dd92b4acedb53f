#include "app/relaunch.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>

#include "app/startup_failure.h"
#include "velto/log.h"
#include "velto/utf8.h"

namespace app {
namespace {

constexpr std::string_view kTarget = "zezividi";
constexpr std::string_view kRelaunchTarget = "zezividi_app::graphics::relaunch";
constexpr std::string_view kWatchTarget = "zezividi_app::graphics::watch";

// Relaunch documents are a few paths; anything far bigger is not ours.
constexpr std::uintmax_t kDocumentsFileLimit = 16u << 20;

// Splits like a line iterator: at line feeds, a carriage return before one
// dropped, no empty piece after a final line feed.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// Unsigned decimal with an optional leading '+'; nothing else, no overflow.
template <typename T>
std::optional<T> parse_unsigned(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    T value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

std::string_view trim(std::string_view s) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<RelaunchReason> parse_reason(std::string_view s) {
    if (s == "lancement") return RelaunchReason::Lancement;
    if (s == "demarrage") return RelaunchReason::Demarrage;
    if (s == "perte") return RelaunchReason::Perte;
    if (s == "redemarrage") return RelaunchReason::Redemarrage;
    return std::nullopt;
}

std::string escape_failure(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c != '\r') {
            out += c;
        }
    }
    return out;
}

std::string unescape_failure(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next;
    }
    return out;
}

bool contains(const std::vector<GraphicsBackend>& list, GraphicsBackend b) {
    return std::find(list.begin(), list.end(), b) != list.end();
}

bool valid_utf8(std::string_view text) { return velto::is_valid_utf8(text); }

std::optional<std::string> read_limited(const std::filesystem::path& file, std::uintmax_t limit) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size > limit) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

bool is_relaunch_documents_name(const std::string& name) {
    constexpr std::string_view prefix = "relance-";
    constexpr std::string_view suffix = ".txt";
    if (name.size() <= prefix.size() + suffix.size()) return false;
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    const std::string_view digits =
        std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string_view relaunch_reason_name(RelaunchReason reason) {
    switch (reason) {
        case RelaunchReason::Lancement:
            return "lancement";
        case RelaunchReason::Demarrage:
            return "demarrage";
        case RelaunchReason::Perte:
            return "perte";
        case RelaunchReason::Redemarrage:
            return "redemarrage";
    }
    return "lancement";
}

std::uint64_t unix_microseconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    return us < 0 ? 0 : static_cast<std::uint64_t>(us);
}

RelaunchState first_launch_state(const std::vector<GraphicsBackend>& candidates, std::uint64_t now_us) {
    RelaunchState s;
    s.moteur = candidates.empty() ? GraphicsBackend::Auto : candidates.front();
    s.lance = now_us;
    s.motif = RelaunchReason::Lancement;
    return s;
}

std::string relaunch_state_text(const RelaunchState& state) {
    std::string essayes;
    for (GraphicsBackend b : state.essayes) {
        if (!essayes.empty()) essayes += ',';
        essayes += backend_name(b);
    }
    std::string text =
        fmt::format("version=1\nmoteur={}\nessayes={}\npertes={}\ngeneration={}\nlance={}\nmotif={}\n",
                    backend_name(state.moteur), essayes, state.pertes, state.generation, state.lance,
                    relaunch_reason_name(state.motif));
    for (const BackendFailure& f : state.echecs)
        text += fmt::format("echec={}\t{}\n", backend_name(f.backend), escape_failure(f.text));
    return text;
}

std::optional<RelaunchState> parse_relaunch_state(std::string_view text, std::uint64_t now_us) {
    RelaunchState s;
    s.moteur = GraphicsBackend::None;
    s.lance = now_us;
    s.motif = RelaunchReason::Demarrage;
    bool version = false;
    bool generation = false;
    for (std::string_view line : split_lines(text)) {
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);
        if (key == "version") {
            version = value == "1";
        } else if (key == "moteur") {
            s.moteur = parse_graphics_backend_name(value);
            if (s.moteur == GraphicsBackend::None) return std::nullopt;
        } else if (key == "essayes") {
            s.essayes.clear();
            std::string_view rest = value;
            while (true) {
                const auto comma = rest.find(',');
                const std::string_view item = rest.substr(0, comma);
                if (!item.empty()) {
                    const GraphicsBackend b = parse_graphics_backend_name(item);
                    if (b == GraphicsBackend::None) return std::nullopt;
                    s.essayes.push_back(b);
                }
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
        } else if (key == "pertes") {
            auto v = parse_unsigned<std::uint32_t>(value);
            if (!v) return std::nullopt;
            s.pertes = *v;
        } else if (key == "generation") {
            auto v = parse_unsigned<std::uint32_t>(value);
            if (!v) return std::nullopt;
            s.generation = *v;
            generation = true;
        } else if (key == "lance") {
            auto v = parse_unsigned<std::uint64_t>(value);
            if (!v) return std::nullopt;
            s.lance = *v;
        } else if (key == "motif") {
            auto r = parse_reason(value);
            if (!r) return std::nullopt;
            s.motif = *r;
        } else if (key == "echec") {
            const auto tab = value.find('\t');
            if (tab == std::string_view::npos) return std::nullopt;
            const GraphicsBackend b = parse_graphics_backend_name(value.substr(0, tab));
            if (b == GraphicsBackend::None) return std::nullopt;
            s.echecs.push_back({b, unescape_failure(value.substr(tab + 1))});
        }
    }
    if (!version || s.moteur == GraphicsBackend::None || !generation) return std::nullopt;
    return s;
}

RelaunchState rejected_relaunch_state(std::uint64_t now_us) {
    RelaunchState s;
    s.moteur = GraphicsBackend::Auto;
    s.generation = kGenerationLimit - 1;
    s.lance = now_us;
    s.motif = RelaunchReason::Demarrage;
    return s;
}

// ---- Documents ---------------------------------------------------------------

std::vector<std::string_view> split_tab_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    while (true) {
        const auto tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) break;
        line.remove_prefix(tab + 1);
    }
    return fields;
}

std::optional<std::filesystem::path> decode_path_field(std::string_view field) {
    constexpr std::string_view native = "natif:";
    if (field.substr(0, native.size()) != native) return std::filesystem::path(std::string(field));
    field.remove_prefix(native.size());
    if (field.size() % 2 != 0) return std::nullopt;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string bytes;
    for (std::size_t i = 0; i < field.size(); i += 2) {
        const int hi = hex(field[i]);
        const int lo = hex(field[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes += static_cast<char>(hi * 16 + lo);
    }
    return std::filesystem::path(bytes);
}

std::string encode_path_field(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    // A tab or line feed would break the line apart; such paths travel in
    // the hexadecimal form too.
    const bool plain = valid_utf8(bytes) && bytes.find_first_of("\t\n\r") == std::string::npos &&
                       bytes.rfind("natif:", 0) != 0;
    if (plain) return bytes;
    std::string out = "natif:";
    for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
    return out;
}

std::optional<ReopenList> parse_relaunch_documents(std::string_view text) {
    const std::vector<std::string_view> lines = split_lines(text);
    if (lines.empty() || lines.front() != kRelaunchDocumentsHeader) return std::nullopt;
    ReopenList list;
    std::size_t active = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.rfind("actif=", 0) == 0) {
            active = parse_unsigned<std::size_t>(trim(line.substr(6))).value_or(0);
            continue;
        }
        const auto fields = split_tab_fields(line);
        ReopenEntry entry;
        if (fields.size() == 3 && fields[0] == "fichier") {
            entry.kind = ReopenEntry::Kind::File;
        } else if (fields.size() == 4 && fields[0] == "copie") {
            entry.kind = ReopenEntry::Kind::Copy;
        } else {
            continue;
        }
        auto number = parse_unsigned<std::uint64_t>(fields[1]);
        auto path = decode_path_field(fields[2]);
        if (!number || !path) continue;
        entry.number = *number;
        entry.path = std::move(*path);
        if (entry.kind == ReopenEntry::Kind::Copy && !fields[3].empty()) {
            auto source = decode_path_field(fields[3]);
            if (!source) continue;
            entry.source = std::move(*source);
        }
        list.entries.push_back(std::move(entry));
    }
    list.active = list.entries.empty() ? 0 : std::min(active, list.entries.size() - 1);
    return list;
}

std::expected<std::filesystem::path, std::string> write_relaunch_documents(
    const ReopenList& list, const std::filesystem::path& data_folder) {
    std::error_code ec;
    std::filesystem::create_directories(data_folder, ec);
    if (ec)
        return std::unexpected(
            fmt::format("création du dossier {} : {}", data_folder.string(), ec.message()));
    std::string text = fmt::format("{}\nactif={}\n", kRelaunchDocumentsHeader, list.active);
    for (const ReopenEntry& e : list.entries) {
        if (e.kind == ReopenEntry::Kind::File) {
            text += fmt::format("fichier\t{}\t{}\n", e.number, encode_path_field(e.path));
        } else {
            text += fmt::format("copie\t{}\t{}\t{}\n", e.number, encode_path_field(e.path),
                                e.source ? encode_path_field(*e.source) : std::string());
        }
    }
    const std::filesystem::path file = data_folder / fmt::format("relance-{}.txt", ::getpid());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(fmt::format("écriture de {} impossible", file.string()));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
        std::filesystem::remove(file, ec);
        return std::unexpected(fmt::format("écriture de {} impossible", file.string()));
    }
    return file;
}

std::optional<ReopenList> take_relaunch_documents(const std::filesystem::path& file,
                                                  const std::optional<std::filesystem::path>& data_folder) {
    // The variable comes from the environment: it may only name one of our
    // own documents files, never just any file to read and delete.
    if (!data_folder || !file.is_absolute() || !is_relaunch_documents_name(file.filename().string()))
        return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::equivalent(file.parent_path(), *data_folder, ec) || ec) return std::nullopt;
    const auto status = std::filesystem::symlink_status(file, ec);
    if (ec || !std::filesystem::is_regular_file(status)) return std::nullopt;
    std::optional<std::string> text = read_limited(file, kDocumentsFileLimit);
    std::filesystem::remove(file, ec);
    if (!text || !valid_utf8(*text)) return std::nullopt;
    return parse_relaunch_documents(*text);
}

// ---- Shared record -------------------------------------------------------------

void GraphicsShared::set_relaunch_request(RelaunchRequest request) {
    std::lock_guard lock(request_mutex_);
    request_ = std::move(request);
}

std::optional<RelaunchRequest> GraphicsShared::take_relaunch_request() {
    std::lock_guard lock(request_mutex_);
    return std::exchange(request_, std::nullopt);
}

bool GraphicsShared::record_device_lost(std::string_view text) {
    bool first = false;
    {
        std::lock_guard lock(loss_mutex_);
        if (!loss_) {
            loss_ = std::string(text);
            first = true;
        }
    }
    velto::log::error(kWatchTarget, "périphérique graphique perdu : {}", text);
    return first;
}

std::optional<std::string> GraphicsShared::device_loss() const {
    std::lock_guard lock(loss_mutex_);
    return loss_;
}

void GraphicsShared::set_backend_in_use(GraphicsBackend backend, std::string adapter_name) {
    std::lock_guard lock(backend_mutex_);
    backend_ = backend;
    adapter_ = std::move(adapter_name);
}

GraphicsBackend GraphicsShared::backend_in_use() const {
    std::lock_guard lock(backend_mutex_);
    return adapter_ ? backend_ : GraphicsBackend::None;
}

std::optional<std::string> GraphicsShared::adapter_name() const {
    std::lock_guard lock(backend_mutex_);
    return adapter_;
}

void GraphicsShared::set_first_frame_callback(FirstFrameCallback callback) {
    std::optional<FirstFrameCallback> dropped;
    std::lock_guard lock(callback_mutex_);
    dropped = std::exchange(callback_, std::move(callback));
}

std::optional<GraphicsShared::FirstFrameCallback> GraphicsShared::take_first_frame_callback() {
    std::lock_guard lock(callback_mutex_);
    return std::exchange(callback_, std::nullopt);
}

void GraphicsShared::set_plan_to_remember(GraphicsBackend choix, GraphicsBackend retenu) {
    std::lock_guard lock(plan_mutex_);
    plan_ = {choix, retenu};
}

BackendPlan GraphicsShared::plan_to_remember() const {
    std::lock_guard lock(plan_mutex_);
    return plan_;
}

// ---- Settings at start -------------------------------------------------------------

GraphicsSettings read_graphics_settings(const velto::process::Environment& environment,
                                        const std::optional<std::filesystem::path>& data_folder,
                                        std::uint64_t now_us) {
    const auto timer = std::chrono::steady_clock::now();
    GraphicsSettings s;
    s.start_environment = environment;
    if (data_folder) {
        s.plan_file = *data_folder / kPlanFileName;
        s.plan = read_backend_plan(*s.plan_file);
    }
    // Present as text: a value that is not UTF-8 counts as absent.
    std::optional<std::string> relaunch = environment.get(kRelaunchVariable);
    if (relaunch && !valid_utf8(*relaunch)) relaunch.reset();
    s.relaunched = relaunch.has_value();
    // A relaunched child is told its back-end by the state; the variable set
    // for it serves the GPU layer only.
    if (!s.relaunched) {
        if (auto named = environment.get(kBackendVariable))
            s.from_environment = parse_graphics_backend_name(*named);
    }
    s.candidates = backend_candidates(s.plan.choix, s.plan.retenu, kThisPlatform, s.from_environment);
    if (relaunch) {
        auto parsed = parse_relaunch_state(*relaunch, now_us);
        s.state = parsed ? std::move(*parsed) : rejected_relaunch_state(now_us);
    } else {
        s.state = first_launch_state(s.candidates, now_us);
    }
    if (auto sim = environment.get(kSimulationVariable)) s.simulation = parse_gpu_simulation(*sim);
    if (auto docs = environment.get(kRelaunchDocumentsVariable)) {
        s.documents_file = std::filesystem::path(*docs);
        s.reopen = take_relaunch_documents(*s.documents_file, data_folder);
    }
    if (s.state.motif == RelaunchReason::Demarrage) {
        PreviousFailures p;
        p.reason = RelaunchReason::Demarrage;
        for (const BackendFailure& f : s.state.echecs) p.backends.push_back(f.backend);
        s.previous_failures = std::move(p);
    } else if (s.state.motif == RelaunchReason::Perte) {
        PreviousFailures p;
        p.reason = RelaunchReason::Perte;
        p.documents_came = s.documents_file.has_value();
        s.previous_failures = std::move(p);
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - timer)
            .count();
    velto::log::info(kTarget, "moteur graphique demandé : {} (essai {}, réglages lus en {} µs)",
                     backend_name(s.state.moteur), std::uint64_t{s.state.generation} + 1, elapsed);
    return s;
}

std::chrono::steady_clock::time_point chain_start(std::chrono::steady_clock::time_point process_start,
                                                  std::uint64_t now_us, std::uint64_t lance) {
    const std::uint64_t since_us = lance > now_us ? 0 : now_us - lance;
    const auto since = std::chrono::microseconds(std::min<std::uint64_t>(
        since_us, static_cast<std::uint64_t>(std::numeric_limits<std::chrono::microseconds::rep>::max())));
    const auto origin = std::chrono::steady_clock::time_point{};
    if (process_start - origin < since) return process_start;
    return process_start - std::chrono::duration_cast<std::chrono::steady_clock::duration>(since);
}

// ---- After the window ---------------------------------------------------------------

WindowEnd classify_window_end(GraphicsShared& shared, const WindowOutcome& outcome) {
    WindowEnd end;
    end.request = shared.take_relaunch_request();
    const bool shown = shared.first_frame_shown.load();
    const std::optional<std::string> loss = shared.device_loss();
    end.backend_in_use = shared.backend_in_use();

    using K = WindowEnd::Kind;
    if (end.request && end.request->backends && !loss) {
        end.kind = K::RestartRequest;
    } else if (loss) {
        end.kind = shown ? K::DeviceLost : K::StartFailure;
        end.text = *loss;
    } else if (outcome.kind == WindowOutcome::Kind::Closed) {
        end.kind = K::Normal;
    } else if (outcome.kind == WindowOutcome::Kind::Error) {
        end.text = outcome.text;
        if (shown) {
            end.kind = K::DeviceLost;
        } else {
            end.kind =
                velto::gui::is_event_loop_failure(outcome.text) ? K::EventLoopFailure : K::StartFailure;
        }
    } else {
        end.text = outcome.text;
        if (!shown) {
            end.kind = K::StartFailure;
        } else {
            end.kind = is_device_lost_error(outcome.text) ? K::DeviceLost : K::Crash;
        }
    }
    return end;
}

void remember_plan(const GraphicsShared& shared, const std::optional<std::filesystem::path>& plan_file) {
    const BackendPlan plan = shared.plan_to_remember();
    if (plan.choix == GraphicsBackend::None || !plan_file) return;
    if (auto written = write_backend_plan(plan.choix, plan.retenu, *plan_file); !written)
        velto::log::warn(kTarget, "moteur graphique non mémorisé : {}", written.error());
}

NextLaunch next_relaunch_state(RelaunchState state, const std::vector<GraphicsBackend>& candidates,
                               std::string_view failure, GraphicsBackend backend_in_use) {
    if (!contains(state.essayes, state.moteur)) state.essayes.push_back(state.moteur);
    // What the automatic choice picked failed too; a CPU adapter picked by it
    // does not count, so that software rendering is still tried on its own.
    if (backend_in_use != GraphicsBackend::None && backend_in_use != GraphicsBackend::Software &&
        !contains(state.essayes, backend_in_use))
        state.essayes.push_back(backend_in_use);
    state.echecs.push_back({state.moteur, failure_text(failure)});
    NextLaunch next;
    for (GraphicsBackend c : candidates) {
        if (contains(state.essayes, c)) continue;
        if (state.generation < kGenerationLimit) {
            state.moteur = c;
            next.kind = NextLaunch::Kind::Relaunch;
            next.state = std::move(state);
            return next;
        }
        break;
    }
    next.kind = NextLaunch::Kind::GiveUp;
    next.failures = std::move(state.echecs);
    return next;
}

NextLaunch next_launch(const WindowEnd& end, const RelaunchState& current,
                       const std::vector<GraphicsBackend>& candidates, std::uint64_t now_us) {
    const std::uint32_t g = current.generation == std::numeric_limits<std::uint32_t>::max()
                                ? current.generation
                                : current.generation + 1;
    NextLaunch next;
    using K = WindowEnd::Kind;
    switch (end.kind) {
        case K::Normal:
            next.kind = NextLaunch::Kind::Exit;
            return next;
        case K::Crash:
            next.kind = NextLaunch::Kind::Crash;
            return next;
        case K::EventLoopFailure:
            next.kind = NextLaunch::Kind::GiveUp;
            next.failures = current.echecs;
            next.failures.push_back({current.moteur, failure_text(end.text)});
            return next;
        case K::RestartRequest: {
            RelaunchState s;
            const auto& list = *end.request->backends;
            s.moteur = list.empty() ? GraphicsBackend::Auto : list.front();
            s.lance = now_us;
            s.motif = RelaunchReason::Redemarrage;
            next.kind = NextLaunch::Kind::Relaunch;
            next.state = std::move(s);
            return next;
        }
        case K::StartFailure: {
            RelaunchState s = current;
            s.motif = RelaunchReason::Demarrage;
            s.generation = g;
            return next_relaunch_state(std::move(s), candidates, end.text, end.backend_in_use);
        }
        case K::DeviceLost: {
            RelaunchState s = current;
            s.motif = RelaunchReason::Perte;
            s.generation = g;
            if (current.pertes == 0) {
                s.pertes = 1;
                if (g < kGenerationLimit) {
                    next.kind = NextLaunch::Kind::Relaunch;
                    next.state = std::move(s);
                } else {
                    next.kind = NextLaunch::Kind::GiveUp;
                    next.failures = std::move(s.echecs);
                }
                return next;
            }
            if (s.pertes != std::numeric_limits<std::uint32_t>::max()) ++s.pertes;
            return next_relaunch_state(std::move(s), candidates, end.text, end.backend_in_use);
        }
    }
    return next;
}

velto::process::Command relaunch_command(const RelaunchState& state,
                                         const std::optional<std::filesystem::path>& documents_file,
                                         const std::vector<std::string>& raw_arguments,
                                         const velto::process::Environment& base) {
    velto::process::Command command = velto::process::self_command();
    if (!documents_file) command.arguments = raw_arguments;
    velto::process::Environment env = base;
    env.set(kRelaunchVariable, relaunch_state_text(state));
    if (documents_file) {
        env.set(kRelaunchDocumentsVariable, documents_file->string());
    } else {
        env.remove(kRelaunchDocumentsVariable);
    }
    switch (state.moteur) {
        case GraphicsBackend::Dx12:
        case GraphicsBackend::Metal:
        case GraphicsBackend::Vulkan:
        case GraphicsBackend::Gl:
            env.set(kBackendVariable, backend_name(state.moteur));
            break;
        default:
            env.remove(kBackendVariable);
            break;
    }
    if (state.moteur == GraphicsBackend::Software) {
        // Mesa reads these when libGL is loaded.
        env.set("LIBGL_ALWAYS_SOFTWARE", "1");
        env.set("GALLIUM_DRIVER", "llvmpipe");
    }
    command.environment = std::move(env);
    return command;
}

int carry_out_relaunch(const RelaunchState& next, const std::optional<RelaunchRequest>& request,
                       RelaunchContext& context) {
    const ReopenList* documents =
        request ? &request->documents : (context.received ? &*context.received : nullptr);
    std::optional<std::filesystem::path> documents_file;
    if (documents && !documents->entries.empty() && context.data_folder) {
        auto written = write_relaunch_documents(*documents, *context.data_folder);
        if (written) {
            documents_file = std::move(*written);
        } else {
            velto::log::error(kTarget, "documents de la relance non écrits : {}", written.error());
        }
    }
    const auto since_start = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - context.process_start);
    velto::log::info(kTarget, "relance : moteur {} (motif {}), {} ms après le lancement de ce processus",
                     backend_name(next.moteur), relaunch_reason_name(next.motif), since_start.count());
    // The child writes a journal of its own; this one must be complete first.
    if (context.end_journal) context.end_journal();

    const velto::process::Command command =
        relaunch_command(next, documents_file, context.raw_arguments, context.start_environment);
    auto started = context.start(command);
    if (started) {
        velto::log::info(kRelaunchTarget, "relance sur le moteur {} (processus {})",
                         backend_name(next.moteur), *started);
    }
    if (context.shutdown_rendering) context.shutdown_rendering();
    if (!started) {
        if (documents_file) {
            std::error_code ec;
            std::filesystem::remove(*documents_file, ec);
        }
        show_startup_failure(
            {{next.moteur, failure_text(fmt::format("relance impossible : {}", started.error().text()))}},
            context.start);
        return 1;
    }
    return 0;
}

AfterWindow finish_window_run(GraphicsShared& shared, const WindowOutcome& outcome,
                              const GraphicsSettings& settings, RelaunchContext& context) {
    const WindowEnd end = classify_window_end(shared, outcome);
    remember_plan(shared, settings.plan_file);
    const NextLaunch next = next_launch(end, settings.state, settings.candidates, unix_microseconds_now());
    switch (next.kind) {
        case NextLaunch::Kind::Exit:
            return {AfterWindow::Kind::Exit, 0};
        case NextLaunch::Kind::Crash:
            return {AfterWindow::Kind::Crash, 0};
        case NextLaunch::Kind::GiveUp:
            if (context.shutdown_rendering) context.shutdown_rendering();
            velto::log::error(kTarget, "aucun moteur graphique n'a pu afficher la fenêtre");
            if (context.end_journal) context.end_journal();
            show_startup_failure(next.failures, context.start);
            return {AfterWindow::Kind::Ended, 1};
        case NextLaunch::Kind::Relaunch:
            return {AfterWindow::Kind::Ended, carry_out_relaunch(next.state, end.request, context)};
    }
    return {AfterWindow::Kind::Exit, 0};
}

}  // namespace app
