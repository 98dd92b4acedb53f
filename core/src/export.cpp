#include "core/export.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <jpeglib.h>
#include <png.h>

#include "core/atomic_write.h"
#include "core/lib.h"
#include "velto/os/thread.h"

namespace core {
namespace fs = std::filesystem;
namespace {

constexpr float kMaxDpi = 2400;
constexpr double kMaxPagePixels = 100'000'000.0;
constexpr std::size_t kWriteBuffer = 1u << 20;

struct ExportImageJob {
    fs::path target;
    RenderedImage image;
    std::size_t position;
    float dpi;
};

// A channel of bounded capacity: senders wait while it is full.
class JobChannel {
public:
    explicit JobChannel(std::size_t capacity) : capacity_(capacity) {}
    void send(ExportImageJob job) {
        std::unique_lock lock(mutex_);
        not_full_.wait(lock, [&] { return queue_.size() < capacity_; });
        queue_.push_back(std::move(job));
        not_empty_.notify_one();
    }
    std::optional<ExportImageJob> receive() {
        std::unique_lock lock(mutex_);
        not_empty_.wait(lock, [&] { return !queue_.empty() || closed_; });
        if (queue_.empty()) return std::nullopt;
        ExportImageJob job = std::move(queue_.front());
        queue_.pop_front();
        not_full_.notify_one();
        return job;
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        not_empty_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable not_full_, not_empty_;
    std::deque<ExportImageJob> queue_;
    std::size_t capacity_;
    bool closed_ = false;
};

struct RunState {
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::optional<EngineError> first_error;
    std::vector<std::optional<fs::path>> slots;
    std::atomic<std::uint64_t> done{0};
    std::uint64_t total = 0;
};

std::uint32_t clamp_round(double value, double lo, double hi) {
    return static_cast<std::uint32_t>(std::clamp(std::round(value), lo, hi));
}

void png_write_to_vector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpeg_fail(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    std::longjmp(error->jump, 1);
}

// Writes the content through a 1 MiB buffer.
std::error_code write_buffered(int fd, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t offset = 0; offset < bytes.size(); offset += kWriteBuffer) {
        const std::size_t n = std::min(kWriteBuffer, bytes.size() - offset);
        if (auto error = write_all(fd, {bytes.data() + offset, n})) return error;
    }
    return {};
}

void export_encoder_worker(JobChannel& channel, RunState& state, const ExportOptions& options) {
    while (auto job = channel.receive()) {
        if (state.failed.load() || options.cancel->load()) continue;
        const RenderedImage& image = job->image;
        const std::size_t count = std::size_t{image.width} * image.height;
        bool grey = true;
        for (std::size_t i = 0; i < count && grey; ++i) {
            const std::uint8_t* p = &image.pixels[i * 4];
            grey = p[0] == p[1] && p[1] == p[2];
        }
        const int channels = grey ? 1 : 3;
        std::vector<std::uint8_t> packed(count * channels);
        for (std::size_t i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c) packed[i * channels + c] = image.pixels[i * 4 + c];
        job->image.pixels = {};  // release the RGBA copy early

        std::vector<std::uint8_t> encoded =
            options.format == ImageFormat::Png
                ? encode_png(packed.data(), image.width, image.height, channels, job->dpi)
                : encode_jpeg(packed.data(), image.width, image.height, channels, job->dpi, options.jpeg_quality);
        EngineResult<void> written =
            encoded.empty()
                ? EngineResult<void>(std::unexpected(EngineError{EngineError::Io{
                      job->target.string(), io_failure(std::make_error_code(std::errc::io_error),
                                                       "encodage de l'image impossible")}}))
                : write_file_atomically(
                      job->target, [&](int fd) { return write_buffered(fd, encoded); }, FlushOption::NoFlush);
        if (!written) {
            state.failed = true;
            std::lock_guard lock(state.mutex);
            if (!state.first_error) state.first_error = written.error();
            continue;
        }
        {
            std::lock_guard lock(state.mutex);
            state.slots[job->position] = job->target;
        }
        const std::uint64_t done = state.done.fetch_add(1) + 1;
        if (options.progress) options.progress(done, state.total);
    }
}

}  // namespace

std::string export_file_name(const std::string& base, std::uint32_t page_index, std::uint64_t page_count, bool jpeg) {
    const std::size_t digits = std::to_string(std::max<std::uint64_t>(page_count, 1)).size();
    return fmt::format("{}-{:0{}}.{}", base, std::uint64_t{page_index} + 1, digits, jpeg ? "jpg" : "png");
}

std::vector<std::uint8_t> encode_png(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                     int channels, float dpi) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return {};
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return {};
    }
    png_set_write_fn(png, &out, png_write_to_vector, nullptr);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);  // chosen per row
    png_set_IHDR(png, info, width, height, 8, channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    // No other chunk is set, so libpng writes pHYs right after IHDR.
    const std::uint32_t per_metre = clamp_round(double(dpi) / 0.0254, 1, 4294967295.0);
    png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(pixels + std::size_t{y} * width * channels));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<std::uint8_t> encode_jpeg(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                      int channels, float dpi, int quality) {
    jpeg_compress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpeg_fail;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = channels;
    info.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);  // Annex K tables scaled, baseline
    for (int c = 0; c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    info.write_JFIF_header = TRUE;
    info.density_unit = 1;
    info.X_density = info.Y_density = static_cast<UINT16>(clamp_round(dpi, 1, 65535));
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + std::size_t{info.next_scanline} * width * channels);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

EngineResult<ExportResult> export_page_images(const PdfiumDocumentRef& doc, const ExportOptions& options) {
    auto invalid = [](std::string text) { return std::unexpected(EngineError{EngineError::InvalidArgument{std::move(text)}}); };
    if (!std::isfinite(options.dpi) || options.dpi < 1 || options.dpi > kMaxDpi)
        return invalid(fmt::format("résolution {} ppp hors des limites (de 1 à {})", format_number(options.dpi),
                                   format_number(kMaxDpi)));
    if (options.format == ImageFormat::Jpeg && (options.jpeg_quality < 1 || options.jpeg_quality > 100))
        return invalid(fmt::format("qualité JPEG {} hors de 1 à 100", options.jpeg_quality));

    const PdfiumFunctions& f = *doc.functions;
    std::uint64_t page_count = 0;
    {
        PdfiumLock lock;
        page_count = static_cast<std::uint64_t>(std::max(0, f.FPDF_GetPageCount(doc.document)));
    }
    std::vector<std::uint32_t> pages = options.pages;
    if (pages.empty())
        for (std::uint64_t i = 0; i < page_count; ++i) pages.push_back(static_cast<std::uint32_t>(i));

    RunState state;
    state.total = pages.size();
    state.slots.resize(pages.size());

    const unsigned processors = std::thread::hardware_concurrency();
    const std::size_t threads =
        processors <= 1 ? 1 : std::min<std::size_t>({processors - 1, std::max<std::size_t>(pages.size(), 1), 6});
    JobChannel channel(threads * 2);
    std::vector<velto::os::Thread> workers;
    for (std::size_t i = 0; i < threads; ++i) {
        auto worker = velto::os::start_thread(fmt::format("export-encodeur-{}", i), 0,
                                              [&] { export_encoder_worker(channel, state, options); });
        if (!worker) {
            channel.close();
            for (auto& w : workers) w.join();
            return std::unexpected(EngineError{EngineError::Interrupted{"démarrage d'un encodeur d'export"}});
        }
        workers.push_back(std::move(*worker));
    }

    std::optional<EngineError> dispatch_error;
    for (std::size_t position = 0; position < pages.size(); ++position) {
        if (options.cancel->load() || state.failed.load()) break;
        const std::uint32_t index = pages[position];
        RenderedImage image;
        float page_width = 1;
        {
            PdfiumLock lock;
            if (index >= page_count) {
                dispatch_error = EngineError{EngineError::PageOutOfRange{index, page_count}};
                break;
            }
            FS_SIZEF size{};
            f.FPDF_GetPageSizeByIndexF(doc.document, static_cast<int>(index), &size);
            page_width = std::max(size.width, 1.0f);
            const float page_height = std::max(size.height, 1.0f);
            const double pw = double(page_width) * options.dpi / 72.0, ph = double(page_height) * options.dpi / 72.0;
            const double factor = std::min(1.0, std::sqrt(kMaxPagePixels / (pw * ph)));
            const std::uint32_t pixel_width = clamp_round(pw * factor, 1, 65535);
            auto rendered = render_whole_page(doc, index, pixel_width, options.draw_form_fields);
            if (!rendered) {
                dispatch_error = rendered.error();
                break;
            }
            image = std::move(*rendered);
        }
        const float effective_dpi = float(image.width) * 72.0f / page_width;
        channel.send({options.folder / export_file_name(options.base_name, index, page_count,
                                                        options.format == ImageFormat::Jpeg),
                      std::move(image), position, effective_dpi});
    }
    channel.close();
    for (auto& w : workers) w.join();

    if (dispatch_error) return std::unexpected(*dispatch_error);
    if (state.first_error) return std::unexpected(*state.first_error);
    ExportResult result;
    for (auto& slot : state.slots)
        if (slot) result.paths.push_back(*slot);
    result.stopped_early = result.paths.size() < pages.size() && options.cancel->load();
    return result;
}

}  // namespace core
