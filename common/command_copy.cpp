#include "common/command_copy.h"

#include <array>
#include <string>

#include "common/ascii.h"
#include "common/copy_engine.h"
#include "common/drive_checks.h"
#include "common/message_ids.h"
#include "platform/dos/command_processor.h"
#include "platform/dos/dos_files.h"

namespace kor {

namespace {

constexpr std::uint32_t command_threshold = 16000;
constexpr std::size_t max_command_line = 127;  // a 128-byte buffer with its NUL
constexpr std::size_t max_dos_path = 127;
constexpr std::size_t check_line_size = 96;    // 95 characters at a time
constexpr int result_invalid = 22;
constexpr std::string_view check_file = "c:\\e.!";

// The decimal value at the start of a word as the run time's atoi reads it:
// leading white space, an optional sign, the digits up to the first other
// character; 0 without digits. Saturated rather than overflowing.
long leading_value(std::string_view word) {
    std::size_t i = 0;
    while (i < word.size() && (word[i] == '\t' || word[i] == '\v' || word[i] == '\f' || word[i] == '\r')) ++i;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
    long value = 0;
    for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) {
        if (value < 1000000) value = value * 10 + (word[i] - '0');
    }
    return negative ? -value : value;
}

// The first two words of a line split at blanks and line feeds.
void first_two_words(std::string_view line, std::string_view* first, std::string_view* second) {
    std::string_view* slots[] = {first, second};
    std::size_t pos = 0;
    for (std::string_view* slot : slots) {
        *slot = {};
        pos = line.find_first_not_of(" \n", pos);
        if (pos == std::string_view::npos) return;
        std::size_t end = line.find_first_of(" \n", pos);
        if (end == std::string_view::npos) end = line.size();
        *slot = line.substr(pos, end - pos);
        pos = end;
    }
}

// Adds the copy command's count lines up and shows every other line, its
// error messages in particular, to the user.
long count_copied(const Console& console, DosFile& file) {
    long count = 0;
    std::string line;
    while (file_gets(file, check_line_size, &line) == 0 && !line.empty()) {
        std::string_view first, second;
        first_two_words(line, &first, &second);
        if (!second.empty() && equal_no_case(second, "file(s)")) {
            count += leading_value(first);
        } else {
            // The command processor's lines carry the names it was given.
            console.machine->host.out(shown_data_line(console.machine->host, line));
        }
    }
    return count;
}

// The command processor's own parsing would take a '>' inside a name for a
// redirection of its output: such a name is not handed over.
bool safe_for_command_line(std::string_view path) { return path.find('>') == std::string_view::npos; }

int run_copy_command(const Console& console, const CommandCopyState& state, std::string_view target,
                     std::string_view source) {
    if (!safe_for_command_line(source) || !safe_for_command_line(target)) return msg_copy_failed;
    std::string command = "copy ";
    command += source;
    command += ' ';
    command += target;
    if (state.check_output) {
        command += " >";
        command += check_file;
    }
    if (command.size() > max_command_line) return msg_copy_failed;
    // Only what this copy's command wrote may count: a check file left from
    // an earlier run must not pass for its output.
    file_delete(*console.machine, check_file);  // failure ignored: usually there is none
    if (run_command_processor(*console.machine, command) != 0) return msg_copy_failed;

    DosFile file;
    if (file_open(*console.machine, check_file, FileMode::read, true, &file) != 0) return msg_copy_failed;
    long count = count_copied(console, file);
    file_close(file);
    return count == 0 ? msg_copy_failed : 0;
}

}  // namespace

int copy_to_dir_sized(const Console& console, CommandCopyState& state, std::string_view directory,
                      std::string_view source, std::uint32_t size, CopyRun* run) {
    std::array<char, max_dos_path> target;
    const std::size_t length = path_in_dir(directory, source, target);
    if (length > target.size()) return result_invalid;
    return copy_by_size(console, state, std::string_view(target.data(), length), source, size, run);
}

int copy_by_size(const Console& console, CommandCopyState& state, std::string_view target,
                 std::string_view source, std::uint32_t size, CopyRun* run) {
    if (size < command_threshold || console.machine->mode == MachineMode::os2) {
        return copy_file(*console.machine, target, source, run);
    }
    return copy_via_command(console, state, target, source);
}

int copy_via_command(const Console& console, CommandCopyState& state, std::string_view target,
                     std::string_view source) {
    if (!state.decided) {
        std::string drive = "C:";
        state.check_output = check_drive(*console.machine, drive) == 0;
        state.decided = true;
    }
    int result = run_copy_command(console, state, target, source);
    file_delete(*console.machine, check_file);  // whether or not it was written; failure ignored
    return result;
}

namespace {

int same_size_and_time(DosMachine& machine, std::string_view a, std::string_view b, const HostStat* b_status) {
    HostStat stat_a, stat_b;
    if (file_stat(machine, a, &stat_a) != 0) return -1;
    if (b_status != nullptr) stat_b = *b_status;
    else if (file_stat(machine, b, &stat_b) != 0) return -1;
    return stat_a.size == stat_b.size && stat_a.mtime_sec == stat_b.mtime_sec ? 1 : 0;
}

}  // namespace

int same_file_in_dir(DosMachine& machine, std::string_view directory, std::string_view path,
                     const HostStat* path_status) {
    std::string name = path_in_dir(directory, path);
    if (name.size() > max_dos_path) return -1;
    return same_size_and_time(machine, name, path, path_status);
}

int same_size_and_time(DosMachine& machine, std::string_view a, std::string_view b) {
    return same_size_and_time(machine, a, b, nullptr);
}

}  // namespace kor
