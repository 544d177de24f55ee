// Small text helpers shared by the installer's bill reading and the
// configuration update.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kor::storykit {

// Longest line the installer keeps after tab expansion.
constexpr std::size_t max_expanded_line = 255;

// Each tab becomes blanks up to the next stop (every 8 columns from 0);
// every other byte, the line end included, is copied. The result is cut at
// `limit` characters.
std::string expand_tabs(std::string_view line, std::size_t limit = max_expanded_line);

// The first letter of `drive`, ":\", the directory, a backslash (unless the
// directory already ends in one), then the file name as base (at most 8,
// ended early by a 9th character that is not a dot, then no extension) and
// ".ext" (at most 3). With an empty file name the trailing backslash is
// dropped: ("A:", "system.!kr", "KOR.bom") gives A:\system.!kr\KOR.bom,
// ("C:", "SYSTEM.!kr", "") gives C:\SYSTEM.!kr.
std::string join_path(std::string_view drive, std::string_view directory, std::string_view file_name);

}  // namespace kor::storykit
