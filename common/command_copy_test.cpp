/*
 * Runs copies through the command processor against temporary host directories mapped as drives A:
 * and C:, with the process start replaced by a recorder. The recorder keeps the arguments and
 * plays the copy command by writing a text to c:\e.!, which the tested code then counts, echoes
 * and deletes. No bytes move on that path, so a result of 0 there only means that a count was
 * read. Further tests cover the choice between engine and command processor, target naming, and
 * the comparison of size and time.
 */
#include "common/command_copy.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "tests/support/fake_host.h"

namespace kor {
namespace {

using testing::host_file_exists;
using testing::read_host_file;

// The command processor is played by the test: each run is recorded, and
// the check file gets what `printed` says the copy command printed.
struct CommandCopy : ::testing::Test {
    // Declared first because c_dir and a_dir are initialised from it; likewise `fake` must precede
    // `console`.
    testing::TempDir tmp;
    testing::FakeHost fake = testing::make_fake_host();
    Console console = fake.with(catalogue_a());
    // Lives as long as one test, so the output check decided by a test's first command copy holds
    // for its later ones unless the test resets it.
    CommandCopyState state;
    std::string c_dir = tmp.make_dir("c");
    std::string a_dir = tmp.make_dir("a");
    std::vector<std::vector<std::string>> runs;
    std::string printed = "        1 file(s) copied\n";
    bool writes_output = true;  // false: a command processor that ignores the redirection
    int status = 0;

    void SetUp() override {
        testing::map_drive(fake.machine, 'C', {c_dir});
        testing::map_drive(fake.machine, 'A', {a_dir});
        fake.console->env["COMSPEC"] = tmp.write_file("bin/command", "");
        // The lambda reads `printed`, `writes_output` and `status` at each call, so a test can
        // change them between copies.
        fake.host.spawn = [this](const std::string&, const std::vector<std::string>& args,
                                 const std::vector<std::string>&) {
            runs.push_back(args);
            // The command is the second argument, after /c. One without the trailing redirection
            // leaves no check file, as with a real command processor.
            if (writes_output && args.size() == 2 && args[1].ends_with(">c:\\e.!")) {
                tmp.write_file("c/e.!", printed);
            }
            return status;
        };
    }
    int copy(std::string_view target, std::string_view source) {
        return copy_via_command(console, state, target, source);
    }
    bool check_file_exists() const { return host_file_exists(c_dir + "/e.!"); }
};

// The helper takes the target first, while the command line names the source first. The console
// stays empty because a count line is consumed, not echoed.
TEST_F(CommandCopy, RunsTheCopyCommandWithItsOutputRedirected) {
    EXPECT_EQ(copy("C:\\APP\\X.DAT", "A:\\X.DAT"), 0);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"/c", "copy A:\\X.DAT C:\\APP\\X.DAT >c:\\e.!"}));
    EXPECT_FALSE(check_file_exists());
    EXPECT_EQ(fake.console->out, "");
}

// `echoed` is what the console must hold after the copy: the lines whose second word is not the
// count word.
struct CheckCase {
    const char* label;
    std::string printed;
    int result;
    std::string echoed;
};

// Only a zero total fails a copy, so the result shows whether something was counted, not how much:
// "+2" reads as 2 and passes, while "none" reads as 0 and gives 2817.
TEST_F(CommandCopy, ReadsTheCountFromTheCheckFile) {
    const CheckCase cases[] = {
        {"count line only", "        1 file(s) copied\n", 0, ""},
        {"error line and a zero count", "File not found - A:\\X.DAT\n        0 file(s) copied\n", 2817,
         "File not found - A:\\X.DAT\n"},
        {"empty and one-word lines are shown", "\nSingle\n        1 file(s) copied\n", 0, "\nSingle\n"},
        {"count word in capitals", "        1 FILE(S) copied\n", 0, ""},
        {"count word alone after the number", "1 File(s)\n", 0, ""},
        {"signed count", "  +2 file(s) copied\n", 0, ""},
        {"counts add up", "1 file(s) copied\n1 file(s) copied\n", 0, ""},
        {"count line without a number is not shown", "none file(s) copied\n", 2817, ""},
        {"another second word is shown", "2 files copied\n", 2817, "2 files copied\n"},
        {"CR LF line ends read as text", "Note\r\n        1 file(s) copied\r\n", 0, "Note\n"},
        {"Ctrl-Z ends the text", "        1 file(s) copied\n\x1aGarbage\n", 0, ""},
        {"last line without a line end", "        1 file(s) copied", 0, ""},
        {"empty check file", "", 2817, ""},
        // 95 characters at a time: the rest of a long line is a line of its own.
        {"long line read in pieces", std::string(95, 'x') + "  1 file(s) copied\n", 0, std::string(95, 'x')},
    };
    for (const CheckCase& k : cases) {
        SCOPED_TRACE(k.label);
        printed = k.printed;
        // Console output accumulates over copies, so it is emptied for each case.
        fake.console->out.clear();
        EXPECT_EQ(copy("C:\\T", "A:\\S"), k.result);
        EXPECT_EQ(fake.console->out, k.echoed);
        EXPECT_FALSE(check_file_exists());
    }
}

TEST_F(CommandCopy, FailuresOfTheCommandProcessor) {
    {
        SCOPED_TRACE("nonzero exit status");
        // The recorder still writes a count of 1, but a nonzero status returns before the check
        // file is opened; hence the failure and the empty console.
        status = 1;
        EXPECT_EQ(copy("C:\\T", "A:\\S"), 2817);
        EXPECT_FALSE(check_file_exists());
        EXPECT_EQ(fake.console->out, "");
    }
    {
        SCOPED_TRACE("nothing that can be run");
        status = 0;
        fake.console->env.erase("COMSPEC");
        fake.console->self_path = "";
        runs.clear();
        tmp.write_file("c/e.!", "        1 file(s) copied\n");  // left over: never to be believed
        EXPECT_EQ(copy("C:\\T", "A:\\S"), 2817);
        EXPECT_TRUE(runs.empty());
        EXPECT_FALSE(check_file_exists());
    }
    {
        SCOPED_TRACE("a check file left from before is not this copy's output");
        fake.console->env["COMSPEC"] = tmp.write_file("bin/command", "");
        // The command now runs with status 0 but writes nothing. The old file is deleted before
        // the run, so opening it fails and its count of 1 is not read.
        writes_output = false;
        tmp.write_file("c/e.!", "        1 file(s) copied\n");
        EXPECT_EQ(copy("C:\\T", "A:\\S"), 2817);
        EXPECT_EQ(runs.size(), 1u);
        EXPECT_FALSE(check_file_exists());
    }
}

TEST_F(CommandCopy, OutputCheckIsDecidedAtTheFirstCopy) {
    {
        SCOPED_TRACE("C: usable at the first copy, gone later");
        EXPECT_EQ(copy("A:\\T", "A:\\S"), 0);
        // Taking the drive away does not reopen the decision: the second command is still
        // redirected, and the copy fails because the check file cannot be opened.
        fake.machine.drives.drives['C' - 'A'] = Drive{};
        EXPECT_EQ(copy("A:\\T", "A:\\S"), 2817);
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_TRUE(runs[1][1].ends_with(" >c:\\e.!"));
    }
    {
        SCOPED_TRACE("C: not usable at the first copy: never redirected");
        // A fresh state makes the next copy decide again, this time without C:. Mapping the drive
        // afterwards changes nothing, as the last command shows.
        state = CommandCopyState{};
        runs.clear();
        EXPECT_EQ(copy("A:\\T", "A:\\S"), 2817);
        testing::map_drive(fake.machine, 'C', {c_dir});
        tmp.write_file("c/e.!", "        1 file(s) copied\n");  // must not be taken for output
        EXPECT_EQ(copy("A:\\T", "A:\\S"), 2817);
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0][1], "copy A:\\S A:\\T");
        EXPECT_EQ(runs[1][1], "copy A:\\S A:\\T");
    }
}

TEST_F(CommandCopy, RefusesCommandLinesItCannotHandOverSafely) {
    // "copy " + S + " " + T + " >c:\e.!" has 14 characters besides the paths.
    const std::string source = "A:\\" + std::string(50, 'S');
    // The source has 53 characters, so this target gets 3 + 57 = 60, and 53 + 60 + 14 = 127, the
    // longest line accepted.
    const std::string fits = "C:\\" + std::string(113 - source.size() - 3, 'T');
    EXPECT_EQ(copy(fits, source), 0);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0][1].size(), 127u);

    const struct {
        const char* label;
        std::string target;
        std::string source;
    } refused[] = {
        {"128 characters", fits + "T", source},
        {"redirection inside the source", "C:\\T", "A:\\X>C:\\CONFIG.SYS"},
        {"redirection inside the target", "C:\\T>C:\\CONFIG.SYS", "A:\\X"},
    };
    for (const auto& k : refused) {
        SCOPED_TRACE(k.label);
        runs.clear();
        tmp.write_file("c/e.!", "        1 file(s) copied\n");
        EXPECT_EQ(copy(k.target, k.source), 2817);
        EXPECT_TRUE(runs.empty());
        // A refusal returns before the deletion that precedes a run; the file goes in the clean-up
        // that copy_via_command does after every result.
        EXPECT_FALSE(check_file_exists());
    }
}

// A target named in a directory is at most 127 characters long, its name
// cut to 8.3: one character more and nothing is copied.
TEST_F(CommandCopy, ATargetInADirectoryEndsAt127Characters) {
    tmp.write_file("c/X/LONGNAME.EXTRA", "data");
    for (const std::size_t target_length : {127u, 128u}) {
        SCOPED_TRACE(target_length);
        // For 127 this gives 111 letters, for 128 it gives 112. The size of 4 passed below selects
        // the copy engine, so `runs` stays empty in both rounds.
        const std::string dir_name(target_length - 3 - 1 - 12, 'D');  // "A:\", "\", "LONGNAME.EXT"
        ASSERT_EQ(dir_make(fake.machine, "A:\\" + dir_name), 0);
        const int rc = copy_to_dir_sized(console, state, "A:\\" + dir_name, "C:\\X\\LONGNAME.EXTRA", 4);
        const bool made = host_file_exists(a_dir + "/" + dir_name + "/LONGNAME.EXT");
        EXPECT_EQ(rc, target_length == 127 ? 0 : 22);
        EXPECT_EQ(made, target_length == 127);
        EXPECT_TRUE(runs.empty());
    }
}

TEST_F(CommandCopy, ChoosesBetweenEngineAndCommandProcessor) {
    const struct {
        int mode;
        std::uint32_t size;
        bool via_command;
    } cases[] = {
        {0, 15999, false}, {0, 16000, true},  {2, 15999, false}, {2, 16000, true},
        {1, 16000, false}, {1, 16100, false}, {0, 65536, true},  {0, 65536 + 100, true},
        {1, 70000, false}, {0, 0, false},
    };
    tmp.write_file("a/S.DAT", "bytes");
    for (const auto& k : cases) {
        SCOPED_TRACE("mode " + std::to_string(k.mode) + " size " + std::to_string(k.size));
        fake.machine.mode = static_cast<MachineMode>(k.mode);
        runs.clear();
        // A target left by an earlier engine case would hide that a command copy creates none.
        std::filesystem::remove(c_dir + "/T.DAT");
        // The choice rests on the size passed in, not on the file, which holds five bytes
        // throughout.
        EXPECT_EQ(copy_by_size(console, state, "C:\\T.DAT", "A:\\S.DAT", k.size), 0);
        EXPECT_EQ(runs.size(), k.via_command ? 1u : 0u);
        EXPECT_EQ(host_file_exists(c_dir + "/T.DAT"), !k.via_command);
    }
}

// Neither path exists; only the command text counts. The name is cut to eight characters and the
// extension to three after its dot.
TEST_F(CommandCopy, CopyToDirBuildsTheTargetName) {
    fake.machine.mode = MachineMode::dos;
    EXPECT_EQ(copy_to_dir_sized(console, state, "C:\\APP", "A:\\X\\LONGERNAME.EXTRA", 16100), 0);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0][1], "copy A:\\X\\LONGERNAME.EXTRA C:\\APP\\LONGERNA.EXT >c:\\e.!");
}

void set_time(const std::string& path, std::int64_t sec, long nsec) {
    // The first entry is the access time, left as it is; the second sets the modification time,
    // which the comparison reads.
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(sec), nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(CommandCopy, SameSizeAndTime) {
    tmp.write_file("a/X.DAT", "12345");
    tmp.write_file("c/SAME.DAT", "54321");
    tmp.write_file("c/LATER.DAT", "12345");
    tmp.write_file("c/LONGER.DAT", "123456");
    // Shares the second of X.DAT but not its fraction, and must still compare equal. SAME.DAT
    // likewise differs in content only, which is not examined.
    tmp.write_file("c/FRAC.DAT", "abcde");
    set_time(a_dir + "/X.DAT", 600000000, 100);
    set_time(c_dir + "/SAME.DAT", 600000000, 100);
    set_time(c_dir + "/LATER.DAT", 600000002, 100);
    set_time(c_dir + "/LONGER.DAT", 600000000, 100);
    set_time(c_dir + "/FRAC.DAT", 600000000, 999999999);
    const struct {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"A:\\X.DAT", "A:\\X.DAT", 1},   {"C:\\SAME.DAT", "A:\\X.DAT", 1},  {"C:\\LATER.DAT", "A:\\X.DAT", 0},
        {"C:\\LONGER.DAT", "A:\\X.DAT", 0}, {"C:\\FRAC.DAT", "A:\\X.DAT", 1}, {"C:\\NONE", "A:\\X.DAT", -1},
        {"A:\\X.DAT", "C:\\NONE", -1},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(same_size_and_time(fake.machine, k.a, k.b), k.result) << k.a << " / " << k.b;
    }
    tmp.write_file("c/APP/X.DAT", "12345");
    // The fraction differs from that of X.DAT here too; the directory form must ignore it as well.
    set_time(c_dir + "/APP/X.DAT", 600000000, 0);
    EXPECT_EQ(same_file_in_dir(fake.machine, "C:\\APP", "A:\\X.DAT"), 1);
    EXPECT_EQ(same_file_in_dir(fake.machine, "C:\\NOAPP", "A:\\X.DAT"), -1);
}

}  // namespace
}  // namespace kor
