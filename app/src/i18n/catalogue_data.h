#pragma once

#include <cstdint>
#include <string_view>

namespace app::detail {

// The bytes of a compiled-in catalogue by language index (empty for others).
std::string_view embedded_catalogue(std::uint8_t language);

}  // namespace app::detail
