/*
 * Turns a file opened as text into whole lines, and a line into tokens. read_config_line joins as
 * many reads as a line needs, next_token moves a cursor through it, and same_text and
 * driver_file_name serve to judge the pieces.
 */
#include "storykit/config_text.h"

#include "common/ascii.h"

namespace kor::storykit {

int read_config_line(DosFile& file, ConfigLine* line) {
    line->head.clear();
    line->rest.clear();
    if (int rc = file_gets(file, config_read_limit + 1, &line->head)) return rc;
    if (line->head.empty() || line->head.back() == '\n') return 0;
    // A line longer than one read: gather the rest, so that a caller can
    // keep the line whole instead of breaking it into several.
    std::string part;
    for (;;) {
        if (int rc = file_gets(file, config_read_limit + 1, &part)) return rc;
        line->rest += part;
        if (part.empty() || part.back() == '\n') return 0;
    }
}

std::string_view next_token(Tokens& tokens, std::string_view delimiters) {
    std::string_view text = tokens.text;
    std::size_t start = text.find_first_not_of(delimiters, tokens.pos);
    if (start == std::string_view::npos) {
        tokens.pos = text.size();
        return {};
    }
    std::size_t end = text.find_first_of(delimiters, start);
    if (end == std::string_view::npos) end = text.size();
    // Just one delimiter is consumed here; further ones are skipped by the next call, under its
    // own delimiter set.
    tokens.pos = end < text.size() ? end + 1 : end;
    return text.substr(start, end - start);
}

bool same_text(std::string_view a, std::string_view b) { return equal_no_case(a, b); }

std::string_view driver_file_name(std::string_view path) {
    // Dropping the drive first makes C:VIDCARD.SYS, which has no slash, give VIDCARD.SYS.
    if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);
    std::size_t slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace kor::storykit
