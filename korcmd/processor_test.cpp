// korcmd run as a program, with drives on scratch directories.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korcmd/processor.h"
#include "tests/support/fake_host.h"
#include "tests/support/program_runner.h"
#include "tests/support/scratch_medium.h"

namespace kor::korcmd {
namespace {

namespace fs = std::filesystem;
using testing::host_file_exists;
using testing::read_host_file;

// These lines are compared whole, so the eight leading blanks and the final line end count. The CR
// LF variant is for text read back from a redirection's file; what goes to standard output ends in
// a bare LF before any terminal handles it.
const std::string copied = "        1 file(s) copied\n";
const std::string none_copied = "        0 file(s) copied\n";
const std::string crlf_none_copied = "        0 file(s) copied\r\n";
const std::string bad_command = "Bad command or file name\n";

// Paths come back relative to `dir` and sorted, because a directory iterator gives its entries in
// no fixed order and the tests compare whole vectors.
std::vector<std::string> files_under(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        // Directories are passed over, so an A: drive that holds just the empty SUB yields an
        // empty list.
        if (entry.is_regular_file()) found.push_back(fs::relative(entry.path(), dir).string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// A pseudo-terminal shows each line feed as CR LF.
std::string as_on_a_terminal(const std::string& text) {
    std::string shown;
    for (char ch : text) shown += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    return shown;
}

// GoogleTest builds a new fixture for each TEST_F, so tests share no drives, but the cases looped
// over inside one test do share them and must clear what the last case left. `tmp` has to stay
// declared before `c` and `a`, whose initialisers call it.
struct Korcmd : ::testing::Test {
    testing::TempDir tmp;
    std::string c = tmp.make_dir("c");
    std::string a = tmp.make_dir("a");
    std::string more_drives;  // e.g. ";B=/mnt/x"

    testing::RunResult run(const std::vector<std::string>& args) {
        // The drive map is put together at each call, so a test can set `more_drives` after the
        // fixture is built and before it calls run. With ";B=/mnt/x" the map reads
        // "C=<c>;A=<a>;B=/mnt/x".
        std::map<std::string, std::string> env = {{"KOR_DRIVES", "C=" + c + ";A=" + a + more_drives}};
        return testing::run_program(testing::program_path("korcmd"), args, env, tmp.path, "");
    }
};

// One command line with all it should leave behind. `made` must be listed in sorted order with '/'
// between directory and file, as files_under returns it.
struct RunCase {
    const char* label;
    std::vector<std::string> args;
    std::string out;
    int status;
    std::vector<std::string> made;  // files under A: afterwards
};

// Status 1 belongs to lines that are not a copy command. A copy that ran and failed still ends
// with 0, and only its "0 file(s) copied" line tells the failure.
TEST_F(Korcmd, PrintsWhatACopyCommandPrints) {
    tmp.write_file("c/X.DAT", "payload");
    tmp.make_dir("c/SUBC");
    // The first two cases must act alike because run_processor joins its arguments with blanks:
    // both give the line "copy C:\X.DAT A:\Y.DAT". The SUB cases expect "SUB/X.DAT" even for
    // "a:\sub\", since an existing directory is found whatever the case and keeps its own
    // spelling.
    const RunCase cases[] = {
        {"separate words", {"/c", "copy", "C:\\X.DAT", "A:\\Y.DAT"}, copied, 0, {"Y.DAT"}},
        {"one argument", {"/c", "copy C:\\X.DAT A:\\Y.DAT"}, copied, 0, {"Y.DAT"}},
        {"any case; a new file named as written", {"/C", "CoPy", "c:\\x.dat", "a:\\y.dat"}, copied, 0, {"y.dat"}},
        {"drive as target", {"/c", "copy", "C:\\X.DAT", "A:"}, copied, 0, {"X.DAT"}},
        {"root as target", {"/c", "copy", "C:\\X.DAT", "A:\\"}, copied, 0, {"X.DAT"}},
        {"directory as target", {"/c", "copy", "C:\\X.DAT", "A:\\SUB"}, copied, 0, {"SUB/X.DAT"}},
        {"directory with backslash", {"/c", "copy", "C:\\X.DAT", "a:\\sub\\"}, copied, 0, {"SUB/X.DAT"}},
        {"missing source", {"/c", "copy", "C:\\NONE", "A:\\Y"}, "File not found - C:\\NONE\n" + none_copied, 0, {}},
        {"directory as source", {"/c", "copy", "C:\\SUBC", "A:\\Y"}, "File not found - C:\\SUBC\n" + none_copied, 0, {}},
        {"source on an unmapped drive", {"/c", "copy", "Q:\\X", "A:\\Y"}, "File not found - Q:\\X\n" + none_copied, 0, {}},
        {"target directory missing", {"/c", "copy", "C:\\X.DAT", "A:\\NODIR\\Y"},
         "File creation error - A:\\NODIR\\Y\n" + none_copied, 0, {}},
        {"missing directory named with a backslash", {"/c", "copy", "C:\\X.DAT", "A:\\NODIR\\"},
         "File creation error - A:\\NODIR\\\n" + none_copied, 0, {}},
        {"target on an unmapped drive", {"/c", "copy", "C:\\X.DAT", "Q:\\Y"},
         "File creation error - Q:\\Y\n" + none_copied, 0, {}},
        {"onto itself", {"/c", "copy", "C:\\X.DAT", "c:\\x.dat"},
         "File cannot be copied onto itself\n" + none_copied, 0, {}},
        {"onto itself through a directory", {"/c", "copy", "C:\\X.DAT", "C:\\"},
         "File cannot be copied onto itself\n" + none_copied, 0, {}},
        {"another command", {"/c", "dir"}, bad_command, 1, {}},
        {"copy without a target", {"/c", "copy", "C:\\X.DAT"}, bad_command, 1, {}},
        {"copy with three names", {"/c", "copy", "C:\\X.DAT", "A:\\Y", "A:\\Z"}, bad_command, 1, {}},
        {"no /c", {"copy", "C:\\X.DAT", "A:\\Y"}, bad_command, 1, {}},
        {"nothing at all", {}, bad_command, 1, {}},
        {"/c alone", {"/c"}, bad_command, 1, {}},
    };
    for (const RunCase& k : cases) {
        SCOPED_TRACE(k.label);
        // Each case starts with A: holding nothing but an empty SUB. Without the removal, a Y.DAT
        // from an earlier case would turn up in the `made` list of a later one that should copy
        // nothing.
        fs::remove_all(a);
        tmp.make_dir("a/SUB");
        testing::RunResult r = run(k.args);
        EXPECT_EQ(r.out, k.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, k.status);
        std::vector<std::string> made = files_under(a);
        EXPECT_EQ(made, k.made);
        for (const std::string& f : made) EXPECT_EQ(read_host_file(a + "/" + f), "payload") << f;
        // The source is checked after each case too, which matters most for the copies onto
        // itself: opening the target for writing there would have emptied it.
        EXPECT_EQ(read_host_file(c + "/X.DAT"), "payload");
    }
}

TEST_F(Korcmd, CopiesByteForByteKeepingTheModificationTime) {
    std::string bytes;
    // The i / 256 term shifts the pattern by one in each block of 256: byte 0 is 0, byte 256 is
    // (7936 + 1) & 0xFF = 1. Neighbouring blocks therefore differ, and a block written twice or
    // out of place shows up in the comparison.
    for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>((i * 31 + i / 256) & 0xFF));
    // 0x1A is the end-of-file mark of DOS text files. A copy that treated the data as text could
    // stop there and lose the last two bytes, or change the line ends.
    bytes += "\r\n\x1a\r\n";
    tmp.write_file("c/BIN.DAT", bytes);
    // The old target is longer than the 300005 bytes of the source, so a copy that wrote over it
    // without cutting it short would leave a tail of 'o'.
    tmp.write_file("a/BIN.DAT", std::string(400000, 'o'));  // replaced, not merged
    // UTIME_OMIT leaves the access time alone, so only the modification time is set. Its
    // nanoseconds are not zero, which makes a copy that keeps whole seconds only fail the check
    // below.
    struct timespec times[2] = {{0, UTIME_OMIT}, {654321000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (c + "/BIN.DAT").c_str(), times, 0), 0);

    testing::RunResult r = run({"/c", "copy", "C:\\BIN.DAT", "A:\\BIN.DAT"});
    EXPECT_EQ(r.out, copied);
    EXPECT_EQ(read_host_file(a + "/BIN.DAT"), bytes);
    struct stat st;
    ASSERT_EQ(::stat((a + "/BIN.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 654321000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
}

TEST_F(Korcmd, ShellCharactersAreJustNameCharacters) {
    // To a shell, ';' and '|' would split this line and the backquotes and $( ) would run
    // something. The name has no '>' and no blank, because those do mean something in a copy
    // command: a redirection and the end of a word.
    const std::string name = "A&B;C|D`E`$(F)";
    tmp.write_file("c/" + name, "odd");
    testing::RunResult r = run({"/c", "copy C:\\" + name + " A:\\" + name});
    EXPECT_EQ(r.out, copied);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(files_under(a), std::vector<std::string>{name});
}

// The redirection's file is text: its lines end in CR LF.
std::string crlf(const std::string& text) {
    std::string out;
    for (char ch : text) {
        // The text passed in must have bare LF line ends; one that already had CR LF would come
        // out as CR CR LF.
        if (ch == '\n') out.push_back('\r');
        out.push_back(ch);
    }
    return out;
}

// The file e.! stays on C: from one case to the next, so comparing its whole content also shows
// that each run makes it afresh: appended lines would fail the second case.
TEST_F(Korcmd, RedirectsItsOutput) {
    tmp.write_file("c/X.DAT", "payload");
    const struct {
        const char* label;
        std::vector<std::string> args;
        std::string written;
    } cases[] = {
        {">FILE", {"/c", "copy C:\\X.DAT A:\\Y.DAT >c:\\e.!"}, crlf(copied)},
        {"> FILE", {"/c", "copy", "C:\\X.DAT", "A:\\Y.DAT", ">", "c:\\e.!"}, crlf(copied)},
        {"an error line goes there too", {"/c", "copy C:\\NONE A:\\Y.DAT >c:\\e.!"},
         crlf("File not found - C:\\NONE\n" + none_copied)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        testing::RunResult r = run(k.args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read_host_file(c + "/e.!"), k.written);
    }

    SCOPED_TRACE("an output file that cannot be made: nothing is copied");
    // The cases above left a Y.DAT on A:. It has to go first, or its absence could not show that
    // run_processor gave up before running the copy.
    fs::remove(a + "/Y.DAT");
    testing::RunResult r = run({"/c", "copy C:\\X.DAT A:\\Y.DAT >Q:\\OUT"});
    EXPECT_EQ(r.out, "File creation error - Q:\\OUT\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(host_file_exists(a + "/Y.DAT"));
}

// Names reach korcmd's lines from its command line (from a bill, when a
// program hands a copy over): on a terminal their control bytes show as '?',
// to a pipe or to the redirection's file they keep every byte.
TEST_F(Korcmd, ControlBytesOfNamesShowAsQuestionMarksOnATerminal) {
    tmp.write_file("c/X.DAT", "payload");
    // ESC ] 0 ; text BEL is the sequence that sets a terminal's window title. Only its two control
    // bytes are replaced, so the name shows as "?]0;x?" with the printable middle kept.
    const std::string name = "\x1b]0;x\x07";
    const struct {
        const char* label;
        std::vector<std::string> args;
        std::string on_terminal;
        std::string on_pipe;
    } cases[] = {
        {"source", {"/c", "copy", "C:\\" + name, "A:\\Y"}, "File not found - C:\\?]0;x?\n" + none_copied,
         "File not found - C:\\" + name + "\n" + none_copied},
        {"target", {"/c", "copy", "C:\\X.DAT", "A:\\NODIR\\" + name},
         "File creation error - A:\\NODIR\\?]0;x?\n" + none_copied,
         "File creation error - A:\\NODIR\\" + name + "\n" + none_copied},
        {"output file", {"/c", "copy C:\\X.DAT A:\\Y >C:\\NODIR\\" + name},
         "File creation error - C:\\NODIR\\?]0;x?\n", "File creation error - C:\\NODIR\\" + name + "\n"},
    };
    // The pseudo-terminal runs do not go through the fixture's run, so they need the same drive
    // map built here.
    std::map<std::string, std::string> env = {{"KOR_DRIVES", "C=" + c + ";A=" + a}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        testing::RunResult shown = testing::run_in_pty(testing::program_path("korcmd"), k.args, env, tmp.path, {});
        EXPECT_EQ(shown.out, as_on_a_terminal(k.on_terminal));
        EXPECT_EQ(run(k.args).out, k.on_pipe);
    }

    SCOPED_TRACE("redirected from a terminal");
    // Standard output is still a terminal here, but run_processor passes false to run_copy when
    // there is a redirection, so the name must reach the file with its control bytes intact.
    testing::RunResult r =
        testing::run_in_pty(testing::program_path("korcmd"), {"/c", "copy C:\\" + name + " A:\\Y >c:\\e.!"}, env,
                            tmp.path, {});
    EXPECT_EQ(r.out, "");
    // The redirection file is text: its lines end in CR LF.
    EXPECT_EQ(read_host_file(c + "/e.!"), "File not found - C:\\" + name + "\r\n" + crlf_none_copied);
}

TEST_F(Korcmd, RefusesARedirectionOntoItsOwnSourceOrTarget) {
    // Making the redirection would empty the file before the copy ran.
    const struct {
        // The cases cover both ways redirection_onto_copy decides. Where the files exist it
        // compares their identity, which sees through "c:\.\a.txt"; where neither exists it
        // compares the resolved places. The last case needs copy_target to turn "A:\" into
        // "A:\A.TXT" first. `output` is the name as typed, since the message repeats it unchanged.
        const char* label;
        std::string command;
        std::string output;
        bool target_exists;
    } cases[] = {
        {"onto the source", "copy C:\\A.TXT A:\\B.TXT >C:\\A.TXT", "C:\\A.TXT", true},
        {"onto the source, other spelling", "copy C:\\A.TXT A:\\B.TXT >c:\\.\\a.txt", "c:\\.\\a.txt", true},
        {"onto the existing target", "copy C:\\A.TXT A:\\B.TXT >a:\\b.txt", "a:\\b.txt", true},
        {"onto a target not made yet", "copy C:\\A.TXT A:\\B.TXT >A:\\B.TXT", "A:\\B.TXT", false},
        {"onto the file a directory target gets", "copy C:\\A.TXT A:\\ >A:\\A.TXT", "A:\\A.TXT", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        // A B.TXT left by the case before would send "onto a target not made yet" down the
        // comparison of existing files instead of the comparison of places.
        fs::remove(a + "/B.TXT");
        tmp.write_file("c/A.TXT", "source");
        if (k.target_exists) tmp.write_file("a/B.TXT", "old target");
        testing::RunResult r = run({"/c", k.command});
        EXPECT_EQ(r.out, "Cannot redirect onto the file being copied - " + k.output + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_host_file(c + "/A.TXT"), "source");
        // With no target beforehand A: must stay empty: a refused run may not leave even an empty
        // redirection file.
        EXPECT_EQ(files_under(a), k.target_exists ? std::vector<std::string>{"B.TXT"} : std::vector<std::string>{});
        if (k.target_exists) {
            EXPECT_EQ(read_host_file(a + "/B.TXT"), "old target");
        }
    }
}

TEST_F(Korcmd, ASignalInTheMiddleOfACopyLeavesNoPartialTarget) {
    // A large sparse source keeps the copy going long enough for a signal
    // to come in its middle.
    const std::string big = c + "/BIG";
    // Extending an empty file gives 4 GiB of hole, which takes almost no disk space. The LL suffix
    // keeps the shift out of int, where 4 << 30 would overflow.
    ASSERT_EQ(::truncate(tmp.write_file("c/BIG", "").c_str(), 4LL << 30), 0);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        testing::RunningProgram korcmd;
        ASSERT_TRUE(testing::start_program(&korcmd, testing::program_path("korcmd"), {"/c", "copy C:\\BIG A:\\BIG"},
                                           {{"KOR_DRIVES", "C=" + c + ";A=" + a}}, tmp.path));
        bool started = false;
        // Waits up to 1000 times 5 ms, about 5 seconds, until the target has a size. A signal sent
        // before any data was written would not test the removal of a partial file.
        for (int i = 0; i < 1000 && !started; ++i) {
            struct stat st {};
            started = ::stat((a + "/BIG").c_str(), &st) == 0 && st.st_size > 0;
            if (!started) ::usleep(5000);
        }
        ASSERT_TRUE(started);
        ::kill(korcmd.pid, sig);
        const testing::RunResult& r = testing::finish_program(korcmd);
        // With the usual Linux signal numbers this is 130 for SIGINT, 143 for SIGTERM and 129 for
        // SIGHUP.
        EXPECT_EQ(r.status, 128 + sig) << "ended by the signal, as a shell expects";
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(host_file_exists(a + "/BIG")) << "the partial target is deleted";
    }
}

TEST_F(Korcmd, FullMediumLeavesNoPartialTarget) {
    testing::ScratchMedium medium("size=64k");
    if (!medium.mounted) GTEST_SKIP() << medium.why_not;
    more_drives = ";B=" + medium.path();
    // 300000 bytes cannot fit on a 64 KiB medium, so the copy starts and runs out of room on the
    // way. The status is still 0, because a copy was run.
    tmp.write_file("c/BIG", std::string(300000, 'b'));
    testing::RunResult r = run({"/c", "copy", "C:\\BIG", "B:\\BIG"});
    EXPECT_EQ(r.out, "Insufficient disk space\n" + none_copied);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(host_file_exists(medium.path() + "/BIG"));
}

TEST_F(Korcmd, ReadOnlyMedium) {
    testing::ScratchMedium medium("size=64k");
    if (!medium.mounted) GTEST_SKIP() << medium.why_not;
    if (!medium.make_read_only()) GTEST_SKIP() << "cannot remount the tmpfs read-only";
    more_drives = ";B=" + medium.path();
    tmp.write_file("c/X", "x");
    testing::RunResult r = run({"/c", "copy", "C:\\X", "B:\\X"});
    EXPECT_EQ(r.out, "File creation error - B:\\X\n" + none_copied);
    EXPECT_EQ(r.status, 0);
}

TEST_F(Korcmd, MalformedDriveMapIsRefused) {
    // An entry without '=' and a directory. Status 2 sets this apart from the 1 that run_processor
    // returns, and the message goes to standard error, so standard output stays empty.
    std::map<std::string, std::string> env = {{"KOR_DRIVES", "C"}};
    testing::RunResult r = testing::run_program(testing::program_path("korcmd"),
                                                {"/c", "copy", "C:\\X", "C:\\Y"}, env, tmp.path, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("KOR_DRIVES"), std::string::npos) << r.err;
}


// A redirection file that cannot take the lines on a real medium: the copy's
// report is lost, so the run fails (standard error says why) for whoever
// reads the file.
TEST_F(Korcmd, ARedirectionFileThatCannotBeWrittenFailsTheRun) {
    tmp.write_file("c/X.DAT", "payload");
    {
        SCOPED_TRACE("a full medium");
        testing::ScratchMedium medium("size=64k");
        // Skipping returns from the whole test, so the read-only block below does not run either.
        // That is why the block below can assert that its medium is mounted.
        if (!medium.mounted) GTEST_SKIP() << medium.why_not;
        // Filled to the last block: the redirection file is made, its lines find no room.
        std::string filler(4096, 'f');
        const int fd = ::open((medium.path() + "/FILL").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // Each write adds up to 4096 bytes until one returns 0 or less; a short write just leads
        // to another try.
        while (::write(fd, filler.data(), filler.size()) > 0) {
        }
        ::close(fd);
        more_drives = ";B=" + medium.path();
        testing::RunResult r = run({"/c", "copy C:\\X.DAT A:\\Y.DAT >B:\\E.!"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "File write error - B:\\E.!\n");
    }
    {
        SCOPED_TRACE("a read-only medium: the file cannot be made, nothing is copied");
        // The run on the full medium did copy Y.DAT, as only its report was lost, so the file is
        // removed before checking that this run copies nothing.
        fs::remove(a + "/Y.DAT");
        testing::ScratchMedium medium("size=64k");
        ASSERT_TRUE(medium.mounted);
        if (!medium.make_read_only()) GTEST_SKIP() << "cannot remount the tmpfs read-only";
        more_drives = ";B=" + medium.path();
        testing::RunResult r = run({"/c", "copy C:\\X.DAT A:\\Y.DAT >B:\\E.!"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "File creation error - B:\\E.!\n");
        EXPECT_FALSE(host_file_exists(a + "/Y.DAT"));
    }
}

// Faults of single host calls, run in this process through the fake host.
TEST(KorcmdFaults, AFailedStampOrRedirectionIsAFailure) {
    // Each case lets one host call fail while the rest work on real scratch directories.
    // run_processor is called directly because a separate process could not be given the replaced
    // calls.
    enum class Fault { stamp, redirection_write, redirection_close };
    const struct {
        const char* label;
        Fault fault;
        std::string out;
        std::string err;
        int status;
        bool target_left;
        // What the redirection's file holds afterwards. A refused write leaves it made but empty;
        // a refused close leaves the full lines in it, and the run must still report failure. The
        // stamp case has no redirection, so its value is not looked at.
        std::string redirected;
    } cases[] = {
        // The copy engine fails a copy whose stamp cannot be set: so does korcmd.
        {"stamp refused", Fault::stamp, "File creation error - A:\\Y.DAT\n" + none_copied, "", 0, false, ""},
        {"redirection write refused", Fault::redirection_write, "", "File write error - C:\\E.!\n", 1, true, ""},
        {"redirection close refused", Fault::redirection_close, "", "File write error - C:\\E.!\n", 1, true,
         crlf(copied)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        testing::TempDir tmp;
        const std::string c = tmp.make_dir("c"), a = tmp.make_dir("a");
        tmp.write_file("c/X.DAT", "payload");
        testing::FakeHost fake = testing::make_fake_host();
        testing::map_drive(fake.machine, 'C', {c});
        testing::map_drive(fake.machine, 'A', {a});
        // The descriptor of E.! is known only once it is opened, so the wrappers share it through
        // a pointer. Until then it is -1, which matches no open descriptor. run_processor holds
        // the file open throughout the copy, so the number cannot pass to another file meanwhile.
        auto shared_fd = std::make_shared<int>(-1);
        auto real_open = fake.host.open_at;
        fake.host.open_at = [real_open, shared_fd](int dir, const std::string& name, int flags, std::uint32_t perm,
                                                   int* fd) {
            const int rc = real_open(dir, name, flags, perm, fd);
            if (rc == 0 && name == "E.!") *shared_fd = *fd;
            return rc;
        };
        auto real_write = fake.host.write;
        auto real_close = fake.host.close;
        if (k.fault == Fault::stamp) {
            // Both ways to set the time, by descriptor and by name, are refused, so the case does
            // not depend on which one the copy uses.
            fake.host.set_mtime = [](int, std::int64_t, std::int64_t) { return 13; };
            fake.host.set_mtime_at = [](int, const std::string&, std::int64_t, std::int64_t) { return 13; };
        } else if (k.fault == Fault::redirection_write) {
            // Other descriptors go to the real write, so the copy to A: succeeds and only its
            // report is lost, as `target_left` expects.
            fake.host.write = [real_write, shared_fd](int fd, const void* buf, std::size_t n, std::size_t* put) {
                if (fd != *shared_fd) return real_write(fd, buf, n, put);
                *put = 0;
                return 28;
            };
        } else {
            fake.host.close = [real_close, shared_fd](int fd) {
                // The file is really closed before the failure is reported, so no descriptor leaks
                // and the content can be read back below.
                const int rc = real_close(fd);
                return fd == *shared_fd ? 32 : rc;
            };
        }
        std::vector<std::string> args = {"/c", "copy C:\\X.DAT A:\\Y.DAT"};
        if (k.fault != Fault::stamp) args[1] += " >C:\\E.!";
        EXPECT_EQ(run_processor(fake.machine, args), k.status);
        EXPECT_EQ(fake.console->out, k.out);
        EXPECT_EQ(fake.console->err, k.err);
        EXPECT_EQ(host_file_exists(a + "/Y.DAT"), k.target_left);
        if (k.fault != Fault::stamp) {
            EXPECT_EQ(read_host_file(c + "/E.!"), k.redirected);
        }
    }
}

}  // namespace
}  // namespace kor::korcmd
