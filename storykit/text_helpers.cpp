/*
 * Expands tabs and builds drive paths by appending to a fresh string, so neither function shares
 * state with the other.
 */
#include "storykit/text_helpers.h"

namespace kor::storykit {

std::string expand_tabs(std::string_view line, std::size_t limit) {
    std::string out;
    out.reserve(line.size() < limit ? line.size() : limit);
    for (char c : line) {
        if (out.size() >= limit) break;
        if (c == '\t') {
            // The output length is the current column: after 3 characters a tab adds 5 blanks, at
            // column 8 it adds a full 8.
            std::size_t blanks = 8 - (out.size() % 8);
            while (blanks-- > 0 && out.size() < limit) out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string join_path(std::string_view drive, std::string_view directory, std::string_view file_name) {
    std::string out;
    if (!drive.empty()) out.push_back(drive[0]);
    out += ":\\";
    out += directory;
    if (out.back() != '\\') out.push_back('\\');

    std::string_view base = file_name;
    std::string_view ext;
    std::size_t dot = file_name.find('.');
    if (dot != std::string_view::npos) {
        base = file_name.substr(0, dot);
        ext = file_name.substr(dot + 1);
    }
    if (base.size() > 8) {
        // A ninth character that is not the dot ends the base, and the name
        // then has no extension at all.
        base = base.substr(0, 8);
        // ABCDEFGHI.TXT therefore becomes ABCDEFGH, with .TXT dropped too.
        ext = {};
    }
    if (ext.size() > 3) ext = ext.substr(0, 3);
    out += base;
    if (!ext.empty()) {
        out.push_back('.');
        out += ext;
    }
    // Nothing was appended after the backslash in this case, so the last character is that
    // backslash.
    if (file_name.empty()) out.pop_back();
    return out;
}

}  // namespace kor::storykit
