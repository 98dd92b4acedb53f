// Packing objects into object streams and writing the compact file.
#include "kestrum/object_stream_writer.h"

#include <fmt/format.h>
#include <zlib.h>

#include <limits>
#include <vector>

#include "kestrum/encryption.h"
#include "kestrum/writer.h"

namespace kestrum {
namespace {

constexpr std::size_t kObjectsPerStream = 200;
constexpr std::uint32_t kDeflateLevel = 9;

PdfResult<ByteString> zlib_compress(const ByteString& data, int level) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    ByteString out(size, '\0');
    const int rc =
        compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), level);
    if (rc != Z_OK) return std::unexpected(PdfObjectError{IoError{IoErrorKind::Other, "compression failed"}});
    out.resize(size);
    return out;
}

int zlib_level(std::uint32_t level) {
    if (level <= 3) return 1;
    if (level <= 6) return 6;
    return 9;
}

bool has_name_type(const PdfObject& value, std::string_view name) {
    const PdfDictionary* dict = value.if_dictionary();
    if (const PdfStream* stream = value.if_stream()) dict = &stream->dictionary;
    return dict && pdf_dict_has_type(*dict, name);
}

bool is_linearized(const PdfObjectDocument& doc) {
    for (const auto& [id, value] : doc.objects) {
        const PdfDictionary* dict = value.if_dictionary();
        if (dict && dict->contains("Linearized")) return true;
    }
    return false;
}

// The text an engine shows: for an I/O failure its own message, else the error's display text.
std::string failure_text(const PdfObjectError& error) {
    if (const auto* io = error.get_if<PdfObjectError::IO>()) return io->error.display();
    return error.display();
}

CompactSaveError writing_error(std::string message) {
    return CompactSaveError{CompactSaveError::Stage::Writing, std::move(message)};
}

std::expected<void, CompactSaveError> write_packed(PdfObjectDocument& doc, ByteString& out) {
    CountingSink sink(out);
    PdfXrefTable written;
    written.kind = doc.reference_table.kind;
    written.size = doc.max_object_number == std::numeric_limits<std::uint32_t>::max()
                       ? doc.max_object_number
                       : doc.max_object_number + 1;
    auto check = [](const WriteResult& r) -> std::expected<void, CompactSaveError> {
        if (!r) return std::unexpected(writing_error(r.error().display()));
        return {};
    };
    if (auto r = check(sink.write_all(fmt::format("%PDF-{}\n", doc.version))); !r) return r;
    if (auto r = check(write_binary_mark(sink, doc.binary_mark)); !r) return r;

    std::optional<ObjectId> encrypt_id;
    if (const PdfObject* e = doc.trailer.find("Encrypt"); e && e->if_reference())
        encrypt_id = *e->if_reference();
    const bool linearized = is_linearized(doc);

    std::vector<const std::pair<const ObjectId, PdfObject>*> direct;
    std::vector<ObjectStreamContents> streams;
    for (const auto& entry : doc.objects) {
        const auto& [id, value] = entry;
        // Old object streams and old cross-reference streams describe the
        // previous file's layout; they are rebuilt, never copied.
        if (value.is_stream() && (has_name_type(value, "ObjStm") || has_name_type(value, "XRef"))) continue;
        const bool go_direct =
            id.generation != 0 || value.is_stream() ||
            (encrypt_id && encrypt_id->number == id.number && encrypt_id->generation == 0) ||
            has_name_type(value, "ObjStm") || has_name_type(value, "XRef") ||
            (linearized && has_name_type(value, "Catalog"));
        if (go_direct) {
            direct.push_back(&entry);
            continue;
        }
        if (streams.empty() || streams.back().objects.size() >= kObjectsPerStream) {
            ObjectStreamContents fresh;
            fresh.objects_per_stream_limit = kObjectsPerStream;
            fresh.deflate_level = kDeflateLevel;
            streams.push_back(std::move(fresh));
        }
        if (auto r = object_stream_add(streams.back(), id, value); !r)
            return std::unexpected(writing_error(failure_text(r.error())));
    }

    for (const auto* entry : direct) {
        if (auto r = check(write_indirect_object(sink, entry->first.number, entry->first.generation,
                                                 entry->second, written));
            !r)
            return r;
    }

    const std::uint32_t m = doc.max_object_number;
    // Room for every object stream and the cross-reference stream after them.
    if (std::uint64_t{m} + streams.size() + 1 > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(writing_error("no object numbers left for the object streams"));
    for (std::size_t k = 0; k < streams.size(); ++k) {
        const auto number = static_cast<std::uint32_t>(m + k + 1);
        auto stream = object_stream_to_stream(streams[k]);
        if (!stream) return std::unexpected(writing_error(failure_text(stream.error())));
        std::uint16_t index = 0;
        for (const auto& [id, value] : streams[k].objects)
            pdf_xref_insert(written, id.number, PdfXrefEntry::compressed(number, index++));
        if (auto r = check(write_indirect_object(sink, number, 0, PdfObject(std::move(*stream)), written));
            !r)
            return r;
    }
    doc.max_object_number = static_cast<std::uint32_t>(m + streams.size());

    const std::uint64_t xref_offset = sink.count();
    if (auto r = check(write_xref_stream(doc, sink, written, xref_offset)); !r) return r;
    return check(sink.write_all(fmt::format("\nstartxref\n{}\n%%EOF", xref_offset)));
}

}  // namespace

PdfResult<void> object_stream_add(ObjectStreamContents& stream, ObjectId id, const PdfObject& value) {
    if (value.is_stream())
        return std::unexpected(PdfObjectError{
            PdfObjectError::InvalidObjectStream{"Stream objects cannot be stored in object streams"}});
    if (stream.objects.size() >= stream.objects_per_stream_limit && !stream.objects.contains(id))
        return std::unexpected(PdfObjectError{PdfObjectError::InvalidObjectStream{fmt::format(
            "Object stream has reached maximum capacity of {} objects", stream.objects_per_stream_limit)}});
    auto copy = clone_pdf_object(value);
    if (!copy) return std::unexpected(std::move(copy.error()));
    stream.objects.insert_or_assign(id, std::move(*copy));
    return {};
}

PdfResult<PdfStream> object_stream_to_stream(const ObjectStreamContents& stream) {
    ByteString header;
    ByteString body;
    std::uint64_t offset = 0;
    bool first = true;
    for (const auto& [id, value] : stream.objects) {
        ByteString text;
        BufferSink sink(text);
        if (auto r = write_pdf_object(sink, value); !r) return std::unexpected(PdfObjectError{r.error()});
        if (!first) header += ' ';
        first = false;
        fmt::format_to(std::back_inserter(header), "{} {}", id.number, offset);
        offset += text.size() + 1;
        body += text;
        body += ' ';
    }
    if (!stream.objects.empty()) header += ' ';

    PdfDictionary dict;
    dict.insert("Type", PdfObject::name("ObjStm"));
    dict.insert("N", PdfObject::integer(static_cast<std::int64_t>(stream.objects.size())));
    dict.insert("First", PdfObject::integer(static_cast<std::int64_t>(header.size())));
    ByteString content = header + body;
    dict.insert("Length", PdfObject::integer(static_cast<std::int64_t>(content.size())));

    PdfStream result;
    if (stream.deflate_level != 0) {
        auto packed = zlib_compress(content, zlib_level(stream.deflate_level));
        if (!packed) return std::unexpected(std::move(packed.error()));
        dict.insert("Filter", PdfObject::name("FlateDecode"));
        dict.insert("Length", PdfObject::integer(static_cast<std::int64_t>(packed->size())));
        content = std::move(*packed);
    }
    result.dictionary = std::move(dict);
    result.content = std::move(content);
    result.compression_allowed = true;
    return result;
}

std::expected<ByteString, CompactSaveError> save_with_object_streams(
    PdfObjectDocument doc, const std::optional<PdfEncryptionState>& encryption) {
    if (encryption) {
        if (auto r = encrypt_pdf_document(doc, *encryption); !r)
            return std::unexpected(
                CompactSaveError{CompactSaveError::Stage::Encryption, r.error().display()});
    }
    doc.reference_table.kind = kXrefKindStream;
    if (doc.version < std::string("1.5")) doc.version = "1.5";
    // Objects numbered above the recorded maximum must not collide with the
    // numbers given to the new streams.
    if (!doc.objects.empty() && doc.objects.rbegin()->first.number > doc.max_object_number)
        doc.max_object_number = doc.objects.rbegin()->first.number;

    ByteString out;
    if (pdf_document_is_encrypted(doc)) {
        if (auto r = write_pdf_document(doc, out); !r)
            return std::unexpected(writing_error(r.error().display()));
        return out;
    }
    if (auto r = write_packed(doc, out); !r) return std::unexpected(std::move(r.error()));
    return out;
}

}  // namespace kestrum
