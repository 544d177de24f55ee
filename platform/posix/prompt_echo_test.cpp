/*
 * Feeds PromptTail the writes of a program one by one and compares what take returns with what the
 * person should see. A second take must return nothing, since the first empties the tail.
 */
#include "platform/posix/prompt_echo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor {
namespace {

// What standard output got since the last read, as the person at the
// terminal is shown it before the next wait.
TEST(PromptTail, ShowsWhatWasAskedSinceTheLastBlankLine) {
    struct Case {
        const char* name;
        std::vector<std::string> writes;
        std::string shown;
    } cases[] = {
        {"a question", {"notice\n", "\n", "KOR source application ? "}, "\nKOR source application ? "},
        {"a diskette request after Copy lines",
         {"  Copy   A\n", "  Copy   B\n", "\n", "Insert diskette 2 in drive A:\n", "Press any key to continue.\n"},
         "\nInsert diskette 2 in drive A:\nPress any key to continue.\n"},
        {"a blank line split over two writes", {"x\n", "\nQ? "}, "\nQ? "},
        {"a blank line as the last write", {"x\n", "\n"}, ""},
        {"no blank line: the last lines only", {"1\n2\n3\n4\n5\n6\nQ? "}, "4\n5\n6\nQ? "},
        {"nothing", {}, ""},
        {"control bytes and a C1 control from data", {"Copy \x1b]0;x\x07 \xc2\x9b" "2J\xc3\xa9\n"},
         "Copy ?]0;x? ?2J\xc3\xa9\n"},
    };
    // For the case without a blank line, the cut falls at the fourth line feed from the end, the
    // one after 3, which leaves 4, 5, 6 and the question.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PromptTail tail;
        for (const std::string& w : c.writes) tail.add(w);
        EXPECT_EQ(tail.take(), c.shown);
        EXPECT_EQ(tail.take(), "") << "shown once";
    }
}

}  // namespace
}  // namespace kor
