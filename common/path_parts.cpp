/*
 * Takes the drive and directory off the front, then the extension off the back, so each search
 * sees only what is left and the remainder is the name.
 */
#include "common/path_parts.h"

#include <algorithm>

namespace kor {

PathParts split_path(std::string_view path) {
    PathParts parts;
    if (path.size() >= 2 && path[1] == ':') {
        parts.drive = std::string(path.substr(0, 2));
        path.remove_prefix(2);
    }
    std::size_t slash = path.find_last_of("\\/");
    if (slash != std::string_view::npos) {
        parts.dir = std::string(path.substr(0, std::min(slash + 1, max_dir_part)));
        // Drops the whole directory even when its copy was cut, so none of it spills into the
        // name.
        path.remove_prefix(slash + 1);
    }
    std::size_t dot = path.rfind('.');
    if (dot != std::string_view::npos) {
        parts.ext = std::string(path.substr(dot, max_ext_part));
        path = path.substr(0, dot);
    }
    parts.name = std::string(path.substr(0, max_name_part));
    return parts;
}

}  // namespace kor
