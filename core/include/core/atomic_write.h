// Writing files atomically: the content goes to a fresh temporary file in
// the target's own folder and then replaces the target in one step, so a
// failed write leaves the previous file untouched. A symbolic link stays a
// link; the file it points to is the one replaced.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <system_error>

#include "core/engine_error.h"

namespace core {

// Receives the open temporary file (a descriptor opened for writing) and
// writes the content; returns an empty error_code on success.
using ContentWriter = std::function<std::error_code(int fd)>;

enum class FlushOption { Flush, NoFlush };

// The one entry point: Io { path as passed, cause } on failure.
EngineResult<void> write_file_atomically(const std::filesystem::path& target, const ContentWriter& writer,
                                         FlushOption flush);

// The byte writer most callers use (flushed to disk).
EngineResult<void> atomic_write_bytes(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

// Follows symbolic links (at most 39) to the file that will be replaced.
std::expected<std::filesystem::path, IoFailure> resolve_save_target_path(const std::filesystem::path& path);

// Deletes temporary files that a crashed writer left in the folder: older
// than 60 seconds and not locked by a running write. Never fails.
void remove_orphan_save_temps(const std::filesystem::path& folder);

// True when the file's mode bits give nobody write access. Checked on the
// mode itself: an access() check always says yes to root.
bool target_is_read_only(const std::filesystem::path& resolved);

// Writes all bytes to the descriptor (retrying short writes).
std::error_code write_all(int fd, std::span<const std::uint8_t> bytes);

}  // namespace core
