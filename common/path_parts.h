// Splitting a DOS path into drive, directory, name and extension, with the
// 8.3-era limits on each part.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kor {

constexpr std::size_t max_dir_part = 129;
constexpr std::size_t max_name_part = 8;
constexpr std::size_t max_ext_part = 4;  // the dot included

struct PathParts {
    std::string drive;  // "C:" when the second character is ':', else empty
    std::string dir;    // up to and including the last '\' or '/'; cut to 129
    std::string name;   // between directory and extension; cut to 8
    std::string ext;    // from the last '.' after the directory; cut to 4
};

// Never fails: longer parts are cut ("MYAPPLICATION" -> "MYAPPLIC",
// ".!APX" -> ".!AP"), missing parts are empty.
PathParts split_path(std::string_view path);

}  // namespace kor
