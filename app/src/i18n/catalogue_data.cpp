// The five catalogues are compiled into the program; no catalogue file is
// read at run time.
#include "catalogue_data.h"

#ifndef VELTO_CATALOGUE_DIR
#error "VELTO_CATALOGUE_DIR must name the folder of the .ftl files"
#endif

#define VELTO_EMBED(symbol, file)                 \
    asm(".section .rodata\n"                      \
        ".global " #symbol                        \
        "_begin\n"                                \
        ".hidden " #symbol                        \
        "_begin\n"                                \
        ".balign 16\n" #symbol                    \
        "_begin:\n"                               \
        ".incbin \"" VELTO_CATALOGUE_DIR "/" file \
        "\"\n"                                    \
        ".global " #symbol                        \
        "_end\n"                                  \
        ".hidden " #symbol "_end\n" #symbol       \
        "_end:\n"                                 \
        ".byte 0\n"                               \
        ".previous\n")

VELTO_EMBED(velto_catalogue_fr, "fr.ftl");
VELTO_EMBED(velto_catalogue_en, "en.ftl");
VELTO_EMBED(velto_catalogue_de, "de.ftl");
VELTO_EMBED(velto_catalogue_es, "es.ftl");
VELTO_EMBED(velto_catalogue_it, "it.ftl");

extern "C" {
extern const char velto_catalogue_fr_begin[], velto_catalogue_fr_end[];
extern const char velto_catalogue_en_begin[], velto_catalogue_en_end[];
extern const char velto_catalogue_de_begin[], velto_catalogue_de_end[];
extern const char velto_catalogue_es_begin[], velto_catalogue_es_end[];
extern const char velto_catalogue_it_begin[], velto_catalogue_it_end[];
}

namespace app::detail {

std::string_view embedded_catalogue(std::uint8_t language) {
    auto view = [](const char* begin, const char* end) {
        return std::string_view(begin, static_cast<std::size_t>(end - begin));
    };
    switch (language) {
        case 0:
            return view(velto_catalogue_fr_begin, velto_catalogue_fr_end);
        case 1:
            return view(velto_catalogue_en_begin, velto_catalogue_en_end);
        case 2:
            return view(velto_catalogue_de_begin, velto_catalogue_de_end);
        case 3:
            return view(velto_catalogue_es_begin, velto_catalogue_es_end);
        case 4:
            return view(velto_catalogue_it_begin, velto_catalogue_it_end);
        default:
            return {};
    }
}

}  // namespace app::detail
