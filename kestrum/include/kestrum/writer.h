// Serialising PDF values and whole documents.
//
// write_pdf_document writes a complete file in one forward pass: header,
// binary mark line, every object in ObjectId order (old cross-reference
// streams, object streams and the linearization dictionary left out), a
// cross-reference table with its trailer (reference-table kind 1) or a
// cross-reference stream (any other kind), then "startxref" and "%%EOF".
// Nothing is compressed, encrypted or renumbered.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "kestrum/document.h"
#include "kestrum/error.h"
#include "kestrum/object.h"

namespace kestrum {

using WriteResult = std::expected<void, IoError>;

// Anything with a write-all operation.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual WriteResult write_all(std::string_view bytes) = 0;
};

// Appends to a byte buffer; never fails.
class BufferSink final : public ByteSink {
public:
    explicit BufferSink(ByteString& out) : out_(out) {}
    WriteResult write_all(std::string_view bytes) override {
        out_.append(bytes);
        return {};
    }

private:
    ByteString& out_;
};

// Counts every byte written; written offsets are values of this count, so
// they are relative to the first byte this sink saw.
class CountingSink final : public ByteSink {
public:
    explicit CountingSink(ByteString& out) : buffer_(&out) {}
    explicit CountingSink(ByteSink& inner) : inner_(&inner) {}

    WriteResult write_all(std::string_view bytes) override {
        if (buffer_) {
            buffer_->append(bytes);
        } else if (auto r = inner_->write_all(bytes); !r) {
            return r;
        }
        count_ += bytes.size();
        return {};
    }
    std::uint64_t count() const { return count_; }

private:
    ByteString* buffer_ = nullptr;
    ByteSink* inner_ = nullptr;
    std::uint64_t count_ = 0;
};

// Whole file appended to out. Changes the document's trailer ("Size"; for a
// stream also "Type", "W", "Index", "Length") and, for a stream, its max
// object number. The trailer loses keys that would describe the old file
// ("Prev", "XRefStm", and stream-only keys in a table trailer).
WriteResult write_pdf_document(PdfObjectDocument& doc, ByteString& out);
// The same file streamed to a sink (a file, say) so the whole output never
// sits in memory. Offsets count from the first byte written here. On failure
// the sink may hold part of the file: the caller discards it.
WriteResult write_pdf_document(PdfObjectDocument& doc, ByteSink& out);

// One value. Fails only when the sink fails, or with an InvalidData failure
// for a value nested deeper than kMaxValueDepth.
WriteResult write_pdf_object(ByteSink& sink, const PdfObject& value);
WriteResult write_pdf_dictionary(ByteSink& sink, const PdfDictionary& dict);

// Records an in-use entry at the current count, then "n g obj" ... "endobj".
// An offset past 4 GiB cannot be recorded and is an InvalidData failure.
WriteResult write_indirect_object(CountingSink& sink, std::uint32_t number, std::uint16_t generation,
                                  const PdfObject& value, PdfXrefTable& written);

// "%", the mark bytes, "\n"; every byte must be 0x80 or above.
WriteResult write_binary_mark(CountingSink& sink, std::string_view mark);

// "xref\n" and the subsections of the written cross-reference.
WriteResult write_xref_section(CountingSink& sink, const PdfXrefTable& written);
WriteResult write_xref_subsection(CountingSink& sink, std::uint32_t first,
                                  const std::vector<PdfXrefEntry>& entries);

// Sets "Size" (max object number + 1, or one more than the highest number in
// `written` when given), then "trailer\n" and the trailer dictionary.
WriteResult write_trailer(PdfObjectDocument& doc, CountingSink& sink, const PdfXrefTable* written = nullptr);

// Adds the cross-reference stream object at `offset` under max object
// number + 1 and records its keys in the trailer.
WriteResult write_xref_stream(PdfObjectDocument& doc, CountingSink& sink, PdfXrefTable& written,
                              std::uint64_t offset);

// The text of a Real as the writer prints it (shortest round-trip digits,
// positional notation; non-finite values get a finite form).
ByteString format_pdf_real(float value);

}  // namespace kestrum
