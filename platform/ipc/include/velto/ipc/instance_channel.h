// The channel through which a later launch hands its files to the running
// instance: a Unix-domain stream socket in the user's runtime folder. Who
// owns it is decided by a non-blocking exclusive lock on a companion ".lock"
// file, so a socket file left by a crashed run is removed and bound again
// safely. Only clients of the same user are accepted.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace velto::ipc {

struct ChannelLocation {
    std::filesystem::path socket;  // "….sock"
    std::filesystem::path lock;    // "….lock" beside it
};

// The location for this user session: "zezividi-{session}-{user}.sock" in
// $XDG_RUNTIME_DIR, else in a 0700 folder /tmp/zezividi-{uid} (created if
// needed; refused when it belongs to someone else or others may enter it).
// {session} is $XDG_SESSION_ID, else $DISPLAY; {user} is $USER; in both every
// character that is not an ASCII letter or digit becomes "_".
std::expected<ChannelLocation, std::error_code> default_channel_location();
// The same names inside a given folder.
ChannelLocation channel_location_in(const std::filesystem::path& folder);

// Every character that is neither an ASCII letter nor a digit becomes "_"
// (bytes of a multi-byte character each become one "_").
std::string clean_name_part(std::string_view text);

// A bound, listening socket and the lock that makes it ours. Moving keeps
// both; destruction closes them and removes the socket file.
class OwnedChannel {
public:
    OwnedChannel() = default;
    ~OwnedChannel();
    OwnedChannel(OwnedChannel&& other) noexcept;
    OwnedChannel& operator=(OwnedChannel&& other) noexcept;
    OwnedChannel(const OwnedChannel&) = delete;
    OwnedChannel& operator=(const OwnedChannel&) = delete;

    bool valid() const { return listen_fd_ >= 0; }

    // Waits for the next client of the same user and reads what it sends
    // until it closes its end, at most `max_bytes`, within `deadline` from
    // the connection (a silent client cannot hold the channel). Clients of
    // other users are turned away without reading. Errors: `Read` for a
    // failed or timed-out read (the bytes are dropped), `Accept` when the
    // socket can no longer accept clients.
    struct Message {
        std::vector<std::uint8_t> bytes;
    };
    struct ReceiveError {
        enum class Kind : std::uint8_t { Read, Accept };
        Kind kind;
        std::error_code code;
    };
    std::expected<Message, ReceiveError> receive(std::size_t max_bytes, std::chrono::milliseconds deadline);

private:
    friend std::expected<OwnedChannel, std::error_code> create_channel(const ChannelLocation& location);
    void close();
    int listen_fd_ = -1;
    int lock_fd_ = -1;
    std::filesystem::path socket_path_;
};

// Takes the channel: the lock first (EWOULDBLOCK-style errors when another
// process holds it), then a fresh socket file. Errors are the system's.
std::expected<OwnedChannel, std::error_code> create_channel(const ChannelLocation& location);

struct SendError {
    enum class Kind : std::uint8_t {
        Busy,     // the owner's queue stayed full ("instance ouverte occupée")
        Connect,  // nobody listens, or the connection was refused
        Write,
    };
    Kind kind;
    std::error_code code;
    std::string text() const;
};

// Connects as a client and writes the whole message, then closes. A full
// queue is retried: at most `attempts` attempts, each followed by a wait of
// up to `busy_wait` for room. The write is bounded by `write_timeout`.
std::expected<void, SendError> send_to_channel(const ChannelLocation& location,
                                               const std::vector<std::uint8_t>& message, int attempts,
                                               std::chrono::milliseconds busy_wait,
                                               std::chrono::milliseconds write_timeout);

}  // namespace velto::ipc
