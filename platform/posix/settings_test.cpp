// The start-up settings KOR_DRIVES and KOR_MACHINE_MODE.
#include <gtest/gtest.h>

#include <map>

#include "platform/core/host.h"
#include "platform/dos/dos_machine.h"
#include "platform/posix/posix_internal.h"
#include "tests/support/fake_host.h"
#include "tests/support/program_runner.h"

namespace kor {
namespace {

// A machine on a fake host (real files) whose environment is `env` and whose
// working directory is /work/here.
testing::FakeHost host_with_env(const std::map<std::string, std::string>& env) {
    testing::FakeHost fake = testing::make_fake_host();
    fake.console->env = env;
    // A fixed answer makes the expected paths independent of the directory the tests are run from.
    fake.host.getcwd = [](std::string* cwd) {
        *cwd = "/work/here";
        return true;
    };
    return fake;
}

TEST(HostSettings, UnsetDrivesMapTheWorkingDirectoryAsC) {
    testing::FakeHost host = host_with_env({});
    std::string error;
    ASSERT_EQ(read_host_settings(&host.machine, &error), 0);
    EXPECT_TRUE(host.machine.drives.from_working_dir);
    EXPECT_EQ(current_volume(host.machine.drives, 'C'), "/work/here");
    // The default maps C alone; the other 25 letters must stay unmapped.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (letter != 'C') {
            EXPECT_FALSE(drive_of(host.machine.drives, letter)->mapped) << letter;
        }
    }
    // KOR_MACHINE_MODE is unset here too, so this also checks the default mode, os2.
    EXPECT_EQ(mode_number(host.machine.mode), 1);
}

TEST(HostSettings, DrivesAsGiven) {
    // Two volumes for A, separated by '|', and a lower-case drive letter, which must be found
    // again as C.
    testing::FakeHost host = host_with_env({{"KOR_DRIVES", "A=/d1|/d2;c=/srv/c"}});
    std::string error;
    ASSERT_EQ(read_host_settings(&host.machine, &error), 0);
    EXPECT_FALSE(host.machine.drives.from_working_dir);
    EXPECT_EQ(current_volume(host.machine.drives, 'C'), "/srv/c");
    EXPECT_EQ(drive_of(host.machine.drives, 'A')->volumes.size(), 2u);

    // An empty value still counts as set, so read_drives parses it and does not fall back to the
    // working directory.
    testing::FakeHost empty = host_with_env({{"KOR_DRIVES", ""}});
    ASSERT_EQ(read_host_settings(&empty.machine, &error), 0);
    EXPECT_FALSE(drive_of(empty.machine.drives, 'C')->mapped);  // set but empty: no drive at all
}

TEST(HostSettings, MachineModes) {
    struct Case {
        const char* value;
        int mode;  // -1: refused
    };
    // The refused values show that nothing is trimmed or read as a number: "01" is not 1, and a
    // space before or after a good name spoils it.
    const Case cases[] = {
        {"0", 0}, {"dos", 0}, {"DOS", 0},   {"1", 1},   {"os2", 1},   {"OS2", 1},
        {"2", 2}, {"os2dos", 2}, {"OS2DOS", 2}, {"dosbox", 2}, {"DosBox", 2},  // dosbox: the old name
        {"3", -1}, {"", -1}, {"os/2", -1}, {"os2 dos", -1},
        {" 1", -1}, {"dos ", -1}, {"01", -1},
    };
    for (const Case& c : cases) {
        testing::FakeHost host = host_with_env({{"KOR_MACHINE_MODE", c.value}});
        std::string error;
        const int rc = read_host_settings(&host.machine, &error);
        if (c.mode < 0) {
            EXPECT_EQ(rc, 2) << '"' << c.value << '"';
            EXPECT_NE(error.find("KOR_MACHINE_MODE"), std::string::npos) << error;
            // The message quotes the value as the user typed it, so an empty one shows as a pair
            // of quotes.
            EXPECT_NE(error.find(std::string("\"") + c.value + "\""), std::string::npos) << error;
        } else {
            EXPECT_EQ(rc, 0) << '"' << c.value << '"';
            EXPECT_EQ(mode_number(host.machine.mode), c.mode) << '"' << c.value << '"';
        }
    }
}

TEST(HostSettings, MalformedDrivesNameTheEntryAndComeFirst) {
    // The first entry is well formed and the second has no path, so the message must pick out Q.
    // The bad mode is there to show that it goes unreported while the drives are wrong.
    testing::FakeHost host = host_with_env({{"KOR_DRIVES", "C=/c;Q"}, {"KOR_MACHINE_MODE", "bad"}});
    std::string error;
    EXPECT_EQ(read_host_settings(&host.machine, &error), 2);
    EXPECT_NE(error.find("KOR_DRIVES"), std::string::npos) << error;
    EXPECT_NE(error.find("\"Q\""), std::string::npos) << error;
    EXPECT_NE(error.find("LETTER=PATH[|PATH...]"), std::string::npos) << "the expected form: " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line, the caller ends it";
}

TEST(HostSettings, DosboxConfigurationGivesTheDrivesUnlessKorDrivesIsSet) {
    testing::TempDir dir;
    // The file has CR LF line ends, a home folder written as ~, and image names without a folder.
    const std::string conf = dir.write_file("conf/dosbox.conf", "[autoexec]\r\nmount c ~/dos\r\nimgmount A d1.img d2.img -t floppy\r\n");
    std::string error;
    testing::FakeHost host = host_with_env({{"KOR_DOSBOX_CONF", conf}, {"HOME", "/home/ann"}});
    ASSERT_EQ(read_host_settings(&host.machine, &error), 0) << error;
    EXPECT_FALSE(host.machine.drives.from_working_dir);
    // The ~ is replaced by HOME from the fake environment, not by that of the person running the
    // tests.
    EXPECT_EQ(current_volume(host.machine.drives, 'C'), "/home/ann/dos");
    // Relative image names are taken from the folder of the configuration file, not from
    // /work/here; both images become volumes of A in the order given.
    EXPECT_EQ(drive_of(host.machine.drives, 'A')->volumes, (std::vector<std::string>{dir.path + "/conf/d1.img", dir.path + "/conf/d2.img"}));
    EXPECT_TRUE(drive_of(host.machine.drives, 'A')->removable);

    // With both variables set, the file is not merged in: its drive C must be missing.
    testing::FakeHost both = host_with_env({{"KOR_DOSBOX_CONF", conf}, {"KOR_DRIVES", "D=/d"}});
    ASSERT_EQ(read_host_settings(&both.machine, &error), 0) << error;
    EXPECT_FALSE(drive_of(both.machine.drives, 'C')->mapped);  // KOR_DRIVES wins
    EXPECT_EQ(current_volume(both.machine.drives, 'D'), "/d");

    testing::FakeHost unset = host_with_env({{"KOR_DOSBOX_CONF", ""}});
    ASSERT_EQ(read_host_settings(&unset.machine, &error), 0) << error;
    EXPECT_TRUE(unset.machine.drives.from_working_dir);  // empty is as unset
}

TEST(HostSettings, UnreadableDosboxConfigurationIsRefusedInOneLine) {
    testing::TempDir dir;
    const std::string conf = dir.write_file("dosbox.conf", "[sdl]\n[autoexec]\nmount c /dos -ro\n");
    // The three cases fail in different places: a line the parser refuses, named by its number 3;
    // a file that does not exist; and a folder given in place of a file.
    const std::pair<std::string, std::string> cases[] = {
        {conf, conf + ":3: cannot read \"mount c /dos -ro\""},
        {dir.path + "/missing.conf", "cannot read \"" + dir.path + "/missing.conf\""},
        {dir.path, "cannot read"},
    };
    for (const auto& [file, expected] : cases) {
        // The mode is bad as well, so the check of the message's beginning also proves that the
        // drives are reported first.
        testing::FakeHost host = host_with_env({{"KOR_DOSBOX_CONF", file}, {"KOR_MACHINE_MODE", "bad"}});
        std::string error;
        EXPECT_EQ(read_host_settings(&host.machine, &error), 2) << file;
        EXPECT_TRUE(error.starts_with("KOR_DOSBOX_CONF: ")) << error;
        EXPECT_NE(error.find(expected), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// The real host refuses bad settings before anything else happens.
TEST(HostSettings, RealHostRefusesWithStatusTwo) {
    // One bad setting per run, so the name found in the message can be checked against the one
    // that caused it.
    for (const auto& [name, value] : std::map<std::string, std::string>{{"KOR_DRIVES", "C"}, {"KOR_MACHINE_MODE", "9"}, {"KOR_DOSBOX_CONF", "/nonexistent/dosbox.conf"}}) {
        const testing::RunResult r = testing::run_program(KOR_KEYPROBE, {"key"}, {{name, value}}, "", "x");
        EXPECT_EQ(r.status, 2) << name;
        // Standard output must stay empty, since a refused start has no result to give; the
        // message goes to standard error.
        EXPECT_EQ(r.out, "") << name;
        EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
        EXPECT_EQ(r.err.back(), '\n') << name;
        // The first line feed is also the last character: read_host_settings leaves its message
        // without one, and the program adds exactly one.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << name;
    }
}

}  // namespace
}  // namespace kor
