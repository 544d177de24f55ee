/*
 * Runs the line reader, the key functions, a diskette wait and the run timer against a fake host,
 * checking what they return, what they print and what they leave unread. The fake has two sources
 * of keys: `typed_ahead` holds those already waiting, while `input`, read from `input_pos` on,
 * holds what comes only when a call waits for it. A test fills these, calls the function with a
 * console made for one catalogue, then compares the leftovers and `out`. Table rows each build
 * their own fake host, so no keys or output pass from one row to the next.
 */
#include "common/keyboard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/diskette_wait.h"
#include "common/message_ids.h"
#include "common/program_end.h"
#include "tests/support/fake_host.h"

namespace kor {
namespace {

// `capacity` counts the Enter, so 64 leaves room for 63 characters. `rest` shows that a line is
// used up whole even when its text is cut: "YES" with capacity 2 stores "Y" and leaves nothing for
// the next read.
struct LineCase {
    const char* label;
    std::string input;
    std::uint8_t capacity;
    bool cancel;
    std::string text;  // when not cancelled
    std::string rest;  // input left unread afterwards
};

TEST(ReadLine, StoresTheLineOrCancelsTheProgram) {
    // The NUL row passes its length, 6, because a plain literal would end at the NUL. In the
    // escape row the literal is split, since a, b and c are hex digits and would otherwise be
    // taken into \x1b.
    const LineCase cases[] = {
        {"a name", "MYAPP\nnext\n", 64, false, "MYAPP", "next\n"},
        {"empty line is no cancel", "\nnext\n", 64, false, "", "next\n"},
        {"CR LF line end", "c:\r\n", 64, false, "c:", ""},
        {"one character fits capacity 2", "y\n", 2, false, "y", ""},
        {"beyond capacity is refused", "YES\n", 2, false, "Y", ""},
        {"63 of 70 characters fit capacity 64", std::string(70, 'x') + "\n", 64, false, std::string(63, 'x'), ""},
        {"nothing after a NUL", std::string("AB\0CD\n", 6), 64, false, "AB", ""},
        {"last line without LF", "tail", 64, false, "tail", ""},
        {"escape first", "\x1b\nlater\n", 64, true, "", "later\n"},
        {"escape then text", "\x1b" "abc\n", 64, true, "", ""},
        {"carriage return first", "\rabc\n", 64, true, "", ""},
        {"end of input", "", 64, true, "", ""},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.label);
        auto fake = testing::make_fake_host();
        fake.console->input = c.input;
        LineBuffer buffer;
        buffer.capacity = c.capacity;
        // A stale value: the empty-line row passes only if read_line resets the count to 0.
        buffer.count = 9;
        std::optional<int> status;
        try {
            read_line(fake.with(catalogue_a()), buffer);
        } catch (const ProgramEnd& end) {
            status = end.status;
        }
        EXPECT_EQ(fake.console->input.substr(fake.console->input_pos), c.rest);
        EXPECT_EQ(buffer.capacity, c.capacity);
        if (c.cancel) {
            // An empty optional never equals 1, so this also fails when nothing was thrown.
            EXPECT_EQ(status, 1);
            // The first newline ends the input line, the second belongs to the cancel and comes
            // before the message.
            EXPECT_EQ(fake.console->out, "\n\nKOR save terminated.\n");
        } else {
            EXPECT_FALSE(status.has_value());
            EXPECT_EQ(buffer.text, c.text);
            EXPECT_EQ(buffer.count, c.text.size());
            EXPECT_EQ(fake.console->out, "\n");
        }
    }
}

TEST(ReadLine, CancelShowsTheProgramsOwnMessage) {
    auto fake = testing::make_fake_host();
    fake.console->input = "\x1b\n";
    LineBuffer buffer;
    buffer.capacity = 2;
    // Same message id as above; only the catalogue handed to the console changes the wording.
    EXPECT_THROW(read_line(fake.with(catalogue_b()), buffer), ProgramEnd);
    EXPECT_EQ(fake.console->out, "\n\nP29  KOR storykit terminated.\n");
}

// The keys typed before a prompt are dropped as it is shown; the wait then
// takes the next key.
TEST(WaitForKey, DrainsTypeAheadAndWaitsForANewKey) {
    // The cursor key is a string of one NUL, not an empty string, which would be end of input. The
    // high byte must come back as 0xE0 and not as a negative number, because negative means that
    // no key came.
    struct Case {
        const char* label;
        std::deque<int> typed_ahead;
        std::string input;
        int expected;
    } cases[] = {
        {"typed-ahead keys do not count", {'x', 27, 'y'}, "k", 'k'},
        {"escape as the awaited key", {}, "\x1b", 27},
        {"cursor key", {'a'}, std::string(1, '\0'), 0},
        {"end of input is escape", {'a'}, "", 27},
        {"high byte", {}, "\xe0", 0xE0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto fake = testing::make_fake_host();
        fake.console->typed_ahead = c.typed_ahead;
        fake.console->input = c.input;
        // The drain must come first: the wait does not drop waiting keys itself, so the 'x' of the
        // first row would otherwise be the answer.
        discard_typeahead(fake.with(catalogue_a()));
        EXPECT_EQ(wait_for_key(fake.with(catalogue_a())), c.expected);
        EXPECT_TRUE(fake.console->typed_ahead.empty());
        EXPECT_EQ(fake.console->out, "");
    }
}

// A key pressed the moment a diskette request appears counts: the wait,
// which first lets the drives go, drops nothing typed after the prompt.
TEST(WaitForDiskette, AKeyPressedAsTheRequestAppearsCounts) {
    auto fake = testing::make_fake_host();
    fake.console->typed_ahead = {'x'};  // before the request: dropped
    const auto out = fake.host.out;
    auto console = fake.console;
    fake.host.out = [out, console](const std::string& bytes) {
        out(bytes);
        // msg_line hands over text and newline in one call, so the comparison matches exactly
        // once, and 'k' arrives right after the prompt and before the wait.
        if (bytes == "Press any key to continue.\n") console->typed_ahead.push_back('k');
    };
    const Console shown = fake.with(catalogue_a());
    discard_typeahead(shown);
    msg_line(shown, msg_press_any_key);
    EXPECT_TRUE(wait_for_diskette(shown, ""));  // 'k', not the end of input (a cancel)
    EXPECT_TRUE(fake.console->typed_ahead.empty());
    EXPECT_EQ(fake.console->out, "Press any key to continue.\n");
}

TEST(PollEscape, StopsAtEscapeAndLeavesLaterKeysWaiting) {
    struct Case {
        const char* label;
        std::deque<int> typed_ahead;
        bool expected;
        std::deque<int> left;
    } cases[] = {
        {"escape among letters", {'a', 'b', 27, 'c'}, true, {'c'}},
        {"letters only", {'a', 'b'}, false, {}},
        {"nothing waiting", {}, false, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto fake = testing::make_fake_host();
        fake.console->typed_ahead = c.typed_ahead;
        fake.console->input = "\x1b";  // not yet typed: the poll must not wait for it
        EXPECT_EQ(poll_escape(fake.with(catalogue_a())), c.expected);
        EXPECT_EQ(fake.console->typed_ahead, c.left);
        // The Escape in `input` is still to come, so an untouched position proves that the poll
        // did not wait for it.
        EXPECT_EQ(fake.console->input_pos, 0u);
    }
}

TEST(AlertBeep, RingsTheBellAndPrintsNothing) {
    auto fake = testing::make_fake_host();
    alert_beep(fake.with(catalogue_a()));
    // The bell goes through its own host call, so no control byte lands in the output.
    EXPECT_EQ(fake.console->bells, 1);
    EXPECT_EQ(fake.console->out, "");
}

TEST(RunTimed, PrintsMinutesAndSecondsAfterTheWork) {
    // Minutes are not turned into hours: 3725 seconds is 62 minutes and 5 seconds, shown as
    // "62:05". Seconds are padded to two digits, so 125 gives "2:05".
    struct Case {
        std::int64_t seconds;
        int result;
        const char* shown;
    } cases[] = {
        {125, 1, "2:05"}, {0, 0, "0:00"}, {59, 7, "0:59"}, {60, 0, "1:00"},
        {3725, 1, "62:05"}, {-5, 1, "0:00"},  // the clock set back during the work
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        auto fake = testing::make_fake_host();
        auto console = fake.console;
        int got = run_timed(fake.with(catalogue_a()), [&] {
            console->out += "work";
            // Moving the fake clock inside the work makes the elapsed time exact without sleeping,
            // as run_timed reads the clock just before and just after it.
            console->now += c.seconds;
            return c.result;
        });
        EXPECT_EQ(got, c.result);
        // "work" standing first shows that the time is printed only once the work is done.
        EXPECT_EQ(console->out, std::string("work\nRunning time(mins:secs): ") + c.shown + "\n");
    }
}

}  // namespace
}  // namespace kor
