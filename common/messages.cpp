// Formatting and showing catalogue messages. The catalogue texts use a small
// subset of printf conversions; they are interpreted here, one typed argument
// per conversion, so that no text coming from data is ever used as a format.
#include "common/messages.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "common/hints.h"
#include "platform/core/terminal_text.h"

namespace kor {

namespace {

const MessageEntry* find_entry(MessageCatalogue catalogue, int id) {
    for (const MessageEntry& entry : catalogue) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

// A conversion: optional flags '-' and '0', an optional width, then 'd' or 's'.
struct Conversion {
    bool left = false;
    bool zero = false;
    std::size_t width = 0;
    char kind = 0;
    std::size_t length = 0;  // characters of the format it spans, '%' included
};

// Parses the conversion at format[pos] == '%'; kind stays 0 if it is not one
// of ours (it is then copied literally).
Conversion parse_conversion(std::string_view format, std::size_t pos) {
    Conversion c;
    std::size_t i = pos + 1;
    for (; i < format.size() && (format[i] == '-' || format[i] == '0'); ++i) {
        (format[i] == '-' ? c.left : c.zero) = true;
    }
    // Widths stay small in the catalogues; a runaway digit string is not ours.
    std::size_t digits = 0;
    for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i, ++digits) {
        if (digits < 3) c.width = c.width * 10 + static_cast<std::size_t>(format[i] - '0');
    }
    if (digits > 3 || i >= format.size()) return c;
    if (format[i] == 'd' || format[i] == 's') {
        c.kind = format[i];
        c.length = i + 1 - pos;
    }
    return c;
}

// How text arguments reach the output: as they are, or marked for a terminal.
enum class ArgumentTexts { as_they_are, marked };

std::string argument_text(const Conversion& c, const MsgArg* arg, ArgumentTexts texts) {
    if (arg == nullptr) return c.kind == 'd' ? "0" : "";
    if (!arg->is_text) return std::to_string(arg->number);
    return texts == ArgumentTexts::marked ? shown_on_terminal(arg->text) : std::string(arg->text);
}

void append_padded(std::string& out, const Conversion& c, std::string_view text) {
    if (text.size() >= c.width) {
        out += text;
    } else if (c.left) {
        out += text;
        out.append(c.width - text.size(), ' ');
    } else if (c.zero && c.kind == 'd') {
        // Zeros go between the sign and the digits, as printf puts them.
        std::size_t sign = (!text.empty() && text[0] == '-') ? 1 : 0;
        out += text.substr(0, sign);
        out.append(c.width - text.size(), '0');
        out += text.substr(sign);
    } else {
        out.append(c.width - text.size(), ' ');
        out += text;
    }
}

// Appends the formatted text to `out`.
void format_text(std::string& out, std::string_view format, std::initializer_list<MsgArg> args,
                 ArgumentTexts texts) {
    out.reserve(out.size() + format.size() + 64);
    auto next = args.begin();
    std::size_t pos = 0;
    while (pos < format.size()) {
        if (format[pos] != '%') {
            // The text up to the next conversion goes in as one piece: a
            // line is formatted for every file copied.
            const std::size_t run_end = std::min(format.find('%', pos), format.size());
            out.append(format, pos, run_end - pos);
            pos = run_end;
            continue;
        }
        if (pos + 1 < format.size() && format[pos + 1] == '%') {
            out += '%';
            pos += 2;
            continue;
        }
        Conversion c = parse_conversion(format, pos);
        if (c.kind == 0) {
            out += format[pos++];
            continue;
        }
        const MsgArg* arg = next != args.end() ? &*next++ : nullptr;
        if (arg != nullptr && arg->is_text && texts == ArgumentTexts::as_they_are) {
            append_padded(out, c, arg->text);  // nothing to mark: no copy of its own
        } else {
            append_padded(out, c, argument_text(c, arg, texts));
        }
        pos += c.length;
    }
}

// Appends the message to `out`. The fallback is the first stored entry,
// whatever its id, with the unknown id as its only argument.
void format_entry(std::string& out, MessageCatalogue catalogue, int id, std::initializer_list<MsgArg> args,
                  ArgumentTexts texts) {
    if (const MessageEntry* entry = find_entry(catalogue, id)) return format_text(out, entry->text, args, texts);
    if (catalogue.empty()) {
        out += std::to_string(id);
        return;
    }
    format_text(out, catalogue.front().text, {MsgArg(id)}, texts);
}

std::string format_entry(MessageCatalogue catalogue, int id, std::initializer_list<MsgArg> args,
                         ArgumentTexts texts) {
    std::string out;
    format_entry(out, catalogue, id, args, texts);
    return out;
}

ArgumentTexts argument_texts(const Console& console) {
    return console.machine->host.out_is_terminal ? ArgumentTexts::marked : ArgumentTexts::as_they_are;
}

std::string shown_message(const Console& console, int id, std::initializer_list<MsgArg> args) {
    return format_entry(console.catalogue, id, args, argument_texts(console));
}

}  // namespace

std::string format_message(MessageCatalogue catalogue, int id, std::initializer_list<MsgArg> args) {
    return format_entry(catalogue, id, args, ArgumentTexts::as_they_are);
}

namespace {

// Where msg_line puts a line together. A line is shown for every file
// copied: it goes where the last one was, storage and all (still written
// whole, at once). A line shown while another is being written (from the
// output itself) gets storage of its own.
class LineStorage {
public:
    LineStorage() : took_kept_(!kept_in_use_) { kept_in_use_ = true; }
    ~LineStorage() {
        if (took_kept_) kept_in_use_ = false;
    }
    LineStorage(const LineStorage&) = delete;
    LineStorage& operator=(const LineStorage&) = delete;
    std::string& line() {
        std::string& text = took_kept_ ? kept_ : own_;
        text.clear();
        return text;
    }

private:
    static thread_local std::string kept_;
    static thread_local bool kept_in_use_;
    bool took_kept_;
    std::string own_;
};

thread_local std::string LineStorage::kept_;
thread_local bool LineStorage::kept_in_use_ = false;

void show_hint(const Console& console, int id, std::initializer_list<MsgArg> args) {
    std::string_view first_text;
    for (const MsgArg& arg : args) {
        if (arg.is_text) {
            first_text = arg.text;
            break;
        }
    }
    show_message_hint(*console.machine, id, first_text);
}

}  // namespace

void msg_out(const Console& console, int id, std::initializer_list<MsgArg> args) {
    console.machine->host.out(shown_message(console, id, args));
    show_hint(console, id, args);
}

void msg_line(const Console& console, int id, std::initializer_list<MsgArg> args) {
    LineStorage storage;
    std::string& line = storage.line();
    format_entry(line, console.catalogue, id, args, argument_texts(console));
    line += '\n';
    console.machine->host.out(line);
    show_hint(console, id, args);
}

void new_line(const Console& console) { console.machine->host.out("\n"); }

std::string with_control_bytes_marked(std::string_view text) { return shown_on_terminal(text); }

std::string shown_data(const Host& host, std::string_view text) {
    return host.out_is_terminal ? shown_on_terminal(text) : std::string(text);
}

std::string shown_data_line(const Host& host, std::string_view line) {
    if (!host.out_is_terminal || !line.ends_with('\n')) return shown_data(host, line);
    return shown_on_terminal(line.substr(0, line.size() - 1)) + "\n";
}

std::string shown_data_lines(const Host& host, std::string_view text) {
    return host.out_is_terminal ? lines_shown_on_terminal(text) : std::string(text);
}

std::string shown_error_lines(const Host& host, std::string_view text) {
    return host.err_is_terminal ? lines_shown_on_terminal(text) : std::string(text);
}

}  // namespace kor
