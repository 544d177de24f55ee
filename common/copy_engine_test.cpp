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
#include "tests/support/scratch_medium.h"

namespace kor {
namespace {

using testing::FakeHost;
using testing::TempDir;
using testing::host_file_exists;
using testing::read_host_file;

struct HostTime {
    std::int64_t sec = -1;
    std::int64_t nsec = -1;
    bool operator==(const HostTime&) const = default;
};

void set_time(const std::string& path, HostTime t) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(t.sec), static_cast<long>(t.nsec)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

HostTime time_of(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return {};
    return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

// Drives C: and A: on scratch directories; host reads and writes are
// recorded so that a test can see the sizes the engine asks for.
struct CopyEngine : ::testing::Test {
    TempDir tmp;
    FakeHost fake = testing::make_fake_host();
    std::string c_dir = tmp.make_dir("c");
    std::string a_dir = tmp.make_dir("a");
    std::vector<std::size_t> reads;   // sizes asked for
    std::vector<std::size_t> writes;  // sizes written

    void SetUp() override {
        testing::map_drive(fake.host, 'C', {c_dir});
        testing::map_drive(fake.host, 'A', {a_dir});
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
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size()
                                         << ", first difference at byte " << i;
}

struct SizeCase {
    const char* label;
    std::size_t size;
    std::uint32_t memory;
    std::vector<std::size_t> reads;   // sizes asked of the host, in order
    std::vector<std::size_t> writes;  // sizes written to the host, in order
};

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
        set_time(c("SRC.DAT"), {700000000, 123456789});
        fake.console->memory = k.memory;
        reads.clear();
        writes.clear();

        EXPECT_EQ(copy_file(fake.host, "A:\\DST.DAT", "C:\\SRC.DAT"), 0);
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
        fake.host.available_memory = [&] { return k.memory[std::min(asked++, k.memory.size() - 1)]; };
        reads.clear();
        writes.clear();
        EXPECT_EQ(copy_file(fake.host, "A:\\DST.DAT", "C:\\SRC.DAT"), 0);
        EXPECT_EQ(asked, 3u);
        EXPECT_TRUE(same_bytes(read_host_file(a("DST.DAT")), pattern(k.size)));
        EXPECT_EQ(reads, k.reads);
        EXPECT_EQ(writes, k.writes);
    }
}

TEST_F(CopyEngine, ReplacesAnExistingTarget) {
    tmp.write_file("c/SRC.DAT", "new");
    tmp.write_file("a/DST.DAT", "a much longer old content");
    EXPECT_EQ(copy_file(fake.host, "A:\\DST.DAT", "C:\\SRC.DAT"), 0);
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
        tmp.write_file("c/DATA.BIN", "keep me");
        set_time(c("DATA.BIN"), {500000000, 0});
        EXPECT_EQ(copy_file(fake.host, k.target, k.source), 2621);
        EXPECT_EQ(append_file(fake.host, k.target, k.source), 2621);
        EXPECT_EQ(read_host_file(c("DATA.BIN")), "keep me");
        EXPECT_EQ(time_of(c("DATA.BIN")), (HostTime{500000000, 0}));
    }
}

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
        run.host_error = -1;
        EXPECT_EQ(copy_file(fake.host, k.target, k.source, &run), k.result);
        EXPECT_EQ(run.host_error, k.host_error);
        EXPECT_EQ(current_error(k.result, run), k.host_error != 0 ? k.host_error : k.result);
        EXPECT_FALSE(host_file_exists(a("DST.DAT")));
        EXPECT_FALSE(host_file_exists(a("NODIR")));
    }
    SCOPED_TRACE("target is a directory");
    CopyRun run;
    EXPECT_EQ(copy_file(fake.host, "A:\\TAKEN", "C:\\SRC.DAT", &run), 2623);
    EXPECT_EQ(run.host_error, 13) << "the current error number: a folder is in the way";
    EXPECT_TRUE(std::filesystem::is_directory(a("TAKEN")));
}

// Host calls that fail after `after` successful ones, with `error`.
struct Fault {
    const char* label;
    bool on_write;
    int after;
    int error;
    std::size_t size;
};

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
        EXPECT_EQ(copy_file(fake.host, "A:\\DST.DAT", "C:\\SRC.DAT", &run), 32);
        EXPECT_EQ(run.host_error, k.error);
        EXPECT_FALSE(host_file_exists(a("DST.DAT")));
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
            if (rc == 0 && name == "DST.DAT") target_fd = *fd;
            return rc;
        };
        fake.host.sync = [&](int) {
            ++syncs;
            return k.sync_error;
        };
        fake.host.close = [&, saved_close](int fd) {
            int rc = saved_close(fd);
            return fd == target_fd && k.close_error != 0 ? k.close_error : rc;
        };
        CopyRun run;
        run.sync = k.sync;
        EXPECT_EQ(copy_file(fake.host, "A:\\DST.DAT", "C:\\SRC.DAT", &run), k.result);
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
            if (writes_seen++ == 0) raise(sig);
            return saved_write(fd, b, n, put);
        };
        int ended_by = 0;
        try {
            copy_file(fake.host, "A:\\DST.DAT", "C:\\SRC.DAT");
        } catch (const ProgramEnd& end) {
            ended_by = end.signal;
            EXPECT_EQ(end.status, 1);
        }
        EXPECT_EQ(ended_by, sig);
        EXPECT_FALSE(host_file_exists(a("DST.DAT"))) << "no half-written target";
        EXPECT_LT(writes_seen, 3) << "stopped at the next block";

        writes_seen = 0;
        ended_by = 0;
        try {
            append_file(fake.host, "A:\\OLD.DAT", "C:\\SRC.DAT");
        } catch (const ProgramEnd& end) {
            ended_by = end.signal;
        }
        EXPECT_EQ(ended_by, sig);
        EXPECT_EQ(read_host_file(a("OLD.DAT")).substr(0, 9), "kept part") << "an append's target is not deleted";
        tmp.write_file("a/OLD.DAT", "kept part");
        fake.host.write = saved_write;
    }
}

TEST_F(CopyEngine, AppendKeepsTheTargetsStamp) {
    tmp.write_file("c/PART2", pattern(70000).substr(1000));
    tmp.write_file("a/WHOLE", pattern(1000));
    set_time(c("PART2"), {800000000, 5});
    set_time(a("WHOLE"), {600000000, 987654321});

    EXPECT_EQ(append_file(fake.host, "A:\\WHOLE", "C:\\PART2"), 0);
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
    fake.console->memory = 300;
    EXPECT_EQ(append_file(fake.host, "A:\\WHOLE", "C:\\PART2"), 0);
    EXPECT_TRUE(same_bytes(read_host_file(a("WHOLE")), "head:" + pattern(1500)));
    EXPECT_EQ(reads, (std::vector<std::size_t>{512, 512, 512}));
}

TEST_F(CopyEngine, AppendFailures) {
    tmp.write_file("c/PART2", pattern(100000));
    tmp.write_file("a/WHOLE", "head:");
    {
        SCOPED_TRACE("target missing: nothing is created");
        EXPECT_EQ(append_file(fake.host, "A:\\NONE", "C:\\PART2"), 2);
        EXPECT_FALSE(host_file_exists(a("NONE")));
    }
    {
        SCOPED_TRACE("source missing: the target is untouched");
        EXPECT_EQ(append_file(fake.host, "A:\\WHOLE", "C:\\NONE"), 2622);
        EXPECT_EQ(read_host_file(a("WHOLE")), "head:");
    }
    {
        SCOPED_TRACE("device full after one block: the target is cut back");
        set_time(a("WHOLE"), HostTime{500000000, 5});
        int calls = 0;
        auto real_write = fake.host.write;
        fake.host.write = [&, real_write](int fd, const void* b, std::size_t n, std::size_t* put) {
            return calls++ >= 1 ? 28 : real_write(fd, b, n, put);
        };
        EXPECT_EQ(append_file(fake.host, "A:\\WHOLE", "C:\\PART2"), 32);
        EXPECT_GT(calls, 1) << "the first block was written before the failure";
        EXPECT_EQ(read_host_file(a("WHOLE")), "head:");
        EXPECT_EQ(time_of(a("WHOLE")), (HostTime{500000000, 5}));
    }
}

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
    EXPECT_EQ(copy_into_dir(fake.host, "A:\\SUB", "C:\\X\\LONGNAME.EXT"), 0);
    EXPECT_EQ(read_host_file(a("SUB/LONGNAME.EXT")), "payload");

    SCOPED_TRACE("a target path beyond 127 characters is refused");
    std::string deep = "A:\\" + std::string(120, 'D');
    tmp.make_dir("a/" + std::string(120, 'D'));
    EXPECT_EQ(copy_into_dir(fake.host, deep, "C:\\X\\LONGNAME.EXT"), 22);
    EXPECT_FALSE(host_file_exists(a(std::string(120, 'D') + "/LONGNAME.EXT")));
}

TEST_F(CopyEngine, WriteStampRoundTrip) {
    tmp.write_file("a/F", "x");
    EXPECT_EQ(set_write_stamp(fake.host, "A:\\F", WriteStamp{400000000, 42}), 0);
    WriteStamp got;
    EXPECT_EQ(get_write_stamp(fake.host, "A:\\F", &got), 0);
    EXPECT_EQ(got.sec, 400000000);
    EXPECT_EQ(got.nsec, 42);
    EXPECT_EQ(get_write_stamp(fake.host, "A:\\NONE", &got), 2);
    EXPECT_EQ(set_write_stamp(fake.host, "A:\\NONE", WriteStamp{1, 0}), 2);
}

TEST_F(CopyEngine, SourceVanishingBeforeItIsOpened) {
    tmp.write_file("c/GOING", "soon gone");
    auto real_open = fake.host.open_at;
    fake.host.open_at = [&, real_open](int dir, const std::string& name, int flags, std::uint32_t mode, int* fd) {
        if (name == "GOING" && (flags & host_access_mask) == host_read) ::unlink(c("GOING").c_str());
        return real_open(dir, name, flags, mode, fd);
    };
    EXPECT_EQ(copy_file(fake.host, "A:\\GOING", "C:\\GOING"), 2622);
    EXPECT_FALSE(host_file_exists(a("GOING")));
}

TEST_F(CopyEngine, FullMediumLeavesNoTarget) {
    testing::ScratchMedium medium("size=64k");
    if (!medium.mounted) GTEST_SKIP() << medium.why_not;
    testing::map_drive(fake.host, 'B', {medium.path()});
    tmp.write_file("c/BIG", pattern(300000));

    EXPECT_EQ(copy_file(fake.host, "B:\\BIG", "C:\\BIG"), 32);
    EXPECT_FALSE(host_file_exists(medium.path() + "/BIG"));

    SCOPED_TRACE("an append onto the full medium fails and is cut back to what it was");
    { std::ofstream(medium.path() + "/HEAD") << "head:"; }
    EXPECT_EQ(append_file(fake.host, "B:\\HEAD", "C:\\BIG"), 32);
    EXPECT_EQ(read_host_file(medium.path() + "/HEAD"), "head:");
}

TEST_F(CopyEngine, ReadOnlyMedium) {
    testing::ScratchMedium medium("size=64k");
    if (!medium.mounted) GTEST_SKIP() << medium.why_not;
    { std::ofstream(medium.path() + "/OLD") << "old"; }
    if (!medium.make_read_only()) GTEST_SKIP() << "cannot remount the tmpfs read-only";
    testing::map_drive(fake.host, 'B', {medium.path()});
    tmp.write_file("c/SRC", "data");

    EXPECT_EQ(copy_file(fake.host, "B:\\NEW", "C:\\SRC"), 2623);
    EXPECT_EQ(copy_file(fake.host, "B:\\OLD", "C:\\SRC"), 2623);
    EXPECT_EQ(append_file(fake.host, "B:\\OLD", "C:\\SRC"), 2623);
    EXPECT_EQ(read_host_file(medium.path() + "/OLD"), "old");
    EXPECT_FALSE(host_file_exists(medium.path() + "/NEW"));
    SCOPED_TRACE("reading from it still works");
    EXPECT_EQ(copy_file(fake.host, "C:\\OLDCOPY", "B:\\OLD"), 0);
    EXPECT_EQ(read_host_file(c("OLDCOPY")), "old");
}

}  // namespace
}  // namespace kor
