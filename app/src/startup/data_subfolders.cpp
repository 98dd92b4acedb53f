#include "app/data_subfolders.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "velto/log.h"

namespace app {

DataSubfolders data_subfolders(const std::optional<std::filesystem::path>& data_folder) {
    DataSubfolders d;
    if (!data_folder) return d;
    d.thumbnails = *data_folder / "vignettes";
    d.recovery = *data_folder / "recuperation";
    d.ocr_data = *data_folder / "tessdata";
    d.font_packs = *data_folder / "polices-cjk";
    d.stored_state = *data_folder / "app.ron";
    return d;
}

LockedFile::~LockedFile() {
    if (fd_ >= 0) ::close(fd_);
}

LockedFile::LockedFile(LockedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

std::expected<LockedFile, std::string> place_file_under_formatted_name(const std::filesystem::path& folder,
                                                                       std::string_view name) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return std::unexpected(
            fmt::format("dossier {} impossible à créer : {}", folder.string(), ec.message()));
    const std::filesystem::path file = folder / fmt::format("{}.lock", name);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::unexpected(
            fmt::format("verrou {} impossible à ouvrir : {}", file.string(), std::strerror(errno)));
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;  // start 0, length 0: the whole file
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EAGAIN || e == EACCES)
            return std::unexpected(fmt::format("verrou {} tenu par un autre processus", file.string()));
        return std::unexpected(
            fmt::format("verrou {} impossible à prendre : {}", file.string(), std::strerror(e)));
    }
    LockedFile locked;
    locked.fd_ = fd;
    locked.path_ = file;
    return locked;
}

RelaunchDocuments claim_relaunch_documents(
    const ReopenList& list, const std::function<void(const std::filesystem::path&)>& withdraw) {
    RelaunchDocuments out;
    out.active = list.active;
    for (const ReopenEntry& entry : list.entries) {
        if (entry.kind == ReopenEntry::Kind::Copy) {
            if (withdraw) withdraw(entry.path);
            auto lock = place_file_under_formatted_name(entry.path.parent_path(), entry.path.stem().string());
            if (lock) {
                out.claimed.push_back({entry.path, entry.source, std::move(*lock)});
            } else {
                velto::log::warn("zezividi_app::app::recovery",
                                 "copie de relance déjà prise par une autre instance");
            }
        }
        out.targets.push_back({entry.path, entry.number});
    }
    return out;
}

}  // namespace app
