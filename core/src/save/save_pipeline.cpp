#include "core/save/save_pipeline.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <span>

#include "core/atomic_write.h"
#include "core/image_edit/purge.h"
#include "core/lib.h"
#include "core/pades/incremental.h"
#include "core/save/full_rewrite.h"
#include "core/save/incremental_rebuild.h"
#include "core/save/password_fields.h"

namespace core {
namespace {

EngineError io_error(const std::filesystem::path& target, IoFailure failure) {
    return EngineError{EngineError::Io{target.string(), std::move(failure)}};
}

// The library's bytes: its update appended to the opened bytes, or the
// whole document. The only step that calls the library.
EngineResult<Bytes> library_bytes(const LibraryDocument& document, const SaveRequest& request) {
    PdfiumLock lock;
    if (request.incremental_base) {
        return pades::append_incremental_update(
            PdfiumDocumentRef{&document.functions(), document.document(), nullptr},
            static_cast<std::size_t>(*request.incremental_base));
    }
    auto whole = pdfium_save_to_bytes(document.functions(), document.document(), document.output_version);
    if (!whole) {
        // Whatever the cause, a refused whole save is the library's failure.
        if (whole.error().is<EngineError::Pdfium>()) return std::unexpected(whole.error());
        return std::unexpected(EngineError{EngineError::Pdfium{PdfiumError::Save}});
    }
    return whole;
}

// Writes every byte; a write that moves nothing is a failure rather than a
// loop without end.
std::error_code write_everything(int fd, const Bytes& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::error_code(errno, std::generic_category());
        }
        if (n == 0) return std::make_error_code(std::errc::io_error);
        at += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

PdfDate utc_pdf_date_from_unix_seconds(std::int64_t seconds) {
    using namespace std::chrono;
    if (seconds < 0) seconds = 0;
    // Far beyond year 9999 the day count is held where the calendar
    // arithmetic stays exact; the year is clamped below anyway.
    const std::int64_t days = std::min<std::int64_t>(seconds / 86400, 100000000);
    const std::int64_t in_day = seconds % 86400;
    const year_month_day civil{sys_days{std::chrono::days{days}}};
    PdfDate date;
    const int year = static_cast<int>(civil.year());
    date.year = static_cast<std::uint16_t>(year < 0 ? 0 : year > 9999 ? 9999 : year);
    date.month = static_cast<std::uint8_t>(static_cast<unsigned>(civil.month()));
    date.day = static_cast<std::uint8_t>(static_cast<unsigned>(civil.day()));
    date.hour = static_cast<std::uint8_t>(in_day / 3600);
    date.minute = static_cast<std::uint8_t>(in_day % 3600 / 60);
    date.second = static_cast<std::uint8_t>(in_day % 60);
    date.offset_minutes = 0;
    return date;
}

std::optional<PdfDate> settle_modification_date(const std::optional<DateRequest>& request) {
    if (!request) return std::nullopt;
    if (request->date) return request->date;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return utc_pdf_date_from_unix_seconds(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

EngineResult<SavedBytes> build_saved_bytes(const LibraryDocument& document, const SaveRequest& request) {
    auto written = library_bytes(document, request);
    if (!written) return std::unexpected(written.error());
    Bytes bytes = std::move(*written);
    const std::optional<PdfDate> date = settle_modification_date(request.date);

    if (request.incremental_base) {
        const std::uint64_t base = *request.incremental_base;
        auto stripped = strip_password_field_values(std::move(bytes), request.password, base);
        if (!stripped) return std::unexpected(stripped.error());
        bytes = std::move(*stripped);
        if (base == 0 || base >= bytes.size()) return SavedBytes{std::move(bytes), date};
        if (!pades::last_startxref_offset(std::string_view(bytes).substr(0, static_cast<std::size_t>(base))))
            return SavedBytes{std::move(bytes), date};
        bytes = rebuild_incremental_update(std::move(bytes), base, request.password, date);
        return SavedBytes{std::move(bytes), date};
    }

    if (!request.replaced_images.empty())
        bytes = purge_replaced_images(std::move(bytes), request.password, request.replaced_images);
    if (!request.layer_states.empty())
        bytes = restore_layer_visibility(std::move(bytes), request.password, request.layer_states);
    if (date) bytes = write_modification_dates(std::move(bytes), request.date->password, *date);
    auto stripped = strip_password_field_values(std::move(bytes), request.password, std::nullopt);
    if (!stripped) return std::unexpected(stripped.error());
    return SavedBytes{std::move(*stripped), date};
}

EngineResult<std::optional<PdfDate>> save_document_to_path(const LibraryDocument& document,
                                                           const SaveRequest& request,
                                                           const std::filesystem::path& target) {
    auto resolved = resolve_save_target_path(target);
    if (!resolved) return std::unexpected(io_error(target, resolved.error()));
    // Judged on the mode bits: for root an access() check always says yes.
    if (target_is_read_only(*resolved)) return std::unexpected(io_error(target, read_only_failure()));

    auto saved = build_saved_bytes(document, request);
    if (!saved) return std::unexpected(saved.error());

    // Resolves the links again, keeps the target's mode and owner, writes a
    // locked temporary file beside the target, flushes it and renames it in
    // place; on failure the temporary file is deleted and the target kept.
    const Bytes& bytes = saved->bytes;
    auto written = write_file_atomically(
        target, [&bytes](int fd) { return write_everything(fd, bytes); }, FlushOption::Flush);
    if (!written) return std::unexpected(written.error());
    return saved->date;
}

SaveRequest save_request_from_snapshot(const DocumentSaveSnapshot& snapshot, bool incremental,
                                       std::optional<DateRequest> date) {
    SaveRequest request;
    if (incremental && snapshot.live && snapshot.live->opened_bytes())
        request.incremental_base = snapshot.live->opened_bytes()->size();
    request.password = snapshot.password;
    request.date = std::move(date);
    request.layer_states = snapshot.layer_states;
    request.replaced_images = snapshot.replaced_images;
    return request;
}

EngineResult<std::optional<PdfDate>> save_document_to_path(const DocumentSaveSnapshot& snapshot,
                                                           bool incremental, std::optional<DateRequest> date,
                                                           const std::filesystem::path& target) {
    if (!snapshot.live) return std::unexpected(EngineError{EngineError::InvalidArgument{"document absent"}});
    if (snapshot.protection_setting != 2)
        return std::unexpected(
            EngineError{EngineError::InvalidArgument{"protection à l'enregistrement non disponible"}});
    return save_document_to_path(*snapshot.live,
                                 save_request_from_snapshot(snapshot, incremental, std::move(date)), target);
}

}  // namespace core
