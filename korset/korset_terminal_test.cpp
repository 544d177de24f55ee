// korset on a terminal: names, kinds and paths from the bill and from
// KOR_DRIVES reach the screen through the data filter, control bytes and
// UTF-8 C1 controls as '?'; a pipe gets every byte as it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "korset/testing/set_fixture.h"
#include "tests/support/program_runner.h"

namespace kor::korset {
namespace {

// A drive folder whose name moves the cursor and rings the bell, holding an application
// whose listed file would clear the screen (CSI 2J, once as ESC [ and once
// as the C1 pair C2 9B) and is missing, so that list and check both name it.
struct KorsetOnTerminal : ::testing::Test {
    testing::TempDir tmp;
    std::string c = tmp.make_dir("c\x1b[H\x07");
    std::map<std::string, std::string> env{{"KOR_DRIVES", "C=" + c}};

    void SetUp() override {
        fixtures::write_app(c, {{"DOSFILE", "\x1b[2J\xc2\x9b" "2J.TXT", 0}});
        std::filesystem::remove(c + "/MYAPP.!ap/\x1b[2J\xc2\x9b" "2J.TXT");
        testing::write_bill_file(c + "/MYAPP.!ap/volume", "1\r\n");
        testing::write_bill_file(c + "/MYAPP.!ap/last", "");
    }
};

TEST_F(KorsetOnTerminal, ListAndCheckShowDataThroughTheFilter) {
    const struct {
        const char* command;
        int status;
        bool names_the_volume;
    } cases[] = {{"list", 0, true}, {"check", 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const std::vector<std::string> args = {c.command, "C:MYAPP"};
        const testing::RunResult shown = testing::run_in_pty(testing::program_path("korset"), args, env, this->c, {});
        EXPECT_EQ(shown.status, c.status) << shown.out;
        EXPECT_NE(shown.out.find("?[2J?2J.TXT is on no volume"), std::string::npos) << shown.out;
        EXPECT_EQ(shown.out.find("c?[H?)") != std::string::npos, c.names_the_volume) << shown.out;
        EXPECT_EQ(shown.out.find_first_of("\x1b\x07"), std::string::npos) << shown.out;
        EXPECT_EQ(shown.out.find("\xc2\x9b"), std::string::npos) << shown.out;

        const testing::RunResult piped = testing::run_program(testing::program_path("korset"), args, env, this->c, "");
        EXPECT_EQ(piped.status, c.status) << piped.out;
        EXPECT_NE(piped.out.find("\x1b[2J\xc2\x9b" "2J.TXT is on no volume"), std::string::npos) << piped.out;
        EXPECT_EQ(piped.out.find("c\x1b[H\x07)") != std::string::npos, c.names_the_volume) << piped.out;
    }
}

// A refused setting is echoed on standard error: through the filter when
// that is a terminal, as it is into a pipe. Every program shares the check.
TEST(RefusedSettingOnTerminal, IsEchoedThroughTheFilter) {
    testing::TempDir tmp;
    const struct {
        const char* program;
        const char* name;
        std::string value;
        std::string shown;
    } cases[] = {
        {"korset", "KOR_DRIVES", "C\x1b]0\x07", "C?]0?"},
        {"appxfer", "KOR_DRIVES", "C\xc2\x9b" "2J", "C?2J"},
        {"storykit", "KOR_MACHINE_MODE", "os2\x1b[2J\xc2\x9b" "2J\xc2\xa0\xe9", "os2?[2J?2J\xc2\xa0\xe9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const std::map<std::string, std::string> env{{c.name, c.value}};
        const std::vector<std::string> args = {std::string(c.program) == "korset" ? "list" : "C:MYAPP", "C:OTHER"};
        const testing::RunResult shown =
            testing::run_in_pty(testing::program_path(c.program), args, env, tmp.path, {}, 10000, true);
        EXPECT_EQ(shown.status, 2) << shown.out;
        EXPECT_NE(shown.out.find(std::string(c.name) + ": "), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find("\"" + c.shown + "\""), std::string::npos) << shown.out;

        const testing::RunResult piped = testing::run_program(testing::program_path(c.program), args, env, tmp.path, "");
        EXPECT_EQ(piped.status, 2);
        EXPECT_NE(piped.err.find("\"" + c.value + "\""), std::string::npos) << piped.err;
    }
}

}  // namespace
}  // namespace kor::korset
