#include "platform/posix/piped_input.h"

#include <cstddef>

#include "platform/core/host.h"

namespace kor {

bool read_piped_line(const ByteSource& next_byte, int capacity, std::string* line) {
    line->clear();
    const std::size_t keep = capacity > 1 ? static_cast<std::size_t>(capacity - 1) : 0;
    // A carriage return is held back until we know whether a line feed
    // follows it; only then can it be dropped or stored in its place.
    bool held_cr = false;
    bool read_any = false;
    auto store = [&](char c) {
        if (line->size() < keep) line->push_back(c);
    };
    for (;;) {
        const int byte = next_byte();
        if (byte < 0) return read_any;
        read_any = true;
        if (byte == '\n') return true;
        if (held_cr) store('\r');
        held_cr = byte == '\r';
        if (!held_cr) store(static_cast<char>(byte));
    }
}

int read_piped_key(const ByteSource& next_byte) {
    const int byte = next_byte();
    return byte < 0 ? key_end : byte;
}

}  // namespace kor
