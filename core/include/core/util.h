// Small helpers shared by application and engine modules: a file: address
// for a path, forgiving comparisons of paths and texts, and the starts of
// the non-blank lines of a text. (The atomic write of a data file is
// atomic_write_bytes in core/atomic_write.h.)
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// "file://" + the path with every byte outside A-Z a-z 0-9 - . / _ ~ written
// as %XX: /tmp/a b gives file:///tmp/a%20b. A path that does not start with
// "/" gets one more "/" (a drive path "C:/x" gives file:///C:/x, keeping only
// the drive's colon). Bytes that are not UTF-8 are taken as U+FFFD.
std::string file_url_from_path(const std::filesystem::path& path);

// Same components, or the same text, or the same text after full Unicode
// lower-casing. Nothing is looked up on disk.
bool paths_equal_ignoring_case(const std::filesystem::path& a, const std::filesystem::path& b);

// Every run of Unicode white space collapsed to one space, none at the ends.
std::string collapse_white_space(std::string_view text);
bool texts_equal_ignoring_spacing(std::string_view a, std::string_view b);

// Character offsets (not bytes) of the first character of every non-blank
// line after the first non-blank line.
std::vector<std::size_t> nonblank_line_starts(std::string_view text);

}  // namespace core
