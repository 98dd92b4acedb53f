#include "app/desktop_app.h"

#include "app/app_creator.h"
#include "app/args.h"
#include "velto/log.h"

namespace app {
namespace {

// The window as the open-request queue sees it. Repaints may be asked from
// any thread; restore and focus are only asked while the window's thread
// takes the queue, so they go to the toolkit context directly.
class ContextWaker final : public WindowWaker {
public:
    explicit ContextWaker(velto::gui::Context& ctx) : ctx_(ctx), repaint_(ctx.repaint_notifier()) {}
    void request_repaint() override { repaint_.request_repaint(); }
    void restore() override { ctx_.send_viewport_command(velto::gui::ViewportCommand::minimized(false)); }
    void focus() override { ctx_.send_viewport_command(velto::gui::ViewportCommand::focus()); }

private:
    velto::gui::Context& ctx_;
    velto::gui::RepaintNotifier repaint_;
};

}  // namespace

std::optional<TermsRecord> parse_terms_record(std::string_view stored) {
    const std::size_t tab = stored.find('\t');
    TermsRecord record;
    record.version = std::string(trim_white_space(stored.substr(0, tab)));
    if (tab != std::string_view::npos) record.date = std::string(trim_white_space(stored.substr(tab + 1)));
    if (record.version.empty()) return std::nullopt;
    return record;
}

std::string terms_record_text(const TermsRecord& record) {
    return record.version + "\t" + record.date;
}

bool ExitSlot::set(std::function<void()> action) {
    std::lock_guard lock(mutex_);
    if (action_) return false;
    action_ = std::move(action);
    return true;
}

void ExitSlot::run() const {
    std::function<void()> action;
    {
        std::lock_guard lock(mutex_);
        action = action_;
    }
    if (action) action();
}

bool ExitSlot::is_set() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(action_);
}

std::unique_ptr<DesktopApp> DesktopApp::build(std::optional<core::EngineError> pdfium_load_error,
                                              std::optional<std::string> initial_path,
                                              velto::gui::Storage* storage) {
    std::unique_ptr<DesktopApp> app(new DesktopApp());
    app->pdfium_load_error = std::move(pdfium_load_error);
    app->initial_path = std::move(initial_path);
    if (storage) {
        if (auto key = storage->get(kStoredAccountKey)) app->stored_account_key = std::move(*key);
        if (auto terms = storage->get(kTermsStoredKey)) app->terms = parse_terms_record(*terms);
    }
    app->agreement_needed = !app->terms || compare_dotted_versions(app->terms->version, "1.0") < 0;
    return app;
}

void DesktopApp::take_open_requests_of_frame(velto::gui::Context& ctx) {
    if (!open_requests) return;
    if (!waker_) waker_ = std::make_shared<ContextWaker>(ctx);
    TakenRequests taken = take_open_requests(*open_requests, waker_);
    if (!taken.links.empty())
        velto::log::info("zezividi_app::app::online_receive",
                         "{} lien(s) de signature ignoré(s) : signature en ligne retirée", taken.links.size());
    for (std::string& path : taken.paths) pending_paths.push_back(std::move(path));
}

void DesktopApp::update(velto::gui::Context& ctx) {
    take_open_requests_of_frame(ctx);
    // A lost device cannot draw again: the window closes and the main
    // sequence relaunches the program.
    if (graphics && graphics->device_loss()) ctx.send_viewport_command(velto::gui::ViewportCommand::close());
}

void DesktopApp::save(velto::gui::Storage& storage) {
    if (!save_requested) return;
    save_requested = false;
    if (terms) storage.set(kTermsStoredKey, terms_record_text(*terms));
    storage.flush();
}

std::array<float, 4> DesktopApp::clear_color() const {
    return {8.0f / 255.0f, 8.0f / 255.0f, 8.0f / 255.0f, 180.0f / 255.0f};
}

}  // namespace app
