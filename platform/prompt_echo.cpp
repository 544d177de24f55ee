#include "platform/prompt_echo.h"

#include <algorithm>

namespace kor {

namespace {

// A terminal obeys these as it obeys ESC: C0 controls, DEL, and the UTF-8
// form of a C1 control (C2 80 .. C2 9F). The line feed is the text's own.
std::string marked_for_terminal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c1) {
            out += '?';
            ++i;
        } else if ((byte < 32 && byte != '\n') || byte == 127) {
            out += '?';
        } else {
            out += text[i];
        }
    }
    return out;
}

// From the last blank line on (kept: it sets the question off on the
// screen as in the output), and no more than the last few lines.
void cut_to_tail(std::string& text) {
    if (const std::size_t blank = text.rfind("\n\n"); blank != std::string::npos) text.erase(0, blank + 1);
    std::size_t lines = 0;
    for (std::size_t i = text.size(); i-- > 0;) {
        // A line feed at the very end closes the last line, it starts none.
        if (text[i] == '\n' && i + 1 < text.size() && ++lines == prompt_tail_lines) {
            text.erase(0, i + 1);
            return;
        }
    }
}

}  // namespace

void PromptTail::add(std::string_view bytes) {
    text.append(bytes);
    cut_to_tail(text);
}

std::string PromptTail::take() {
    std::string shown = text == "\n" ? std::string() : marked_for_terminal(text);
    text.clear();
    return shown;
}

}  // namespace kor
