#include "filters/predictor_rows.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace kestrum {
namespace {

using Bytes = ByteString;

PdfObjectError io(IoErrorKind kind, std::string message) {
    return IoError{kind, std::move(message)};
}
PdfObjectError out_of_memory() {
    return io(IoErrorKind::Other, "out of memory");
}

// a * b, or nothing when the product leaves the signed 64-bit range.
std::optional<std::int64_t> mul(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}

// Row width in bits, with every product checked: hostile parameters must not
// wrap into a small row that then indexes out of bounds.
std::optional<std::uint64_t> row_bits(const PredictorSettings& s) {
    auto per_pixel = mul(s.bits_per_component, s.colors);
    if (!per_pixel) return std::nullopt;
    auto bits = mul(*per_pixel, s.columns);
    if (!bits) return std::nullopt;
    return static_cast<std::uint64_t>(*bits);
}

std::uint8_t paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a);
    int pb = std::abs(p - b);
    int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    if (pb <= pc) return static_cast<std::uint8_t>(b);
    return static_cast<std::uint8_t>(c);
}

}  // namespace

PdfResult<Bytes> undo_png_predictor(Bytes data, const PredictorSettings& s) {
    if (data.empty()) return data;
    auto bits = row_bits(s);
    if (!bits) return std::unexpected(out_of_memory());
    const std::uint64_t row_len64 = *bits / 8 + (*bits % 8 != 0 ? 1 : 0);
    // A row longer than the whole data can never be filled: report it before
    // asking for the row buffers.
    if (row_len64 >= data.size()) {
        const unsigned first = static_cast<std::uint8_t>(data[0]);
        if (first > 4) {
            return std::unexpected(
                io(IoErrorKind::InvalidData, "invalid PNG filter type (" + std::to_string(first) + ")"));
        }
        return std::unexpected(io(IoErrorKind::UnexpectedEof, "failed to fill whole buffer"));
    }
    const std::size_t row_len = static_cast<std::size_t>(row_len64);
    // bits per pixel fits: it is at most the row width.
    const std::uint64_t pixel_bits = static_cast<std::uint64_t>(s.bits_per_component * s.colors);
    const std::size_t bpp = static_cast<std::size_t>(std::max<std::uint64_t>(1, (pixel_bits + 7) / 8));

    std::vector<std::uint8_t> previous(row_len, 0);
    std::vector<std::uint8_t> current(row_len, 0);
    Bytes out;
    out.reserve(data.size() / (row_len + 1) * row_len);
    std::size_t pos = 0;
    while (pos < data.size()) {
        const unsigned type = static_cast<std::uint8_t>(data[pos++]);
        if (type > 4) {
            return std::unexpected(
                io(IoErrorKind::InvalidData, "invalid PNG filter type (" + std::to_string(type) + ")"));
        }
        if (data.size() - pos < row_len) {
            return std::unexpected(io(IoErrorKind::UnexpectedEof, "failed to fill whole buffer"));
        }
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(pos), row_len, current.begin());
        pos += row_len;
        for (std::size_t i = 0; i < row_len; ++i) {
            int a = i >= bpp ? current[i - bpp] : 0;
            int b = previous[i];
            int c = i >= bpp ? previous[i - bpp] : 0;
            int add = 0;
            switch (type) {
                case 1:
                    add = a;
                    break;
                case 2:
                    add = b;
                    break;
                case 3:
                    add = (a + b) / 2;
                    break;
                case 4:
                    add = paeth(a, b, c);
                    break;
                default:
                    break;
            }
            current[i] = static_cast<std::uint8_t>(current[i] + add);
        }
        out.append(reinterpret_cast<const char*>(current.data()), row_len);
        previous.swap(current);
    }
    return out;
}

PdfResult<Bytes> undo_tiff_predictor(Bytes data, const PredictorSettings& s) {
    const std::int64_t bpc = s.bits_per_component;
    if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) {
        return std::unexpected(
            DecompressError::predictor("TIFF Predictor 2 supports only 1-, 2-, 4-, 8- or 16-bit components"));
    }
    if (data.empty()) return data;
    auto bits = row_bits(s);
    if (!bits) return std::unexpected(out_of_memory());
    const std::uint64_t row_len64 = *bits / 8 + (*bits % 8 != 0 ? 1 : 0);
    // Rows are never longer than the data: the last (short) row takes the rest.
    const std::size_t row_len = static_cast<std::size_t>(std::min<std::uint64_t>(row_len64, data.size()));
    // Colors fits in the data for any row that has more than one sample group.
    const std::uint64_t colors = static_cast<std::uint64_t>(s.colors);

    for (std::size_t start = 0; start < data.size(); start += row_len) {
        const std::size_t len = std::min(row_len, data.size() - start);
        auto* row = reinterpret_cast<std::uint8_t*>(data.data()) + start;
        if (bpc == 8) {
            for (std::size_t i = colors; i < len; ++i)
                row[i] = static_cast<std::uint8_t>(row[i] + row[i - colors]);
        } else if (bpc == 16) {
            const std::size_t samples = len / 2;
            for (std::size_t k = colors; k < samples; ++k) {
                unsigned v = (row[2 * k] << 8 | row[2 * k + 1]) +
                             (row[2 * (k - colors)] << 8 | row[2 * (k - colors) + 1]);
                row[2 * k] = static_cast<std::uint8_t>(v >> 8);
                row[2 * k + 1] = static_cast<std::uint8_t>(v);
            }
        } else {
            const unsigned width = static_cast<unsigned>(bpc);
            const unsigned mask = (1u << width) - 1;
            const std::uint64_t samples_per_row =
                static_cast<std::uint64_t>(s.colors) * static_cast<std::uint64_t>(s.columns);
            const std::size_t samples =
                static_cast<std::size_t>(std::min<std::uint64_t>(len * 8 / width, samples_per_row));
            // Only as many running sums as there are samples: a huge Colors
            // cannot make this allocation grow beyond the row.
            std::vector<std::uint16_t> sums(
                static_cast<std::size_t>(std::min<std::uint64_t>(colors, samples)), 0);
            std::vector<std::uint8_t> decoded(len, 0);
            for (std::size_t j = 0; j < samples; ++j) {
                const std::size_t bit = j * width;
                const unsigned shift = 8 - width - static_cast<unsigned>(bit % 8);
                const unsigned sample = (row[bit / 8] >> shift) & mask;
                std::uint16_t& sum = sums[static_cast<std::size_t>(j % colors)];
                sum = static_cast<std::uint16_t>((sum + sample) & mask);
                decoded[bit / 8] = static_cast<std::uint8_t>(decoded[bit / 8] | (sum << shift));
            }
            const std::size_t used_bits = samples * width;
            if (used_bits % 8 != 0 && used_bits / 8 < len) {
                const unsigned keep = 8 - static_cast<unsigned>(used_bits % 8);
                const std::size_t last = used_bits / 8;
                decoded[last] = static_cast<std::uint8_t>(decoded[last] | (row[last] & ((1u << keep) - 1)));
            }
            std::copy(decoded.begin(), decoded.end(), row);
        }
    }
    return data;
}

}  // namespace kestrum
