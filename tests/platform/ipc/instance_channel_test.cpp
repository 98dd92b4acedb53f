#include "velto/ipc/instance_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velto::ipc::ChannelLocation;

ChannelLocation fresh_location(const std::string& name) {
    fs::path folder = fs::path(testing::TempDir()) / ("ipc-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return velto::ipc::channel_location_in(folder);
}

std::vector<std::uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

TEST(InstanceChannel, NamesComeFromSessionAndUserCleaned) {
    setenv("XDG_SESSION_ID", "c2", 1);
    setenv("USER", "jean-mi é", 1);
    setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    auto location = velto::ipc::default_channel_location();
    ASSERT_TRUE(location);
    EXPECT_EQ(location->socket, "/run/user/1000/zezividi-c2-jean_mi___.sock");
    EXPECT_EQ(location->lock, "/run/user/1000/zezividi-c2-jean_mi___.lock");
    unsetenv("XDG_SESSION_ID");
    setenv("DISPLAY", ":0", 1);
    EXPECT_EQ(velto::ipc::default_channel_location()->socket.filename(), "zezividi-_0-jean_mi___.sock");
}

TEST(InstanceChannel, SecondOwnerIsRefusedWhileTheFirstHoldsTheLock) {
    auto location = fresh_location("owner");
    auto first = velto::ipc::create_channel(location);
    ASSERT_TRUE(first);
    EXPECT_FALSE(velto::ipc::create_channel(location));
    *first = velto::ipc::OwnedChannel();
    EXPECT_FALSE(fs::exists(location.socket));
    EXPECT_TRUE(velto::ipc::create_channel(location));
}

TEST(InstanceChannel, SocketLeftByACrashedOwnerIsRecovered) {
    auto location = fresh_location("stale");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto owned = velto::ipc::create_channel(location);
        ::_exit(owned ? 0 : 1);  // no clean-up: the socket file stays
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(fs::exists(location.socket));
    // Nobody listens on the stale file: a client is refused at once.
    auto sent = velto::ipc::send_to_channel(location, bytes("x"), 4, 500ms, 1s);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind, velto::ipc::SendError::Kind::Connect);
    auto owned = velto::ipc::create_channel(location);
    ASSERT_TRUE(owned);
    std::thread client(
        [&] { EXPECT_TRUE(velto::ipc::send_to_channel(location, bytes("hello"), 4, 500ms, 1s)); });
    auto message = owned->receive(1024, 2s);
    client.join();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->bytes, bytes("hello"));
}

TEST(InstanceChannel, SilentClientTimesOutAndTheNextIsServed) {
    auto location = fresh_location("silent");
    auto owned = velto::ipc::create_channel(location);
    ASSERT_TRUE(owned);
    int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, location.socket.c_str());
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::send(silent, "ZEZ", 3, 0), 3);
    auto first = owned->receive(1024, 100ms);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().kind, velto::ipc::OwnedChannel::ReceiveError::Kind::Read);
    EXPECT_EQ(first.error().code, std::errc::timed_out);
    ::close(silent);
    std::thread client(
        [&] { EXPECT_TRUE(velto::ipc::send_to_channel(location, bytes("next"), 4, 500ms, 1s)); });
    auto second = owned->receive(1024, 2s);
    client.join();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->bytes, bytes("next"));
}

TEST(InstanceChannel, ReadsStopAtTheLimit) {
    auto location = fresh_location("limit");
    auto owned = velto::ipc::create_channel(location);
    ASSERT_TRUE(owned);
    std::vector<std::uint8_t> big(100000, 'a');
    std::thread client([&] { velto::ipc::send_to_channel(location, big, 4, 500ms, 2s); });
    auto message = owned->receive(40000, 2s);
    client.join();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->bytes.size(), 40000u);
}

TEST(InstanceChannel, ClientsOfAnotherUserAreTurnedAway) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    auto location = fresh_location("peer");
    auto owned = velto::ipc::create_channel(location);
    ASSERT_TRUE(owned);
    ::chmod(location.socket.c_str(), 0666);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        auto sent = velto::ipc::send_to_channel(location, bytes("intruder"), 4, 500ms, 1s);
        ::_exit(sent ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::thread client(
        [&] { EXPECT_TRUE(velto::ipc::send_to_channel(location, bytes("mine"), 4, 500ms, 1s)); });
    auto message = owned->receive(1024, 2s);
    client.join();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->bytes, bytes("mine"));
}

}  // namespace
