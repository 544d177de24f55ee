/*
 * Runs the start-up against drives held in temporary directories and compares the settings, the
 * exact screen text and the exit status. The shared set-up puts different definition files on A:
 * and C:, so the flags and letters that come out show which one was read. Tables that run the
 * start-up build a new set-up for each row, arrange its input or files, call run and check what
 * followed the notice. The last tests call apply_selection_line directly and check how the columns
 * of one line become flags and drive letters.
 */
#include "storykit/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "common/program_end.h"
#include "storykit/definition_file.h"
#include "storykit/testing/installer_fixture.h"

namespace kor::storykit {
namespace {

using testing::InstallerFixture;

// Maps A:, C: and D: and makes C: the current drive, where a run outside install mode finds its
// definition file; an install run reads the one on A:. status holds the outcome of the last run: 0
// when start_up returned, otherwise the code carried by ProgramEnd.
struct StartUp : InstallerFixture {
    int status = 0;

    StartUp() {
        map('A');
        map('C');
        map('D');
        work_in('C');
        // Only A:'s definition file selects code 1: it tells which was read.
        write('A', "copy.!ap/storykit.def", "C A 1 0 0\r\n");
        // In copyoff mode the first two letters also become the drives, so a run that keeps this
        // file ends with source D: and target A:.
        write('C', "copy.!ap/storykit.def", "D A 0 0 0\r\n");
    }
    // Runs the start-up; returns what followed the notice.
    std::string run(const std::vector<std::string>& args) {
        // ProgramEnd is the one expected way out besides a return; another exception leaves run
        // and fails the test.
        try {
            start_up(installer, args);
            status = 0;
        } catch (const ProgramEnd& end) {
            status = end.status;
        }
        // The notice is printed before arguments and drives are looked at, so it must lead the
        // output even when start-up fails.
        EXPECT_EQ(out().substr(0, start_notice.size()), start_notice);
        return out().substr(start_notice.size());
    }
};

// The default is A: outside install mode and C: in it, so the prompt alone tells which mode was
// taken.
const std::string prompt_a = "KOR target drive ? (default A:)";
const std::string prompt_c = "KOR target drive ? (default C:)";

TEST(StartNotice, FiveLinesTheFirstFollowedByAnEmptyLine) {
    std::string_view n = start_notice;
    ASSERT_EQ(n.back(), '\n');
    std::size_t first_end = n.find('\n');
    EXPECT_EQ(n.substr(first_end, 2), "\n\n");
    // Five lines of text and one empty line make six line feeds.
    EXPECT_EQ(std::count(n.begin(), n.end(), '\n'), 6);
    for (char c : n) EXPECT_NE(c, '%');
}

TEST(StartUpName, ArgumentZeroDecidesInstallMode) {
    struct Case {
        std::string argv0;
        bool install;
        std::string source;
        std::string prompt;
    };
    // A marker for a path that is known only once the row's set-up has made its directories; the
    // loop puts the real one in its place. In DOS form that path lies in the root of A:, so it
    // counts as an install start.
    const std::string inside_a = "@A/INSTALL.EXE";  // a host path in drive A:
    // Five characters decide. A:\INFO.EXE shares a:\IN with a:\INSTALL and passes. C:\INSTALL.EXE
    // begins with C:\IN, which matches neither C:INS nor a:\IN, and INST ends one character too
    // soon.
    const Case cases[] = {
        {"A:\\INSTALL.EXE", true, "A:", prompt_c},  {"B:\\INSTALL.EXE", false, "C:", prompt_a},
        {"C:INSTALL", true, "A:", prompt_c},        {"install", true, "A:", prompt_c},
        {"A:\\INFO.EXE", true, "A:", prompt_c},     {"C:\\INSTALL.EXE", false, "C:", prompt_a},
        {"INST", false, "C:", prompt_a},            {"storykit", false, "C:", prompt_a},
        {inside_a, true, "A:", prompt_c},           {"/nowhere/INSTALL.EXE", false, "C:", prompt_a},
    };
    for (const Case& c : cases) {
        StartUp s;
        std::string argv0 = c.argv0 == inside_a ? s.volume('A') + "/INSTALL.EXE" : c.argv0;
        // An empty answer accepts the default, so the target checked below is the one its mode
        // set.
        s.input("\n");
        std::string shown = s.run({argv0});
        SCOPED_TRACE(c.argv0);
        EXPECT_EQ(s.status, 0);
        EXPECT_EQ(shown, "\n" + c.prompt + "\n");
        EXPECT_EQ(s.settings().install_mode, c.install);
        EXPECT_EQ(s.settings().code1_option, c.install);  // A:'s definition file
        EXPECT_EQ(s.settings().source_drive, c.source);
        EXPECT_EQ(s.settings().target_drive, c.install ? "C:" : "A:");
    }
}

TEST(StartUpArguments, FirstArgumentIsCopyoffOrTheTargetDrive) {
    struct Case {
        std::vector<std::string> args;
        int status;
        bool copyoff;
        std::string target;
        std::string shown;
    };
    // A rejected argument shows two line feeds before its message, one from start_up and one from
    // take_drive_argument. The target then stays A:, the default set before the argument was
    // looked at. Words after the first argument have no effect.
    const Case cases[] = {
        {{"copyoff"}, 0, true, "A:", ""},
        {{"COPYOFF"}, 0, true, "A:", ""},
        {{"copyoff2"}, 1, false, "A:", "\n\nP19  Drive copyoff2 must be a drive letter followed by a \":\".\n"},
        {{"d"}, 0, false, "D:", "\n"},
        {{" d: ", "more", "args"}, 0, false, "D:", "\n"},
        {{"xyz"}, 1, false, "A:", "\n\nP19  Drive xyz must be a drive letter followed by a \":\".\n"},
        {{"q"}, 1, false, "A:", "\n\nDrive Q: is not valid.\n"},
    };
    for (const Case& c : cases) {
        StartUp s;
        std::vector<std::string> args{"storykit"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string shown = s.run(args);
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(s.settings().copyoff_mode, c.copyoff);
        EXPECT_EQ(s.settings().target_drive, c.target);
        // A rejected argument ends the run before the definition file is read, so the source is
        // still empty. Otherwise copyoff takes D: from the file on C:, and a plain start takes the
        // current drive C:.
        EXPECT_EQ(s.settings().source_drive, c.status == 0 ? (c.copyoff ? "D:" : "C:") : "");
    }
}

TEST(StartUpPrompt, AnswersDefaultsAndRepeats) {
    struct Case {
        std::string input;
        int status;
        std::string target;
        std::string shown;
    };
    const std::string p = prompt_a + "\n";
    // A refused answer shows its message between two line feeds and the prompt comes again with
    // the same default. Esc and the end of the input both end the run with status 1 and leave the
    // target at A:. A typed letter keeps its case, so d gives d: here where the argument d gives
    // D:.
    const Case cases[] = {
        {"\n", 0, "A:", "\n" + p},
        {"   \n", 0, "A:", "\n" + p},
        {"d\n", 0, "d:", "\n" + p},
        {"dx\n", 0, "d:", "\n" + p},  // room for one character only
        {"q\n\n", 0, "A:", "\n" + p + "\nDrive Q: is not valid.\n\n" + p},
        {"1\nc\n", 0, "c:", "\n" + p + "\nDrive 1: is not valid.\n\n" + p},
        {"\x1b\n", 1, "A:", "\n" + p + "\nP29  KOR storykit terminated.\n"},
        {"", 1, "A:", "\n" + p + "\nP29  KOR storykit terminated.\n"},
        {"q\n", 1, "A:", "\n" + p + "\nDrive Q: is not valid.\n\n" + p + "\nP29  KOR storykit terminated.\n"},
    };
    for (const Case& c : cases) {
        StartUp s;
        s.input(c.input);
        std::string shown = s.run({"storykit"});
        SCOPED_TRACE(c.input);
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(s.settings().target_drive, c.target);
    }
}

TEST(StartUpDrives, CapacityDecidesLargeAndFailuresEndTheRun) {
    struct Case {
        std::string line;  // copyoff: source and target letters
        // Wider than the 32-bit total that classify_drive works with, so a row can give a capacity
        // beyond that range.
        std::uint64_t source_total;
        std::uint64_t target_total;
        int status;
        bool source_large;
        bool target_large;
        std::string shown;
    };
    // The first two rows put one side and then the other a single byte over the limit. 1440 * 1024
    // is 1474560, below 2200000, so that target is not large. X: and Q: are not mapped, N: is
    // mapped but holds no volume, and C alone leaves the target empty, hence the two blanks in its
    // message.
    const Case cases[] = {
        {"C A", 2200000, 2200001, 0, false, true, ""},
        {"C A", 2200001, 2200000, 0, true, false, ""},
        {"C A", 1ull << 40, 1440 * 1024, 0, true, false, ""},  // saturated, still large
        {"X A", 0, 0, 1, false, false, "Drive X: is not valid.\n"},
        {"C Q", 0, 0, 1, false, false, "Drive Q: is not valid.\n"},
        {"C N", 0, 0, 1, false, false, "Drive N: is not ready.\n"},
        {"C", 0, 0, 1, false, false, "Drive  is not valid.\n"},  // no target column
    };
    for (const Case& c : cases) {
        StartUp s;
        Drive& n = *drive_of(s.fake.machine.drives, 'N');
        n.mapped = true;
        n.volumes = {s.volume('N')};  // never made: an empty drive
        s.write('C', "copy.!ap/storykit.def", c.line + "\n");
        s.total_bytes[s.volume('C')] = c.source_total;
        s.total_bytes[s.volume('A')] = c.target_total;
        std::string shown = s.run({"storykit", "copyoff"});
        SCOPED_TRACE(c.line);
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(shown, c.shown);
        // start_up ends at the first drive that fails, so a failed row has no complete set of
        // drive classes to compare.
        if (c.status != 0) continue;
        EXPECT_EQ(s.settings().source_is_large, c.source_large);
        EXPECT_EQ(s.settings().target_is_large, c.target_large);
        EXPECT_EQ(s.settings().source_removable, 0);
        EXPECT_NE(s.settings().target_removable, 0);
    }
}

TEST(StartUpDrives, DriveWithSeveralVolumesIsRemovable) {
    StartUp s;
    s.map('E', 2);
    s.write('C', "copy.!ap/storykit.def", "E C\n");
    // Writing a file makes a volume directory exist. Without one the capacity query would fail, as
    // it does for N: in the test above, and the run would not reach status 0.
    s.write('E', "x", "");
    s.run({"storykit", "copyoff"});
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(s.settings().source_drive, "E:");
    EXPECT_NE(s.settings().source_removable, 0);
    EXPECT_EQ(s.settings().target_removable, 0);
}

TEST(DefinitionFile, FailuresShowTheirMessageAndEndWithStatusOne) {
    struct Case {
        std::string name;
        std::function<void(StartUp&)> arrange;
        std::string shown;
    };
    // Each row breaks one thing in a set-up that otherwise works. All of them run with copyoff,
    // which asks no question, so the text after the notice is the failure message alone.
    const Case cases[] = {
        {"working directory unreadable",
         [](StartUp& s) { s.fake.host.getcwd = [](std::string*) { return false; }; },
         "\nP17  Copy failed storykit aborted.\n"},
        {"no definition file", [](StartUp& s) { std::remove((s.volume('C') + "/copy.!ap/storykit.def").c_str()); },
         "\nP99  INTERNAL: System call failed: STORYKIT.DEF\n"},
        {"empty definition file", [](StartUp& s) { s.write('C', "copy.!ap/storykit.def", ""); },
         "\nP17  Copy failed storykit aborted.\n"},
        {"close fails",
         [](StartUp& s) {
             // The descriptor is really closed before the error is returned, so the test leaves no
             // file open. The failed close by itself must end the start-up.
             s.fake.host.close = [](int fd) {
                 ::close(fd);
                 return 32;
             };
         },
         "\nP99  INTERNAL: System call failed:  fail closeing storykit.def\n"},
    };
    for (const Case& c : cases) {
        StartUp s;
        c.arrange(s);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s.run({"storykit", "copyoff"}), c.shown);
        EXPECT_EQ(s.status, 1);
    }
}

// D and A come from the first line of the file on C:. D: is then the source, yet its own file is
// not opened in turn: that line would have made C: both drives and switched code 2 on.
TEST(DefinitionFile, CopyoffReadsTheCurrentDriveThenTakesItsLetters) {
    StartUp s;
    s.write('C', "copy.!ap/storykit.def", "D A 1\r\nC C 1 1 1 1 1 1 1 1 1 1 1\r\n");
    s.write('D', "copy.!ap/storykit.def", "C C 0 1\r\n");
    s.run({"storykit", "copyoff"});
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(s.settings().source_drive, "D:");
    EXPECT_EQ(s.settings().target_drive, "A:");
    EXPECT_TRUE(s.settings().code1_option);
    EXPECT_FALSE(s.settings().code2_option);  // neither D:'s file nor the second line counts
    EXPECT_FALSE(s.settings().install_mode);
}

TEST(SelectionLine, EvenColumnsHoldingOneSwitchFlagsOn) {
    // Expected flags in column order: code1 code2 audio video serial code3..code8, then media_wanted.
    struct Case {
        std::string line;
        std::string flags;
    };
    // The flags sit in the even columns from 4, code 1, to 24, code 8. In the row of eleven ones
    // columns 4 to 14 are filled, and 4, 6, 8, 10, 12 and 14 count: code 1, code 2, audio, video,
    // serial and code 3. media_wanted follows because video or serial is on. A character other
    // than 1 leaves its flag off, and so does a line that ends early.
    const Case cases[] = {
        {"C A 1 0 1", "101000000000"},
        {"C A 0 0 0 1", "000100000001"},
        {"C A 0 0 0 0 1", "000010000001"},
        {"C A 1 1 1 1 1 1 1 1 1 1 1", "111111111111"},
        {"C A 0 0 0 0 0 0 0 0 0 0 1 1 1 1", "000000000010"},  // columns after 24 not read
        {"C A Y 2 1", "001000000000"},
        {"C A 1", "100000000000"},
        {"", "000000000000"},
        {"C A 11111111111", "111111000001"},  // odd columns are not read
        {"C A 0 1\r\n", "010000000000"},
        {"C A \r1\n", "000000000000"},
    };
    for (const Case& c : cases) {
        Settings s;
        apply_selection_line(s, c.line);
        std::string got;
        for (bool f : {s.code1_option, s.code2_option, s.audio_option, s.video_option, s.serial_option,
                       s.code3_option, s.code4_option, s.code5_option, s.code6_option, s.code7_option,
                       s.code8_option, s.media_wanted}) {
            got += f ? '1' : '0';
        }
        EXPECT_EQ(got, c.flags) << "line \"" << c.line << "\"";
    }
}

// A 0 leaves the flag as it was instead of clearing it, so applying a line can only add to the
// selection.
TEST(SelectionLine, NeverSwitchesAFlagOff) {
    Settings s;
    s.audio_option = true;
    apply_selection_line(s, "C A 0 0 0");
    EXPECT_TRUE(s.audio_option);
}

// Both letters replace the old Z:, even when the line has no target column: C alone makes the
// target an empty text, which start-up then refuses as a drive. A line feed is not taken for a
// letter, and lower case stays, so d gives d: here.
TEST(SelectionLine, CopyoffLettersAreTakenAsTheyStand) {
    struct Case {
        std::string line;
        std::string source;
        std::string target;
    };
    const Case cases[] = {
        {"D A 1", "D:", "A:"}, {"d b", "d:", "b:"}, {"C\n", "C:", ""}, {"C", "C:", ""}, {"C A\n", "C:", "A:"},
    };
    for (const Case& c : cases) {
        Settings s;
        s.copyoff_mode = true;
        s.source_drive = "Z:";
        s.target_drive = "Z:";
        apply_selection_line(s, c.line);
        EXPECT_EQ(s.source_drive, c.source) << c.line;
        EXPECT_EQ(s.target_drive, c.target) << c.line;
    }
}

}  // namespace
}  // namespace kor::storykit
