// The document reader and the loading of objects at their offsets.
#include "kestrum/reader.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "kestrum/crypt_filters.h"
#include "kestrum/encryption.h"
#include "kestrum/object_stream.h"
#include "kestrum/reconstruct.h"
#include "kestrum/xref.h"
#include "reader_internal.h"
#include "velto/log.h"

namespace kestrum {

using detail::kReaderTarget;

namespace {

// Object streams parsed to resolve lengths: how many per read, how many kept.
constexpr std::size_t kMaxObjectStreamParses = 256;
constexpr std::size_t kCachedObjectStreams = 16;

bool has_prefix(ByteView input, std::string_view prefix) {
    return input.substr(0, prefix.size()) == prefix;
}

template <class T>
std::unexpected<PdfObjectError> fail(T&& e) {
    return std::unexpected(PdfObjectError(std::forward<T>(e)));
}

ObjectLookup make_lookup(const PdfReader& reader) {
    return [&reader](ObjectId id, SeenObjects& seen) { return reader_get_object(reader, id, seen); };
}

// The id the trailer's "Encrypt" references, if it is a reference.
std::optional<ObjectId> encrypt_reference(const PdfObjectDocument& doc) {
    const PdfObject* encrypt = doc.trailer.find("Encrypt");
    if (encrypt == nullptr) return std::nullopt;
    if (const ObjectId* id = encrypt->if_reference()) return *id;
    return std::nullopt;
}

}  // namespace

namespace detail {

std::uint64_t window_end(const PdfReader& reader, std::uint64_t offset) {
    std::uint64_t end = reader.file_bytes.size();
    const auto& offsets = reader.normal_entry_offsets;
    auto it = std::upper_bound(offsets.begin(), offsets.end(), offset);
    if (it != offsets.end()) end = std::min<std::uint64_t>(end, *it);
    const std::uint64_t xref_start = reader.document.xref_start;
    if (xref_start > offset) end = std::min(end, xref_start);
    return end;
}

std::size_t decode_limit(const PdfReader& reader) {
    return structural_decode_limit(reader.file_bytes.size());
}

PdfResult<IndirectObject> parse_at_offset(const PdfReader& reader, std::uint64_t offset,
                                          std::optional<ObjectId> expected, SeenObjects& seen) {
    const std::uint64_t end = window_end(reader, offset);
    if (end < offset) return fail(PdfObjectError::InvalidOffset{offset});
    const ByteView file = reader.file_bytes;
    const ObjectLookup lookup = make_lookup(reader);
    IndirectObjectOptions options;
    options.offset = offset;
    options.expected_id = expected;
    options.lookup = &lookup;
    options.seen = &seen;
    options.recovery_allowed = true;
    options.window = static_cast<std::size_t>(file.size() - end);
    auto parsed = parse_indirect_object(file.substr(static_cast<std::size_t>(offset)), options);
    if (!parsed) return parsed;
    if (PdfStream* stream = parsed->object.if_stream(); stream != nullptr && stream->content_start) {
        const std::size_t start = *stream->content_start;
        if (start > SIZE_MAX - offset) {
            stream->content_start.reset();
        } else {
            stream->content_start = start + static_cast<std::size_t>(offset);
        }
    }
    return parsed;
}

}  // namespace detail

PdfReader new_pdf_reader(ByteView file_bytes, std::optional<ByteString> password) {
    PdfReader reader;
    reader.file_bytes = file_bytes;
    reader.password = std::move(password);
    return reader;
}

// ---- Loading one object ------------------------------------------------------------

PdfResult<PdfObject> reader_get_object(const PdfReader& reader, ObjectId id, SeenObjects& seen) {
    if (seen.count(id) != 0) {
        velto::log::warn(kReaderTarget, "reference cycle detected resolving object {} {}", id.number,
                         id.generation);
        return fail(PdfObjectError::ReferenceCycle{id});
    }
    // Every nested lookup of one chain adds one id; a chain this long is
    // treated like a cycle so that hostile files cannot exhaust the stack.
    if (seen.size() >= kMaxLookupChain) {
        velto::log::warn(kReaderTarget, "reference cycle detected resolving object {} {}", id.number,
                         id.generation);
        return fail(PdfObjectError::ReferenceCycle{id});
    }
    seen.insert(id);
    const auto& entries = reader.document.reference_table.entries;
    auto found = entries.find(id.number);
    if (found == entries.end()) return fail(PdfObjectError::MissingXrefEntry{});
    const PdfXrefEntry& entry = found->second;
    if (entry.is_compressed()) {
        // Parsed containers are kept for the rest of the read, and the
        // number parsed is capped: a hostile file with many streams whose
        // lengths live in large object streams cannot make the read
        // quadratic. A length left unresolved is repaired after loading.
        PdfReader::ObjectStreamCache& cache = *reader.object_stream_cache;
        const auto key = std::make_pair(entry.container(), reader.encryption_state.has_value());
        std::shared_ptr<const ObjectStreamContents> contents;
        if (auto cached = cache.streams.find(key); cached != cache.streams.end()) {
            contents = cached->second;
        } else {
            if (cache.parsed >= kMaxObjectStreamParses) return fail(PdfObjectError::MissingXrefEntry{});
            ++cache.parsed;
            auto container = reader_get_object(reader, ObjectId{entry.container(), 0}, seen);
            if (!container) return container;
            const PdfStream* stream = container->if_stream();
            if (stream == nullptr) return pdf_type_error("Stream", pdf_object_type_name(*container));
            auto parsed = new_object_stream(*stream, detail::decode_limit(reader));
            if (!parsed) return fail(std::move(parsed.error()));
            contents = std::make_shared<const ObjectStreamContents>(std::move(*parsed));
            if (cache.streams.size() < kCachedObjectStreams) cache.streams.emplace(key, contents);
        }
        auto it = contents->objects.find(id);
        if (it == contents->objects.end()) return fail(PdfObjectError::MissingXrefEntry{});
        auto copy = clone_pdf_object(it->second);
        if (!copy) return fail(std::move(copy.error()));
        return std::move(*copy);
    }
    if (!entry.is_normal() || entry.generation() != id.generation)
        return fail(PdfObjectError::MissingXrefEntry{});
    auto parsed = detail::parse_at_offset(reader, entry.offset(), id, seen);
    if (!parsed) return fail(std::move(parsed.error()));
    PdfObject object = std::move(parsed->object);
    if (!reader.encryption_state) return object;
    // The encryption dictionary's own object is never encrypted; one written
    // inline in the trailer leaves every object to decrypt.
    const PdfObject* encrypt = reader.document.trailer.find("Encrypt");
    if (encrypt == nullptr) return object;
    if (auto encrypt_id = encrypt_reference(reader.document); encrypt_id && *encrypt_id == id) return object;
    if (encrypt->if_reference() == nullptr && encrypt->if_dictionary() == nullptr) return object;
    auto decrypted = decrypt_pdf_object(*reader.encryption_state, id.number, id.generation, object);
    if (!decrypted) return fail(decrypted.error());
    return object;
}

PdfResult<IndirectObject> parse_object_bytes(const PdfReader& reader, ByteView bytes) {
    const ObjectLookup lookup = make_lookup(reader);
    SeenObjects seen;
    IndirectObjectOptions options;
    options.lookup = &lookup;
    options.seen = &seen;
    options.recovery_allowed = true;
    return parse_indirect_object(bytes, options);
}

PdfResult<std::optional<PdfObject>> read_object_by_id(const PdfReader& reader, ObjectId id) {
    if (!reader.raw_object_bytes.empty()) {
        auto it = reader.raw_object_bytes.find(id);
        if (it == reader.raw_object_bytes.end()) return std::optional<PdfObject>();
        auto parsed = parse_object_bytes(reader, it->second);
        if (!parsed || parsed->id != id) return std::optional<PdfObject>();
        return std::optional<PdfObject>(std::move(parsed->object));
    }
    const auto& entries = reader.document.reference_table.entries;
    auto found = entries.find(id.number);
    if (found == entries.end() || !found->second.is_normal() || found->second.generation() != id.generation) {
        return fail(PdfObjectError::MissingXrefEntry{});
    }
    SeenObjects seen;
    auto parsed = detail::parse_at_offset(reader, found->second.offset(), id, seen);
    if (!parsed) return fail(std::move(parsed.error()));
    return std::optional<PdfObject>(std::move(parsed->object));
}

bool encryption_is_identity_only(const PdfObjectDocument& document) {
    auto dict = find_encryption_dictionary(document);
    if (!dict) return false;
    const PdfObject* v = (*dict)->find("V");
    if (v == nullptr || v->if_integer() == nullptr || (*v->if_integer() != 4 && *v->if_integer() != 5)) {
        return false;
    }
    bool names_identity = false;
    for (const char* key : {"StmF", "StrF"}) {
        const PdfObject* filter = (*dict)->find(key);
        if (filter == nullptr || filter->if_name() == nullptr) continue;
        if (filter->if_name()->bytes != "Identity") return false;
        names_identity = true;
    }
    if (names_identity) {
        if (const PdfObject* cf = (*dict)->find("CF")) {
            auto resolved = dereference_pdf_object(document, *cf);
            if (resolved) {
                const PdfDictionary* filters = resolved->second->if_dictionary();
                if (filters != nullptr && filters->contains("Identity")) return false;
            }
        }
    }
    return true;
}

namespace {

// ---- Header, startxref and the cross-reference chain ------------------------------

struct Header {
    ByteView file;
    std::string version;
};

ByteView skip_comment_lines(ByteView in) {
    for (;;) {
        auto comment = parse_comment(in);
        if (!comment.matched()) return in;
        in = comment.rest;
    }
}

PdfResult<Header> read_header(ByteView bytes) {
    Header header;
    header.file = bytes;
    if (bytes.size() >= 5) {
        const void* hit = memmem(bytes.data(), bytes.size(), "%PDF-", 5);
        if (hit != nullptr) header.file = bytes.substr(static_cast<const char*>(hit) - bytes.data());
    }
    ByteView in = header.file;
    if (!has_prefix(in, "%PDF-")) return fail(FileParseError::InvalidFileHeader);
    in.remove_prefix(5);
    std::size_t v = 0;
    while (v < in.size() && ((in[v] >= '0' && in[v] <= '9') || in[v] == '.')) ++v;
    header.version.assign(in.substr(0, v));
    std::size_t eol = in.find_first_of("\r\n", v);
    if (eol == ByteView::npos) return fail(FileParseError::InvalidFileHeader);
    skip_comment_lines(parse_eol(in.substr(eol)).rest);
    return header;
}

void read_binary_mark(ByteView file, PdfObjectDocument& doc) {
    const std::size_t lf = file.find('\n');
    if (lf == ByteView::npos || lf + 1 >= file.size() || file[lf + 1] != '%') return;
    ByteView rest = file.substr(lf + 2);
    const std::size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
    ByteView content = rest.substr(0, end);
    if (!parse_eol(rest.substr(end)).matched()) return;
    for (char c : content) {
        if (static_cast<std::uint8_t>(c) < 0x80) return;
    }
    doc.binary_mark.assign(content);
}

ByteView skip_blanks(ByteView in) {
    while (!in.empty() && in[0] == ' ') in.remove_prefix(1);
    return in;
}

PdfResult<std::size_t> find_xref_start(ByteView file) {
    const auto start_error = fail(XrefStartError::Start);
    const std::size_t length = file.size();
    const std::size_t window = std::min<std::size_t>(length, 512);
    std::size_t eof = ByteView::npos;
    for (std::size_t end = length; end >= 5 && length - end + 5 <= window; --end) {
        if (file.substr(end - 5, 5) == "%%EOF") {
            eof = end - 5;
            break;
        }
    }
    if (eof == ByteView::npos || eof < 26) return start_error;
    std::size_t s = ByteView::npos;
    for (std::size_t back = 9; back <= 25; ++back) {
        if (file.substr(eof - back, 9) == "startxref") {
            s = eof - back;
            break;
        }
    }
    if (s == ByteView::npos) return start_error;
    ByteView in = file.substr(s + 9);
    if (!in.empty() && in[0] == ' ') in.remove_prefix(1);
    auto eol = parse_eol(in);
    if (!eol.matched()) return start_error;
    auto number = parse_integer(skip_blanks(eol.rest));
    if (!number.matched()) return start_error;
    in = skip_blanks(number.rest);
    if (in.empty()) return start_error;
    eol = parse_eol(in);
    if (!eol.matched() || !has_prefix(eol.rest, "%%EOF")) return start_error;
    if (number.value < 0 || static_cast<std::uint64_t>(number.value) > length) return start_error;
    return check_xref_offset(file, static_cast<std::size_t>(number.value));
}

PdfResult<XrefSection> read_xref_chain(const PdfReader& reader, std::size_t xref_start) {
    const ByteView file = reader.file_bytes;
    const ObjectLookup lookup = make_lookup(reader);
    const std::size_t limit = detail::decode_limit(reader);
    auto main = read_xref_section(file, xref_start, &lookup, limit);
    if (!main) return main;
    XrefSection& section = *main;
    std::optional<PdfObject> prev = pdf_dict_remove(section.trailer, "Prev");
    std::unordered_set<std::int64_t> seen_offsets;
    while (prev && prev->if_integer() != nullptr) {
        const std::int64_t offset = *prev->if_integer();
        if (!seen_offsets.insert(offset).second) break;
        if (offset < 0 || static_cast<std::uint64_t>(offset) > file.size())
            return fail(XrefStartError::PrevStart);
        auto older = read_xref_section(file, static_cast<std::size_t>(offset), &lookup, limit);
        if (!older) return older;
        pdf_xref_merge(section.table, std::move(older->table));
        if (auto stm = pdf_dict_remove(section.trailer, "XRefStm"); stm && stm->if_integer() != nullptr) {
            const std::int64_t at = *stm->if_integer();
            if (at < 0 || static_cast<std::uint64_t>(at) > file.size())
                return fail(XrefStartError::StreamStart);
            auto hybrid = read_xref_section(file, static_cast<std::size_t>(at), &lookup, limit);
            if (!hybrid) return hybrid;
            pdf_xref_merge(section.table, std::move(hybrid->table));
        }
        prev.reset();
        if (const PdfObject* next = older->trailer.find("Prev")) {
            auto copy = clone_pdf_object(*next);
            if (copy) prev = std::move(*copy);
        }
    }
    return main;
}

PdfResult<void> check_table_size(PdfXrefTable& table) {
    std::uint64_t needed = 1;
    if (!table.entries.empty()) {
        const std::uint32_t largest = table.entries.rbegin()->first;
        if (largest == 0xFFFFFFFFu) return fail(FileParseError::InvalidXref);
        needed = std::uint64_t{largest} + 1;
    }
    if (table.size != needed) {
        velto::log::warn(kReaderTarget, "Size entry of trailer dictionary is {}, correct value is {}.",
                         table.size, needed);
        table.size = static_cast<std::uint32_t>(needed);
    }
    return {};
}

// ---- Loading every object ----------------------------------------------------------------

struct LoadStats {
    std::size_t normal_entries = 0;
    std::size_t failed_entries = 0;
};

void install(PdfReader& reader, XrefSection section, std::size_t xref_start, const std::string& version) {
    PdfObjectDocument& doc = reader.document;
    doc.version = version;
    doc.max_object_number = section.table.size == 0 ? 0 : section.table.size - 1;
    doc.trailer = std::move(section.trailer);
    doc.xref_start = xref_start;
    reader.normal_entry_offsets.clear();
    for (const auto& [number, entry] : section.table.entries) {
        if (entry.is_normal()) reader.normal_entry_offsets.push_back(entry.offset());
    }
    std::sort(reader.normal_entry_offsets.begin(), reader.normal_entry_offsets.end());
    reader.normal_entry_offsets.erase(
        std::unique(reader.normal_entry_offsets.begin(), reader.normal_entry_offsets.end()),
        reader.normal_entry_offsets.end());
    doc.reference_table = std::move(section.table);
}

// The two lists the loading pass shares with the reader, each behind its own lock.
struct PassResults {
    std::mutex object_stream_lock;
    std::vector<std::pair<ObjectId, PdfObject>> object_stream_objects;
    std::mutex zero_length_lock;
    std::vector<ObjectId> zero_length_streams;
};

// One step of the loading pass for a normal entry: the object read at its
// offset, or nothing when the entry yields nothing.
std::optional<std::pair<ObjectId, PdfObject>> load_xref_object(
    const PdfReader& reader, std::uint32_t offset,
    const std::map<std::uint32_t, std::uint32_t>& compressed_index, PassResults& results, LoadStats& stats) {
    SeenObjects seen;
    auto parsed = detail::parse_at_offset(reader, offset, std::nullopt, seen);
    if (!parsed) {
        velto::log::error(kReaderTarget, "Object load error at offset {}: {}", offset,
                          parsed.error().debug());
        ++stats.failed_entries;
        return std::nullopt;
    }
    const ObjectId id = parsed->id;
    PdfObject& object = parsed->object;
    if (PdfStream* stream = object.if_stream()) {
        if (pdf_dict_has_type(stream->dictionary, "ObjStm")) {
            auto contents = new_object_stream(*stream, detail::decode_limit(reader));
            if (!contents) {
                velto::log::error(kReaderTarget, "Object stream load error for ({}, {}): {}", id.number,
                                  id.generation, contents.error().debug());
                return std::nullopt;
            }
            std::lock_guard lock(results.object_stream_lock);
            for (auto& [member, value] : contents->objects) {
                auto named = compressed_index.find(member.number);
                if (named != compressed_index.end() && named->second != id.number) continue;
                results.object_stream_objects.emplace_back(member, std::move(value));
            }
        } else if (stream->content.empty()) {
            std::lock_guard lock(results.zero_length_lock);
            results.zero_length_streams.push_back(id);
        }
    }
    return std::make_pair(id, std::move(object));
}

// Fills streams whose length could not be resolved while parsing, now that
// every object is known.
void repair_zero_length_streams(PdfReader& reader, const std::vector<ObjectId>& ids) {
    PdfObjectDocument& doc = reader.document;
    const ByteView file = reader.file_bytes;
    for (const ObjectId& id : ids) {
        auto stored = doc.objects.find(id);
        if (stored == doc.objects.end()) continue;
        auto target = dereference_pdf_object(doc, stored->second);
        if (!target || !target->second->is_stream()) continue;
        const PdfStream* stream = target->second->if_stream();
        std::optional<std::int64_t> length;
        if (const PdfObject* value = stream->dictionary.find("Length")) {
            auto resolved = dereference_pdf_object(doc, *value);
            if (resolved) {
                if (const std::int64_t* i = resolved->second->if_integer()) {
                    length = *i;
                } else if (const auto* f = std::get_if<float>(&resolved->second->value)) {
                    if (*f == static_cast<float>(static_cast<std::int64_t>(*f)) && *f >= -9.2233720e18f &&
                        *f <= 9.2233720e18f) {
                        length = static_cast<std::int64_t>(*f);
                    }
                }
            }
        }
        if (!length) {
            velto::log::error(kReaderTarget, "stream dictionary of '{} {} R' is missing the Length entry",
                              id.number, id.generation);
            continue;
        }
        auto mut = get_pdf_object_by_id_mut(doc, id);
        if (!mut) continue;
        PdfStream* target_stream = (*mut)->if_stream();
        if (target_stream == nullptr || !target_stream->content_start || *length < 0) continue;
        const std::size_t start = *target_stream->content_start;
        const auto len = static_cast<std::uint64_t>(*length);
        if (start > file.size() || len > file.size() - start) continue;
        pdf_stream_set_content(*target_stream, ByteString(file.substr(start, static_cast<std::size_t>(len))));
    }
}

void load_plain_objects(PdfReader& reader, LoadStats& stats) {
    PdfObjectDocument& doc = reader.document;
    std::map<std::uint32_t, std::uint32_t> compressed_index;
    for (const auto& [number, entry] : doc.reference_table.entries) {
        if (entry.is_compressed()) compressed_index.emplace(number, entry.container());
    }
    PassResults results;
    PdfObjectMap objects;
    // Entries sharing one offset give the same object; it is read once.
    std::unordered_set<std::uint32_t> read_offsets;
    for (const auto& [number, entry] : doc.reference_table.entries) {
        if (!entry.is_normal()) continue;
        ++stats.normal_entries;
        if (!read_offsets.insert(entry.offset()).second) continue;
        auto loaded = load_xref_object(reader, entry.offset(), compressed_index, results, stats);
        if (loaded) objects.insert_or_assign(loaded->first, std::move(loaded->second));
    }
    for (auto& [id, object] : results.object_stream_objects) objects.try_emplace(id, std::move(object));
    doc.objects = std::move(objects);
    repair_zero_length_streams(reader, results.zero_length_streams);
}

struct Loaded {
    PdfReader reader;
    bool needs_password = false;
    LoadStats stats;
};

PdfResult<Loaded> install_and_load(const PdfReader& base, XrefSection section, std::size_t xref_start,
                                   const std::string& version) {
    Loaded out;
    out.reader.file_bytes = base.file_bytes;
    out.reader.password = base.password;
    out.reader.document.binary_mark = base.document.binary_mark;
    install(out.reader, std::move(section), xref_start, version);
    if (out.reader.document.trailer.contains("Encrypt")) {
        for (const auto& [number, entry] : out.reader.document.reference_table.entries) {
            if (entry.is_normal()) ++out.stats.normal_entries;
        }
        auto done = detail::load_encrypted_objects(out.reader, &out.stats.failed_entries);
        if (!done) return fail(std::move(done.error()));
        out.needs_password = *done == detail::EncryptedLoad::NeedsPassword;
    } else {
        load_plain_objects(out.reader, out.stats);
    }
    PdfObjectDocument& doc = out.reader.document;
    if (!doc.objects.empty())
        doc.max_object_number = std::max(doc.max_object_number, doc.objects.rbegin()->first.number);
    return out;
}

// A table read from the file is checked against a scan of the file when its
// catalog cannot be found or some of its entries lead nowhere (offsets
// shifted by an edit, for instance).
bool table_suspect(const Loaded& loaded) {
    if (loaded.needs_password) return false;
    return !pdf_document_catalog(loaded.reader.document) || loaded.stats.failed_entries != 0;
}

// The scan's result replaces the table's when it finds the catalog and
// loads more objects (or the table's catalog was missing altogether).
bool scan_is_better(const Loaded& table, const Loaded& scan) {
    if (scan.needs_password) return !table.needs_password && !pdf_document_catalog(table.reader.document);
    if (!pdf_document_catalog(scan.reader.document)) return false;
    if (!pdf_document_catalog(table.reader.document)) return true;
    return scan.reader.document.objects.size() > table.reader.document.objects.size();
}

PdfReadOutcome finish(Loaded loaded) {
    PdfReadOutcome outcome;
    outcome.needs_password = loaded.needs_password;
    outcome.document = std::move(loaded.reader.document);
    return outcome;
}

}  // namespace

PdfResult<PdfReadOutcome> read_pdf_file(PdfReader reader) {
    auto header = read_header(reader.file_bytes);
    if (!header) return fail(std::move(header.error()));
    reader.file_bytes = header->file;
    const ByteView file = reader.file_bytes;
    read_binary_mark(file, reader.document);

    std::size_t xref_start = 0;
    PdfResult<XrefSection> section = [&]() -> PdfResult<XrefSection> {
        auto start = find_xref_start(file);
        if (!start) return fail(std::move(start.error()));
        xref_start = *start;
        reader.document.xref_start = xref_start;
        auto chain = read_xref_chain(reader, xref_start);
        if (!chain) return chain;
        auto sized = check_table_size(chain->table);
        if (!sized) return fail(std::move(sized.error()));
        return chain;
    }();

    const bool scannable = file.size() < (std::uint64_t{1} << 32);
    bool reconstructed = false;
    if (!section) {
        if (!scannable) return fail(std::move(section.error()));
        auto rebuilt = reconstruct_xref_by_scanning(file, section.error());
        if (!rebuilt) return fail(std::move(section.error()));
        section = std::move(*rebuilt);
        xref_start = 0;
        reconstructed = true;
    }

    auto first = install_and_load(reader, std::move(*section), xref_start, header->version);
    if (reconstructed || !scannable) {
        if (!first) return fail(std::move(first.error()));
        return finish(std::move(*first));
    }
    const bool retry =
        first ? table_suspect(*first) : first.error().kind() != PdfObjectErrorKind::InvalidPassword;
    if (retry) {
        const PdfObjectError cause =
            first ? PdfObjectError{FileParseError::InvalidXref} : PdfObjectError{first.error()};
        if (auto rebuilt = reconstruct_xref_by_scanning(file, cause)) {
            auto second = install_and_load(reader, std::move(*rebuilt), 0, header->version);
            if (second && (!first || scan_is_better(*first, *second))) return finish(std::move(*second));
        }
    }
    if (!first) return fail(std::move(first.error()));
    return finish(std::move(*first));
}

PdfResult<PdfObjectDocument> parse_pdf_file(PdfReader reader) {
    auto outcome = read_pdf_file(std::move(reader));
    if (!outcome) return fail(std::move(outcome.error()));
    return std::move(outcome->document);
}

}  // namespace kestrum
