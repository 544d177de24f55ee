// Numbered console messages: the catalogues and the routines that show them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/host.h"
#include "platform/dos/dos_machine.h"

namespace kor {

struct MessageEntry {
    std::uint16_t id;
    const char* text;  // a format with %d, %s, %-28s, %1d, %02d; no newline
};

using MessageCatalogue = std::span<const MessageEntry>;

// Catalogue A (appxfer, xferfix) and catalogue B (storykit), in stored order.
MessageCatalogue catalogue_a();
MessageCatalogue catalogue_b();

// One argument of a message: a number (%d, %1d, %02d) or a text (%s, %-28s).
struct MsgArg {
    bool is_text;
    long number;
    std::string_view text;
    MsgArg(int n) : is_text(false), number(n), text() {}
    MsgArg(long n) : is_text(false), number(n), text() {}
    MsgArg(unsigned n) : is_text(false), number(static_cast<long>(n)), text() {}
    MsgArg(std::string_view s) : is_text(true), number(0), text(s) {}
    MsgArg(const char* s) : is_text(true), number(0), text(s) {}
    MsgArg(const std::string& s) : is_text(true), number(0), text(s) {}
};

// What a program's console routines need: the machine (its host's output
// and input, and the drives the program reaches files through), and the
// program's catalogue.
struct Console {
    DosMachine* machine;
    MessageCatalogue catalogue;
};

// The formatted text of a message (the fallback text of message 0 with the id
// when the id is not in the catalogue). Arguments are consumed in order; a
// missing argument formats as 0 or an empty text. Never interprets data as a
// format. The arguments go in byte for byte, as for a pipe or a file.
std::string format_message(MessageCatalogue catalogue, int id, std::initializer_list<MsgArg> args = {});

// Show a message on standard output. The text arguments are data (names,
// bill records, typed lines) and are shown as shown_data shows them; the
// catalogue's own text is written as it stands.
void msg_out(const Console& console, int id, std::initializer_list<MsgArg> args = {});
void msg_line(const Console& console, int id, std::initializer_list<MsgArg> args = {});
void new_line(const Console& console);

// The terminal filter (platform/core/terminal_text.h, shown_on_terminal) by the
// name the callers have long used: whatever the output is.
std::string with_control_bytes_marked(std::string_view text);

// Text that comes from data (a file name, a bill record, a message line of an
// installation bill, a typed line) as it may go to the host's standard output:
// through the terminal filter (platform/core/terminal_text.h) when that is a
// terminal, so that no file can move the cursor, retitle the window or fake a
// message; byte for byte to a pipe or a file.
std::string shown_data(const Host& host, std::string_view text);
// As shown_data for a line read from data whose last byte may be its own line
// feed: that line feed ends the line on the screen as well.
std::string shown_data_line(const Host& host, std::string_view line);
// As shown_data for whole lines of the program's own around data (a
// listing): every line feed stays.
std::string shown_data_lines(const Host& host, std::string_view text);
// As shown_data_lines for standard error (a setting's refused value, a
// message naming a path), filtered when standard error is a terminal.
std::string shown_error_lines(const Host& host, std::string_view text);

}  // namespace kor
