// Small files for the save tests: a base revision from numbered objects and
// update sections appended to it by hand, as a library or another tool
// would write them.
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "../load/pdf_fixture.h"

namespace save_test {

// The offset the last "startxref" names.
inline std::size_t last_xref(const std::string& pdf) {
    const std::size_t at = pdf.rfind("startxref");
    return static_cast<std::size_t>(std::stoull(pdf.substr(at + 9)));
}

// The catalog's number as the base's last trailer naming one gives it.
inline std::string root_of(const std::string& pdf) {
    std::size_t at = pdf.rfind("/Root");
    at = pdf.find_first_of("0123456789", at);
    return pdf.substr(at, pdf.find(' ', at) - at);
}

// One update section (classic table) replacing or adding the objects; the
// trailer keeps the base's /Root and adds the extra entries.
inline std::string append_update(const std::string& base, const std::map<int, std::string>& objects, int size,
                                 const std::string& trailer_extra = "") {
    std::string pdf = base;
    std::map<int, std::size_t> offsets;
    for (const auto& [number, body] : objects) {
        offsets[number] = pdf.size();
        pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n";
    for (const auto& [number, offset] : offsets) {
        char line[64];
        std::snprintf(line, sizeof line, "%d 1\n%010zu 00000 n \n", number, offset);
        pdf += line;
    }
    pdf += "trailer\n<</Size " + std::to_string(size) + "/Root " + root_of(base) + " 0 R" + trailer_extra +
           "/Prev " + std::to_string(last_xref(base)) + ">>\nstartxref\n" + std::to_string(xref) +
           "\n%%EOF\n";
    return pdf;
}

inline std::string stream(const std::string& dict, const std::string& data) {
    return "<<" + dict + "/Length " + std::to_string(data.size()) + ">>\nstream\n" + data + "\nendstream";
}

inline bool qpdf_checks(const std::string& bytes, const std::string& password = "") {
    if (!fixture::have_tool("qpdf")) return true;
    const auto dir = fixture::temp_dir();
    fixture::write_file(dir / "c.pdf", bytes);
    const std::string pw = password.empty() ? "" : " --password=" + password;
    return std::system(
               ("qpdf --check" + pw + " '" + (dir / "c.pdf").string() + "' >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace save_test
