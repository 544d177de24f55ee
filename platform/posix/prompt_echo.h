// A run whose standard output is redirected while a person types at the
// terminal: what the program asks before it waits must reach that person
// too. The host's console keeps the tail of standard output since the last
// read and shows it on the terminal when a read is about to wait.
#pragma once

#include <string>
#include <string_view>

namespace kor {

// Lines kept at most: a question or a diskette request and the line before
// it, never the whole listing of Copy lines that came before.
constexpr std::size_t prompt_tail_lines = 4;

struct PromptTail {
    std::string text;  // standard output since the last read, from its last blank line on

    // Standard output got `bytes`.
    void add(std::string_view bytes);
    // What to show before a wait: the blank line and what follows it, its
    // control bytes (but its line ends) shown as '?' as data on a terminal
    // is; empty when nothing new was asked.
    // Afterwards the tail is empty.
    std::string take();
};

}  // namespace kor
