#include "core/atomic_write.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "velto/log.h"

namespace core {
namespace fs = std::filesystem;
namespace {

constexpr const char* kTarget = "zezividi_core::atomic_write";
constexpr std::string_view kTempPrefix = ".~zezividi-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr int kLinkLimit = 40;
constexpr auto kOrphanAge = std::chrono::seconds(60);

std::atomic<std::uint64_t> g_save_counter{0};

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// Whole-file exclusive lock bound to the open file description, so that it
// survives other descriptors of the same file being closed.
bool lock_whole_file(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// The first 64 characters (not bytes) of the file name.
std::string temp_target_name(const fs::path& resolved) {
    const std::string name = resolved.filename().string();
    std::size_t chars = 0, i = 0;
    while (i < name.size() && chars < 64) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        i += std::min(len, name.size() - i);
        ++chars;
    }
    return name.substr(0, i);
}

fs::path work_folder_of(const fs::path& resolved) {
    fs::path parent = resolved.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

struct TempFile {
    fs::path path;
    int fd = -1;
};

std::expected<TempFile, std::error_code> create_save_temp_file(const fs::path& folder, const fs::path& resolved) {
    const std::string name = temp_target_name(resolved);
    for (;;) {
        const std::uint64_t counter = g_save_counter.fetch_add(1);
        fs::path path = folder / fmt::format("{}{}-{}-{}{}", kTempPrefix, getpid(), counter, name, kTempSuffix);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return TempFile{std::move(path), fd};
        if (errno != EEXIST) return std::unexpected(last_error());
    }
}

bool is_busy(int error) { return error == EBUSY || error == ETXTBSY; }

std::error_code replace_file_with_temp(const fs::path& temp, const fs::path& resolved) {
    if (::rename(temp.c_str(), resolved.c_str()) == 0) return {};
    const int error = errno;
    if (is_busy(error)) return std::make_error_code(std::errc::device_or_resource_busy);
    return std::error_code(error, std::generic_category());
}

void sync_folder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

EngineError io_error(const fs::path& target, IoFailure failure) {
    return EngineError{EngineError::Io{target.string(), std::move(failure)}};
}

}  // namespace

std::error_code write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (n == 0) return std::make_error_code(std::errc::io_error);  // no progress: never spin
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<fs::path, IoFailure> resolve_save_target_path(const fs::path& path) {
    fs::path current = path;
    for (int count = 0;; ++count) {
        if (count >= kLinkLimit)
            return std::unexpected(
                io_failure(std::make_error_code(std::errc::invalid_argument), "trop de liens symboliques imbriqués"));
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::error_code ec;
        fs::path target = fs::read_symlink(current, ec);
        if (ec) return std::unexpected(io_failure(ec));
        current = target.is_absolute() || current.parent_path().empty() ? target : current.parent_path() / target;
    }
}

void remove_orphan_save_temps(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    const auto now = fs::file_time_type::clock::now();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const std::string name = it->path().filename().string();
        if (name.size() < 11 || !name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) continue;
        std::error_code time_ec;
        const auto written = fs::last_write_time(it->path(), time_ec);
        if (time_ec || written > now || now - written < kOrphanAge) continue;
        int fd = ::open(it->path().c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        const bool free = lock_whole_file(fd);
        ::close(fd);
        if (!free) continue;  // a running write still holds it
        if (::unlink(it->path().c_str()) == 0)
            velto::log::info(kTarget, "temporaire orphelin effacé : {}", it->path().string());
    }
}

bool target_is_read_only(const fs::path& resolved) {
    struct stat st {};
    if (::stat(resolved.c_str(), &st) != 0) return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

EngineResult<void> write_file_atomically(const fs::path& target, const ContentWriter& writer, FlushOption flush) {
    auto resolved = resolve_save_target_path(target);
    if (!resolved) return std::unexpected(io_error(target, resolved.error()));
    const fs::path folder = work_folder_of(*resolved);

    std::optional<struct stat> existing;
    if (struct stat st {}; ::stat(resolved->c_str(), &st) == 0) existing = st;

    remove_orphan_save_temps(folder);

    auto temp = create_save_temp_file(folder, *resolved);
    if (!temp) return std::unexpected(io_error(target, io_failure(temp.error())));
    lock_whole_file(temp->fd);  // best effort: keeps other sweeps away

    // The target's mode and owner are set before any content is written, so
    // the content is never readable by more people than the target was.
    std::error_code failure;
    if (existing) {
        if (::fchmod(temp->fd, existing->st_mode & 07777) != 0) failure = last_error();
        if (!failure && ::fchown(temp->fd, existing->st_uid, existing->st_gid) != 0 && errno != EPERM)
            failure = last_error();
    }

    auto discard = [&](std::error_code error) -> EngineResult<void> {
        if (temp->fd >= 0) ::close(temp->fd);
        ::unlink(temp->path.c_str());
        return std::unexpected(io_error(target, io_failure(error)));
    };
    if (failure) return discard(failure);

    try {
        failure = writer(temp->fd);
    } catch (...) {
        ::close(temp->fd);
        ::unlink(temp->path.c_str());
        throw;
    }
    if (failure) return discard(failure);
    if (flush == FlushOption::Flush && ::fsync(temp->fd) != 0) return discard(last_error());
    if (::close(temp->fd) != 0) {
        temp->fd = -1;
        return discard(last_error());
    }
    temp->fd = -1;

    if (auto error = replace_file_with_temp(temp->path, *resolved)) return discard(error);
    if (flush == FlushOption::Flush) sync_folder(folder);
    return {};
}

EngineResult<void> atomic_write_bytes(const fs::path& target, std::span<const std::uint8_t> bytes) {
    return write_file_atomically(
        target, [bytes](int fd) { return write_all(fd, bytes); }, FlushOption::Flush);
}

}  // namespace core
