#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "app/stored_state.h"
#include "core/atomic_write.h"
#include "stored_state_io.h"
#include "velto/log.h"

namespace app {
namespace {

constexpr std::string_view kTarget = "zezividi_app::stored_state";

bool entry_exists(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// Writes the bytes to a name that must not exist yet.
std::error_code copy_to_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return {errno, std::generic_category()};
    std::error_code error = core::write_all(fd, bytes);
    if (!error && ::fsync(fd) != 0) error = {errno, std::generic_category()};
    ::close(fd);
    if (error) ::unlink(path.c_str());
    return error;
}

}  // namespace

std::string set_aside_stamp(std::chrono::system_clock::time_point now) {
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    return fmt::format("{:04}-{:02}-{:02}-{:02}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::optional<StoredStateNotice> check_stored_state(const std::optional<std::filesystem::path>& data_folder,
                                                    std::chrono::system_clock::time_point now) {
    if (!data_folder) return std::nullopt;
    const std::filesystem::path file = *data_folder / kStoredStateFileName;
    auto bytes = detail::read_small_file(file, kMaxStoredStateBytes);
    if (!bytes) return std::nullopt;
    auto parsed =
        parse_stored_state(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (parsed) return std::nullopt;

    StoredStateNotice notice;
    notice.parse_error = parsed.error().display();
    velto::log::warn(kTarget, "état mémorisé illisible ({}) : {}", file.native(), notice.parse_error);

    // Set the file aside under the first free time-stamped name.
    std::string base = std::string(kStoredStateFileName) + ".illisible-" + set_aside_stamp(now);
    std::optional<std::filesystem::path> chosen;
    for (int n = 1; n <= 99 && !chosen; ++n) {
        std::filesystem::path candidate = *data_folder / (n == 1 ? base : fmt::format("{}-{}", base, n));
        if (!entry_exists(candidate)) chosen = candidate;
    }
    bool copied_instead = false;
    if (chosen) {
        // Never replace an entry that appeared meanwhile.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, chosen->c_str(), RENAME_NOREPLACE) == 0) {
            notice.kept_path = chosen;
        } else {
            std::error_code rename_error(errno, std::generic_category());
            velto::log::warn(kTarget, "état mémorisé non renommé ({}) : recopie", rename_error.message());
            std::error_code copy_error = copy_to_new_file(*chosen, *bytes);
            if (!copy_error) {
                notice.kept_path = chosen;
                copied_instead = true;
            } else {
                velto::log::warn(kTarget, "état mémorisé illisible non gardé : {}", copy_error.message());
            }
        }
    }

    StoredStateMap values = read_stored_state(*bytes);
    if (!values.empty()) {
        auto written = write_stored_state(file, values);
        if (!written) {
            velto::log::warn(kTarget, "réglages lisibles non repris : {}", written.error());
            notice.values_carried = 0;
            return notice;
        }
        notice.values_carried = values.size();
    } else if (copied_instead && entry_exists(file)) {
        // The unreadable file is kept as a copy: let the shell start clean.
        ::unlink(file.c_str());
    }
    velto::log::warn(kTarget, "état mémorisé réinitialisé : {} valeurs reprises, ancien fichier {}",
                     notice.values_carried,
                     notice.kept_path ? notice.kept_path->native() : std::string("non gardé"));
    return notice;
}

}  // namespace app
