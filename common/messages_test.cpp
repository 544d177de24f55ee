/*
 * Checks the message catalogues, the formatter and the console routines against literal expected
 * text. Stored entries are pinned by position, named ids by the start of their text, and
 * formatting by whole results, on the real catalogues and on small local tables with formats
 * chosen for the test. The output tests run on a fake host that captures standard output and
 * error, and switch its terminal flag to compare filtered output with byte-for-byte output.
 */
#include "common/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/catalogue_a_ids.h"
#include "common/catalogue_b_ids.h"
#include "tests/support/fake_host.h"

namespace kor {
namespace {

// The position is checked as well as the id because stored order is not numeric: in catalogue A id
// 22 stands tenth, id 36 fifteenth and id 3 sixteenth, so a sorted table would fail.
struct StoredEntry {
    const char* catalogue;
    std::size_t position;  // 1-based, as stored
    std::uint16_t id;
    const char* text;
};

// Everything but an exact "A" selects catalogue B, so a table row has to spell the name just so.
MessageCatalogue by_name(const std::string& name) { return name == "A" ? catalogue_a() : catalogue_b(); }

TEST(Catalogues, HoldTheirEntriesInStoredOrder) {
    // The rows below are a sample. An entry appended at the end shifts none of their positions, so
    // these totals are what shows it.
    EXPECT_EQ(catalogue_a().size(), 55u);
    EXPECT_EQ(catalogue_b().size(), 43u);
    const StoredEntry cases[] = {
        {"A", 1, 0, "Z99  INTERNAL: Message %d not in SRMSG.cnc."},
        {"A", 10, 22, "Q99  INTERNAL:Invalid argument"},
        {"A", 15, 36, "Q99  INTERNAL: Resource deadlock would occur "},
        {"A", 16, 3, "Q3  Target drive is a read only drive"},
        {"A", 19, 32, "Q32  Data cyclic redundancy error occured"},
        {"A", 20, 2600, "KOR source application ? "},
        {"A", 43, 2814, "  Copy   %-28s to %s"},
        {"A", 45, 2819, "Q819  Drive %s must be an drive letter followed by a \":\"."},
        {"A", 49, 2828, "Target path %s is to long save/restore failed."},
        {"A", 50, 2829, "KOR save terminated."},
        {"A", 54, 2853, "Q99  INTERNAL: Unexpected error writing to file"},
        {"A", 55, 2634, "Q634  Application %s is in use by another run; try again when it has finished."},
        {"B", 1, 0, "P99  INTERNAL: Message %d not in SKMSG.cnc."},
        {"B", 16, 2601, "KOR target drive ? (default %s)"},
        {"B", 17, 2620, "P20  File %s not found.  Incorrect diskette volume."},
        {"B", 24, 2807, "Please read the \"Getting Started\" section of the User's Guide."},
        {"B", 32, 2819, "P19  Drive %s must be a drive letter followed by a \":\"."},
        {"B", 33, 2822, "Drive %s is write protected."},
        {"B", 36, 2829, "P29  KOR storykit terminated."},
        {"B", 37, 2901, "C:\\CONFIG.BAK already exists. Do you want to replace it (Y/N)? "},
        {"B", 39, 2903, "P903  The C:\\CONFIG.SYS file needs to be changed."},
        {"B", 42, 2906, "Do you want to automatically update it (Y/N)? "},
        {"B", 43, 2907, "P907  C:\\CONFIG.SYS is being updated by another run; try again when it has finished."},
    };
    for (const StoredEntry& c : cases) {
        SCOPED_TRACE(std::string(c.catalogue) + " position " + std::to_string(c.position));
        MessageCatalogue catalogue = by_name(c.catalogue);
        // Stops the test before the index could run past the span; a position equal to the size is
        // still valid, since position 55 reads element 54.
        ASSERT_LE(c.position, catalogue.size());
        const MessageEntry& entry = catalogue[c.position - 1];
        EXPECT_EQ(entry.id, c.id);
        // Wrapping one side in a std::string compares the characters; two plain pointers would be
        // compared by address.
        EXPECT_EQ(std::string(entry.text), c.text);
    }
}

struct FormatCase {
    const char* label;
    const char* catalogue;
    int id;
    std::vector<std::string> texts;  // text arguments, in order
    const char* expected;
};

// The names are what the code reads; a name on the wrong number shows
// another text, above all where the two catalogues word one number apart.
TEST(MessageIds, NameTheTextsOfTheirCatalogue) {
    // Only the start of each text is compared, so a row has to reach just far enough to tell its
    // message from the others.
    const struct {
        const char* catalogue;
        int id;
        std::string_view text_start;
    } cases[] = {
        {"A", cat_a::msg_listed_file_missing, "Q620  File %s is in application list"},
        {"A", cat_a::msg_same_file, "Q99  INTERNAL: Source and target file"},
        {"A", cat_a::msg_cannot_open_source, "Q622  Unable to open source file"},
        {"A", cat_a::msg_cannot_open_target, "Q623  Unable to open target file"},
        {"A", cat_a::msg_insert_diskette, "Insert diskette %d"},
        {"A", cat_a::msg_wrong_volume, "Q625  Diskette %s is not the correct volume."},
        {"A", cat_a::msg_target_path_too_long, "Target path %s is to long"},
        {"B", cat_b::msg_wrong_diskette_volume, "P20  File %s not found."},
        {"B", cat_b::msg_same_drives, "P21  Source drive and target drive"},
        {"B", cat_b::msg_listed_file_missing, "P22  File %s is listed in KOR.bom"},
        {"B", cat_b::msg_cannot_open_output, "P23  Unable to open output file"},
        {"B", cat_b::msg_insert_target_diskette, "Insert target diskette %d"},
        {"B", cat_b::msg_ask_replace_backup, "C:\\CONFIG.BAK already exists."},
    };
    for (const auto& c : cases) {
        const MessageCatalogue catalogue = by_name(c.catalogue);
        // The entries are searched directly, not through format_message, so that a missing id
        // shows up as missing and not as a fallback text.
        const auto entry = std::find_if(catalogue.begin(), catalogue.end(),
                                        [&](const MessageEntry& e) { return e.id == c.id; });
        // An ASSERT, because the next check dereferences the iterator and must not do so at the
        // end of the catalogue.
        ASSERT_NE(entry, catalogue.end()) << c.catalogue << " " << c.id;
        EXPECT_TRUE(std::string_view(entry->text).starts_with(c.text_start)) << c.catalogue << " " << entry->text;
    }
    // These ids carry no catalogue prefix because both catalogues must hold them, though each may
    // word the text its own way.
    for (int shared : {msg_press_any_key, msg_copying, msg_copy_failed, msg_drive_not_letter, msg_drive_write_protected,
                       msg_drive_not_ready, msg_drive_not_valid, msg_cancelled}) {
        for (const char* name : {"A", "B"}) {
            // Message 0 reads "not in SRMSG.cnc." in A and "not in SKMSG.cnc." in B, so the common
            // piece "not in S" reveals the fallback in either. Rewording message 0 means changing
            // this piece too.
            EXPECT_EQ(format_message(by_name(name), shared).find("not in S"), std::string::npos) << name << shared;
        }
    }
}

TEST(FormatMessage, FormatsCatalogueTextsAndFallsBackToTheFirstEntry) {
    // In message 2814 the 28 of %-28s is a least width, not a limit: the 8 characters of A:\X._ST
    // get 20 blanks after them, while the 37-character name goes in whole. In the fallback rows
    // the id fills the %d and the caller's arguments are dropped, as with 2840 and "x".
    const FormatCase cases[] = {
        {"cancel A", "A", 2829, {}, "KOR save terminated."},
        {"cancel B", "B", 2829, {}, "P29  KOR storykit terminated."},
        {"stream error in A", "A", 32, {}, "Q32  Data cyclic redundancy error occured"},
        {"stream error only in A", "B", 32, {}, "P99  INTERNAL: Message 32 not in SKMSG.cnc."},
        {"prompt only in A", "B", 2600, {}, "P99  INTERNAL: Message 2600 not in SKMSG.cnc."},
        {"tape target only in A", "B", 2633, {}, "P99  INTERNAL: Message 2633 not in SKMSG.cnc."},
        {"fallback ignores arguments", "B", 2840, {"x"}, "P99  INTERNAL: Message 2840 not in SKMSG.cnc."},
        {"system call only in B", "A", 2803, {"DosOpen"}, "Z99  INTERNAL: Message 2803 not in SRMSG.cnc."},
        {"config question only in B", "A", 2906, {}, "Z99  INTERNAL: Message 2906 not in SRMSG.cnc."},
        {"unknown everywhere", "A", 9999, {}, "Z99  INTERNAL: Message 9999 not in SRMSG.cnc."},
        {"padded name", "A", 2814, {"A:\\X._ST", "C:\\APP.!ap"},
         "  Copy   A:\\X._ST                     to C:\\APP.!ap"},
        {"name longer than the pad", "B", 2814, {"C:\\A.!ap\\VERYLONGNAME.123456789012345", "D:"},
         "  Copy   C:\\A.!ap\\VERYLONGNAME.123456789012345 to D:"},
        {"data is never a format", "A", 2614, {"C:\\%s%d%n%%.!ap"}, "Q614  Application C:\\%s%d%n%%.!ap, does not exist."},
        {"missing text argument", "A", 2824, {}, "Q824  Drive  is not valid."},
        {"trailing blank kept", "A", 2601, {}, "KOR target application ? "},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::string got;
        // An initializer list has its length fixed where it is written, so the vector cannot be
        // handed on and each count needs its own call. A row with more than two texts would need
        // another branch.
        if (c.texts.empty()) got = format_message(by_name(c.catalogue), c.id);
        else if (c.texts.size() == 1) got = format_message(by_name(c.catalogue), c.id, {c.texts[0]});
        else got = format_message(by_name(c.catalogue), c.id, {c.texts[0], c.texts[1]});
        EXPECT_EQ(got, c.expected);
    }
}

TEST(FormatMessage, FormatsNumbersWithWidthsAndFlags) {
    // The first entry has id 5, not 0, and id 1 occurs twice, so the table shows both that the
    // fallback goes by position and that a lookup takes the first match.
    static const MessageEntry entries[] = {
        {5, "fallback %d"},
        {1, "[%1d:%02d]"},
        {2, "[%5d|%-4d|%02d]"},
        {3, "[%s|%d]"},
        {4, "100%% [%q] %"},
        {1, "second entry with id 1 is never found"},
    };
    const MessageCatalogue catalogue = entries;
    // 62 is wider than the 1 of %1d and is written whole; 5 is filled with a zero to two digits.
    EXPECT_EQ(format_message(catalogue, 1, {62, 5}), "[62:05]");
    EXPECT_EQ(format_message(catalogue, 1, {0, 0}), "[0:00]");
    // 42 gets three blanks before it and 7 three after it. The sign of -5 counts towards the width
    // of two, so no zero is added.
    EXPECT_EQ(format_message(catalogue, 2, {42, 7, -5}), "[   42|7   |-5]");
    EXPECT_EQ(format_message(catalogue, 2, {-3, 1, 123}), "[   -3|1   |123]");
    // A number for %s shows as decimal text, a text for %d as itself;
    // nothing reads memory the argument does not have.
    EXPECT_EQ(format_message(catalogue, 3, {17, "x"}), "[17|x]");
    // With no arguments at all, %s gives an empty text and %d gives 0.
    EXPECT_EQ(format_message(catalogue, 3), "[|0]");
    // Only %% shrinks to one percent sign; the unknown %q and the lone % at the end are copied as
    // they stand.
    EXPECT_EQ(format_message(catalogue, 4), "100% [%q] %");
    // The fallback is the first stored entry, whatever its id.
    EXPECT_EQ(format_message(catalogue, 77, {"ignored"}), "fallback 77");
}

TEST(MessageRoutines, WriteExactBytesToStandardOutput) {
    auto fake = testing::make_fake_host();
    // Both consoles write to the one captured buffer, so the comparison below also checks the
    // order of calls across the two catalogues.
    Console a = fake.with(catalogue_a());
    Console b = fake.with(catalogue_b());
    // msg_out adds no line feed, which leaves a prompt's answer on the same line; msg_line adds
    // one after the text.
    msg_out(a, 2600);
    EXPECT_EQ(fake.console->out, "KOR source application ? ");
    fake.console->out.clear();
    msg_line(a, 2810, {2, "A:"});
    msg_line(b, 2601, {"C:"});
    new_line(a);
    // Id 3 is stored in A but not in B, so this line is the fallback; it goes to standard output
    // like any other message, and standard error stays empty.
    msg_line(b, 3);
    EXPECT_EQ(fake.console->out,
              "Insert diskette 2 in drive A:\n"
              "KOR target drive ? (default C:)\n"
              "\n"
              "P99  INTERNAL: Message 3 not in SKMSG.cnc.\n");
    EXPECT_EQ(fake.console->err, "");
}

// On a terminal the text arguments are data and lose their control bytes;
// the catalogue's own text, tabs and line ends included, stays as it is, and
// so does everything when standard output is a pipe or a file.
TEST(MessageRoutines, ControlBytesOfDataShowAsQuestionMarksOnATerminal) {
    static const MessageEntry entries[] = {
        {0, "fallback %d"},
        {1, "\t[%-12s|%s]\r"},
    };
    // Some literals are split, as in "A\x7f" "B", because a hex escape takes in every hex digit
    // after it and would swallow the B. The NUL row gives its length of 3, or the string would end
    // at the NUL. The pair C2 9B becomes a single mark, while a lone 9B passes unchanged.
    struct Case {
        const char* label;
        std::string name;
        std::string on_terminal;  // the name as msg_line shows it there
    } cases[] = {
        {"window title", "\x1b]0;title\x07", "?]0;title?"},
        {"cursor control", "A\x1b[2J\x1b[HB", "A?[2J?[HB"},
        {"carriage return", "X\rQ99  fake", "X?Q99  fake"},
        {"line feed", "X\nY", "X?Y"},
        {"delete", "A\x7f" "B", "A?B"},
        {"tab", "A\tB", "A?B"},
        {"NUL and 31", std::string("A\0\x1f", 3), "A??"},
        {"bytes from 128 up", "\x80\x9b\xe9\xff", "\x80\x9b\xe9\xff"},
        {"a UTF-8 encoded C1 control", "A\xc2\x9b" "2J", "A?2J"},
        {"plain", "C:\\APP.!ap", "C:\\APP.!ap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto fake = testing::make_fake_host();
        const Console console{&fake.machine, entries};
        fake.host.out_is_terminal = true;
        msg_out(console, 1, {c.name, c.name});
        msg_line(console, 1, {c.name, "D:"});
        std::string padded = c.on_terminal;
        // The pad is worked out from the marked text, so filtering has to come before formatting.
        // The C1 row is 5 bytes raw but 4 once marked, and gets 8 blanks, not 7.
        if (padded.size() < 12) padded.append(12 - padded.size(), ' ');
        EXPECT_EQ(fake.console->out, "\t[" + padded + "|" + c.on_terminal + "]\r" + "\t[" + padded + "|D:]\r\n");
        EXPECT_EQ(shown_data(fake.host, c.name), c.on_terminal);

        // The captured output accumulates, so it is emptied before the second half.
        fake.console->out.clear();
        // The flag changes under a console that is already built, so the routines have to consult
        // it at each call.
        fake.host.out_is_terminal = false;
        msg_line(console, 1, {c.name, c.name});
        padded = c.name;
        if (padded.size() < 12) padded.append(12 - padded.size(), ' ');
        EXPECT_EQ(fake.console->out, "\t[" + padded + "|" + c.name + "]\r\n");
        EXPECT_EQ(shown_data(fake.host, c.name), c.name);
        // format_message is given no host and so leaves control bytes alone; the absent second
        // argument is empty.
        EXPECT_EQ(format_message(entries, 1, {c.name}), "\t[" + padded + "|]\r");
    }
}

TEST(MessageRoutines, ADataLineKeepsOnlyItsOwnLineEnd) {
    auto fake = testing::make_fake_host();
    fake.host.out_is_terminal = true;
    EXPECT_EQ(shown_data_line(fake.host, "File not found - \x1b]0;x\x07\n"), "File not found - ?]0;x?\n");
    // Only the very last line feed survives: the one after "a" and the carriage return before the
    // end are both marked.
    EXPECT_EQ(shown_data_line(fake.host, "a\nb\r\n"), "a?b?\n");
    // A line without a line feed of its own is not given one.
    EXPECT_EQ(shown_data_line(fake.host, "cut short\x1b"), "cut short?");
    EXPECT_EQ(shown_data_line(fake.host, ""), "");
    fake.host.out_is_terminal = false;
    EXPECT_EQ(shown_data_line(fake.host, "a\nb\r\n\x1b"), "a\nb\r\n\x1b");
}

}  // namespace
}  // namespace kor
