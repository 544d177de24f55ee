// --help and --version: the shared answer, and every built program giving it.
#include "common/program_main.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "appxfer/help_text.h"
#include "korcmd/help_text.h"
#include "storykit/help_text.h"
#include "tests/support/fake_host.h"
#include "tests/support/program_runner.h"
#include "xferfix/help_text.h"

namespace kor {
namespace {

TEST(InfoOption, OnlyAsTheSoleArgument) {
    const ProgramText text{"prog", "the help\n"};
    struct Case {
        std::vector<std::string> args;
        bool answered;
        std::string out;
    } cases[] = {
        {{"prog", "--help"}, true, "the help\n"},
        {{"prog", "--version"}, true, "prog (KOR tools) " KOR_VERSION "\n"},
        // Beside another argument, or spelt otherwise, it is the program's own
        // word: a DOS name is never taken for an option.
        {{"prog", "--help", "A:"}, false, ""},
        {{"prog", "C:APP", "--version"}, false, ""},
        {{"prog", "--HELP"}, false, ""},
        {{"prog", "-h"}, true, "the help\n"},
        {{"prog", "-h", "A:"}, false, ""},
        {{"prog", "-H"}, false, ""},
        {{"prog"}, false, ""},
        {{}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(none)");
        auto fake = testing::make_fake_host();
        EXPECT_EQ(answer_info_option(fake.host, c.args, text), c.answered);
        EXPECT_EQ(fake.console->out, c.out);
        EXPECT_EQ(fake.console->err, "");
    }
}

struct Program {
    const char* name;
    std::string_view help;
};
const Program programs[] = {
    {"appxfer", appxfer::help_text},
    {"xferfix", xferfix::help_text},
    {"storykit", storykit::help_text},
    {"korcmd", korcmd::help_text},
};

// Each program's help says how to run it, what the environment does, what
// its exit statuses mean and where the manual is, in lines that fit a
// terminal of 80 columns.
TEST(ProgramHelp, StatesUsageEnvironmentStatusesAndManual) {
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        const std::string help(p.help);
        for (const char* needed : {"Usage: ", "KOR_DRIVES", "disk image", "KOR_MACHINE_MODE", "COMSPEC",
                                   "Exit status:", "  2  KOR_DRIVES or KOR_MACHINE_MODE is malformed"}) {
            EXPECT_NE(help.find(needed), std::string::npos) << needed;
        }
        EXPECT_NE(help.find(std::string("man ") + p.name + "\n"), std::string::npos);
        EXPECT_EQ(help.back(), '\n');
        std::istringstream lines(help);
        for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
    }
}

// The built programs answer on standard output with status 0 before the
// settings are read: a malformed KOR_DRIVES does not keep a user from the
// help that explains it.
TEST(ProgramHelp, BuiltProgramsAnswerWhateverTheSettings) {
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        for (const std::map<std::string, std::string>& env :
             {std::map<std::string, std::string>{}, {{"KOR_DRIVES", "C"}, {"KOR_MACHINE_MODE", "9"}}}) {
            for (const char* help : {"--help", "-h"}) {
                const testing::RunResult r = testing::run_program(testing::program_path(p.name), {help}, env, "", "");
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.out, p.help);
                EXPECT_EQ(r.err, "");
            }
            testing::RunResult r = testing::run_program(testing::program_path(p.name), {"--version"}, env, "", "");
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, version_text(p.name));
            EXPECT_EQ(r.err, "");
        }
        // Not the sole argument: the settings are refused as before.
        testing::RunResult r =
            testing::run_program(testing::program_path(p.name), {"--help", "x"}, {{"KOR_DRIVES", "C"}}, "", "");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace kor
