/*
 * Feeds byte strings to both terminal filters and compares the exact result, mostly from a table
 * of edge cases.
 */
#include "platform/core/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kor {
namespace {

TEST(TerminalText, ControlBytesAndC1PairsBecomeOneQuestionMarkEach) {
    const struct {
        const char* label;
        // A std::string, not a C string, so that a case can hold a NUL byte; that case gives its
        // length of 9 itself, as the literal alone would end at the NUL.
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"plain", "C:\\APP.!ap", "C:\\APP.!ap"},
        {"below 32 and 127", std::string("a\x00\x1b[2J\x07\r\x7f", 9), "a??[2J???"},
        {"C1 pairs: CSI, the first, the last", "x\xc2\x9b" "2J\xc2\x80\xc2\x9f", "x?2J??"},
        {"C2 before other bytes is text", "\xc2\xa0\xc2\xc2\x9b\xc2", "\xc2\xa0\xc2?\xc2"},
        {"C2 before a control byte", "\xc2\x1b", "\xc2?"},
        {"code-page bytes, a lone 9B", "\x80\x9b\xe9\xff", "\x80\x9b\xe9\xff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(shown_on_terminal(c.bytes), c.shown);
    }
    EXPECT_EQ(shown_on_terminal("a\nb\n"), "a?b?");
    EXPECT_EQ(lines_shown_on_terminal("a\x1b\nb\xc2\x9b\n"), "a?\nb?\n");
}

}  // namespace
}  // namespace kor
