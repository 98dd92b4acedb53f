#include "core/blank_document.h"

#include <cmath>

#include <fmt/format.h>

#include "core/open_normalisation.h"
#include "kestrum/writer.h"

namespace core {
using namespace kestrum;

namespace {

bool valid_side(float side) { return side >= kMinPageSide && side <= kMaxPageSide; }  // false for NaN

PdfObjectDocument blank_object_document(float width, float height) {
    PdfObjectDocument doc = new_pdf_object_document();
    doc.version = "1.7";
    const ObjectId tree{++doc.max_object_number, 0};  // taken first: the page points to it
    const ObjectId page{++doc.max_object_number, 0};
    const ObjectId catalog{++doc.max_object_number, 0};

    PdfDictionary page_dict;
    page_dict.insert("Type", PdfObject::name("Page"));
    page_dict.insert("Parent", PdfObject(tree));
    page_dict.insert("MediaBox", PdfObject(PdfArray{PdfObject::integer(0), PdfObject::integer(0),
                                                    PdfObject::real(width), PdfObject::real(height)}));
    page_dict.insert("Resources", PdfObject(PdfDictionary{}));
    doc.objects[page] = PdfObject(std::move(page_dict));

    PdfDictionary tree_dict;
    tree_dict.insert("Type", PdfObject::name("Pages"));
    tree_dict.insert("Kids", PdfObject(PdfArray{PdfObject(page)}));
    tree_dict.insert("Count", PdfObject::integer(1));
    doc.objects[tree] = PdfObject(std::move(tree_dict));

    PdfDictionary catalog_dict;
    catalog_dict.insert("Type", PdfObject::name("Catalog"));
    catalog_dict.insert("Pages", PdfObject(tree));
    doc.objects[catalog] = PdfObject(std::move(catalog_dict));

    doc.trailer.insert("Root", PdfObject(catalog));
    return doc;
}

}  // namespace

EngineResult<SharedCoreDocument> new_blank_document(const PdfiumLibrary& library, float width, float height) {
    if (!valid_side(width) || !valid_side(height))
        return std::unexpected(EngineError{EngineError::InvalidPageSize{width, height}});
    PdfObjectDocument doc = blank_object_document(width, height);
    ByteString bytes;
    if (auto written = write_pdf_document(doc, bytes); !written)
        return std::unexpected(structure_error(fmt::format("écriture : {}", written.error().display())));
    return normalize_document_on_open(library, std::move(bytes), std::nullopt);
}

}  // namespace core
