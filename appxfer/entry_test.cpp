/*
 * Calls run_appxfer in process on a fake machine whose drives are temporary directories, then
 * compares the console text and the fields left in RunState. The fixture sets the console input
 * for a run and turns a ProgramEnd thrown at a cancelled prompt back into a status, raising a
 * flag, so that a cancel can be told from a refusal that returns 1 as well. Console output and
 * that flag carry over between runs within a test, so looped cases clear what they compare.
 */
#include "appxfer/entry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/program_end.h"
#include "appxfer/testing/expected_texts.h"
#include "tests/support/fake_host.h"

namespace kor::appxfer {
namespace {

using texts::notice;
using texts::source_prompt;
using texts::target_prompt;
// Holds as long as less than a second passes on the clock the run reads.
const std::string running_time = "\nRunning time(mins:secs): 0:00\n";

bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
// The length is tested first, as the subtraction would wrap round for a string shorter than the
// suffix.
bool ends_with(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// C: holds the application MYAPP.!AP (without a bill: what the copy does with
// it is not this test's business); A: is an empty diskette; the working
// directory is D:'s root.
struct Entry : ::testing::Test {
    testing::TempDir tmp;
    testing::FakeHost fake = testing::make_fake_host();
    RunState state;

    void SetUp() override {
        testing::map_drive(fake.machine, 'C', {tmp.make_dir("c")});
        testing::map_drive(fake.machine, 'A', {tmp.make_dir("a")});
        testing::map_drive(fake.machine, 'D', {tmp.make_dir("d")});
        tmp.make_dir("c/MYAPP.!AP");
        tmp.make_dir("a/DISKAPP.!ap");
        std::string d = tmp.path + "/d";
        // Captures the path by value, since the local d is gone by the time a run calls this.
        fake.host.getcwd = [d](std::string* cwd) {
            *cwd = d;
            return true;
        };
        // The answer is the same for any path, so it is not what separates the 0 expected for a
        // source on C: from the 1 for one on A:.
        fake.host.removable_media = [](const std::string&) { return 0; };
        state.console = fake.with(catalogue_a());
    }

    // The exit status, or the status of a ProgramEnd.
    int run(const std::vector<std::string>& args, const std::string& input = "") {
        fake.console->input = input;
        // Back to the start, so that a position still at 0 after the run proves nothing was read.
        fake.console->input_pos = 0;
        try {
            return run_appxfer(state, args);
        } catch (const ProgramEnd& end) {
            ended = true;
            return end.status;
        }
    }
    bool ended = false;
    const std::string& out() const { return fake.console->out; }
};

TEST_F(Entry, NamesFromTheCommandLineAskNothing) {
    EXPECT_EQ(run({"c:myapp", "A:NEW"}, "unread\n"), 1);
    EXPECT_EQ(state.current_drive, "D:");
    // The drive letter becomes a capital but the name keeps the case typed, although the directory
    // on the host is MYAPP.!AP.
    EXPECT_EQ(state.source_dir, "C:\\myapp.!ap");
    EXPECT_EQ(state.target_dir, "A:\\NEW.!ap");
    EXPECT_EQ(state.source_bill, "C:\\myapp.!ap\\myapp._bm");
    EXPECT_EQ(state.source_removable, 0);
    EXPECT_EQ(fake.console->input_pos, 0u);
    EXPECT_TRUE(starts_with(out(), notice));
    EXPECT_EQ(out().find(source_prompt), std::string::npos);
    EXPECT_TRUE(ends_with(out(), running_time)) << out();
}

TEST_F(Entry, PromptsAskAgainUntilANamePasses) {
    fake.machine.mode = MachineMode::dos;
    // One answer for each prompt: "my app" has a blank, MYAPP is sought on D: and not found,
    // C:MYAPP passes, TAPE:X is refused as a target, and A: passes.
    EXPECT_EQ(run({}, "my app\nMYAPP\nC:MYAPP\nTAPE:X\nA:\n"), 1);
    const std::string asked = notice + "\n" +                                               //
                              source_prompt + "\n" + "\nQ840  Embedded blanks are not allowed.\n\n" +  //
                              source_prompt + "\n" + "\nQ614  Application D:\\MYAPP.!ap, does not exist.\n\n" +
                              source_prompt + "\n" + "\n" +                                 //
                              target_prompt + "\n" + "\nQ633  The target drive may not be TAPE:\n\n" +  //
                              target_prompt + "\n";
    // The start and the end are fixed; what the transfer prints between them is left open.
    EXPECT_TRUE(starts_with(out(), asked)) << out();
    EXPECT_TRUE(ends_with(out(), running_time)) << out();
    EXPECT_EQ(state.target_dir, "A:\\MYAPP.!ap");
    EXPECT_EQ(state.os_mode, MachineMode::dos);
}

TEST_F(Entry, OneArgumentIsTheSourceAndTheTargetIsAskedFor) {
    EXPECT_EQ(run({"A:DISKAPP"}, "C:\n"), 1);
    EXPECT_TRUE(starts_with(out(), notice + "\n" + target_prompt + "\n")) << out();
    EXPECT_EQ(state.target_dir, "C:\\DISKAPP.!ap");
    EXPECT_EQ(state.source_removable, 1);
}

TEST_F(Entry, ARefusedCommandLineNameEndsTheProgram) {
    struct Case {
        std::vector<std::string> args;
        std::string shown;
    } cases[] = {
        {{"MYAPP.DAT", "A:"}, "Q613  Application extension must be .!ap."},
        {{"C:MYAPP", "c:\\myapp.!ap"}, "Q617  Source and target applications must be different."},
        // 63 characters are what a prompt accepts; the name is then cut to 8.
        {{std::string(63, 'A')}, "Q614  Application D:\\AAAAAAAA.!ap, does not exist."},
        // A longer one is cut to those 63 before it is checked.
        {{std::string(64, 'A')}, "Q614  Application D:\\AAAAAAAA.!ap, does not exist."},
        {{std::string(61, 'A') + "+BC"}, "Q616  Application name " + std::string(61, 'A') + "+B is incorrect syntax."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        fake.console->out.clear();
        // The input offers two good names; the position checked below shows that a refused
        // argument does not fall back to a prompt.
        EXPECT_EQ(run(c.args, "C:MYAPP\nA:\n"), 1);
        EXPECT_FALSE(ended);
        EXPECT_EQ(out(), notice + "\n" + c.shown + "\n");
        EXPECT_EQ(fake.console->input_pos, 0u);
    }
}

TEST_F(Entry, EscapeOrEndOfInputAtAPromptEndsWithStatusOne) {
    struct Case {
        const char* label;
        std::string input;
        std::string shown;
    } cases[] = {
        {"escape at the source", "\x1b\n", notice + "\n" + source_prompt + "\n\nKOR save terminated.\n"},
        {"end of input at the target", "C:MYAPP\n",
         notice + "\n" + source_prompt + "\n\n" + target_prompt + "\n\nKOR save terminated.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fake.console->out.clear();
        // Without this reset the first cancel would satisfy the check for the second case too.
        ended = false;
        EXPECT_EQ(run({}, c.input), 1);
        EXPECT_TRUE(ended);
        EXPECT_EQ(out(), c.shown);
    }
}

TEST_F(Entry, ATapeSourceIsNotTimedAndSucceedsOnlyWithItsScript) {
    int status = run({"TAPE:MYAPP", "C:NEW"});
    EXPECT_TRUE(state.tape_mode);
    EXPECT_EQ(state.source_bill, "\\MYAPP.!ap\\MYAPP._bm");
    EXPECT_EQ(out().find("Running time"), std::string::npos) << out();
    // The script's name follows the machine mode: .cmd at the fake's default here, .bat when the
    // mode is dos.
    bool script = testing::host_file_exists(tmp.path + "/c/TAPE!.cmd");
    EXPECT_EQ(status, script ? 0 : 1);
    EXPECT_FALSE(testing::host_file_exists(tmp.path + "/c/NEW.!ap"));
}

}  // namespace
}  // namespace kor::appxfer
