/*
 * Checks the command script and the response file byte for byte, and what is left on the disk when
 * one of them cannot be made. The first tests run the whole program on a simulated machine, with
 * the machine mode given as a string. The fixture tests fill the run state by hand and call the
 * writer directly, which allows overlong paths, quotes and failing writes. The order matters
 * throughout: names and command length are checked before the script is opened, and the response
 * file comes last.
 */
#include "appxfer/tape_script.h"

#include <gtest/gtest.h>

#include "appxfer/testing/transfer_machine.h"
#include "tests/support/fake_host.h"

namespace kor::appxfer {
namespace {

using testing::entries_of;
using testing::host_exists;
using testing::host_file;
using testing::Machine;
using testing::transcript;

using Names = std::vector<std::string>;

// The writer ends its lines with a bare line feed; the carriage return is added on the way to the
// file, so the expected bytes hold both. The name stands without its extension.
const std::string response_bytes = "/b /b rhs /q /s \"1:\\MYAPP\\*.*\"\r\n";

// The target is fixed, so callers must use C:NEWAPP. The source bill varies because a tape source
// without a drive gives a path that starts with a backslash.
std::string script_bytes(const std::string& utility, const std::string& source_bill) {
    return "@echo on\r\n" + utility +
           " RESTORE /w 1 /o 0 /m 1 /b rhs /t C:\\NEWAPP.!ap /f c:\\TAPE!.rpf\r\n"
           "@echo off\r\n"
           "del c:\\TAPE!.rpf\r\n"
           "xferfix " +
           source_bill + " C:\\NEWAPP.!ap\\NEWAPP._bm\r\n";
}

// Mode "1" gives the .cmd script with OS2CART; "0" and "2" both give .bat with BAKCART. A drive
// after the tape prefix shows up in the source bill but not in the response file.
TEST(TapeScript, WrittenByMachineMode) {
    const struct {
        const char* mode;
        const char* source;
        const char* script;
        const char* utility;
        const char* source_bill;
    } cases[] = {
        {"1", "TAPE:MYAPP", "TAPE!.cmd", "OS2CART", "\\MYAPP.!ap\\MYAPP._bm"},
        {"0", "TAPE:MYAPP", "TAPE!.bat", "BAKCART", "\\MYAPP.!ap\\MYAPP._bm"},
        {"2", "TAPE:MYAPP", "TAPE!.bat", "BAKCART", "\\MYAPP.!ap\\MYAPP._bm"},
        {"1", "tape:D:MYAPP", "TAPE!.cmd", "OS2CART", "D:\\MYAPP.!ap\\MYAPP._bm"},
        {"0", "TAPE:D:MYAPP", "TAPE!.bat", "BAKCART", "D:\\MYAPP.!ap\\MYAPP._bm"},
    };
    for (const auto& c : cases) {
        const std::string label = std::string("mode ") + c.mode + " " + c.source;
        Machine m;
        // An earlier run's longer files are replaced, not overwritten in part.
        Machine::put(m.c, c.script, std::string(400, 'x'));
        Machine::put(m.c, "TAPE!.rpf", std::string(400, 'x'));

        kor::testing::RunResult r = m.run({c.source, "C:NEWAPP"}, "", c.mode);

        EXPECT_EQ(r.status, 0) << label;
        EXPECT_EQ(transcript(r.out), "") << label << ": nothing copied, no running time";
        EXPECT_EQ(host_file(m.c + "/" + c.script), script_bytes(c.utility, c.source_bill)) << label;
        EXPECT_EQ(host_file(m.c + "/TAPE!.rpf"), response_bytes) << label;
        EXPECT_EQ(entries_of(m.c), (Names{c.script, "TAPE!.rpf"})) << label << ": no target directory left";
    }
}

// A directory bearing the file's name makes opening it fail. If the script is blocked, no response
// file is tried; if the response file is blocked, the script has already been written and stays. A
// name with command syntax is refused before either file is opened, so nothing is left.
TEST(TapeScript, FilesThatCannotBeMadeOrNamesThatCannotBeQuoted) {
    const struct {
        const char* label;
        const char* planted_dir;  // a directory in the way of a file
        const char* target;
        std::string out;
        Names left;
    } cases[] = {
        {"script", "TAPE!.cmd", "C:NEWAPP", "Q627  Unable to open bat or cmd file c:\\TAPE!.cmd\n", {"TAPE!.cmd"}},
        {"response file", "TAPE!.rpf", "C:NEWAPP", "Q626  Unable to open tape file c:\\TAPE!.rpf\n",
         {"TAPE!.cmd", "TAPE!.rpf"}},
        // "&" separates commands for OS/2's command processor: the script
        // would restore into C:\A and run a command named B.!ap.
        {"command syntax in a name", "", "C:A&B", "Q616  Application name C:\\A&B.!ap is incorrect syntax.\n", {}},
    };
    for (const auto& c : cases) {
        Machine m;
        // An empty entry plants nothing, as in the case refused for its name.
        if (*c.planted_dir) std::filesystem::create_directories(m.c + "/" + c.planted_dir);
        kor::testing::RunResult r = m.run({"TAPE:MYAPP", c.target}, "", "1");
        EXPECT_EQ(transcript(r.out), c.out) << c.label;
        EXPECT_EQ(r.status, 1) << c.label;
        EXPECT_EQ(entries_of(m.c), c.left) << c.label;
    }
    {
        // The DOS command processor that runs a .bat reads "&" as text.
        Machine m;
        // Outside OS/2 mode only the double quote is refused, so the same target passes and is
        // copied into the command as it stands.
        EXPECT_EQ(m.run({"TAPE:MYAPP", "C:A&B"}, "", "0").status, 0);
        EXPECT_NE(host_file(m.c + "/TAPE!.bat").find("/t C:\\A&B.!ap /f"), std::string::npos);
    }
    Machine m;
    std::filesystem::create_directories(m.c + "/TAPE!.rpf");
    m.run({"TAPE:MYAPP", "C:NEWAPP"}, "", "1");
    EXPECT_EQ(host_file(m.c + "/TAPE!.cmd"), script_bytes("OS2CART", "\\MYAPP.!ap\\MYAPP._bm"))
        << "the script stays when the response file cannot be made";
}

// --- on the fake host: what no name from the command line can reach -------------

struct TapeFiles : ::testing::Test {
    kor::testing::TempDir tmp;
    kor::testing::FakeHost fake = kor::testing::make_fake_host();
    RunState state;

    // Fills in what the name checks and the transfer would have set. The mode is left at its
    // default, OS/2, so these tests produce TAPE!.cmd unless they change it.
    void SetUp() override {
        kor::testing::map_drive(fake.machine, 'C', {tmp.make_dir("c")});
        state.console = fake.with(catalogue_a());
        state.tape_mode = true;
        state.source_name = "MYAPP";
        state.source_dir = "\\MYAPP.!ap";
        state.source_bill = "\\MYAPP.!ap\\MYAPP._bm";
        state.target_dir = "C:\\NEWAPP.!ap";
        state.target_bill = "C:\\NEWAPP.!ap\\NEWAPP._bm";
    }
};

TEST_F(TapeFiles, ACommandBeyondItsBufferIsRefused) {
    // Eight characters and the extension make a path of 15: 41 + 15 + 4 + 12 = 72.
    state.target_dir = "C:\\ABCDEFGH.!ap";
    EXPECT_EQ(tape_command(state).size(), 72u) << "the longest the name rules allow fits";
    state.target_dir = "C:\\" + std::string(19, 'N');  // 41 + 22 + 4 + 12 = 79 characters and the NUL
    EXPECT_EQ(tape_command(state).size(), 79u);
    // One more character makes 80, which leaves no room for the NUL in a buffer of 80, so the
    // command comes back empty.
    state.target_dir += "N";
    EXPECT_EQ(tape_command(state), "");
    EXPECT_EQ(write_tape_script(state), 1);
    EXPECT_EQ(fake.console->out, "Target path " + state.target_dir + " is to long save/restore failed.\n");
    EXPECT_EQ(entries_of(tmp.path + "/c"), Names{});
}

TEST_F(TapeFiles, AQuoteInTheSourceNameIsRefusedInEveryMode) {
    // In this mode "&" and "^" would pass, which leaves the quote as the sole reason for the
    // refusal.
    state.os_mode = MachineMode::dos;
    state.source_name = "MY\"APP";
    // The check searches the source and target directories, not source_name, so the quote has to
    // be here as well for it to be found.
    state.source_dir = "\\MY\"APP.!ap";
    EXPECT_EQ(write_tape_script(state), 1);
    EXPECT_EQ(fake.console->out, "Q616  Application name \\MY\"APP.!ap is incorrect syntax.\n");
    EXPECT_EQ(entries_of(tmp.path + "/c"), Names{});
}

// A script cut short by a full disk could restore into another directory: a
// failed write is reported, and the half-written file removed.
TEST_F(TapeFiles, AFailedWriteLeavesNoHalfWrittenFile) {
    // The first write belongs to the script and the second to the response file. Failure of the
    // first leaves nothing; failure of the second leaves the finished script.
    for (int failing_write : {1, 2}) {
        // Starts the round with an empty directory, so the listing below holds this round's files
        // alone.
        std::filesystem::remove_all(tmp.path + "/c");
        tmp.make_dir("c");
        fake.console->out.clear();
        int writes = 0;
        auto real_write = fake.host.write;
        fake.host.write = [&, real_write](int fd, const void* buf, std::size_t n, std::size_t* put) {
            if (++writes == failing_write) return 28;
            return real_write(fd, buf, n, put);
        };
        EXPECT_EQ(write_tape_script(state), 1) << failing_write;
        EXPECT_EQ(fake.console->out, "Q28  The device is full\n") << failing_write;
        EXPECT_EQ(entries_of(tmp.path + "/c"), failing_write == 1 ? Names{} : Names{"TAPE!.cmd"}) << failing_write;
        // The failing function refers to this round's counter, which ends with the loop body, so
        // it must not stay installed or be saved as the real one in the next round.
        fake.host.write = real_write;
    }
}

}  // namespace
}  // namespace kor::appxfer
