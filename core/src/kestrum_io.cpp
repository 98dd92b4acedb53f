#include "core/kestrum_io.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <new>
#include <vector>

#include "core/page_tree_listing.h"
#include "core/xref_guard.h"
#include "kestrum/encryption.h"
#include "kestrum/reader.h"
#include "velto/log.h"

namespace core {
namespace {

constexpr const char* kTarget = "zezividi_core::kestrum_io";

// The standard security handler's padding string.
constexpr unsigned char kFiller[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                       0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                       0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
std::string_view filler() {
    return {reinterpret_cast<const char*>(kFiller), sizeof kFiller};
}

EngineError structure(std::string text) {
    return EngineError{EngineError::Structure{std::move(text)}};
}

std::string md5(std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), out, &size, EVP_md5(), nullptr) != 1) return {};
    return std::string(reinterpret_cast<const char*>(out), size);
}

// Code points of UTF-8 text; nothing for invalid text.
std::optional<std::vector<char32_t>> utf8_code_points(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0 || (extra > 0 && i + static_cast<std::size_t>(extra) >= s.size())) return std::nullopt;
        char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (d & 0x3F);
        }
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The owner route's candidates: UTF-8 bytes, then Latin-1 bytes when the
// password fits Latin-1 and they differ.
std::vector<std::string> owner_candidates(const std::string& password) {
    std::vector<std::string> out{password};
    if (auto cps = utf8_code_points(password)) {
        std::string latin1;
        bool fits = true;
        for (char32_t cp : *cps) {
            if (cp > 0xFF) {
                fits = false;
                break;
            }
            latin1.push_back(static_cast<char>(cp));
        }
        if (fits && latin1 != password) out.push_back(std::move(latin1));
    }
    return out;
}

const kestrum::PdfObject* encrypt_entry(const kestrum::PdfDictionary& dict,
                                        const kestrum::PdfObjectDocument& doc, std::string_view key) {
    const kestrum::PdfObject* value = dict.find(key);
    if (value == nullptr) return nullptr;
    auto resolved = kestrum::dereference_pdf_object(doc, *value);
    return resolved ? resolved->second : nullptr;
}

std::optional<std::int64_t> encrypt_integer(const kestrum::PdfDictionary& dict,
                                            const kestrum::PdfObjectDocument& doc, std::string_view key) {
    const kestrum::PdfObject* value = encrypt_entry(dict, doc, key);
    if (value == nullptr || value->if_integer() == nullptr) return std::nullopt;
    return *value->if_integer();
}

// The user password padded to 32 bytes as /O holds it for this owner
// password, or nothing when the handler's values do not allow the route.
std::optional<std::string> user_bytes_from_owner(const kestrum::PdfDictionary& encrypt,
                                                 const kestrum::PdfObjectDocument& doc,
                                                 std::string_view candidate) {
    const auto r = encrypt_integer(encrypt, doc, "R");
    if (!r || *r < 2 || *r > 4) return std::nullopt;
    const kestrum::PdfObject* o = encrypt_entry(encrypt, doc, "O");
    if (o == nullptr || o->if_string() == nullptr) return std::nullopt;
    std::int64_t n = 5;
    if (*r != 2) {
        const auto v = encrypt_integer(encrypt, doc, "V");
        const auto length = encrypt_integer(encrypt, doc, "Length");
        n = (length ? *length : (v && *v == 4) ? 128 : 40) / 8;
    }
    if (n < 5 || n > 16) return std::nullopt;

    std::string padded(candidate.substr(0, 32));
    padded += filler().substr(0, 32 - padded.size());
    std::string digest = md5(padded);
    if (*r >= 3) {
        for (int i = 0; i < 50; ++i) digest = md5(digest);
    }
    const std::string key = digest.substr(0, static_cast<std::size_t>(n));

    std::string data = o->if_string()->bytes;
    if (*r == 2) return rc4_transform(key, data);
    for (int i = 19; i >= 0; --i) {
        std::string k = key;
        for (char& c : k) c = static_cast<char>(static_cast<unsigned char>(c) ^ i);
        data = rc4_transform(k, data);
    }
    return data;
}

EngineResult<LoadedObjectModel> try_user_then_owner(std::string_view bytes,
                                                    const kestrum::PdfObjectDocument& doc,
                                                    const std::string& password) {
    auto params = kestrum::read_encryption_parameters(doc);
    if (params) {
        auto dict = kestrum::find_encryption_dictionary(doc);
        const kestrum::PdfObject* filter = dict ? encrypt_entry(**dict, doc, "Filter") : nullptr;
        const bool standard = filter && filter->if_name() && filter->if_name()->bytes == "Standard";
        if (!standard) return load_decrypted_with_password(bytes, password);
        if (auto prepared = kestrum::prepare_password(params->r, password)) {
            if (kestrum::check_user_password(*params, doc, *prepared)) {
                return load_decrypted_with_password(bytes, password);
            }
        }
    }

    auto encrypt = kestrum::find_encryption_dictionary(doc);
    if (!encrypt) return std::unexpected(structure("mot de passe propriétaire non pris en charge"));
    std::optional<std::string> obtained;
    for (const std::string& candidate : owner_candidates(password)) {
        auto user = user_bytes_from_owner(**encrypt, doc, candidate);
        if (!user || !params) continue;
        if (kestrum::check_user_password_r2_r4(*params, doc, *user)) {
            obtained = std::move(*user);
            break;
        }
    }
    if (!obtained) return std::unexpected(structure("mot de passe propriétaire non pris en charge"));

    if (!kestrum::pdf_document_is_encrypted(doc)) {
        return std::unexpected(
            structure("déchiffrement : " + kestrum::pdf_encrypt_dictionary(doc).error().display()));
    }
    const kestrum::PdfObject* filter = (*encrypt)->find("Filter");
    if (filter == nullptr || filter->if_name() == nullptr || filter->if_name()->bytes != "Standard") {
        const std::string what = filter == nullptr              ? "missing /Filter"
                                 : filter->if_name() == nullptr ? "/Filter is not a name"
                                                                : "unsupported security handler";
        return std::unexpected(structure("déchiffrement : " + what));
    }
    auto key = kestrum::file_key_from_password(*params, doc, *obtained);
    if (!key) return std::unexpected(structure("déchiffrement : " + key.error().display()));
    auto text = strip_password_filler(*obtained);
    if (!text) return std::unexpected(structure("mot de passe utilisateur non représentable"));
    auto reloaded = load_decrypted_with_password(bytes, *text);
    if (!reloaded) return reloaded;
    if (!reloaded->encryption || reloaded->encryption->key != *key) {
        return std::unexpected(structure("mot de passe utilisateur non représentable"));
    }
    return reloaded;
}

EngineResult<LoadedObjectModel> open_encrypted(std::string_view bytes, const kestrum::PdfObjectDocument& doc,
                                               const std::optional<std::string>& password) {
    if (!password) return std::unexpected(structure("document chiffré sans mot de passe utilisable"));
    std::optional<std::int64_t> r;
    if (auto encrypt = kestrum::find_encryption_dictionary(doc)) r = encrypt_integer(**encrypt, doc, "R");
    if (r && *r > 4) {
        auto first = load_decrypted_with_password(bytes, *password);
        if (first) return first;
        auto prepared = kestrum::prepare_password_saslprep(*password);
        if (prepared && *prepared != *password) return load_decrypted_with_password(bytes, *prepared);
        return first;
    }
    return try_user_then_owner(bytes, doc, *password);
}

// A /Pages root without /Kids is read as the only page, as the rendering
// library reads it.
void read_kidless_root_as_page(kestrum::PdfObjectDocument& doc) {
    auto catalog = kestrum::pdf_document_catalog(doc);
    if (!catalog) return;
    const kestrum::PdfObject* pages = (*catalog)->find("Pages");
    if (pages == nullptr || pages->if_reference() == nullptr) return;
    auto root = kestrum::get_pdf_dictionary_by_id(doc, *pages->if_reference());
    if (!root || (*root)->contains("Kids")) return;
    PageTreeListing listing = list_page_tree_pages(doc);
    std::vector<PageTreeEntry> entries;
    for (PageTreeEntry& e : listing.pages) {
        if (!e.unresolved()) entries.push_back(std::move(e));
    }
    if (!normalize_page_tree(doc, std::move(entries), {})) return;
    velto::log::warn(kTarget,
                     "racine de l'arbre des pages sans /Kids : lue comme l'unique page, comme PDFium");
}

struct BufferWriter {
    FPDF_FILEWRITE header;
    std::string* out;
    bool failed;
};

int append_block(FPDF_FILEWRITE* self, const void* data, unsigned long size) {
    auto* w = reinterpret_cast<BufferWriter*>(self);
    try {
        w->out->append(static_cast<const char*>(data), size);
        return 1;
    } catch (const std::bad_alloc&) {
        w->failed = true;
        return 0;
    } catch (const std::length_error&) {
        w->failed = true;
        return 0;
    }
}

}  // namespace

std::string rc4_transform(std::string_view key, std::string_view data) {
    if (key.empty() || key.size() > 256) return {};
    unsigned char s[256];
    for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<unsigned char>(key[static_cast<std::size_t>(i) % key.size()])) & 0xFF;
        std::swap(s[i], s[j]);
    }
    std::string out(data);
    int i = 0;
    int j = 0;
    for (char& c : out) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        c = static_cast<char>(static_cast<unsigned char>(c) ^ s[(s[i] + s[j]) & 0xFF]);
    }
    return out;
}

std::optional<std::string> strip_password_filler(std::string_view b) {
    const std::size_t length = b.size();
    const std::size_t m = std::min<std::size_t>(length, 32);
    const auto filler_tail_matches = [&](std::size_t from) {
        return length - from <= 32 && b.substr(from) == filler().substr(0, length - from);
    };
    for (std::size_t i = 0; i < m; ++i) {
        if (filler_tail_matches(i)) return latin1_to_utf8(b.substr(0, i));
    }
    if (filler_tail_matches(m)) return latin1_to_utf8(b.substr(0, m));
    return std::nullopt;
}

EngineResult<LoadedObjectModel> load_decrypted_with_password(std::string_view bytes,
                                                             std::string_view password) {
    auto parsed = kestrum::parse_pdf_file(kestrum::new_pdf_reader(bytes, std::string(password)));
    if (!parsed) return std::unexpected(structure("déchiffrement : " + parsed.error().display()));
    if (parsed->trailer.contains("Encrypt")) return std::unexpected(structure("déchiffrement impossible"));
    LoadedObjectModel out{std::move(*parsed), std::nullopt};
    out.encryption = out.document.encryption_state;
    return out;
}

EngineResult<LoadedObjectModel> load_pdf_object_model(std::string_view bytes,
                                                      const std::optional<std::string>& password) {
    std::optional<Bytes> rebuilt;
    auto parsed = kestrum::parse_pdf_file(kestrum::new_pdf_reader(bytes));
    if (!parsed) {
        rebuilt = rebuild_header_and_trailer(bytes);
        std::optional<kestrum::PdfObjectDocument> second;
        if (rebuilt) {
            if (auto again = kestrum::parse_pdf_file(kestrum::new_pdf_reader(*rebuilt)))
                second = std::move(*again);
        }
        if (!second) return std::unexpected(structure("lecture : " + parsed.error().display()));
        parsed = std::move(*second);
        bytes = *rebuilt;
    }

    auto finish = [](EngineResult<LoadedObjectModel> loaded) {
        if (loaded) read_kidless_root_as_page(loaded->document);
        return loaded;
    };
    kestrum::PdfObjectDocument& doc = *parsed;
    if (!doc.trailer.contains("Encrypt")) {
        LoadedObjectModel out{std::move(doc), std::nullopt};
        out.encryption = out.document.encryption_state;
        return finish(std::move(out));
    }
    if (!doc.encryption_state && kestrum::encryption_is_identity_only(doc)) {
        if (password) {
            if (auto opened = load_decrypted_with_password(bytes, *password))
                return finish(std::move(opened));
        }
        return finish(LoadedObjectModel{std::move(doc), std::nullopt});
    }
    return finish(open_encrypted(bytes, doc, password));
}

int pdfium_version_number(std::string_view requested) {
    static constexpr std::pair<std::string_view, int> kKnown[] = {
        {"1.0", 10}, {"1.1", 11}, {"1.2", 12}, {"1.3", 13}, {"1.4", 14},
        {"1.5", 15}, {"1.6", 16}, {"1.7", 17}, {"2.0", 20},
    };
    for (const auto& [text, number] : kKnown) {
        if (requested == text) return number;
    }
    int number = 0;
    const auto [end, ec] = std::from_chars(requested.data(), requested.data() + requested.size(), number);
    if (ec == std::errc() && end == requested.data() + requested.size() && !requested.empty()) return number;
    return 17;
}

void fix_saved_pdf_header(const PdfiumFunctions& f, FPDF_DOCUMENT document, std::string& bytes) {
    int version = 0;
    if (!f.FPDF_GetFileVersion(document, &version)) return;
    if (version < 20 || version > 99) return;
    const char major = static_cast<char>('0' + version / 10);
    const char minor = static_cast<char>('0' + version % 10);
    if (bytes.size() >= 8 && bytes.compare(0, 7, "%PDF-1.") == 0 && bytes[7] == minor) bytes[5] = major;
}

EngineResult<std::string> pdfium_save_to_bytes(const PdfiumFunctions& f, FPDF_DOCUMENT document,
                                               const RequestedPdfVersion& version) {
    std::string out;
    BufferWriter writer{{1, &append_block}, &out, false};
    const FPDF_BOOL ok =
        version ? f.FPDF_SaveWithVersion(document, &writer.header, 0, pdfium_version_number(*version))
                : f.FPDF_SaveAsCopy(document, &writer.header, 0);
    if (writer.failed) return std::unexpected(EngineError{EngineError::Pdfium{PdfiumError::Memory}});
    if (!ok) return std::unexpected(EngineError{EngineError::Pdfium{PdfiumError::Unknown}});
    fix_saved_pdf_header(f, document, out);
    return out;
}

}  // namespace core
