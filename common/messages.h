// Numbered console messages: the catalogues and the routines that show them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/host.h"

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

// What a program's console routines need: the host's output and input, and
// the program's catalogue.
struct Console {
    Host* host;
    MessageCatalogue catalogue;
};

// The formatted text of a message (the fallback text of message 0 with the id
// when the id is not in the catalogue). Arguments are consumed in order; a
// missing argument formats as 0 or an empty text. Never interprets data as a
// format.
std::string format_message(MessageCatalogue catalogue, int id, std::initializer_list<MsgArg> args = {});

void msg_out(const Console& console, int id, std::initializer_list<MsgArg> args = {});
void msg_line(const Console& console, int id, std::initializer_list<MsgArg> args = {});
void new_line(const Console& console);

}  // namespace kor
