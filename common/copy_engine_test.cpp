/*
 * Checks copying, appending and write stamps against scratch directories that stand for drives C:
 * and A:, with host calls swapped for lambdas that record, fail or raise a signal. The fixture
 * maps the drives and logs read and write sizes; a test then prepares files, calls the engine with
 * DOS paths and looks at the result code, the bytes, the stamp and what is left behind. A swapped
 * host function stays in force until it is replaced, so loops over cases put the saved one back or
 * install a new one at each pass.
 */
#include "common/copy_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/program_end.h"
#include "tests/support/fake_host.h"
#include "tests/support/memory_drive.h"
#include "tests/support/scratch_medium.h"

namespace kor {
namespace {

using testing::FakeHost;
using testing::TempDir;
using testing::host_file_exists;
using testing::read_host_file;

// The default of -1/-1 is what time_of gives for a path it cannot stat; it equals no stamp set by
// these tests, so a missing file fails a comparison instead of matching by chance.
struct HostTime {
    std::int64_t sec = -1;
    std::int64_t nsec = -1;
    bool operator==(const HostTime&) const = default;
};

// Sets the modification time only; UTIME_OMIT leaves the access time alone. The ASSERT returns
// from this helper, not from the calling test, which goes on after a failure.
void set_time(const std::string& path, HostTime t) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(t.sec), static_cast<long>(t.nsec)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

HostTime time_of(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return {};
    return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// The i / 251 term keeps the data from repeating every 256 bytes: byte 0 is 0, but byte 256 is
// (1792 + 1) & 0xFF = 1, and byte 4096 is 16. A block that is written twice, dropped or put at the
// wrong offset therefore shows up as a difference.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

// Drives C: and A: on scratch directories; host reads and writes are
// recorded so that a test can see the sizes the engine asks for.
struct CopyEngine : ::testing::Test {
    // Must stay ahead of c_dir and a_dir: members are initialised in the order they are declared,
    // and both directories are made inside this one.
    TempDir tmp;
    FakeHost fake = testing::make_fake_host();
    std::string c_dir = tmp.make_dir("c");
    std::string a_dir = tmp.make_dir("a");
    std::vector<std::size_t> reads;   // sizes asked for
    std::vector<std::size_t> writes;  // sizes written

    void SetUp() override {
        testing::map_drive(fake.machine, 'C', {c_dir});
        testing::map_drive(fake.machine, 'A', {a_dir});
        // The copy is taken before the member is replaced and captured by value; calling
        // fake.host.read from inside the lambda would call the lambda itself. The size is logged
        // before the call, so a read that fails or comes back short still counts with what was
        // asked for.
        auto real_read = fake.host.read;
        fake.host.read = [this, real_read](int fd, void* buf, std::size_t n, std::size_t* got) {
            reads.push_back(n);
            return real_read(fd, buf, n, got);
        };
        auto real_write = fake.host.write;
        fake.host.write = [this, real_write](int fd, const void* buf, std::size_t n, std::size_t* put) {
            writes.push_back(n);
            return real_write(fd, buf, n, put);
        };
    }
    std::string c(const std::string& rel) const { return c_dir + "/" + rel; }
    std::string a(const std::string& rel) const { return a_dir + "/" + rel; }
};

// Equal bytes, or where they first differ (never the whole file).
::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    // Walks to the first mismatch, or to the end of the shorter string when one is a prefix of the
    // other; the two sizes in the message tell these apart.
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size()
                                         << ", first difference at byte " << i;
}

// One source size and one amount of free memory, with the exact host calls they must lead to. With
// 65535 bytes free a block is capped at 32000, with 20000 it is 20000, and below 512 it stays at
// 512.
struct SizeCase {
    const char* label;
    std::size_t size;
    std::uint32_t memory;
    std::vector<std::size_t> reads;   // sizes asked of the host, in order
    std::vector<std::size_t> writes;  // sizes written to the host, in order
};

// Trace of the 50000-byte case with 20000-byte blocks: the first block writes 16384 (4 * 4096) and
// keeps 3616; the second makes 23616, writes 16384 and keeps 7232; the last read brings 10000, and
// the end writes 17232. That read came back short, so no further one is made, while a source of
// exactly 32000 bytes needs a second read to find the end.
TEST_F(CopyEngine, CopiesBytesInBlocksSizedFromFreeMemory) {
    // Full target buffers are written up to a 4096-byte boundary of the file;
    // the rest waits for the next block or the end.
    const SizeCase cases[] = {
        {"empty file: one read of nothing, no write", 0, 65535, {32000}, {}},
        {"exactly one block: a second read finds the end", 32000, 65535, {32000, 32000}, {28672, 3328}},
        {"one byte over a block", 32001, 65535, {32000, 32000}, {28672, 3329}},
        {"less memory, smaller blocks", 50000, 20000, {20000, 20000, 20000}, {16384, 16384, 17232}},
        {"just above the minimum", 1000, 600, {600, 600}, {600, 400}},
        {"below the minimum: 512-byte blocks", 1300, 100, {512, 512, 512}, {512, 512, 276}},
        {"one short of the minimum", 512, 511, {512, 512}, {512}},
    };
    for (const SizeCase& k : cases) {
        SCOPED_TRACE(k.label);
        std::string bytes = pattern(k.size);
        tmp.write_file("c/SRC.DAT", bytes);
        // The nanoseconds are odd on purpose: a stamp carried over in whole seconds would fail the
        // comparison at the end of the loop.
        set_time(c("SRC.DAT"), {700000000, 123456789});
        fake.console->memory = k.memory;
        reads.clear();
        writes.clear();

        EXPECT_EQ(copy_file(fake.machine, "A:\\DST.DAT", "C:\\SRC.DAT"), 0);
        EXPECT_TRUE(same_bytes(read_host_file(a("DST.DAT")), bytes));
        EXPECT_EQ(reads, k.reads);
        EXPECT_EQ(writes, k.writes);
        EXPECT_EQ(time_of(a("DST.DAT")), (HostTime{700000000, 123456789}));
    }
}

TEST_F(CopyEngine, EachBufferIsSizedFromMemoryFreeWhenItIsAllocated) {
    // Memory is asked for three times: target stream, source stream, data.
    const struct {
        const char* label;
        std::vector<std::uint32_t> memory;
        std::size_t size;
        std::vector<std::size_t> reads;
        std::vector<std::size_t> writes;
    } cases[] = {
        {"small data block between large stream buffers", {65535, 65535, 1000}, 50000, {32000, 32000},
         {28672, 21328}},
        {"default stream buffers, large data block", {100, 100, 65535}, 2488, {32000}, {512, 512, 512, 512, 440}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        tmp.write_file("c/SRC.DAT", pattern(k.size));
        std::size_t asked = 0;
        // Hands out the listed values in turn and repeats the last one, so a fourth request does
        // not run off the vector but is caught by the count of 3 below. In the first case the
        // 32000-byte source buffer decides the reads although the data block is only 1000; in the
        // second the data block is the larger and is read into at 32000, while writes leave in
        // 512-byte pieces.
        fake.host.available_memory = [&] { return k.memory[std::min(asked++, k.memory.size() - 1)]; };
        reads.clear();
        writes.clear();
        EXPECT_EQ(copy_file(fake.machine, "A:\\DST.DAT", "C:\\SRC.DAT"), 0);
        EXPECT_EQ(asked, 3u);
        EXPECT_TRUE(same_bytes(read_host_file(a("DST.DAT")), pattern(k.size)));
        EXPECT_EQ(reads, k.reads);
        EXPECT_EQ(writes, k.writes);
    }
}

TEST_F(CopyEngine, ReplacesAnExistingTarget) {
    tmp.write_file("c/SRC.DAT", "new");
    // Longer than the source, so that a target overwritten without being truncated would keep an
    // old tail and fail.
    tmp.write_file("a/DST.DAT", "a much longer old content");
    EXPECT_EQ(copy_file(fake.machine, "A:\\DST.DAT", "C:\\SRC.DAT"), 0);
    EXPECT_EQ(read_host_file(a("DST.DAT")), "new");
}

TEST_F(CopyEngine, RefusesTwoSpellingsOfOneFile) {
    const struct {
        const char* target;
        const char* source;
    } cases[] = {
        {"C:\\DATA.BIN", "c:\\data.bin"},
        {"C:\\SUB\\..\\DATA.BIN", "C:\\DATA.BIN"},
        {"C:\\.\\DATA.BIN", "C:\\DATA.BIN"},
        {"C:DATA.BIN", "C:\\DATA.BIN"},
        {"C:/Data.Bin", "C:\\DATA.BIN"},
    };
    tmp.make_dir("c/SUB");
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.target) + " <- " + k.source);
        // Written anew for each spelling, so that damage done by one case cannot hide or cause a
        // failure in the next.
        tmp.write_file("c/DATA.BIN", "keep me");
        set_time(c("DATA.BIN"), {500000000, 0});
        EXPECT_EQ(copy_file(fake.machine, k.target, k.source), 2621);
        EXPECT_EQ(append_file(fake.machine, k.target, k.source), 2621);
        EXPECT_EQ(read_host_file(c("DATA.BIN")), "keep me");
        // The stamp is checked besides the bytes because opening the file as a target would
        // truncate it and move its time; the refusal has to come before that.
        EXPECT_EQ(time_of(c("DATA.BIN")), (HostTime{500000000, 0}));
    }
}

// Keeps the engine's result apart from the host's error number, as the two often differ: a
// directory as source gives 2622 with host error 13.
struct FailureCase {
    const char* label;
    const char* target;
    const char* source;
    int result;
    int host_error;  // the current error number the copy leaves
};

TEST_F(CopyEngine, FailuresLeaveNoTarget) {
    tmp.write_file("c/SRC.DAT", pattern(100));
    tmp.make_dir("c/DIR");
    tmp.make_dir("a/TAKEN");
    const FailureCase cases[] = {
        {"missing source gives its error number", "A:\\DST.DAT", "C:\\NONE.DAT", 2, 2},
        {"source in a missing directory", "A:\\DST.DAT", "C:\\NODIR\\X.DAT", 2, 2},
        {"source on an unmapped drive", "A:\\DST.DAT", "Q:\\X.DAT", 2, 2},
        {"source is a directory", "A:\\DST.DAT", "C:\\DIR", 2622, 13},
        {"target directory missing", "A:\\NODIR\\DST.DAT", "C:\\SRC.DAT", 2623, 2},
        {"target on an unmapped drive", "Q:\\DST.DAT", "C:\\SRC.DAT", 2623, 2},
        {"the same name: no host call failed", "c:\\src.dat", "C:\\SRC.DAT", 2621, 0},
    };
    for (const FailureCase& k : cases) {
        SCOPED_TRACE(k.label);
        CopyRun run;
        // A value no case expects, so the same-name case proves that copy_file itself sets
        // host_error to 0 and does not merely leave it untouched.
        run.host_error = -1;
        EXPECT_EQ(copy_file(fake.machine, k.target, k.source, &run), k.result);
        EXPECT_EQ(run.host_error, k.host_error);
        EXPECT_EQ(current_error(k.result, run), k.host_error != 0 ? k.host_error : k.result);
        EXPECT_FALSE(host_file_exists(a("DST.DAT")));
        // The missing directory must not be created on the way to the target.
        EXPECT_FALSE(host_file_exists(a("NODIR")));
    }
    SCOPED_TRACE("target is a directory");
    CopyRun run;
    EXPECT_EQ(copy_file(fake.machine, "A:\\TAKEN", "C:\\SRC.DAT", &run), 2623);
    EXPECT_EQ(run.host_error, 13) << "the current error number: a folder is in the way";
    // The clean-up that deletes a partial target must not run for something the copy never managed
    // to open.
    EXPECT_TRUE(std::filesystem::is_directory(a("TAKEN")));
}

// Host calls that fail after `after` successful ones, with `error`.
struct Fault {
    const char* label;
    // Picks which host call gets the fault: write when true, read when false.
    bool on_write;
    int after;
    int error;
    std::size_t size;
};

// In each case copy_file returns 32, while run.host_error tells the cause, such as 28 for a full
// device. Sizes choose where the fault lands: 100 bytes stay in the target's buffer until the end,
// so their only write is the final one, whereas 32000 bytes already cause a write inside the loop.
TEST_F(CopyEngine, ReadAndWriteErrorsDeleteTheHalfWrittenCopy) {
    const Fault faults[] = {
        {"read error after the first block", false, 1, 32, 100000},
        {"read error at once", false, 0, 32, 100},
        {"device full after the first block", true, 1, 28, 100000},
        // The last piece sits in the target's buffer until the end: its
        // failure must not pass for a complete copy.
        {"write of the buffered tail fails", true, 0, 28, 100},
        {"write-protected medium", true, 0, 13, 32000},
    };
    // Only the first case meets this old target; it is replaced and then deleted with the failed
    // copy, so the later cases start with no file there.
    tmp.write_file("a/DST.DAT", "old target");
    for (const Fault& k : faults) {
        SCOPED_TRACE(k.label);
        tmp.write_file("c/SRC.DAT", pattern(k.size));
        int calls = 0;
        auto& member_read = fake.host.read;
        auto& member_write = fake.host.write;
        auto saved_read = member_read;
        auto saved_write = member_write;
        if (k.on_write) {
            member_write = [&, saved_write](int fd, const void* b, std::size_t n, std::size_t* put) {
                // Counts up on each call and fails from call number `after` on: with after = 1 the
                // first call passes and the second fails, with 0 the first one already does.
                if (calls++ >= k.after) return k.error;
                return saved_write(fd, b, n, put);
            };
        } else {
            member_read = [&, saved_read](int fd, void* b, std::size_t n, std::size_t* got) {
                if (calls++ >= k.after) return k.error;
                return saved_read(fd, b, n, got);
            };
        }
        CopyRun run;
        EXPECT_EQ(copy_file(fake.machine, "A:\\DST.DAT", "C:\\SRC.DAT", &run), 32);
        EXPECT_EQ(run.host_error, k.error);
        EXPECT_FALSE(host_file_exists(a("DST.DAT")));
        // The lambdas refer to `calls` and `k` of this pass, and the next pass saves whatever is
        // installed, so the real functions go back before the loop turns.
        member_read = saved_read;
        member_write = saved_write;
    }
}

TEST_F(CopyEngine, ACopyMeantToReplaceAFileReachesTheMediumBeforeItCloses) {
    tmp.write_file("c/SRC.DAT", pattern(40000));
    const struct {
        const char* label;
        bool sync;
        int sync_error;
        int close_error;
        int result;
        int host_error;
    } cases[] = {
        {"synced on request", true, 0, 0, 0, 0},
        {"not synced unless asked", false, 0, 0, 0, 0},
        {"a failed sync fails the copy", true, 32, 0, 32, 32},
        {"a failed close fails the copy", false, 0, 28, 32, 28},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        int syncs = 0;
        int target_fd = -1;
        auto saved_open = fake.host.open_at;
        auto saved_sync = fake.host.sync;
        auto saved_close = fake.host.close;
        fake.host.open_at = [&, saved_open](int dir, const std::string& name, int flags, std::uint32_t mode, int* fd) {
            int rc = saved_open(dir, name, flags, mode, fd);
            // Remembers the descriptor of the target alone, so that the close below can fail for
            // it and not for the source.
            if (rc == 0 && name == "DST.DAT") target_fd = *fd;
            return rc;
        };
        // Counts requests without reaching the disk; the count shows that an ordinary copy asks
        // for no sync.
        fake.host.sync = [&](int) {
            ++syncs;
            return k.sync_error;
        };
        fake.host.close = [&, saved_close](int fd) {
            // The descriptor is really closed first and only the answer is changed, so a simulated
            // failure leaks nothing. A close can be the first to report that data did not reach
            // the medium, hence the copy counts it as a write error.
            int rc = saved_close(fd);
            return fd == target_fd && k.close_error != 0 ? k.close_error : rc;
        };
        CopyRun run;
        run.sync = k.sync;
        EXPECT_EQ(copy_file(fake.machine, "A:\\DST.DAT", "C:\\SRC.DAT", &run), k.result);
        EXPECT_EQ(run.host_error, k.host_error);
        EXPECT_EQ(syncs, k.sync ? 1 : 0);
        EXPECT_EQ(host_file_exists(a("DST.DAT")), k.result == 0);
        fake.host.open_at = saved_open;
        fake.host.sync = saved_sync;
        fake.host.close = saved_close;
    }
}

TEST_F(CopyEngine, ASignalStopsTheCopyAsAFailedWriteDoesAndEndsTheProgram) {
    // The signal comes while the first block is written; the copy notices
    // it before the next block.
    tmp.write_file("c/SRC.DAT", pattern(200000));
    tmp.write_file("a/OLD.DAT", "kept part");
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        int writes_seen = 0;
        auto saved_write = fake.host.write;
        fake.host.write = [&, saved_write](int fd, const void* b, std::size_t n, std::size_t* put) {
            // raise() returns only after the handler has run in this thread, so the signal is
            // already noted when the write goes on. The copy must have its own handler in place by
            // now; the default action of these signals would end the test program.
            if (writes_seen++ == 0) raise(sig);
            return saved_write(fd, b, n, put);
        };
        int ended_by = 0;
        try {
            copy_file(fake.machine, "A:\\DST.DAT", "C:\\SRC.DAT");
        } catch (const ProgramEnd& end) {
            ended_by = end.signal;
            EXPECT_EQ(end.status, 1);
        }
        EXPECT_EQ(ended_by, sig);
        EXPECT_FALSE(host_file_exists(a("DST.DAT"))) << "no half-written target";
        // A 200000-byte source needs more than three writes when it is copied to the end, so fewer
        // than 3 proves an early stop.
        EXPECT_LT(writes_seen, 3) << "stopped at the next block";

        // Back to 0, so the same hook raises the signal again on the first write of the append.
        writes_seen = 0;
        ended_by = 0;
        try {
            append_file(fake.machine, "A:\\OLD.DAT", "C:\\SRC.DAT");
        } catch (const ProgramEnd& end) {
            ended_by = end.signal;
        }
        EXPECT_EQ(ended_by, sig);
        // Looks at the first 9 bytes only, the length of "kept part"; the complete cut-back is
        // checked in AFailedAppendIsCutBackToWhatTheTargetWas.
        EXPECT_EQ(read_host_file(a("OLD.DAT")).substr(0, 9), "kept part") << "an append's target is not deleted";
        tmp.write_file("a/OLD.DAT", "kept part");
        fake.host.write = saved_write;
    }
}

TEST_F(CopyEngine, AppendKeepsTheTargetsStamp) {
    // The source holds bytes 1000 to 69999 of the pattern and the target the first 1000, so a
    // correct join equals pattern(70000).
    tmp.write_file("c/PART2", pattern(70000).substr(1000));
    tmp.write_file("a/WHOLE", pattern(1000));
    set_time(c("PART2"), {800000000, 5});
    set_time(a("WHOLE"), {600000000, 987654321});

    EXPECT_EQ(append_file(fake.machine, "A:\\WHOLE", "C:\\PART2"), 0);
    EXPECT_TRUE(same_bytes(read_host_file(a("WHOLE")), pattern(70000)));
    EXPECT_EQ(time_of(a("WHOLE")), (HostTime{600000000, 987654321}));
    // The data block of an append is not capped: 69000 bytes in two reads.
    EXPECT_EQ(reads, (std::vector<std::size_t>{65535, 65535}));
    // Writes end on 4096-byte boundaries of the file, which was 1000 bytes long.
    EXPECT_EQ(writes, (std::vector<std::size_t>{31768, 28672, 8560}));
}

TEST_F(CopyEngine, AppendWithLittleMemoryUsesItsOwnAreas) {
    tmp.write_file("c/PART2", pattern(1500));
    tmp.write_file("a/WHOLE", "head:");
    // Less than 512, so the append reads 512 bytes at a time: 512 + 512 + 476 make up the 1500.
    fake.console->memory = 300;
    EXPECT_EQ(append_file(fake.machine, "A:\\WHOLE", "C:\\PART2"), 0);
    EXPECT_TRUE(same_bytes(read_host_file(a("WHOLE")), "head:" + pattern(1500)));
    EXPECT_EQ(reads, (std::vector<std::size_t>{512, 512, 512}));
}

TEST_F(CopyEngine, AppendFailures) {
    tmp.write_file("c/PART2", pattern(100000));
    tmp.write_file("a/WHOLE", "head:");
    {
        SCOPED_TRACE("target missing: nothing is created");
        // An append asks for the target's stamp before anything else can create the file, so a
        // missing target gives the lookup's error number 2.
        EXPECT_EQ(append_file(fake.machine, "A:\\NONE", "C:\\PART2"), 2);
        EXPECT_FALSE(host_file_exists(a("NONE")));
    }
    {
        SCOPED_TRACE("source missing: the target is untouched");
        // 2622 here, where copy_file gives 2 for a missing source: an append takes its stamp from
        // the target, so the source is first missed when it is opened.
        EXPECT_EQ(append_file(fake.machine, "A:\\WHOLE", "C:\\NONE"), 2622);
        EXPECT_EQ(read_host_file(a("WHOLE")), "head:");
    }
    {
        SCOPED_TRACE("device full after one block: the target is cut back");
        // A known old time, so the check below can tell a restored stamp from the one the partial
        // write would leave.
        set_time(a("WHOLE"), HostTime{500000000, 5});
        int calls = 0;
        auto real_write = fake.host.write;
        fake.host.write = [&, real_write](int fd, const void* b, std::size_t n, std::size_t* put) {
            return calls++ >= 1 ? 28 : real_write(fd, b, n, put);
        };
        EXPECT_EQ(append_file(fake.machine, "A:\\WHOLE", "C:\\PART2"), 32);
        EXPECT_GT(calls, 1) << "the first block was written before the failure";
        EXPECT_EQ(read_host_file(a("WHOLE")), "head:");
        EXPECT_EQ(time_of(a("WHOLE")), (HostTime{500000000, 5}));
    }
}

// Needs no drives, hence no fixture. The last dot of the final component starts the extension, so
// "a.b.c" splits into "a.b" and ".c", while a dot in a directory name does not count. A slash, a
// backslash or the drive's colon ends the directory part, letter case is kept, and a trailing dot
// survives.
TEST(PathInDir, NameCutTo8And3) {
    const struct {
        const char* directory;
        const char* source;
        const char* expected;
    } cases[] = {
        {"A:\\SUB", "C:\\X\\LONGNAME.EXT", "A:\\SUB\\LONGNAME.EXT"},
        {"A:\\SUB", "C:\\X\\LONGERNAME.EXTRA", "A:\\SUB\\LONGERNA.EXT"},
        {"A:\\SUB", "C:\\DIR.X\\FILE", "A:\\SUB\\FILE"},
        {"A:\\SUB", "C:/X/a.b.c", "A:\\SUB\\a.b.c"},
        {"A:", "C:NAME.DAT", "A:\\NAME.DAT"},
        {"A:\\SUB", "BARE", "A:\\SUB\\BARE"},
        {"A:\\SUB", "C:\\X\\NAME.", "A:\\SUB\\NAME."},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(path_in_dir(k.directory, k.source), k.expected) << k.directory << " + " << k.source;
    }
}

TEST_F(CopyEngine, CopyIntoDirUsesTheSourcesName) {
    tmp.write_file("c/X/LONGNAME.EXT", "payload");
    tmp.make_dir("a/SUB");
    EXPECT_EQ(copy_into_dir(fake.machine, "A:\\SUB", "C:\\X\\LONGNAME.EXT"), 0);
    EXPECT_EQ(read_host_file(a("SUB/LONGNAME.EXT")), "payload");

    SCOPED_TRACE("a target path beyond 127 characters is refused");
    // The directory path is 3 + 120 = 123 characters and fits; a backslash and the 12 characters
    // of LONGNAME.EXT bring it to 136, over the limit of 127. The directory is really made, so the
    // 22 comes from the length and not from a missing directory.
    std::string deep = "A:\\" + std::string(120, 'D');
    tmp.make_dir("a/" + std::string(120, 'D'));
    EXPECT_EQ(copy_into_dir(fake.machine, deep, "C:\\X\\LONGNAME.EXT"), 22);
    EXPECT_FALSE(host_file_exists(a(std::string(120, 'D') + "/LONGNAME.EXT")));
}

TEST_F(CopyEngine, WriteStampRoundTrip) {
    tmp.write_file("a/F", "x");
    // 42 nanoseconds come back only if the stamp passes through at full precision in both
    // directions.
    EXPECT_EQ(set_write_stamp(fake.machine, "A:\\F", WriteStamp{400000000, 42}), 0);
    WriteStamp got;
    EXPECT_EQ(get_write_stamp(fake.machine, "A:\\F", &got), 0);
    EXPECT_EQ(got.sec, 400000000);
    EXPECT_EQ(got.nsec, 42);
    EXPECT_EQ(get_write_stamp(fake.machine, "A:\\NONE", &got), 2);
    EXPECT_EQ(set_write_stamp(fake.machine, "A:\\NONE", WriteStamp{1, 0}), 2);
}

TEST_F(CopyEngine, SourceVanishingBeforeItIsOpened) {
    tmp.write_file("c/GOING", "soon gone");
    auto real_open = fake.host.open_at;
    fake.host.open_at = [&, real_open](int dir, const std::string& name, int flags, std::uint32_t mode, int* fd) {
        // Deletes the source at the moment it is opened for reading, after its stamp has been
        // read. The access check is needed because the target has the same name and is opened
        // through this function too.
        if (name == "GOING" && (flags & host_access_mask) == host_read) ::unlink(c("GOING").c_str());
        return real_open(dir, name, flags, mode, fd);
    };
    // Not 2 as for a source missing from the start: the lookup had succeeded, and it is the open
    // that fails.
    EXPECT_EQ(copy_file(fake.machine, "A:\\GOING", "C:\\GOING"), 2622);
    EXPECT_FALSE(host_file_exists(a("GOING")));
}

TEST_F(CopyEngine, FullMediumLeavesNoTarget) {
    testing::ScratchMedium medium("size=64k");
    // Mounting can be refused on the machine that runs the tests; the test is then skipped with
    // the reason and not failed.
    if (!medium.mounted) GTEST_SKIP() << medium.why_not;
    testing::map_drive(fake.machine, 'B', {medium.path()});
    tmp.write_file("c/BIG", pattern(300000));

    EXPECT_EQ(copy_file(fake.machine, "B:\\BIG", "C:\\BIG"), 32);
    EXPECT_FALSE(host_file_exists(medium.path() + "/BIG"));

    SCOPED_TRACE("an append onto the full medium fails and is cut back to what it was");
    { std::ofstream(medium.path() + "/HEAD") << "head:"; }
    // The failed copy was deleted, so the medium has room again and the append gets some way
    // before it runs out.
    EXPECT_EQ(append_file(fake.machine, "B:\\HEAD", "C:\\BIG"), 32);
    EXPECT_EQ(read_host_file(medium.path() + "/HEAD"), "head:");
}

TEST_F(CopyEngine, ReadOnlyMedium) {
    testing::ScratchMedium medium("size=64k");
    if (!medium.mounted) GTEST_SKIP() << medium.why_not;
    { std::ofstream(medium.path() + "/OLD") << "old"; }
    // Comes after OLD is written, since nothing can be created on the medium from here on.
    if (!medium.make_read_only()) GTEST_SKIP() << "cannot remount the tmpfs read-only";
    testing::map_drive(fake.machine, 'B', {medium.path()});
    tmp.write_file("c/SRC", "data");

    EXPECT_EQ(copy_file(fake.machine, "B:\\NEW", "C:\\SRC"), 2623);
    // Opening for writing is refused, so the old content must survive; deleting or emptying OLD
    // first would lose it.
    EXPECT_EQ(copy_file(fake.machine, "B:\\OLD", "C:\\SRC"), 2623);
    EXPECT_EQ(append_file(fake.machine, "B:\\OLD", "C:\\SRC"), 2623);
    EXPECT_EQ(read_host_file(medium.path() + "/OLD"), "old");
    EXPECT_FALSE(host_file_exists(medium.path() + "/NEW"));
    SCOPED_TRACE("reading from it still works");
    EXPECT_EQ(copy_file(fake.machine, "C:\\OLDCOPY", "B:\\OLD"), 0);
    EXPECT_EQ(read_host_file(c("OLDCOPY")), "old");
}

// A source cut short while it is copied (another program truncating it)
// fails the copy as a read error, on every path the bytes can take: the
// plain reads of a small file, the kernel's copy between two folders, the
// read-ahead of a large file going into an image, and a file of an image.
TEST_F(CopyEngine, ASourceThatShrinksUnderTheCopyFailsIt) {
    testing::MemoryDrive image = testing::make_memory_drive(1440);
    testing::attach_memory_drive(fake.machine, 'B', image);
    struct Case {
        const char* label;
        const char* target;
        const char* source;
        std::size_t size;
        // States which route the copy must take, so a case cannot pass by way of another one than
        // its label names.
        bool in_kernel;  // the cut comes between two of the kernel's steps
    };
    const Case cases[] = {
        {"small file, folder to folder", "A:\\DST", "C:\\SRC", 100000, false},
        {"large file, in the kernel", "A:\\DST", "C:\\SRC", 10u << 20, true},
        {"large file read ahead, into an image", "B:\\DST", "C:\\SRC", 1200000, false},
        {"a file of an image", "A:\\DST", "B:\\SRC", 100000, false},
    };
    // Taken once before the loop; each pass wraps these originals and not the hooks of the pass
    // before.
    const auto real_read = fake.host.read;
    const auto real_copy_range = fake.host.copy_range;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        const bool in_image = k.source[0] == 'B';
        if (in_image) {
            ASSERT_EQ(testing::write_dos_file(fake.machine, k.source, pattern(k.size)), 0);
        } else {
            tmp.write_file("c/SRC", pattern(k.size));
        }
        // Once the first bytes have gone, the source is cut to 1,000 bytes.
        bool cut = false, cut_in_kernel = false;
        auto cut_source = [&] {
            if (cut) return;
            // Set before the cutting starts, so a hook that is called while the source is being
            // rewritten returns at once and does not cut again.
            cut = true;
            if (in_image) {
                ASSERT_EQ(testing::write_dos_file(fake.machine, k.source, pattern(1000)), 0);
            } else {
                ASSERT_EQ(::truncate(c("SRC").c_str(), 1000), 0);
            }
        };
        fake.host.read = [&, real_read](int fd, void* b, std::size_t n, std::size_t* got) {
            int rc = real_read(fd, b, n, got);
            // Cuts only after bytes have been delivered, so the copy has begun with the full size.
            // A source in an image is cut from the write hook below instead, once the first bytes
            // have gone to the target.
            if (!in_image && *got > 0) cut_source();
            return rc;
        };
        fake.host.copy_range = [&, real_copy_range](int in, int out, std::size_t n, std::size_t* moved,
                                                   bool* unsupported) {
            int rc = real_copy_range(in, out, n, moved, unsupported);
            // True only when the kernel's copy is the first to move data; had a plain read come
            // first, `cut` would be set already and cut_in_kernel would stay false.
            if (*moved > 0 && !cut) {
                cut_in_kernel = true;
                cut_source();
            }
            return rc;
        };
        auto real_write = fake.host.write;
        if (in_image) {
            fake.host.write = [&, real_write](int fd, const void* b, std::size_t n, std::size_t* put) {
                int rc = real_write(fd, b, n, put);
                cut_source();
                return rc;
            };
        }
        CopyRun run;
        // A read that meets the new end looks like an ordinary end of file; returning 0 here would
        // let a truncated copy pass as complete.
        EXPECT_EQ(copy_file(fake.machine, k.target, k.source, &run), 32);
        EXPECT_TRUE(cut) << "the source was cut during the copy";
        EXPECT_EQ(cut_in_kernel, k.in_kernel);
        // Asked through the DOS path, because one of the targets lies inside an image and is no
        // host file.
        EXPECT_FALSE(file_exists(fake.machine, k.target)) << "the short copy is deleted";
        // Unlike the two functions saved before the loop, this one is saved inside it, so it has
        // to go back or the next pass would wrap the old hook.
        fake.host.write = real_write;
    }
}

// A failed or stopped append leaves the target as it was before it began
// (size and stamp), on a folder and in an image, whether the medium fills
// up, the source fails or a signal comes between blocks: a continued file
// is never left half-joined. What was there before stays.
TEST_F(CopyEngine, AFailedAppendIsCutBackToWhatTheTargetWas) {
    testing::MemoryDrive image = testing::make_memory_drive(360);
    testing::attach_memory_drive(fake.machine, 'B', image);
    // Hides the struct Fault declared above for the rest of this test.
    enum class Fault { full_medium, read_error, signal };
    struct Case {
        const char* label;
        const char* target;
        Fault fault;
        std::size_t source_size;
    };
    const Case cases[] = {
        {"folder, a write fails with ENOSPC", "A:\\WHOLE", Fault::full_medium, 200000},
        {"folder, the source fails", "A:\\WHOLE", Fault::read_error, 200000},
        {"folder, a signal", "A:\\WHOLE", Fault::signal, 200000},
        {"folder, a large source read ahead, ENOSPC", "A:\\WHOLE", Fault::full_medium, 3u << 20},
        {"image, the image fills up", "B:\\WHOLE", Fault::full_medium, 400000},
        {"image, the source fails", "B:\\WHOLE", Fault::read_error, 200000},
        {"image, a signal", "B:\\WHOLE", Fault::signal, 200000},
    };
    const std::string part1 = pattern(5000);
    const auto real_read = fake.host.read;
    const auto real_write = fake.host.write;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        const bool folder = k.target[0] == 'A';
        tmp.write_file("c/PART2", pattern(k.source_size));
        ASSERT_EQ(testing::write_dos_file(fake.machine, k.target, part1), 0);
        ASSERT_EQ(set_write_stamp(fake.machine, k.target, WriteStamp{500000000, 0}), 0);
        std::uint32_t free_before = 0, total = 0;
        // Measured once the original 5000 bytes are in place, so any later difference comes from
        // the append alone.
        ASSERT_EQ(drive_space(fake.machine, k.target[0], &free_before, &total), 0);

        int reads_seen = 0, writes_seen = 0;
        fake.host.read = [&, real_read](int fd, void* b, std::size_t n, std::size_t* got) {
            // The fault waits for the second read, when the first block has already been taken in.
            // The signal case lets the read itself succeed, so only the check between blocks can
            // stop the append.
            if (++reads_seen == 2 && k.fault == Fault::read_error) return 5;
            if (reads_seen == 2 && k.fault == Fault::signal) raise(SIGTERM);
            return real_read(fd, b, n, got);
        };
        // A folder's medium "fills up" once the first block has gone to it.
        fake.host.write = [&, real_write](int fd, const void* b, std::size_t n, std::size_t* put) {
            // Writes are counted for folder cases only, as `folder` is tested first. An image gets
            // no simulated error here: its case really fills it with a source larger than the
            // space left.
            if (folder && ++writes_seen > 1 && k.fault == Fault::full_medium) return 28;
            return real_write(fd, b, n, put);
        };
        int ended_by = 0;
        int rc = 0;
        try {
            rc = append_file(fake.machine, k.target, "C:\\PART2");
        } catch (const ProgramEnd& end) {
            ended_by = end.signal;
        }
        // Both go back before the checks and before the next pass sets up its target, whose write
        // would otherwise meet the simulated full medium.
        fake.host.read = real_read;
        fake.host.write = real_write;
        if (k.fault == Fault::signal) {
            EXPECT_EQ(ended_by, SIGTERM);
        } else {
            EXPECT_EQ(rc, 32);
        }
        // For an image writes_seen stays 0, so there the number of reads shows that the append was
        // under way.
        EXPECT_TRUE(writes_seen > 1 || reads_seen > 1) << "the fault came in the middle";
        EXPECT_TRUE(same_bytes(testing::dos_file_bytes(fake.machine, k.target), part1));
        WriteStamp stamp;
        ASSERT_EQ(get_write_stamp(fake.machine, k.target, &stamp), 0);
        EXPECT_EQ(stamp.sec, 500000000);
        std::uint32_t free_after = 0;
        ASSERT_EQ(drive_space(fake.machine, k.target[0], &free_after, &total), 0);
        // Compared for images only, since the free space of a host folder can change through other
        // programs at any time.
        if (!folder) {
            EXPECT_EQ(free_after, free_before) << "the clusters it took are free again";
        }
    }
}

}  // namespace
}  // namespace kor
