// The sub-folders of the data folder that other parts of the program use,
// and the recovery copies that come with the documents of a graphics
// relaunch: this process locks them so that no other instance offers or
// takes them while it works on them.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/relaunch.h"

namespace app {

// Each path is none when the data folder is unknown. None of them is created
// here: their owners create them when they first write.
struct DataSubfolders {
    std::optional<std::filesystem::path> thumbnails;    // "vignettes"
    std::optional<std::filesystem::path> recovery;      // "recuperation"
    std::optional<std::filesystem::path> ocr_data;      // "tessdata"
    std::optional<std::filesystem::path> font_packs;    // "polices-cjk"
    std::optional<std::filesystem::path> stored_state;  // "app.ron"
};
DataSubfolders data_subfolders(const std::optional<std::filesystem::path>& data_folder);

// An open file with an exclusive lock on it (an open-file-description lock,
// which two descriptors of one process do not share). Closing it releases
// the lock.
class LockedFile {
public:
    LockedFile() = default;
    ~LockedFile();
    LockedFile(LockedFile&& other) noexcept;
    LockedFile& operator=(LockedFile&& other) noexcept;
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    bool is_open() const { return fd_ >= 0; }
    const std::filesystem::path& path() const { return path_; }

private:
    friend std::expected<LockedFile, std::string> place_file_under_formatted_name(
        const std::filesystem::path&, std::string_view);
    int fd_ = -1;
    std::filesystem::path path_;
};

// Creates the folder with its parents when missing, opens "{name}.lock" in
// it and locks it exclusively without waiting. The error's text says which
// step failed (also when another process holds the lock).
std::expected<LockedFile, std::string> place_file_under_formatted_name(const std::filesystem::path& folder,
                                                                       std::string_view name);

// A recovery copy of a relaunch that this process has locked.
struct ClaimedCopy {
    std::filesystem::path copy;
    std::optional<std::filesystem::path> source;
    LockedFile lock;
};

// A document to reopen: the path to open and the number recorded with it.
struct ReopenTarget {
    std::filesystem::path path;
    std::uint64_t number = 0;

    friend bool operator==(const ReopenTarget&, const ReopenTarget&) = default;
};

struct RelaunchDocuments {
    std::vector<ReopenTarget> targets;
    std::vector<ClaimedCopy> claimed;
    std::size_t active = 0;
};

// Walks the documents of a relaunch in order. A file is reopened from its
// path. A recovery copy is withdrawn from the recovery offer (`withdraw` is
// called with its path), locked ("{copy name without its extension}.lock"
// beside it) and reopened from the copy path, also when the lock is held
// elsewhere; that case logs "copie de relance déjà prise par une autre
// instance".
RelaunchDocuments claim_relaunch_documents(const ReopenList& list,
                                           const std::function<void(const std::filesystem::path&)>& withdraw);

}  // namespace app
