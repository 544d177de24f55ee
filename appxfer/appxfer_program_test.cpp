// The built appxfer program, run as a user would, with its input on a pipe.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "appxfer/testing/expected_texts.h"
#include "tests/support/fake_host.h"
#include "tests/support/program_runner.h"

namespace kor::appxfer {
namespace {

using texts::notice;
using texts::source_prompt;
using texts::target_prompt;

// The output ends with the running-time line: minutes, a colon, two digits.
bool ends_with_running_time(const std::string& out) {
    // The leading newline makes the heading start a line of its own.
    const std::string head = "\nRunning time(mins:secs): ";
    std::size_t at = out.rfind(head);
    if (at == std::string::npos) return false;
    std::string time = out.substr(at + head.size());
    std::size_t colon = time.find(':');
    // Counted from the colon, the colon itself, two digits and the newline make 4: for "0:07" the
    // colon is at 1 and the size is 5. Minutes may have more digits, but not none.
    if (colon == std::string::npos || colon == 0 || time.size() != colon + 4 || time.back() != '\n') return false;
    std::string digits = time.substr(0, colon) + time.substr(colon + 1, 2);
    return digits.find_first_not_of("0123456789") == std::string::npos;
}

// C: holds the application MYAPP.!AP, A: is an empty diskette, D: an empty disk.
struct AppxferProgram : ::testing::Test {
    // Declared first because c, a, d and then env are initialised from it, in declaration order.
    testing::TempDir tmp;
    std::string c = tmp.make_dir("c");
    std::string a = tmp.make_dir("a");
    std::string d = tmp.make_dir("d");
    std::map<std::string, std::string> env{{"KOR_DRIVES", "C=" + c + ";A=" + a + ";D=" + d}};

    void SetUp() override { tmp.make_dir("c/MYAPP.!AP"); }

    // The program gets env as it stands at the call, so a test changes env beforehand. An empty
    // cwd means the directory behind C:, which makes C: the current drive.
    testing::RunResult run(const std::vector<std::string>& args, const std::string& input = "",
                           const std::string& cwd = "") {
        return testing::run_program(testing::program_path("appxfer"), args, env, cwd.empty() ? c : cwd, input);
    }
};

// Output is compared whole, so a missing blank line or an extra prompt fails. Piped answers are
// not echoed, hence the newline straight after each prompt. In the last case the 64 letters are
// first cut to the 63 a prompt takes, and the name then to the 8 that the message shows.
TEST_F(AppxferProgram, RefusalsAndCancelsShowExactlyTheirMessages) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string input;
        std::string out;
    } cases[] = {
        {"bad syntax, then escape at the target", {}, "MY+APP\nc:myapp\n\x1b\n",
         notice + "\n" + source_prompt + "\n\nQ616  Application name MY+APP is incorrect syntax.\n\n" +
             source_prompt + "\n\n" + target_prompt + "\n\nKOR save terminated.\n"},
        {"end of input at the first prompt", {}, "", notice + "\n" + source_prompt + "\n\nKOR save terminated.\n"},
        {"empty answers are asked again", {"C:MYAPP"}, "\n \n",
         notice + "\n" + target_prompt + "\n\nQ610  Application name required.\n\n" + target_prompt +
             "\n\nQ610  Application name required.\n\n" + target_prompt + "\n\nKOR save terminated.\n"},
        {"refused source on the command line", {"C:\\DIR\\MYAPP", "A:"}, "C:MYAPP\n",
         notice + "\nQ612  Application name must be a root directory.\n"},
        {"refused target on the command line", {"c:myapp", "q:"}, "",
         notice + "\nQ824  Drive Q: is not valid.\n"},
        {"command-line name cut to what a prompt takes", {std::string(64, 'N')}, "",
         notice + "\nQ614  Application C:\\NNNNNNNN.!ap, does not exist.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testing::RunResult r = run(c.args, c.input);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
    EXPECT_FALSE(testing::host_file_exists(a + "/MYAPP.!ap"));
}

TEST_F(AppxferProgram, TheWorkingDirectoryGivesTheCurrentDrive) {
    // MYAPP exists on C: alone, so the D: in the message shows which drive was filled in.
    testing::RunResult r = run({"MYAPP"}, "", d);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, notice + "\nQ614  Application D:\\MYAPP.!ap, does not exist.\n");
    // Without a drive map, C: is the working directory and nothing else exists.
    env = {{"KOR_HINTS", "1"}};
    // This run starts in c, so the source passes as C: and the refusal is about the target drive.
    r = run({"myapp", "A:"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, notice + "\nQ824  Drive A: is not valid.\n");
    // The hint to where drives come from goes to standard error alone, and
    // into a pipe only when asked for.
    EXPECT_EQ(r.err.rfind("hint: KOR_DRIVES is unset", 0), 0u) << r.err;
    // The first newline is also the last character, so the hint is a single line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    // Drops KOR_HINTS too: the hint goes while the output stays the same.
    env.clear();
    r = run({"myapp", "A:"});
    EXPECT_EQ(r.out, notice + "\nQ824  Drive A: is not valid.\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(AppxferProgram, ADiskTransferIsTimedAndEndsWithStatusOne) {
    testing::RunResult r = run({"c:myapp", "A:"});
    // A completed disk transfer gives 1 as well, so the status says nothing about success; the
    // timing line is what shows that the transfer was reached.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(0, notice.size()), notice);
    EXPECT_TRUE(ends_with_running_time(r.out)) << r.out;
}

TEST_F(AppxferProgram, ATapePreparationIsNotTimed) {
    env["KOR_MACHINE_MODE"] = "dos";
    testing::RunResult r = run({"TAPE:MYAPP", "C:NEW"});
    EXPECT_EQ(r.out.find("Running time"), std::string::npos) << r.out;
    // The script decides which status is right: 0 if it was written, 1 if not. Either way the
    // target directory must not appear.
    EXPECT_EQ(r.status, testing::host_file_exists(c + "/TAPE!.bat") ? 0 : 1) << r.out;
    EXPECT_FALSE(testing::host_file_exists(c + "/NEW.!ap"));
}

TEST_F(AppxferProgram, BadSettingsStopBeforeAnythingElse) {
    struct Case {
        const char* variable;
        const char* value;
    } cases[] = {{"KOR_DRIVES", "C"}, {"KOR_DRIVES", "C=/x;c=/y"}, {"KOR_MACHINE_MODE", "vms"}};
    // This c hides the fixture's c, which is why the drive map is rebuilt from tmp.path below.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        env[c.variable] = c.value;
        testing::RunResult r = run({"c:myapp", "A:"});
        // Status 2 sets a bad setting apart from the 1 of a refused name, and not even the notice
        // is printed.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.variable), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        // Puts back working settings, so that the next case has one bad value.
        env.erase("KOR_MACHINE_MODE");
        env["KOR_DRIVES"] = "C=" + tmp.path + "/c";
    }
}

}  // namespace
}  // namespace kor::appxfer
