#include "velto/ipc/instance_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace velto::ipc {
namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool fill_address(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string& native = path.native();
    if (native.empty() || native.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, native.c_str(), native.size() + 1);
    return true;
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A folder in /tmp is shared with every user: use it only when it is a real
// folder of ours that nobody else may enter.
std::expected<void, std::error_code> check_private_folder(const std::filesystem::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(last_error());
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return std::unexpected(std::make_error_code(std::errc::permission_denied));
    return {};
}

}  // namespace

std::string clean_name_part(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        out += keep ? c : '_';
    }
    return out;
}

ChannelLocation channel_location_in(const std::filesystem::path& folder) {
    std::string session = env_or_empty("XDG_SESSION_ID");
    if (session.empty()) session = env_or_empty("DISPLAY");
    std::string stem = "zezividi-" + clean_name_part(session) + "-" + clean_name_part(env_or_empty("USER"));
    return {folder / (stem + ".sock"), folder / (stem + ".lock")};
}

std::expected<ChannelLocation, std::error_code> default_channel_location() {
    std::string runtime = env_or_empty("XDG_RUNTIME_DIR");
    if (!runtime.empty() && std::filesystem::path(runtime).is_absolute()) return channel_location_in(runtime);
    std::filesystem::path folder = "/tmp/zezividi-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_error());
    if (auto ok = check_private_folder(folder); !ok) return std::unexpected(ok.error());
    return channel_location_in(folder);
}

OwnedChannel::~OwnedChannel() {
    close();
}

void OwnedChannel::close() {
    if (listen_fd_ >= 0) {
        ::unlink(socket_path_.c_str());  // still ours: we hold the lock
        close_fd(listen_fd_);
    }
    close_fd(lock_fd_);
}

OwnedChannel::OwnedChannel(OwnedChannel&& other) noexcept
    : listen_fd_(std::exchange(other.listen_fd_, -1)),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      socket_path_(std::move(other.socket_path_)) {}

OwnedChannel& OwnedChannel::operator=(OwnedChannel&& other) noexcept {
    if (this != &other) {
        close();
        listen_fd_ = std::exchange(other.listen_fd_, -1);
        lock_fd_ = std::exchange(other.lock_fd_, -1);
        socket_path_ = std::move(other.socket_path_);
    }
    return *this;
}

std::expected<OwnedChannel, std::error_code> create_channel(const ChannelLocation& location) {
    sockaddr_un address;
    if (!fill_address(location.socket, address))
        return std::unexpected(std::make_error_code(std::errc::filename_too_long));
    OwnedChannel channel;
    channel.lock_fd_ = ::open(location.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (channel.lock_fd_ < 0) return std::unexpected(last_error());
    // An open-file-description lock: released only when this descriptor
    // closes (or the process ends), never by another close in the process.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(channel.lock_fd_, F_OFD_SETLK, &lock) != 0) return std::unexpected(last_error());
    // We own the name now: whatever socket file is there was left by a run
    // that ended without removing it.
    if (::unlink(location.socket.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(last_error());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
        std::error_code error = last_error();
        ::close(fd);
        return std::unexpected(error);
    }
    ::chmod(location.socket.c_str(), 0600);
    channel.listen_fd_ = fd;
    channel.socket_path_ = location.socket;
    return channel;
}

std::expected<OwnedChannel::Message, OwnedChannel::ReceiveError> OwnedChannel::receive(
    std::size_t max_bytes, std::chrono::milliseconds deadline) {
    int client = -1;
    while (true) {
        client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            int e = errno;
            if (e == EINTR || e == ECONNABORTED || e == EPROTO) continue;
            if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM) {
                // Out of resources for now: wait instead of spinning.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            return std::unexpected(ReceiveError{ReceiveError::Kind::Accept, {e, std::generic_category()}});
        }
        struct ucred peer {};
        socklen_t length = sizeof peer;
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid())
            break;
        ::close(client);
    }
    Message message;
    auto end = std::chrono::steady_clock::now() + deadline;
    std::size_t chunk = 8192;
    std::error_code failure;
    while (message.bytes.size() < max_bytes) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            failure = std::make_error_code(std::errc::timed_out);
            break;
        }
        pollfd p{client, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR) continue;
            failure = last_error();
            break;
        }
        if (ready == 0) continue;  // the deadline check above ends it
        std::size_t old_size = message.bytes.size();
        std::size_t want = std::min(chunk, max_bytes - old_size);
        message.bytes.resize(old_size + want);
        ssize_t got = ::recv(client, message.bytes.data() + old_size, want, 0);
        if (got < 0) {
            message.bytes.resize(old_size);
            if (errno == EINTR || errno == EAGAIN) continue;
            failure = last_error();
            break;
        }
        message.bytes.resize(old_size + static_cast<std::size_t>(got));
        if (got == 0) break;
        if (static_cast<std::size_t>(got) == want && chunk < (1u << 20)) chunk *= 2;
    }
    ::close(client);
    if (failure) return std::unexpected(ReceiveError{ReceiveError::Kind::Read, failure});
    return message;
}

std::string SendError::text() const {
    if (kind == Kind::Busy) return "instance ouverte occupée";
    return code.message();
}

namespace {

// One connection attempt; EAGAIN means the owner's queue is full.
std::expected<int, std::error_code> connect_once(const sockaddr_un& address) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::unexpected(last_error());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::error_code error = last_error();
        ::close(fd);
        return std::unexpected(error);
    }
    return fd;
}

}  // namespace

std::expected<void, SendError> send_to_channel(const ChannelLocation& location,
                                               const std::vector<std::uint8_t>& message, int attempts,
                                               std::chrono::milliseconds busy_wait,
                                               std::chrono::milliseconds write_timeout) {
    sockaddr_un address;
    if (!fill_address(location.socket, address))
        return std::unexpected(
            SendError{SendError::Kind::Connect, std::make_error_code(std::errc::filename_too_long)});
    int fd = -1;
    std::error_code last;
    for (int attempt = 0; attempt < attempts && fd < 0; ++attempt) {
        auto wait_end = std::chrono::steady_clock::now() + busy_wait;
        while (true) {
            auto connected = connect_once(address);
            if (connected) {
                fd = *connected;
                break;
            }
            last = connected.error();
            if (last != std::errc::resource_unavailable_try_again && last != std::errc::operation_would_block)
                return std::unexpected(SendError{SendError::Kind::Connect, last});
            if (std::chrono::steady_clock::now() >= wait_end) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (fd < 0)
        return std::unexpected(SendError{SendError::Kind::Busy, std::make_error_code(std::errc::timed_out)});
    auto end = std::chrono::steady_clock::now() + write_timeout;
    std::size_t done = 0;
    std::error_code failure;
    while (done < message.size()) {
        ssize_t n = ::send(fd, message.data() + done, message.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                failure = std::make_error_code(std::errc::timed_out);
                break;
            }
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
            continue;
        }
        failure = n < 0 ? last_error() : std::make_error_code(std::errc::io_error);
        break;
    }
    ::close(fd);
    if (failure) return std::unexpected(SendError{SendError::Kind::Write, failure});
    return {};
}

}  // namespace velto::ipc
