#include "app/secrets.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

// A store kept in memory behind the same table of operations.
class FakeStore : public app::CredentialStore {
public:
    std::optional<std::string> entry;
    std::optional<app::SecretStoreError> failure;
    std::vector<std::string> calls;

    std::expected<std::optional<std::string>, app::SecretStoreError> load_account_key() override {
        calls.push_back("load");
        if (failure) return std::unexpected(*failure);
        return entry;
    }
    std::expected<void, app::SecretStoreError> save_account_key(std::string_view key) override {
        calls.push_back("save " + std::string(key));
        if (failure) return std::unexpected(*failure);
        entry = std::string(key);
        return {};
    }
    std::expected<void, app::SecretStoreError> remove_account_key() override {
        calls.push_back("remove");
        if (failure) return std::unexpected(*failure);
        entry.reset();
        return {};
    }
};

struct CountingWindow : app::WindowWaker {
    std::atomic<int> repaints{0};
    void request_repaint() override { ++repaints; }
    void restore() override {}
    void focus() override {}
};

app::SecretStoreReply wait_reply(app::SecretStoreState& state) {
    for (int i = 0; i < 1000; ++i) {
        if (state.replies) {
            if (auto reply = state.replies->try_receive()) return std::move(*reply);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "no reply";
    return {app::SecretStoreReply::Saved{"<none>"}};
}

TEST(AccountKeyJobs, StoredKeyIsTrimmedAndMovedIntoTheStore) {
    auto store = std::make_shared<FakeStore>();
    app::SecretStoreState state;
    app::start_account_key_startup(state, store, " \u00A0clé-123 \n");
    EXPECT_TRUE(state.pending);
    auto reply = wait_reply(state);
    auto* loaded = std::get_if<app::SecretStoreReply::Loaded>(&reply.value);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->key, "clé-123");
    EXPECT_TRUE(loaded->migrated);
    EXPECT_EQ(store->calls, (std::vector<std::string>{"save clé-123"}));
}

TEST(AccountKeyJobs, EmptyStoredKeyLoadsFromTheStore) {
    auto store = std::make_shared<FakeStore>();
    app::SecretStoreState state;
    app::start_account_key_startup(state, store, "   ");
    auto reply = wait_reply(state);
    auto* loaded = std::get_if<app::SecretStoreReply::Loaded>(&reply.value);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->key);
    EXPECT_FALSE(loaded->migrated);

    store->entry = "k";
    app::start_account_key_startup(state, store, "");
    reply = wait_reply(state);
    EXPECT_EQ(std::get<app::SecretStoreReply::Loaded>(reply.value).key, "k");
}

TEST(AccountKeyJobs, UpdateSavesOrRemovesAndRepaints) {
    auto store = std::make_shared<FakeStore>();
    auto window = std::make_shared<CountingWindow>();
    app::SecretStoreState state;
    state.store = store;
    app::start_account_key_update(state, "", window);  // nothing stored: still done
    EXPECT_EQ(std::get<app::SecretStoreReply::Saved>(wait_reply(state).value).key, "");
    app::start_account_key_update(state, "first", window);
    wait_reply(state);
    app::start_account_key_update(state, "second", window);
    EXPECT_EQ(std::get<app::SecretStoreReply::Saved>(wait_reply(state).value).key, "second");
    EXPECT_EQ(store->entry, "second");
    // The repaint follows the reply.
    for (int i = 0; i < 1000 && window->repaints.load() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(window->repaints.load(), 3);
}

TEST(AccountKeyJobs, FailuresComeBackWithTheirKind) {
    auto store = std::make_shared<FakeStore>();
    store->failure = app::SecretStoreError{app::SecretStoreError::Kind::Unavailable, "pas de service"};
    app::SecretStoreState state;
    app::start_account_key_startup(state, store, "key");
    auto reply = wait_reply(state);
    auto* failed = std::get_if<app::SecretStoreReply::Failed>(&reply.value);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error.kind, app::SecretStoreError::Kind::Unavailable);
    EXPECT_EQ(failed->error.text, "pas de service");
}

TEST(AccountKeyJobs, ReplyToAGoneReceiverIsDropped) {
    auto [sender, receiver] = app::SecretReplyChannel::make();
    { auto gone = std::move(receiver); }
    auto store = std::make_shared<FakeStore>();
    app::account_key_startup_job(std::move(sender), "", store, nullptr);  // must not fail or block
    EXPECT_EQ(store->calls.size(), 1u);
}

TEST(SystemCredentialStore, WithoutASecretServiceTheKeyIsNotKeptAnywhere) {
    std::filesystem::path runtime =
        std::filesystem::path(testing::TempDir()) / ("keystore-nobus-" + std::to_string(::getpid()));
    std::filesystem::create_directories(runtime);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DISPLAY");
    app::SecretStoreState state;
    app::start_account_key_startup(state, app::make_system_credential_store(), "secret-key");
    auto reply = wait_reply(state);
    auto* failed = std::get_if<app::SecretStoreReply::Failed>(&reply.value);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error.kind, app::SecretStoreError::Kind::Unavailable);
    EXPECT_TRUE(std::filesystem::is_empty(runtime));
}

}  // namespace
