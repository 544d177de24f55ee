/*
 * Starts small shell scripts through run_command_processor and checks which one ran and what it
 * was given. Each test builds its own fixture: a scratch directory for the scripts and a fake host
 * whose console supplies COMSPEC, PATH and the program's own path. The evidence comes back in two
 * ways, as the script's exit status and as the .ran file it leaves beside itself.
 */
#include "platform/dos/command_processor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "tests/support/fake_host.h"

namespace kor {
namespace {

// Fake command processors: each leaves its arguments in NAME.ran and exits
// with its own status, so a test sees which one ran and what it got.
struct CommandFixture {
    testing::TempDir dir;
    testing::FakeHost fake = testing::make_fake_host();

    // Each argument is printed in its own brackets, so a command line split at its spaces would
    // show as several pairs. The chmod makes the script startable.
    std::string processor(const std::string& rel, int status) {
        const std::string path = dir.write_file(
            rel, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$0.ran\"\nexit " +
                     std::to_string(status) + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }
    void env(const std::string& name, const std::string& value) { fake.console->env[name] = value; }
    int run(const std::string& line = "copy A:\\X.TXT C:\\Y.TXT") { return run_command_processor(fake.machine, line); }
    std::string ran(const std::string& rel) const { return testing::read_host_file(dir.path + "/" + rel + ".ran"); }
};

TEST(CommandProcessor, ComspecAsHostPathBareNameOrDosPath) {
    struct Case {
        const char* name;
        std::string comspec;  // "%" stands for the scratch directory
        std::string path;
    };
    const Case cases[] = {
        {"host path", "%/bin/mycmd", ""},
        {"bare name on PATH", "mycmd", "/nonexistent:%/empty:%/bin"},
        {"dos path, any case", "C:\\BIN\\MYCMD", ""},
        {"dos path with slashes", "c:/bin/mycmd", ""},
    };
    for (const Case& c : cases) {
        CommandFixture f;
        f.processor("bin/mycmd", 5);
        // A decoy with another status: getting 5 and not 9 shows that COMSPEC was preferred to the
        // korcmd beside the program.
        f.processor("self/korcmd", 9);
        f.dir.make_dir("empty");
        testing::map_drive(f.fake.machine, 'C', {f.dir.path});
        f.fake.console->self_path = f.dir.path + "/self/prog";
        auto expand = [&](std::string s) {
            // Replaces each '%', since the PATH case holds two; the scratch path must contain none
            // itself, or the loop would not end.
            for (std::size_t at; (at = s.find('%')) != std::string::npos;) s.replace(at, 1, f.dir.path);
            return s;
        };
        f.env("COMSPEC", expand(c.comspec));
        if (!c.path.empty()) f.env("PATH", expand(c.path));
        // The '>' and ';' would act in a shell; here they must arrive as plain text inside the one
        // second argument.
        EXPECT_EQ(f.run("copy a b > c; rm -rf x"), 5) << c.name;
        EXPECT_EQ(f.ran("bin/mycmd"), "[/c][copy a b > c; rm -rf x]") << c.name;
    }
}

TEST(CommandProcessor, FallsBackToKorcmdBesideTheProgramThenOnPath) {
    struct Case {
        const char* name;
        std::optional<std::string> comspec;
        bool beside;          // a korcmd stands beside the running program
        const char* expected;  // the one that ran
    };
    const Case cases[] = {
        {"unset", std::nullopt, true, "self/korcmd"},
        {"empty", "", true, "self/korcmd"},
        {"missing host path", "/nonexistent/cmd", true, "self/korcmd"},
        {"dos path on no drive", "Q:\\CMD.EXE", true, "self/korcmd"},
        {"missing dos path", "C:\\COMMAND.COM", true, "self/korcmd"},
        {"not executable", "%/plain", true, "self/korcmd"},
        {"a directory", "%/bin", true, "self/korcmd"},
        {"bare name not on PATH", "nosuch", true, "self/korcmd"},
        {"nothing beside: PATH", std::nullopt, false, "path/korcmd"},
    };
    for (const Case& c : cases) {
        CommandFixture f;
        // Written without the chmod: it passes the check for a file, so the search goes on only
        // because starting it fails. The directory bin is passed over earlier, by the is_dir test.
        f.dir.write_file("plain", "not a program\n");
        f.dir.make_dir("bin");
        if (c.beside) f.processor("self/korcmd", 4);
        f.dir.make_dir("self");
        f.processor("path/korcmd", 6);
        testing::map_drive(f.fake.machine, 'C', {f.dir.path});
        f.fake.console->self_path = f.dir.path + "/self/prog";
        f.env("PATH", f.dir.path + "/path");
        if (c.comspec) {
            std::string value = *c.comspec;
            if (!value.empty() && value[0] == '%') value = f.dir.path + value.substr(1);
            f.env("COMSPEC", value);
        }
        // The two korcmd scripts differ in status, so 4 means the one beside the program and 6 the
        // one on PATH.
        EXPECT_EQ(f.run(), c.beside ? 4 : 6) << c.name;
        EXPECT_EQ(f.ran(c.expected), "[/c][copy A:\\X.TXT C:\\Y.TXT]") << c.name;
    }
}

// A command processor reads KOR_DRIVES afresh: after a media change it is
// told the drives as they stand, so that it sees the diskette now in A:.
TEST(CommandProcessor, SeesTheVolumesNowInTheDrives) {
    CommandFixture f;
    const std::string processor =
        f.dir.write_file("bin/envcmd", "#!/bin/sh\nprintf '%s' \"${KOR_DRIVES-unset}\" > \"$0.ran\"\n");
    ::chmod(processor.c_str(), 0755);
    f.env("COMSPEC", processor);
    std::string bad;
    ASSERT_TRUE(parse_drive_map("C=/srv/c;A=/d1.img|/d2.img|/d3", &f.fake.machine.drives, &bad));
    ::setenv("KOR_DRIVES", "C=/srv/c;A=/d1.img|/d2.img|/d3", 1);
    EXPECT_EQ(f.run(), 0);
    EXPECT_EQ(f.ran("bin/envcmd"), "C=/srv/c;A=/d1.img|/d2.img|/d3") << "before a change, as it was given";
    // With index 1 current, the list handed on starts at /d2.img and wraps round to /d1.img, so a
    // reader that takes the first volume gets the current one.
    drive_of(f.fake.machine.drives, 'A')->current = 1;
    EXPECT_EQ(f.run(), 0);
    EXPECT_EQ(f.ran("bin/envcmd"), "A=/d2.img|/d3|/d1.img;C=/srv/c");
    ::unsetenv("KOR_DRIVES");
    // KOR_DRIVES unset (C: the working directory): nothing to tell.
    f.fake.machine.drives = DriveMap{};
    // Drives taken from the working directory are not handed on, so the script sees the variable
    // as this process has it: unset.
    f.fake.machine.drives.from_working_dir = true;
    drive_of(f.fake.machine.drives, 'C')->mapped = true;
    drive_of(f.fake.machine.drives, 'C')->volumes = {f.dir.path};
    EXPECT_EQ(f.run(), 0);
    EXPECT_EQ(f.ran("bin/envcmd"), "unset");
}

TEST(CommandProcessor, NothingToRunIsMinusOne) {
    CommandFixture f;
    f.fake.console->self_path = f.dir.path + "/prog";
    f.env("COMSPEC", "/nonexistent/cmd");
    f.env("PATH", f.dir.path);
    EXPECT_EQ(f.run(), -1);
    // With neither an own path nor PATH there is no korcmd candidate at all, where the run before
    // had candidates that do not exist.
    f.fake.console->self_path = "";
    f.fake.console->env.erase("PATH");
    EXPECT_EQ(f.run(), -1);
}

}  // namespace
}  // namespace kor
