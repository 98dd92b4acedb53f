#include "app/secrets.h"

#include "app/args.h"
#include "velto/os/thread.h"
#include "velto/secrets/secret_service.h"

namespace app {
namespace {

constexpr std::string_view kService = "Velto PDF";
constexpr std::string_view kUser = "signature-en-ligne";
constexpr std::size_t kJobStackSize = std::size_t{2} * 1024 * 1024;

SecretStoreError convert(const velto::secrets::SecretError& e) {
    return {e.kind == velto::secrets::SecretError::Kind::Unavailable ? SecretStoreError::Kind::Unavailable
                                                                     : SecretStoreError::Kind::Other,
            e.text};
}

class SystemCredentialStore final : public CredentialStore {
public:
    std::expected<std::optional<std::string>, SecretStoreError> load_account_key() override {
        auto key = velto::secrets::lookup_secret(kService, kUser);
        if (!key) return std::unexpected(convert(key.error()));
        return std::move(*key);
    }
    std::expected<void, SecretStoreError> save_account_key(std::string_view key) override {
        auto done = velto::secrets::store_secret(kService, kUser, key);
        if (!done) return std::unexpected(convert(done.error()));
        return {};
    }
    std::expected<void, SecretStoreError> remove_account_key() override {
        auto done = velto::secrets::clear_secret(kService, kUser);
        if (!done) return std::unexpected(convert(done.error()));
        return {};
    }
};

void finish_job(SecretReplyChannel::Sender& sender, SecretStoreReply reply,
                const std::shared_ptr<WindowWaker>& repaint) {
    sender.send(std::move(reply));
    if (repaint) repaint->request_repaint();
}

using Job = void (*)(SecretReplyChannel::Sender, std::string, std::shared_ptr<CredentialStore>,
                     std::shared_ptr<WindowWaker>);

// Starts one job on its own thread; the receiver replaces the state's.
void start_job(SecretStoreState& state, Job job, std::string key, std::shared_ptr<WindowWaker> repaint) {
    auto [sender, receiver] = SecretReplyChannel::make();
    auto shared_sender = std::make_shared<SecretReplyChannel::Sender>(std::move(sender));
    auto thread = velto::os::start_thread("trousseau", kJobStackSize,
                                          [job, shared_sender, key = std::move(key), store = state.store,
                                           repaint = std::move(repaint)]() mutable {
                                              job(std::move(*shared_sender), std::move(key), std::move(store),
                                                  std::move(repaint));
                                          });
    if (!thread) {
        state.thread_failure = thread.error().message();
        return;  // the channel is dropped; no reply will come
    }
    thread->detach();
    state.replies.emplace(std::move(receiver));
}

}  // namespace

struct SecretReplyChannel::Shared {
    std::mutex mutex;
    std::deque<SecretStoreReply> replies;
    bool receiver_gone = false;
};

std::pair<SecretReplyChannel::Sender, SecretReplyChannel::Receiver> SecretReplyChannel::make() {
    auto shared = std::make_shared<Shared>();
    return {Sender(shared), Receiver(shared)};
}

void SecretReplyChannel::Sender::send(SecretStoreReply reply) {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->receiver_gone) shared_->replies.push_back(std::move(reply));
}

SecretReplyChannel::Receiver::~Receiver() {
    if (!shared_) return;
    std::lock_guard lock(shared_->mutex);
    shared_->receiver_gone = true;
    shared_->replies.clear();
}

SecretReplyChannel::Receiver& SecretReplyChannel::Receiver::operator=(Receiver&& other) noexcept {
    if (this != &other) {
        if (shared_) {
            std::lock_guard lock(shared_->mutex);
            shared_->receiver_gone = true;
            shared_->replies.clear();
        }
        shared_ = std::move(other.shared_);
    }
    return *this;
}

std::optional<SecretStoreReply> SecretReplyChannel::Receiver::try_receive() {
    if (!shared_) return std::nullopt;
    std::lock_guard lock(shared_->mutex);
    if (shared_->replies.empty()) return std::nullopt;
    SecretStoreReply reply = std::move(shared_->replies.front());
    shared_->replies.pop_front();
    return reply;
}

std::shared_ptr<CredentialStore> make_system_credential_store() {
    return std::make_shared<SystemCredentialStore>();
}

void account_key_startup_job(SecretReplyChannel::Sender sender, std::string key,
                             std::shared_ptr<CredentialStore> store, std::shared_ptr<WindowWaker> repaint) {
    auto reply = [&]() -> SecretStoreReply {
        if (!key.empty()) {
            auto saved = store->save_account_key(key);
            if (!saved) return {SecretStoreReply::Failed{saved.error()}};
            return {SecretStoreReply::Loaded{std::move(key), true}};
        }
        auto loaded = store->load_account_key();
        if (!loaded) return {SecretStoreReply::Failed{loaded.error()}};
        return {SecretStoreReply::Loaded{std::move(*loaded), false}};
    }();
    finish_job(sender, std::move(reply), repaint);
}

void account_key_update_job(SecretReplyChannel::Sender sender, std::string key,
                            std::shared_ptr<CredentialStore> store, std::shared_ptr<WindowWaker> repaint) {
    auto done = key.empty() ? store->remove_account_key() : store->save_account_key(key);
    SecretStoreReply reply = done ? SecretStoreReply{SecretStoreReply::Saved{std::move(key)}}
                                  : SecretStoreReply{SecretStoreReply::Failed{done.error()}};
    finish_job(sender, std::move(reply), repaint);
}

void start_account_key_startup(SecretStoreState& state, std::shared_ptr<CredentialStore> store,
                               std::string_view stored_key_text) {
    std::string key(trim_white_space(stored_key_text));
    state.store = std::move(store);
    state.pending = true;
    state.thread_failure.reset();
    state.replies.reset();
    state.repaint.reset();
    start_job(state, account_key_startup_job, std::move(key), nullptr);
}

void start_account_key_update(SecretStoreState& state, std::string key,
                              std::shared_ptr<WindowWaker> repaint) {
    state.repaint = repaint;
    start_job(state, account_key_update_job, std::move(key), std::move(repaint));
}

}  // namespace app
