// The start-up settings KOR_DRIVES and KOR_MACHINE_MODE.
#include <gtest/gtest.h>

#include <map>

#include "platform/core/host.h"
#include "tests/support/program_runner.h"

namespace kor {
namespace {

Host host_with_env(const std::map<std::string, std::string>& env) {
    Host host;
    host.getenv = [env](const std::string& name) -> std::optional<std::string> {
        const auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
    host.getcwd = [](std::string* cwd) {
        *cwd = "/work/here";
        return true;
    };
    return host;
}

TEST(HostSettings, UnsetDrivesMapTheWorkingDirectoryAsC) {
    Host host = host_with_env({});
    std::string error;
    ASSERT_EQ(read_host_settings(&host, &error), 0);
    EXPECT_TRUE(host.drives.from_working_dir);
    EXPECT_EQ(current_volume(host.drives, 'C'), "/work/here");
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (letter != 'C') {
            EXPECT_FALSE(drive_of(host.drives, letter)->mapped) << letter;
        }
    }
    EXPECT_EQ(host.machine_mode, 1);
}

TEST(HostSettings, DrivesAsGiven) {
    Host host = host_with_env({{"KOR_DRIVES", "A=/d1|/d2;c=/srv/c"}});
    std::string error;
    ASSERT_EQ(read_host_settings(&host, &error), 0);
    EXPECT_FALSE(host.drives.from_working_dir);
    EXPECT_EQ(current_volume(host.drives, 'C'), "/srv/c");
    EXPECT_EQ(drive_of(host.drives, 'A')->volumes.size(), 2u);

    Host empty = host_with_env({{"KOR_DRIVES", ""}});
    ASSERT_EQ(read_host_settings(&empty, &error), 0);
    EXPECT_FALSE(drive_of(empty.drives, 'C')->mapped);  // set but empty: no drive at all
}

TEST(HostSettings, MachineModes) {
    struct Case {
        const char* value;
        int mode;  // -1: refused
    };
    const Case cases[] = {
        {"0", 0}, {"dos", 0}, {"DOS", 0},   {"1", 1},   {"os2", 1},   {"OS2", 1},
        {"2", 2}, {"os2dos", 2}, {"OS2DOS", 2}, {"dosbox", 2}, {"DosBox", 2},  // dosbox: the old name
        {"3", -1}, {"", -1}, {"os/2", -1}, {"os2 dos", -1},
        {" 1", -1}, {"dos ", -1}, {"01", -1},
    };
    for (const Case& c : cases) {
        Host host = host_with_env({{"KOR_MACHINE_MODE", c.value}});
        std::string error;
        const int rc = read_host_settings(&host, &error);
        if (c.mode < 0) {
            EXPECT_EQ(rc, 2) << '"' << c.value << '"';
            EXPECT_NE(error.find("KOR_MACHINE_MODE"), std::string::npos) << error;
            EXPECT_NE(error.find(std::string("\"") + c.value + "\""), std::string::npos) << error;
        } else {
            EXPECT_EQ(rc, 0) << '"' << c.value << '"';
            EXPECT_EQ(host.machine_mode, c.mode) << '"' << c.value << '"';
        }
    }
}

TEST(HostSettings, MalformedDrivesNameTheEntryAndComeFirst) {
    Host host = host_with_env({{"KOR_DRIVES", "C=/c;Q"}, {"KOR_MACHINE_MODE", "bad"}});
    std::string error;
    EXPECT_EQ(read_host_settings(&host, &error), 2);
    EXPECT_NE(error.find("KOR_DRIVES"), std::string::npos) << error;
    EXPECT_NE(error.find("\"Q\""), std::string::npos) << error;
    EXPECT_NE(error.find("LETTER=PATH[|PATH...]"), std::string::npos) << "the expected form: " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line, the caller ends it";
}

// The real host refuses bad settings before anything else happens.
TEST(HostSettings, RealHostRefusesWithStatusTwo) {
    for (const auto& [name, value] : std::map<std::string, std::string>{{"KOR_DRIVES", "C"}, {"KOR_MACHINE_MODE", "9"}}) {
        const testing::RunResult r = testing::run_program(KOR_KEYPROBE, {"key"}, {{name, value}}, "", "x");
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_EQ(r.out, "") << name;
        EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
        EXPECT_EQ(r.err.back(), '\n') << name;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << name;
    }
}

}  // namespace
}  // namespace kor
