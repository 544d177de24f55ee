/*
 * Checks the terminal key reader and the line editor against scripted input, so no terminal and no
 * real waiting are involved. For the key reader, a list of bytes and pauses is played through a
 * Script, and the keys that come out are compared with the expected ones. For the line editor, a
 * list of finished keys goes in, and edit() records the result, the line, the echoed bytes and the
 * bells. The two halves share no state; a script that runs out stands for a terminal that has gone
 * away.
 */
#include "platform/posix/terminal_input.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/core/host.h"

namespace kor {
namespace {

// Lies outside 0..255 and differs from byte_timeout and byte_end, so it cannot be mistaken for a
// byte or a result.
constexpr int pause = -100;  // longer than an escape sequence's bytes ever are apart

// Plays a script of bytes and pauses. A read without limit waits through a
// pause; a limited one ends at it. After the script the terminal is gone.
struct Script {
    std::vector<int> events;
    std::size_t pos = 0;
    int next(int timeout_ms) {
        while (pos < events.size() && events[pos] == pause) {
            ++pos;
            // The pause is used up by the read that timed out, so the following read gets the byte
            // behind it.
            if (timeout_ms >= 0) return byte_timeout;
        }
        return pos < events.size() ? events[pos++] : byte_end;
    }
};

// Collects keys until key_end. For 27, pause, '[', 'A' the limited read after the Escape meets the
// pause, so 27 comes out alone and the other two bytes follow as plain keys.
std::vector<int> keys_of(std::vector<int> events) {
    Script script{std::move(events)};
    // The source holds a reference to script, which must outlive keys.
    TerminalKeys keys{[&script](int ms) { return script.next(ms); }};
    std::vector<int> out;
    for (int key = next_terminal_key(keys, -1); key != key_end; key = next_terminal_key(keys, -1)) out.push_back(key);
    return out;
}

TEST(TerminalKeys, EscapeAloneOrAsTheStartOfOneKey) {
    using Keys = std::vector<int>;
    struct Case {
        const char* name;
        Keys events;
        Keys keys;
    };
    const Case cases[] = {
        {"letter", {'a'}, {'a'}},
        {"lone escape", {27, pause}, {27}},
        {"escape at the end", {27}, {27}},
        {"cursor up", {27, '[', 'A'}, {0}},
        {"application cursor", {27, 'O', 'B'}, {0}},
        {"function key", {27, '[', '1', '5', '~'}, {0}},
        {"modified cursor", {27, '[', '1', ';', '5', 'C', 'x'}, {0, 'x'}},
        {"console function key", {27, '[', '[', 'A', 'y'}, {0, 'y'}},
        {"two keys in a row", {27, '[', 'A', 27, 'O', 'P'}, {0, 0}},
        {"escape then cursor", {27, 27, '[', 'D'}, {27, 0}},
        {"escape then letter", {27, 'q'}, {27, 'q'}},
        {"escape, pause, bracket", {27, pause, '[', 'A'}, {27, '[', 'A'}},
        {"sequence cut by a pause", {27, '[', pause, 'A'}, {0, 'A'}},
    };
    for (const Case& c : cases) EXPECT_EQ(keys_of(c.events), c.keys) << c.name;
}

TEST(TerminalKeys, NoWaitReportsNothingWaiting) {
    // The first call uses up the pause, the second gets 'k', the third finds the script at its
    // end.
    Script script{{pause, 'k'}};
    TerminalKeys keys{[&script](int ms) { return script.next(ms); }};
    EXPECT_EQ(next_terminal_key(keys, 0), key_none);
    EXPECT_EQ(next_terminal_key(keys, 0), 'k');
    EXPECT_EQ(next_terminal_key(keys, 0), key_end);
}

struct EditResult {
    bool ok;
    std::string line;
    std::string echo;
    int bells;
};

EditResult edit(int capacity, std::vector<int> keys) {
    // The line starts as "unset", so a test expecting an empty line shows that the editor cleared
    // it.
    EditResult r{false, "unset", "", 0};
    std::size_t pos = 0;
    LineEditorIo io;
    // Keys that run out without Enter look to the editor like a lost terminal.
    io.next_key = [&] { return pos < keys.size() ? keys[pos++] : key_end; };
    io.echo = [&](const std::string& bytes) { r.echo += bytes; };
    io.bell = [&] { ++r.bells; };
    r.ok = edit_terminal_line(io, capacity, &r.line);
    return r;
}

// Meant for ASCII: where char is signed, a byte above 0x7f would become a negative key, which is
// why 0xe9 is given below as a number.
std::vector<int> typed(const std::string& text) { return {text.begin(), text.end()}; }

TEST(TerminalLineEditor, EchoStoreRefuseEraseAndCancel) {
    struct Case {
        const char* name;
        int capacity;
        std::vector<int> keys;
        std::string line;
        std::string echo;
        int bells;
    };
    // With capacity 3, "abc\bd\r" stores a and b, rings once for c, rubs out b with "\b \b" and
    // has room for d: the line is "ad".
    const Case cases[] = {
        {"enter ends, not stored", 64, typed("abc\r"), "abc", "abc", 0},
        {"lf ends too", 64, typed("ab\n"), "ab", "ab", 0},
        {"empty line", 64, typed("\r"), "", "", 0},
        {"capacity minus one stored", 4, typed("abcde\r"), "abc", "abc", 2},
        {"capacity 2: one character", 2, typed("yn\r"), "y", "y", 1},
        {"refusal lasts until enter", 3, typed("abc\bd\r"), "ad", "ab\b \bd", 1},
        {"backspace", 64, typed("abx\bc\r"), "abc", "abx\b \bc", 0},
        {"del", 64, typed("ab\x7f\r"), "a", "ab\b \b", 0},
        {"backspace on empty line", 64, typed("\b\ba\r"), "a", "a", 0},
        {"escape first cancels", 64, {27, 'x', '\r'}, "\x1b", "", 0},
        {"escape erases typed line", 64, typed("ab\x1b" "cd\r"), "cd", "ab\b \b\b \bcd", 0},
        {"escape after erasing all cancels", 64, typed("a\b\x1b"), "\x1b", "a\b \b", 0},
        {"cursor key and controls ignored", 64, {'a', 0, '\t', 1, 0xe9, 'b', '\r'}, "ab", "ab", 0},
        {"escape at capacity 1", 1, {27}, "\x1b", "", 0},
    };
    for (const Case& c : cases) {
        const EditResult r = edit(c.capacity, c.keys);
        EXPECT_TRUE(r.ok) << c.name;
        EXPECT_EQ(r.line, c.line) << c.name;
        EXPECT_EQ(r.echo, c.echo) << c.name;
        EXPECT_EQ(r.bells, c.bells) << c.name;
    }
}

TEST(TerminalLineEditor, TerminalGoneMidLineIsEndOfInput) {
    const EditResult r = edit(64, typed("abc"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.line, "");
}

}  // namespace
}  // namespace kor
