#include "encryption/rc4.h"

#include <array>
#include <cstdint>
#include <utility>

namespace kestrum {

std::optional<std::string> rc4_apply(std::string_view key, std::string_view data) {
    if (key.empty() || key.size() > 256) return std::nullopt;

    std::array<std::uint8_t, 256> state;
    for (std::size_t i = 0; i < state.size(); ++i) state[i] = static_cast<std::uint8_t>(i);
    std::uint8_t j = 0;
    for (std::size_t i = 0; i < state.size(); ++i) {
        j = static_cast<std::uint8_t>(j + state[i] + static_cast<std::uint8_t>(key[i % key.size()]));
        std::swap(state[i], state[j]);
    }

    std::string out(data.size(), '\0');
    std::uint8_t x = 0;
    std::uint8_t y = 0;
    for (std::size_t k = 0; k < data.size(); ++k) {
        x = static_cast<std::uint8_t>(x + 1);
        y = static_cast<std::uint8_t>(y + state[x]);
        std::swap(state[x], state[y]);
        out[k] = static_cast<char>(data[k] ^ state[static_cast<std::uint8_t>(state[x] + state[y])]);
    }
    return out;
}

}  // namespace kestrum
