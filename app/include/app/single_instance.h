// One window per user session: the first process owns the single-instance
// channel; a later launch sends its files and links through it and ends.
// The owner's listener turns every message into open requests and asks the
// window to come to the front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/open_requests.h"
#include "velto/ipc/instance_channel.h"
#include "velto/os/thread.h"

namespace app {

inline constexpr std::string_view kHandoverHeader = "ZEZIVIDI-OUVRIR-1\n";
inline constexpr std::size_t kHandoverReadLimit = std::size_t{4} * 1024 * 1024;

// Request text <-> UTF-16LE. Bytes that are not valid UTF-8 travel as the
// unpaired surrogates U+DC80..U+DCFF and come back as the same bytes.
std::vector<std::uint8_t> to_utf16le(std::string_view text);
std::string from_utf16le(std::span<const std::uint8_t> bytes);

// The header, then per entry its byte length (4 bytes, little-endian) and
// its UTF-16LE text.
std::vector<std::uint8_t> build_handover_message(const std::vector<std::string>& entries);
// Nothing when the message is malformed (wrong header, an entry running past
// the end, an odd length, trailing bytes).
std::optional<std::vector<std::string>> parse_handover_message(std::span<const std::uint8_t> bytes);

// What a later launch sends for a request: a link as given, a path made
// absolute against the current folder with "." and ".." resolved.
std::string handover_entry(const std::string& request);

enum class ClaimOutcome : std::uint8_t { Owner, HandedOver, NoChannel };

struct ChannelClaim {
    ClaimOutcome outcome = ClaimOutcome::NoChannel;
    std::optional<velto::ipc::OwnedChannel> channel;  // with Owner
};

struct ClaimTiming {
    int client_attempts = 4;
    std::chrono::milliseconds busy_wait{500};
    std::chrono::milliseconds write_timeout{5000};
    int relaunch_attempts = 300;
    std::chrono::milliseconds relaunch_pause{10};
};

// Claims the channel at `location` (normally default_channel_location()).
// A graphics relaunch only tries to create it; any other start hands its
// requests over when another process owns it.
ChannelClaim claim_single_instance(
    const std::vector<std::string>& requests, bool relaunched,
    const std::expected<velto::ipc::ChannelLocation, std::error_code>& location,
    const ClaimTiming& timing = {});

// The body of the listener thread; returns when the channel can no longer
// accept clients. `read_deadline` bounds the time one client may take.
void run_open_request_listener(std::shared_ptr<OpenRequestQueue> queue, velto::ipc::OwnedChannel channel,
                               std::chrono::milliseconds read_deadline = std::chrono::seconds(5));

// Starts the detached thread "instance unique"; logs the warning and returns
// the error when the thread cannot be made.
std::expected<void, std::error_code> start_open_request_listener(std::shared_ptr<OpenRequestQueue> queue,
                                                                 velto::ipc::OwnedChannel channel);

}  // namespace app
