/*
 * Both functions are one left-to-right pass over the bytes, differing in whether a line feed
 * stays.
 */
#include "platform/core/terminal_text.h"

namespace kor {

namespace {

// The bounds test comes first: a C2 that ends the text has no partner and stays as text.
bool is_c1_pair(std::string_view bytes, std::size_t at) {
    if (at + 1 >= bytes.size() || static_cast<unsigned char>(bytes[at]) != 0xC2) return false;
    const auto next = static_cast<unsigned char>(bytes[at + 1]);
    return next >= 0x80 && next <= 0x9F;
}

std::string shown(std::string_view bytes, bool keep_line_feeds) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\n' && keep_line_feeds) {
            out += '\n';
        } else if (byte < 32 || byte == 127) {
            out += '?';
        } else if (is_c1_pair(bytes, i)) {
            out += '?';
            // Steps over the pair's second byte too; otherwise C2 9B would give '?' followed by a
            // bare 9B.
            ++i;
        } else {
            out += bytes[i];
        }
    }
    return out;
}

}  // namespace

std::string shown_on_terminal(std::string_view bytes) { return shown(bytes, false); }

std::string lines_shown_on_terminal(std::string_view text) { return shown(text, true); }

}  // namespace kor
