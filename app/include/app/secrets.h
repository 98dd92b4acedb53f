// The online-signing account key lives in the system's secret store, never
// in the stored state or any file. Every access runs on a short-lived
// thread "trousseau" that sends one reply back to the window's thread.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/open_requests.h"

namespace app {

struct SecretStoreError {
    enum class Kind : std::uint8_t { Unavailable, Other };
    Kind kind = Kind::Other;
    std::string text;
};

// The key store; the process has one stateless implementation over the
// Secret Service (service "Velto PDF", user "signature-en-ligne").
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // None when no entry exists.
    virtual std::expected<std::optional<std::string>, SecretStoreError> load_account_key() = 0;
    // Creates or replaces the entry.
    virtual std::expected<void, SecretStoreError> save_account_key(std::string_view key) = 0;
    // A missing entry counts as done.
    virtual std::expected<void, SecretStoreError> remove_account_key() = 0;
};

std::shared_ptr<CredentialStore> make_system_credential_store();

struct SecretStoreReply {
    struct Loaded {
        std::optional<std::string> key;
        bool migrated = false;
    };
    struct Saved {
        std::string key;  // empty after a removal
    };
    struct Failed {
        SecretStoreError error;
    };
    std::variant<Loaded, Saved, Failed> value;
};

// One job's channel. The sender drops its reply when the receiver is gone.
class SecretReplyChannel {
public:
    struct Shared;
    class Sender {
    public:
        explicit Sender(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
        void send(SecretStoreReply reply);

    private:
        std::shared_ptr<Shared> shared_;
    };
    class Receiver {
    public:
        explicit Receiver(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
        ~Receiver();
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&& other) noexcept;
        Receiver(const Receiver&) = delete;
        Receiver& operator=(const Receiver&) = delete;
        // Never waits.
        std::optional<SecretStoreReply> try_receive();

    private:
        std::shared_ptr<Shared> shared_;
    };
    static std::pair<Sender, Receiver> make();
};

// The jobs, run on a "trousseau" thread; exposed for tests.
void account_key_startup_job(SecretReplyChannel::Sender sender, std::string key,
                             std::shared_ptr<CredentialStore> store, std::shared_ptr<WindowWaker> repaint);
void account_key_update_job(SecretReplyChannel::Sender sender, std::string key,
                            std::shared_ptr<CredentialStore> store, std::shared_ptr<WindowWaker> repaint);

struct SecretStoreState {
    std::optional<SecretReplyChannel::Receiver> replies;
    bool pending = false;                       // the start-up job was started
    std::optional<std::string> thread_failure;  // the system's text when no thread could be made
    std::string key_text;                       // texts of the account-key window
    std::string key_status_text;
    std::shared_ptr<CredentialStore> store;
    std::shared_ptr<WindowWaker> repaint;
};

// The creator's start: trims the stored key text, marks the state pending
// and starts the start-up job (no repaint context).
void start_account_key_startup(SecretStoreState& state, std::shared_ptr<CredentialStore> store,
                               std::string_view stored_key_text);
// The account-key window's save or clear (empty key).
void start_account_key_update(SecretStoreState& state, std::string key, std::shared_ptr<WindowWaker> repaint);

}  // namespace app
