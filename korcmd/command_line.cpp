/*
 * Turns one command line into a CopyCommand. parse_copy_command cuts the line at its first '>',
 * has words_of split both sides at blanks, and assigns to *command only after every check has
 * passed, so a rejected line leaves it unchanged.
 */
#include "korcmd/command_line.h"

#include "common/ascii.h"

#include <vector>

namespace kor::korcmd {

namespace {

constexpr std::string_view blanks = " \t";

// The views point into `text`, whose characters must outlive them. Text that is empty or all
// blanks gives no words.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while ((pos = text.find_first_not_of(blanks, pos)) != std::string_view::npos) {
        std::size_t end = text.find_first_of(blanks, pos);
        if (end == std::string_view::npos) end = text.size();
        words.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

bool is_copy(std::string_view word) { return equal_no_case(word, "copy"); }

}  // namespace

bool parse_copy_command(std::string_view line, CopyCommand* command) {
    std::string_view copy_part = line;
    std::string_view output;
    if (std::size_t arrow = line.find('>'); arrow != std::string_view::npos) {
        copy_part = line.substr(0, arrow);
        std::vector<std::string_view> file = words_of(line.substr(arrow + 1));
        // One file name, and no second redirection (nor an appending ">>").
        if (file.size() != 1 || file[0].find('>') != std::string_view::npos) return false;
        output = file[0];
    }
    std::vector<std::string_view> words = words_of(copy_part);
    // Exactly three words, so a name cannot contain a blank: "copy a b c" has four and fails.
    if (words.size() != 3 || !is_copy(words[0])) return false;
    command->source = words[1];
    command->target = words[2];
    command->output = output;
    return true;
}

}  // namespace kor::korcmd
