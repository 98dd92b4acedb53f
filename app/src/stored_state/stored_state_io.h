#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>
#include <vector>

namespace app {

// A stored state larger than this is not read (it would only ever be a
// damaged or foreign file).
inline constexpr std::size_t kMaxStoredStateBytes = std::size_t{64} * 1024 * 1024;

namespace detail {
std::expected<std::vector<std::uint8_t>, std::error_code> read_small_file(const std::filesystem::path& path,
                                                                          std::size_t limit);
}

}  // namespace app
