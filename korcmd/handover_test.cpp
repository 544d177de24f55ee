// The command-processor copy handing its files to the real korcmd.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/command_copy.h"
#include "common/messages.h"
#include "tests/support/fake_host.h"
#include "tests/support/program_runner.h"

namespace kor::korcmd {
namespace {

using testing::host_file_exists;
using testing::read_host_file;

// The fake host finds korcmd beside its (fake) program in the build tree and
// starts it with the same drives the test maps.
struct Handover : ::testing::Test {
    testing::TempDir tmp;
    testing::FakeHost fake = testing::make_fake_host();
    Console console = fake.with(catalogue_a());
    CommandCopyState state;
    std::string c = tmp.make_dir("c");
    std::string a = tmp.make_dir("a");
    std::vector<std::string> started;

    void SetUp() override {
        testing::map_drive(fake.machine, 'C', {c});
        testing::map_drive(fake.machine, 'A', {a});
        fake.machine.mode = MachineMode::dos;
        std::map<std::string, std::string> env = {{"KOR_DRIVES", "C=" + c + ";A=" + a}};
        fake.host.spawn = [this, env](const std::string& program, const std::vector<std::string>& args,
                                      const std::vector<std::string>& settings) {
            started.push_back(program);
            std::map<std::string, std::string> child = env;
            for (const std::string& s : settings) child[s.substr(0, s.find('='))] = s.substr(s.find('=') + 1);
            testing::RunResult r = testing::run_program(program, args, child, tmp.path, "");
            fake.host.out(r.out);
            return r.status;
        };
    }
};

TEST_F(Handover, CopiesThroughKorcmdAndReadsItsCount) {
    tmp.write_file("a/X.DAT", "member file");
    testing::set_host_mtime(a + "/X.DAT", 650000000);
    tmp.make_dir("c/APP");

    EXPECT_EQ(copy_to_dir_sized(console, state, "C:\\APP", "A:\\X.DAT", 16100), 0);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], testing::program_path("korcmd"));
    EXPECT_EQ(read_host_file(c + "/APP/X.DAT"), "member file");
    EXPECT_EQ(same_file_in_dir(fake.machine, "C:\\APP", "A:\\X.DAT"), 1);
    EXPECT_EQ(fake.console->out, "");
    EXPECT_FALSE(host_file_exists(c + "/e.!"));
}

TEST_F(Handover, FailedCopyShowsKorcmdsErrorLine) {
    EXPECT_EQ(copy_via_command(console, state, "C:\\X.DAT", "A:\\NONE.DAT"), 2817);
    EXPECT_EQ(fake.console->out, "File not found - A:\\NONE.DAT\n");
    EXPECT_FALSE(host_file_exists(c + "/X.DAT"));
    EXPECT_FALSE(host_file_exists(c + "/e.!"));
}

// korcmd writes its lines to the check file byte for byte; shown from there
// on a terminal, the name in them loses its control bytes, not its line end.
TEST_F(Handover, KorcmdsErrorLineShowsControlBytesAsQuestionMarksOnATerminal) {
    fake.host.out_is_terminal = true;
    EXPECT_EQ(copy_via_command(console, state, "C:\\X.DAT", "A:\\\x1b]0;x\x07"), 2817);
    EXPECT_EQ(fake.console->out, "File not found - A:\\?]0;x?\n");
}

TEST_F(Handover, NamesWithShellCharactersStayNames) {
    tmp.write_file("a/A&B;C|D", "odd");
    EXPECT_EQ(copy_via_command(console, state, "C:\\A&B;C|D", "A:\\A&B;C|D"), 0);
    EXPECT_EQ(read_host_file(c + "/A&B;C|D"), "odd");
}

}  // namespace
}  // namespace kor::korcmd
