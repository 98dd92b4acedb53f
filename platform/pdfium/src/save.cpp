// FPDF_SaveAsCopy / FPDF_SaveWithVersion: full and incremental saves,
// produced in memory and then handed to the caller's writer in blocks.
#include <cstring>
#include <ctime>

#include "document.h"
#include "page.h"

namespace {

using fpdf::ctx;

constexpr unsigned long kBlockSize = 64 * 1024;

// A growable memory output that can seek, truncate and be read back: MuPDF
// reads back what it wrote when it appends an update section.
struct MemoryOutput {
    fz_buffer *buf;
    size_t pos;
};

void mem_write(fz_context *c, void *state, const void *data, size_t n) {
    auto *m = static_cast<MemoryOutput *>(state);
    size_t end = m->pos + n;
    if (end < m->pos) fz_throw(c, FZ_ERROR_GENERIC, "output too large");
    if (end > m->buf->cap) fz_resize_buffer(c, m->buf, fz_maxz(end, m->buf->cap * 2));
    if (m->pos > m->buf->len) std::memset(m->buf->data + m->buf->len, 0, m->pos - m->buf->len);
    std::memcpy(m->buf->data + m->pos, data, n);
    m->pos = end;
    if (end > m->buf->len) m->buf->len = end;
}

void mem_seek(fz_context *c, void *state, int64_t offset, int whence) {
    auto *m = static_cast<MemoryOutput *>(state);
    int64_t base = whence == SEEK_END ? static_cast<int64_t>(m->buf->len)
                   : whence == SEEK_CUR ? static_cast<int64_t>(m->pos)
                                        : 0;
    int64_t target = base + offset;
    if (target < 0) fz_throw(c, FZ_ERROR_GENERIC, "cannot seek before the start of the output");
    m->pos = static_cast<size_t>(target);
}

int64_t mem_tell(fz_context *, void *state) { return static_cast<int64_t>(static_cast<MemoryOutput *>(state)->pos); }

void mem_truncate(fz_context *, void *state) {
    auto *m = static_cast<MemoryOutput *>(state);
    if (m->pos < m->buf->len) m->buf->len = m->pos;
}

fz_stream *mem_as_stream(fz_context *c, void *state) {
    return fz_open_buffer(c, static_cast<MemoryOutput *>(state)->buf);
}

void mem_drop(fz_context *c, void *state) {
    auto *m = static_cast<MemoryOutput *>(state);
    fz_drop_buffer(c, m->buf);
    fz_free(c, m);
}

// A new output over buf (kept). Raises.
fz_output *new_memory_output(fz_context *c, fz_buffer *buf) {
    auto *m = static_cast<MemoryOutput *>(fz_malloc(c, sizeof(MemoryOutput)));
    m->buf = fz_keep_buffer(c, buf);
    m->pos = buf->len;
    fz_output *out = nullptr;
    fz_try(c) out = fz_new_output(c, 8192, m, mem_write, nullptr, mem_drop);
    fz_catch(c) {
        fz_drop_buffer(c, m->buf);
        fz_free(c, m);
        fz_rethrow(c);
    }
    out->seek = mem_seek;
    out->tell = mem_tell;
    out->truncate = mem_truncate;
    out->as_stream = mem_as_stream;
    return out;
}

// The program's encryption code needs a first /ID string; MuPDF adds none.
// Raises.
void ensure_trailer_id(fz_context *c, fpdf_document *doc) {
    pdf_obj *trailer = pdf_trailer(c, doc->pdf);
    pdf_obj *id = pdf_dict_get(c, trailer, PDF_NAME(ID));
    if (pdf_is_array(c, id) && pdf_array_len(c, id) >= 2 && pdf_is_string(c, pdf_array_get(c, id, 0))) return;
    fz_md5 md5;
    unsigned char digest[16];
    fz_md5_init(&md5);
    fz_md5_update_int64(&md5, static_cast<int64_t>(std::time(nullptr)));
    fz_md5_update_int64(&md5, static_cast<int64_t>(clock()));
    fz_md5_update_int64(&md5, doc->pdf->file_size);
    fz_md5_final(&md5, digest);
    pdf_obj *array = pdf_dict_put_array(c, trailer, PDF_NAME(ID), 2);
    pdf_array_push_string(c, array, reinterpret_cast<const char *>(digest), sizeof digest);
    pdf_array_push_string(c, array, reinterpret_cast<const char *>(digest), sizeof digest);
}

// The bytes the document was opened from.
const unsigned char *original_bytes(fpdf_document *doc, size_t *size) {
    if (doc->own_bytes) {
        *size = doc->own_bytes->len;
        return doc->own_bytes->data;
    }
    *size = doc->caller_size;
    return static_cast<const unsigned char *>(doc->caller_data);
}

// Writes the document into a new buffer. Raises.
fz_buffer *write_or_throw(fz_context *c, fpdf_document *doc, FPDF_DWORD flags, int version) {
    pdf_document *pdf = doc->pdf;
    size_t size = 0;
    const unsigned char *const original = original_bytes(doc, &size);
    const volatile size_t original_size = size;
    pdf_write_options opts = pdf_default_write_options;
    fz_buffer *buf = nullptr;
    fz_output *out = nullptr;
    fz_var(buf);
    fz_var(out);
    fz_try(c) {
        if (flags == FPDF_INCREMENTAL) {
            // The update goes after the loaded bytes; none when nothing changed.
            buf = fz_new_buffer_from_copied_data(c, original, original_size);
            if (pdf_has_unsaved_changes(c, pdf)) {
                opts.do_incremental = 1;
                out = new_memory_output(c, buf);
                pdf_write_document(c, pdf, out, &opts);
                fz_close_output(c, out);
            }
        } else {
            if (flags == FPDF_REMOVE_SECURITY) opts.do_encrypt = PDF_ENCRYPT_NONE;
            ensure_trailer_id(c, doc);
            if ((version >= 10 && version <= 17) || version == 20) pdf->version = version;
            buf = fz_new_buffer(c, original_size + 1024);
            out = new_memory_output(c, buf);
            pdf_write_document(c, pdf, out, &opts);
            fz_close_output(c, out);
        }
    }
    fz_always(c) fz_drop_output(c, out);
    fz_catch(c) {
        fz_drop_buffer(c, buf);
        fz_rethrow(c);
    }
    return buf;
}

// Writes the document into a new buffer; the document's version is left as
// it was. Null on failure.
fz_buffer *write_to_buffer(fz_context *c, fpdf_document *doc, FPDF_DWORD flags, int version) noexcept {
    // MuPDF refuses to append to a file it had to rebuild.
    if (flags == FPDF_INCREMENTAL && doc->pdf->repair_attempted) return nullptr;
    const int saved_version = doc->pdf->version;
    fz_buffer *volatile buf = nullptr;
    fz_try(c) buf = write_or_throw(c, doc, flags, version);
    fz_always(c) doc->pdf->version = saved_version;
    fz_catch(c) buf = nullptr;
    return buf;
}

FPDF_BOOL save(FPDF_DOCUMENT doc, FPDF_FILEWRITE *writer, FPDF_DWORD flags, int version) {
    fpdf::ApiLock lock;
    fz_context *c = ctx();
    if (!c || !fpdf::doc_valid(doc) || !writer || !writer->WriteBlock) return 0;
    if (flags > FPDF_REMOVE_SECURITY) return 0;
    fz_buffer *buf = write_to_buffer(c, doc, flags, version);
    if (!buf) return 0;
    FPDF_BOOL ok = 1;
    for (size_t at = 0; at < buf->len && ok;) {
        unsigned long n = static_cast<unsigned long>(fz_minz(buf->len - at, kBlockSize));
        if (!writer->WriteBlock(writer, buf->data + at, n)) ok = 0;
        at += n;
    }
    fz_drop_buffer(c, buf);
    return ok;
}

}  // namespace

extern "C" {

FPDF_EXPORT FPDF_BOOL FPDF_SaveAsCopy(FPDF_DOCUMENT doc, FPDF_FILEWRITE *writer, FPDF_DWORD flags) {
    return save(doc, writer, flags, 0);
}

FPDF_EXPORT FPDF_BOOL FPDF_SaveWithVersion(FPDF_DOCUMENT doc, FPDF_FILEWRITE *writer, FPDF_DWORD flags,
                                           int version) {
    return save(doc, writer, flags, version);
}

}  // extern "C"
