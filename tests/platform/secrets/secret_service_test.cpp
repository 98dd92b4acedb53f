#include "velto/secrets/secret_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace {

// A session without a bus: the store must say so at once, for every
// operation, and never fall back to anything else.
TEST(SecretService, WithoutASessionBusEveryOperationIsUnavailable) {
    std::filesystem::path runtime =
        std::filesystem::path(testing::TempDir()) / ("secrets-nobus-" + std::to_string(::getpid()));
    std::filesystem::create_directories(runtime);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");

    auto start = std::chrono::steady_clock::now();
    auto looked_up = velto::secrets::lookup_secret("Velto PDF", "signature-en-ligne");
    ASSERT_FALSE(looked_up);
    EXPECT_EQ(looked_up.error().kind, velto::secrets::SecretError::Kind::Unavailable);
    EXPECT_FALSE(looked_up.error().text.empty());

    auto stored = velto::secrets::store_secret("Velto PDF", "signature-en-ligne", "clé");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().kind, velto::secrets::SecretError::Kind::Unavailable);

    auto cleared = velto::secrets::clear_secret("Velto PDF", "signature-en-ligne");
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error().kind, velto::secrets::SecretError::Kind::Unavailable);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

    // Nothing was written in the runtime folder or anywhere near it.
    EXPECT_TRUE(std::filesystem::is_empty(runtime));
}

}  // namespace
