#include "platform/posix/prompt_echo.h"

#include "platform/core/terminal_text.h"

namespace kor {

namespace {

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
    std::string shown = text == "\n" ? std::string() : lines_shown_on_terminal(text);
    text.clear();
    return shown;
}

}  // namespace kor
