// kestrum_probe: looks into a PDF file with the object library and writes it
// back, for tests and for checking files from the command line.
//
//   kestrum_probe info FILE [--password P]
//   kestrum_probe ids FILE [--password P]
//   kestrum_probe pages FILE [--password P]
//   kestrum_probe content FILE PAGENO [--password P]
//   kestrum_probe write FILE OUT [--password P] [--xref table|stream] [--compress]
//                 [--compact] [--reencrypt] [--encrypt aes128|aes256 --user U --owner O]
//   any command: --log-level error|warn|info|debug|trace
//
// Exit status: 0 done, 1 failure (its debug form on stderr), 2 a password is needed.
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kestrum/crypt_filters.h"
#include "kestrum/encryption.h"
#include "kestrum/filters.h"
#include "kestrum/object_stream_writer.h"
#include "kestrum/page_tree.h"
#include "kestrum/reader.h"
#include "kestrum/writer.h"
#include "velto/log.h"

using namespace kestrum;

namespace {

constexpr int kOk = 0;
constexpr int kFailure = 1;
constexpr int kNeedsPassword = 2;
constexpr std::size_t kContentLimit = std::size_t{256} << 20;

struct Options {
    std::string command;
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;  // --name value
    std::map<std::string, bool> flags;          // --name
};

int usage() {
    std::cerr << "usage: kestrum_probe info|ids|pages FILE | content FILE PAGENO | write FILE OUT [options]\n"
                 "options: --password P --xref table|stream --compress --compact --reencrypt\n"
                 "         --encrypt aes128|aes256 --user U --owner O --log-level LEVEL\n";
    return kFailure;
}

std::optional<Options> parse_options(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    Options o;
    o.command = argv[1];
    const std::vector<std::string> with_value = {"--password", "--xref",  "--encrypt",
                                                 "--user",     "--owner", "--log-level"};
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) {
            o.positional.push_back(arg);
            continue;
        }
        bool takes_value = false;
        for (const auto& name : with_value) takes_value = takes_value || name == arg;
        if (takes_value) {
            if (i + 1 >= argc) return std::nullopt;
            o.values[arg] = argv[++i];
        } else if (arg == "--compress" || arg == "--compact" || arg == "--reencrypt") {
            o.flags[arg] = true;
        } else {
            return std::nullopt;
        }
    }
    return o;
}

int fail(const std::string& what) {
    std::cerr << what << "\n";
    return kFailure;
}

int fail(const PdfObjectError& error) {
    return fail(error.debug());
}

std::optional<std::string> read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Loaded {
    std::string bytes;
    PdfReadOutcome outcome;
};

// Reads FILE; an exit status when that fails or needs a password.
std::variant<Loaded, int> load(const Options& o) {
    if (o.positional.empty()) return usage();
    Loaded loaded;
    auto bytes = read_whole_file(o.positional[0]);
    if (!bytes) return fail("cannot read " + o.positional[0]);
    loaded.bytes = std::move(*bytes);
    std::optional<ByteString> password;
    if (auto it = o.values.find("--password"); it != o.values.end()) password = it->second;
    auto outcome = read_pdf_file(new_pdf_reader(loaded.bytes, password));
    if (!outcome) {
        if (outcome.error().kind() == PdfObjectErrorKind::InvalidPassword) {
            std::cerr << outcome.error().debug() << "\n";
            return kNeedsPassword;
        }
        return fail(outcome.error());
    }
    loaded.outcome = std::move(*outcome);
    return loaded;
}

std::string encryption_text(const PdfObjectDocument& doc) {
    if (doc.encryption_state) {
        return "V" + std::to_string(doc.encryption_state->v) + " R" + std::to_string(doc.encryption_state->r);
    }
    auto dict = find_encryption_dictionary(doc);
    if (!dict) return "no";
    auto number = [&](const char* key) {
        const PdfObject* v = (*dict)->find(key);
        return v != nullptr && v->if_integer() != nullptr ? std::to_string(*v->if_integer())
                                                          : std::string("?");
    };
    return "V" + number("V") + " R" + number("R");
}

int info(const Loaded& loaded) {
    const PdfObjectDocument& doc = loaded.outcome.document;
    std::cout << "status: " << (loaded.outcome.needs_password ? "needs-password" : "ok") << "\n"
              << "version: " << doc.version << "\n"
              << "pages: " << pdf_page_map(doc).size() << "\n"
              << "objects: " << doc.objects.size() << "\n"
              << "max object: " << doc.max_object_number << "\n"
              << "xref: " << (doc.reference_table.kind == kXrefKindTable ? "table" : "stream")
              << (doc.xref_start == 0 ? " (rebuilt)" : "") << "\n"
              << "encryption: " << encryption_text(doc) << "\n";
    return loaded.outcome.needs_password ? kNeedsPassword : kOk;
}

int ids(const Loaded& loaded) {
    for (const auto& [id, object] : loaded.outcome.document.objects) {
        std::cout << id.number << " " << id.generation << " " << pdf_object_type_name(object);
        const PdfDictionary* dict = object.if_dictionary();
        if (const PdfStream* s = object.if_stream()) dict = &s->dictionary;
        if (dict != nullptr) {
            if (auto type = pdf_dict_type_name(*dict)) std::cout << " /" << *type;
        }
        std::cout << "\n";
    }
    return loaded.outcome.needs_password ? kNeedsPassword : kOk;
}

int pages(const Loaded& loaded) {
    if (loaded.outcome.needs_password) return kNeedsPassword;
    auto map = pdf_page_map(loaded.outcome.document);
    for (std::uint32_t n = 1; n <= map.size(); ++n) {
        const ObjectId id = *map.page(n);
        std::cout << n << " " << id.number << " " << id.generation << "\n";
    }
    return kOk;
}

int content(const Loaded& loaded, const Options& o) {
    if (loaded.outcome.needs_password) return kNeedsPassword;
    if (o.positional.size() < 2) return usage();
    const PdfObjectDocument& doc = loaded.outcome.document;
    const long number = std::strtol(o.positional[1].c_str(), nullptr, 10);
    auto page = number > 0 ? pdf_page_map(doc).page(static_cast<std::uint32_t>(number)) : std::nullopt;
    if (!page)
        return fail(PdfObjectError{PdfObjectError::PageNumberNotFound{static_cast<std::uint32_t>(number)}});
    auto dict = get_pdf_dictionary_by_id(doc, *page);
    if (!dict) return fail(dict.error());
    auto contents = pdf_dict_get(**dict, "Contents");
    if (!contents) return fail(contents.error());
    auto resolved = dereference_pdf_object(doc, **contents);
    if (!resolved) return fail(resolved.error());
    std::vector<const PdfObject*> parts;
    if (const PdfArray* array = resolved->second->if_array()) {
        for (const PdfObject& item : *array) parts.push_back(&item);
    } else {
        parts.push_back(resolved->second);
    }
    std::string out;
    for (const PdfObject* part : parts) {
        auto stream_value = dereference_pdf_object(doc, *part);
        if (!stream_value) return fail(stream_value.error());
        auto stream = pdf_object_as_stream(*stream_value->second);
        if (!stream) return fail(stream.error());
        auto decoded = decode_pdf_stream_limited(**stream, kContentLimit);
        if (!decoded) return fail(decoded.error());
        out += *decoded;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kOk;
}

std::string random_string(std::size_t n) {
    std::string out(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) return {};
    return out;
}

// A new standard-security-handler state with the given passwords.
std::expected<PdfEncryptionState, std::string> new_encryption(PdfObjectDocument& doc,
                                                              const std::string& method,
                                                              const std::string& user,
                                                              const std::string& owner) {
    constexpr std::int64_t kAllPermissions = -4;
    PdfEncryptionParameters params;
    params.p = kAllPermissions;
    params.encrypt_metadata = true;
    PdfEncryptionState state;
    // Revision 4 keys depend on the file identifier; readers expect one in
    // every encrypted file.
    if (!doc.trailer.contains("ID")) {
        const std::string id = random_string(16);
        pdf_dict_insert(doc.trailer, "ID",
                        PdfObject(PdfArray{PdfObject::string(id, PdfStringFormat::Hexadecimal),
                                           PdfObject::string(id, PdfStringFormat::Hexadecimal)}));
    }
    auto text = [](const DecryptionError& e) { return e.display(); };
    if (method == "aes256") {
        params.v = 5;
        params.r = 6;
        params.key_length = 256;
        const std::string key = random_string(32);
        if (key.size() != 32) return std::unexpected("no random bytes");
        auto user_prepared = prepare_password(6, user);
        auto owner_prepared = prepare_password(6, owner);
        if (!user_prepared) return std::unexpected(text(user_prepared.error()));
        if (!owner_prepared) return std::unexpected(text(owner_prepared.error()));
        auto u = compute_user_values_r6(6, key, *user_prepared);
        if (!u) return std::unexpected(text(u.error()));
        params.u = u->first;
        params.ue = u->second;
        auto o = compute_owner_values_r6(params, key, *owner_prepared);
        if (!o) return std::unexpected(text(o.error()));
        params.o = o->first;
        params.oe = o->second;
        auto perms = compute_perms_value(params.p, true, key);
        if (!perms) return std::unexpected(text(perms.error()));
        params.perms = *perms;
        state.key = key;
        state.crypt_filters["StdCF"] = std::make_shared<Aes256CryptFilter>();
    } else if (method == "aes128") {
        params.v = 4;
        params.r = 4;
        params.key_length = 128;
        const ByteString user_bytes = prepare_password_pdfdoc(user);
        const ByteString owner_bytes = prepare_password_pdfdoc(owner);
        auto o = compute_owner_value(params, owner_bytes, user_bytes);
        if (!o) return std::unexpected(text(o.error()));
        params.o = *o;
        auto key = compute_file_key(params, doc, user_bytes);
        if (!key) return std::unexpected(text(key.error()));
        auto u = compute_user_value(params, doc, user_bytes);
        if (!u) return std::unexpected(text(u.error()));
        params.u = *u;
        state.key = *key;
        state.crypt_filters["StdCF"] = std::make_shared<Aes128CryptFilter>();
    } else {
        return std::unexpected("unknown encryption method " + method + " (aes128 or aes256)");
    }
    state.key_length = params.key_length;
    state.stream_filter = "StdCF";
    state.string_filter = "StdCF";
    state.o = params.o;
    state.oe = params.oe;
    state.u = params.u;
    state.ue = params.ue;
    state.perms = params.perms;
    state.v = params.v;
    state.r = params.r;
    state.p = params.p;
    state.encrypt_metadata = params.encrypt_metadata;
    return state;
}

int write(Loaded loaded, const Options& o) {
    if (loaded.outcome.needs_password) return kNeedsPassword;
    if (o.positional.size() < 2) return usage();
    PdfObjectDocument doc = std::move(loaded.outcome.document);
    std::optional<PdfEncryptionState> encryption;
    if (o.flags.count("--reencrypt") != 0) {
        if (!doc.encryption_state) return fail("--reencrypt: the file is not encrypted");
        encryption = doc.encryption_state;
    }
    if (auto method = o.values.find("--encrypt"); method != o.values.end()) {
        auto user = o.values.find("--user");
        auto owner = o.values.find("--owner");
        if (user == o.values.end() || owner == o.values.end())
            return fail("--encrypt needs --user and --owner");
        auto state = new_encryption(doc, method->second, user->second, owner->second);
        if (!state) return fail("encryption: " + state.error());
        encryption = std::move(*state);
    }
    doc.encryption_state.reset();
    if (auto xref = o.values.find("--xref"); xref != o.values.end()) {
        if (xref->second == "table") {
            doc.reference_table.kind = kXrefKindTable;
        } else if (xref->second == "stream") {
            doc.reference_table.kind = kXrefKindStream;
        } else {
            return fail("--xref takes table or stream");
        }
    }
    if (o.flags.count("--compress") != 0) compress_document_streams(doc);

    ByteString out;
    if (o.flags.count("--compact") != 0) {
        auto saved = save_with_object_streams(std::move(doc), encryption);
        if (!saved) return fail(saved.error().message);
        out = std::move(*saved);
    } else {
        if (encryption) {
            auto encrypted = encrypt_pdf_document(doc, *encryption);
            if (!encrypted) return fail(encrypted.error());
        }
        auto written = write_pdf_document(doc, out);
        if (!written) return fail(written.error().debug());
    }
    std::ofstream file(o.positional[1], std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    file.close();
    if (!file) return fail("cannot write " + o.positional[1]);
    return kOk;
}

}  // namespace

int main(int argc, char** argv) {
    auto options = parse_options(argc, argv);
    if (!options) return usage();
    velto::log::set_max_level(velto::log::Level::Off);
    if (auto level = options->values.find("--log-level"); level != options->values.end()) {
        velto::log::Level parsed = velto::log::Level::Off;
        if (!velto::log::parse_level(level->second, &parsed)) return usage();
        velto::log::set_max_level(parsed);
        velto::log::add_sink(velto::log::make_stderr_sink());
    }
    const std::string& command = options->command;
    if (command != "info" && command != "ids" && command != "pages" && command != "content" &&
        command != "write") {
        return usage();
    }
    auto loaded = load(*options);
    int status;
    if (auto* code = std::get_if<int>(&loaded)) {
        status = *code;
    } else {
        Loaded& l = std::get<Loaded>(loaded);
        if (command == "info") {
            status = info(l);
        } else if (command == "ids") {
            status = ids(l);
        } else if (command == "pages") {
            status = pages(l);
        } else if (command == "content") {
            status = content(l, *options);
        } else {
            status = write(std::move(l), *options);
        }
    }
    velto::log::flush();
    return status;
}
