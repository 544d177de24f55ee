// The real host's processes: spawn, run_apart, self_path, removable_media.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "platform/core/host.h"
#include "tests/support/fake_host.h"

namespace kor {
namespace {

// Puts the #! line ahead of the body and makes the file executable, so that posix_spawn can start
// it by its path although spawn uses no shell of its own.
std::string write_script(const testing::TempDir& dir, const std::string& rel, const std::string& body) {
    const std::string path = dir.write_file(rel, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
}

// wait_for_child turns a normal exit into its own status and a death by signal into 128 plus the
// signal's number; a program that cannot be started gives -1.
TEST(PosixSpawn, ExitStatusOrMinusOneWhenNotStarted) {
    testing::TempDir dir;
    Host host;
    fill_posix_ops(&host);
    const std::string plain = dir.write_file("plain", "#!/bin/sh\nexit 0\n");  // not executable
    struct Case {
        const char* name;
        std::string program;
        int status;
    };
    // The killed script sends itself SIGTERM, which is 15, so spawn gives 143.
    const Case cases[] = {
        {"success", write_script(dir, "ok", "exit 0\n"), 0},
        {"failure status", write_script(dir, "three", "exit 3\n"), 3},
        {"killed by a signal", write_script(dir, "killed", "kill -TERM $$\n"), 128 + 15},
        {"missing program", dir.path + "/none", -1},
        {"not executable", plain, -1},
        {"a directory", dir.path, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(host.spawn(c.program, {}, {}), c.status) << c.name;
}

TEST(PosixSpawn, ArgumentsArriveUntouchedWithoutAShell) {
    testing::TempDir dir;
    Host host;
    fill_posix_ops(&host);
    // The script writes its arguments in brackets to a file beside itself, so an empty argument or
    // a shifted border between two of them shows.
    const std::string program = write_script(dir, "args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$0.out\"\n");
    // A shell would act on the semicolon, the substitutions, the redirection, the pipe and the
    // star; here they must arrive as plain characters.
    const std::vector<std::string> args = {"/c", "copy a;b $(x) `y` > z | w", "", "*"};
    ASSERT_EQ(host.spawn(program, args, {}), 0);
    EXPECT_EQ(testing::read_host_file(program + ".out"), "[/c][copy a;b $(x) `y` > z | w][][*]");
    EXPECT_FALSE(testing::host_file_exists(dir.path + "/z"));
}

// The child's environment is the program's own, with what `env` sets in
// place of the variables of those names (each once).
TEST(PosixSpawn, TheEnvironmentGivenReplacesTheProgramsOwn) {
    testing::TempDir dir;
    Host host;
    fill_posix_ops(&host);
    ASSERT_EQ(::setenv("KOR_SPAWN_KEPT", "kept", 1), 0);
    ASSERT_EQ(::setenv("KOR_SPAWN_SET", "old", 1), 0);
    // The output is sorted because the order of the child's variables is no part of what is
    // tested.
    const std::string program = write_script(dir, "env", "env | grep '^KOR_SPAWN_' | sort > \"$0.out\"\n");
    // The name ends at the first '=', so "new=value" is the value of KOR_SPAWN_SET, and
    // KOR_SPAWN_ADDED is set but empty.
    ASSERT_EQ(host.spawn(program, {}, {"KOR_SPAWN_SET=new=value", "KOR_SPAWN_ADDED="}), 0);
    EXPECT_EQ(testing::read_host_file(program + ".out"),
              "KOR_SPAWN_ADDED=\nKOR_SPAWN_KEPT=kept\nKOR_SPAWN_SET=new=value\n");
    // The second run gets the old value again: settings given to one spawn do not change the
    // environment of the caller.
    ASSERT_EQ(host.spawn(program, {}, {}), 0);
    EXPECT_EQ(testing::read_host_file(program + ".out"), "KOR_SPAWN_KEPT=kept\nKOR_SPAWN_SET=old\n");
    ::unsetenv("KOR_SPAWN_KEPT");
    ::unsetenv("KOR_SPAWN_SET");
}

// Work done apart hands back its bytes only when its child ended well and
// sent them whole; a crash, a hang past its time or too much is a failure
// of that call alone.
TEST(PosixRunApart, TheBytesOfAChildThatFinishedOrAFailure) {
    Host host;
    fill_posix_ops(&host);
    struct Case {
        const char* what;
        std::function<std::string()> work;
        std::size_t limit;
        int rc;
        std::string bytes;
    };
    // The limit is inclusive: 7 bytes pass, 8 are refused from the count alone. The explicit
    // length keeps the zero byte inside "one\0two".
    const Case cases[] = {
        {"finished", [] { return std::string("one\0two", 7); }, 7, 0, std::string("one\0two", 7)},
        {"nothing to say", [] { return std::string(); }, 7, 0, ""},
        {"more than the limit", [] { return std::string(8, 'x'); }, 7, 32, ""},
        {"crashed", []() -> std::string { std::abort(); }, 7, 32, ""},
        {"threw", []() -> std::string { throw 1; }, 7, 32, ""},
        {"hung", []() -> std::string { for (;;) ::pause(); }, 7, 32, ""},
    };
    for (const Case& c : cases) {
        // Starting from other text shows that out is replaced on success and emptied on failure.
        std::string out = "before";
        // The one second is the child's alarm: SIGALRM ends the hung work, the pipe closes without
        // a count, and the call returns 32.
        EXPECT_EQ(host.run_apart(c.work, 1, c.limit, &out), c.rc) << c.what;
        EXPECT_EQ(out, c.bytes) << c.what;
    }
}

TEST(PosixSelfPath, TheRunningExecutable) {
    Host host;
    fill_posix_ops(&host);
    const std::string self = host.self_path();
    ASSERT_FALSE(self.empty());
    // Ties the test to the name of its own executable: renaming that program means changing this
    // line.
    EXPECT_EQ(self.substr(self.rfind('/') + 1), "platform_tests");
    EXPECT_EQ(self[0], '/');
}

TEST(PosixRemovableMedia, UnknownOrVirtualIsFixed) {
    Host host;
    fill_posix_ops(&host);
    // stat fails here, which gives 0 before any device is looked up.
    EXPECT_EQ(host.removable_media("/nonexistent/path"), 0);
    EXPECT_EQ(host.removable_media("/proc"), 0);  // no block device at all
}

}  // namespace
}  // namespace kor
