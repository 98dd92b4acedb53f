// Export of pages as PNG or JPEG files at a chosen resolution. Rendering the
// next page overlaps with encoding the previous ones on a few encoder threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/engine_error.h"
#include "core/page_tone.h"

namespace core {

enum class ImageFormat { Png, Jpeg };

struct ExportOptions {
    float dpi = 150;
    ImageFormat format = ImageFormat::Png;
    std::uint8_t jpeg_quality = 90;
    std::vector<std::uint32_t> pages;  // 0-based, in the order wanted; empty: every page
    std::filesystem::path folder;
    std::string base_name;
    bool draw_form_fields = false;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    // Called by the encoder thread that finished a file: (files done, total).
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

struct ExportResult {
    std::vector<std::filesystem::path> paths;  // in page-list order
    bool stopped_early = false;
};

EngineResult<ExportResult> export_page_images(const PdfiumDocumentRef& doc, const ExportOptions& options);

// "base-007.png": page number from 1, padded to the digits of the page count.
std::string export_file_name(const std::string& base, std::uint32_t page_index, std::uint64_t page_count, bool jpeg);

// Encoders (exposed for tests): 8-bit grey (1 byte per pixel) or RGB (3).
std::vector<std::uint8_t> encode_png(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                     int channels, float dpi);
std::vector<std::uint8_t> encode_jpeg(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                      int channels, float dpi, int quality);

}  // namespace core
