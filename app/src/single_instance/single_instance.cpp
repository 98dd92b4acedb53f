#include "app/single_instance.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "app/args.h"
#include "velto/log.h"
#include "velto/utf8.h"

namespace app {
namespace {

constexpr std::string_view kTarget = "zezividi_app::single_instance";
constexpr std::string_view kPlatformTarget = "zezividi_app::single_instance::platform";

void put_unit(std::vector<std::uint8_t>& out, std::uint32_t unit) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

void put_utf8(std::string& out, std::uint32_t cp) {
    // Lone surrogates other than our escaped bytes are kept in the
    // generalised 3-byte form, so nothing is lost.
    velto::append_utf8(out, static_cast<char32_t>(cp));
}

}  // namespace

std::vector<std::uint8_t> to_utf16le(std::string_view s) {
    std::vector<std::uint8_t> out;
    out.reserve(s.size() * 2);
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
        unsigned char b0 = b(i);
        std::size_t length = b0 < 0x80             ? 1
                             : (b0 & 0xE0) == 0xC0 ? 2
                             : (b0 & 0xF0) == 0xE0 ? 3
                             : (b0 & 0xF8) == 0xF0 ? 4
                                                   : 0;
        std::uint32_t cp = length == 1   ? b0
                           : length == 2 ? (b0 & 0x1F)
                           : length == 3 ? (b0 & 0x0F)
                                         : (b0 & 0x07);
        bool valid = length > 0 && i + length <= s.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            if ((b(i + k) & 0xC0) != 0x80)
                valid = false;
            else
                cp = (cp << 6) | (b(i + k) & 0x3F);
        }
        static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (valid && (cp < kMin[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
        if (!valid) {
            put_unit(out, 0xDC00 + b0);  // b0 >= 0x80 here
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put_unit(out, 0xD800 + (cp >> 10));
            put_unit(out, 0xDC00 + (cp & 0x3FF));
        } else {
            put_unit(out, cp);
        }
        i += length;
    }
    return out;
}

std::string from_utf16le(std::span<const std::uint8_t> bytes) {
    std::string out;
    std::size_t count = bytes.size() / 2;
    auto unit = [&](std::size_t k) {
        return static_cast<std::uint32_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
    };
    for (std::size_t k = 0; k < count; ++k) {
        std::uint32_t u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < count && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
            put_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
            ++k;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            out += static_cast<char>(u - 0xDC00);
        } else {
            put_utf8(out, u);
        }
    }
    return out;
}

std::vector<std::uint8_t> build_handover_message(const std::vector<std::string>& entries) {
    std::vector<std::uint8_t> message(kHandoverHeader.begin(), kHandoverHeader.end());
    for (const std::string& entry : entries) {
        std::vector<std::uint8_t> text = to_utf16le(entry);
        std::uint64_t length = std::min<std::uint64_t>(text.size(), 0xFFFFFFFFu);
        for (int shift = 0; shift < 32; shift += 8)
            message.push_back(static_cast<std::uint8_t>(length >> shift));
        message.insert(message.end(), text.begin(), text.end());
    }
    return message;
}

std::optional<std::vector<std::string>> parse_handover_message(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHandoverHeader.size() ||
        !std::equal(kHandoverHeader.begin(), kHandoverHeader.end(), bytes.begin()))
        return std::nullopt;
    std::vector<std::string> entries;
    std::size_t cursor = kHandoverHeader.size();
    std::size_t remaining = bytes.size() - cursor;
    while (remaining > 0) {
        if (remaining < 4) return std::nullopt;
        std::uint32_t length = static_cast<std::uint32_t>(bytes[cursor]) |
                               (static_cast<std::uint32_t>(bytes[cursor + 1]) << 8) |
                               (static_cast<std::uint32_t>(bytes[cursor + 2]) << 16) |
                               (static_cast<std::uint32_t>(bytes[cursor + 3]) << 24);
        if (length > remaining - 4 || length % 2 != 0) return std::nullopt;
        entries.push_back(from_utf16le(bytes.subspan(cursor + 4, length)));
        cursor += 4 + length;
        remaining -= 4 + length;
    }
    return entries;
}

std::string handover_entry(const std::string& request) {
    if (classify_open_argument(request)) return request;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(request), error);
    if (error) return request;
    return absolute.lexically_normal().native();
}

ChannelClaim claim_single_instance(
    const std::vector<std::string>& requests, bool relaunched,
    const std::expected<velto::ipc::ChannelLocation, std::error_code>& location, const ClaimTiming& timing) {
    ChannelClaim claim;
    if (!location) {
        velto::log::warn(kTarget, "instance unique indisponible : {}", location.error().message());
        return claim;
    }
    if (relaunched) {
        // The previous process may still hold the channel while it ends.
        std::error_code last;
        for (int attempt = 0; attempt < timing.relaunch_attempts; ++attempt) {
            auto created = velto::ipc::create_channel(*location);
            if (created) {
                claim.outcome = ClaimOutcome::Owner;
                claim.channel = std::move(*created);
                return claim;
            }
            last = created.error();
            std::this_thread::sleep_for(timing.relaunch_pause);
        }
        velto::log::warn(kTarget, "instance unique indisponible après la relance : {}", last.message());
        return claim;
    }
    std::vector<std::string> entries;
    entries.reserve(requests.size());
    for (const std::string& request : requests) entries.push_back(handover_entry(request));
    std::vector<std::uint8_t> message = build_handover_message(entries);

    auto created = velto::ipc::create_channel(*location);
    if (created) {
        claim.outcome = ClaimOutcome::Owner;
        claim.channel = std::move(*created);
        return claim;
    }
    std::error_code first_error = created.error();
    auto sent = velto::ipc::send_to_channel(*location, message, timing.client_attempts, timing.busy_wait,
                                            timing.write_timeout);
    if (sent) {
        velto::log::info(kTarget, "fichiers remis à la fenêtre déjà ouverte");
        claim.outcome = ClaimOutcome::HandedOver;
        return claim;
    }
    velto::log::debug(kTarget, "remise à la fenêtre déjà ouverte impossible : {}", sent.error().text());
    // The other instance may have ended meanwhile.
    created = velto::ipc::create_channel(*location);
    if (created) {
        claim.outcome = ClaimOutcome::Owner;
        claim.channel = std::move(*created);
        return claim;
    }
    velto::log::warn(kTarget, "instance unique indisponible : {}", first_error.message());
    return claim;
}

void run_open_request_listener(std::shared_ptr<OpenRequestQueue> queue, velto::ipc::OwnedChannel channel,
                               std::chrono::milliseconds read_deadline) {
    while (true) {
        auto received = channel.receive(kHandoverReadLimit, read_deadline);
        if (!received) {
            if (received.error().kind == velto::ipc::OwnedChannel::ReceiveError::Kind::Read) {
                velto::log::warn(kPlatformTarget, "lancement suivant illisible : {}",
                                 received.error().code.message());
                continue;
            }
            velto::log::warn(kPlatformTarget, "écoute des lancements suivants arrêtée : {}",
                             received.error().code.message());
            return;
        }
        std::optional<std::vector<std::string>> entries = parse_handover_message(received->bytes);
        if (!entries) {
            velto::log::warn(kTarget, "message d'un lancement suivant illisible ({} octets)",
                             received->bytes.size());
            continue;
        }
        velto::log::info(kTarget, "lancement suivant : {} fichier(s) ou lien(s) reçu(s)", entries->size());
        queue->push(*entries);
        queue->request_attention();
    }
}

std::expected<void, std::error_code> start_open_request_listener(std::shared_ptr<OpenRequestQueue> queue,
                                                                 velto::ipc::OwnedChannel channel) {
    auto shared_channel = std::make_shared<velto::ipc::OwnedChannel>(std::move(channel));
    auto thread = velto::os::start_thread(
        "instance unique", std::size_t{2} * 1024 * 1024, [queue, shared_channel]() mutable {
            run_open_request_listener(std::move(queue), std::move(*shared_channel));
        });
    if (!thread) {
        velto::log::warn(kTarget, "écoute des lancements suivants impossible : {}", thread.error().message());
        return std::unexpected(thread.error());
    }
    thread->detach();
    return {};
}

}  // namespace app
