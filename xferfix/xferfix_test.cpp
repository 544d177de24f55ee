// xferfix run as a program, on a drive C: mapped to a scratch directory.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/program_end.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_locks.h"
#include "platform/dos/dos_path.h"
#include "tests/support/bill_builder.h"
#include "tests/support/fake_host.h"
#include "tests/support/fat_image_builder.h"
#include "tests/support/program_runner.h"
#include "xferfix/restore_completion.h"

namespace kor::xferfix {
namespace {

using testing::RunResult;

// Tests the program from outside, as a child process judged by its output, status and files, and
// from inside, by calling complete_restore on a fake host whose write or lock call is made to
// fail. The fixture builds one good bill; a test typically stores it, or a damaged form, as the
// restored bill, may put an older target bill beside it, and runs. What then remains of the
// restored bill, the target bill and the staging copy tells a finished restore from a refused bill
// and from a failure that must change nothing. The last test covers the path function alone.
const std::string target_bill = "C:\\NEWAPP.!ap\\NEWAPP._bm";

// The members depend on their order, as each is initialised from earlier ones: app_dir needs tmp,
// both bill paths need app_dir, and built needs spec.
struct Xferfix : ::testing::Test {
    testing::TempDir tmp;
    std::string app_dir = tmp.make_dir("c/NEWAPP.!ap");
    std::string restored = app_dir + "/MYAPP.!";
    std::string target = app_dir + "/NEWAPP._bm";
    testing::BillSpec spec = [] {
        testing::BillSpec s;
        s.visuals = {testing::story_visual(3)};
        return s;
    }();
    testing::BuiltBill built = testing::build_bill(spec);

    // With `drives` empty, C: is the scratch folder c; otherwise the text is the whole KOR_DRIVES
    // value, which lets a test pass a disk image or a malformed setting.
    RunResult run(const std::vector<std::string>& args, const std::string& drives = "") {
        return testing::run_program(testing::program_path("xferfix"), args,
                                    {{"KOR_DRIVES", drives.empty() ? "C=" + tmp.path + "/c" : drives}}, tmp.path, "");
    }
};

TEST_F(Xferfix, RestoredBillBecomesTheRewrittenTargetBill) {
    // Only the name part of the first argument counts.
    for (const char* source : {"\\MYAPP.!ap\\MYAPP._bm", "D:\\X\\MYAPP._bm", "MYAPP._bm"}) {
        // Stored again on each pass, because a successful run deletes the restored bill. From the
        // second pass on, the target bill already exists and has to be replaced.
        testing::write_bill_file(restored, built.bytes);
        const RunResult r = run({source, target_bill});
        EXPECT_EQ(r.status, 0) << source;
        EXPECT_EQ(r.out + r.err, "") << source;
        // The last argument is the locator expected for C:\NEWAPP.!ap: the drive letter and the
        // directory name, without the colon and the backslash.
        EXPECT_EQ(testing::read_host_file(target), testing::expected_rewrite(built, spec, target_bill, "CNEWAPP.!ap"))
            << source;
        EXPECT_FALSE(testing::host_file_exists(restored)) << source;
    }
}

TEST_F(Xferfix, AMissingRestoredBillChangesNothing) {
    // The older bill has recognisable text, so the check below shows that a run with nothing to
    // restore did not touch or truncate it.
    tmp.write_file("c/NEWAPP.!ap/NEWAPP._bm", "an older target bill");
    const RunResult r = run({"\\MYAPP.!ap\\MYAPP._bm", target_bill});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Q618  Unable to open bill of materials file C:\\NEWAPP.!ap\\MYAPP.!\n");
    EXPECT_EQ(testing::read_host_file(target), "an older target bill");
    EXPECT_FALSE(testing::host_file_exists(app_dir + "/NEWAPP.!!"));
}

// A bill the rewrite refuses before writing a byte still becomes the target
// bill, byte for byte as restored, and the restored bill goes: the restore
// keeps its one outcome whatever the bill holds.
TEST_F(Xferfix, RefusedBillsBecomeTheTargetBillAsRestored) {
    testing::BillSpec full = spec;
    full.path_table.capacity = 27;  // the locator CNEWAPP.!ap needs 28
    // Taken from the built bill rather than written as a number, so the edits below still hit the
    // path table if the spec changes its place.
    const std::size_t table = built.path_table_offset;
    // Entries of 32 bytes follow the 160-byte header, so with one visual the list index is at 192
    // and the path table's entry at 224. A second visual in the spec would shift both.
    const std::size_t list_entry = 160 + 32 * 1;  // visual, list index, path table
    const std::size_t table_entry = 160 + 32 * 2;
    const std::string invalid = "Q619  Invalid file signature in C:\\NEWAPP.!ap\\NEWAPP._bm\n";
    // A row either names one 16-bit field to overwrite or brings its own bytes; `at` and `value`
    // are ignored when bytes are given. The two rows that edit table_entry + 20 set the path
    // table's offset to 40, inside the header, and to 192, inside the directory.
    struct Case {
        const char* label;
        std::size_t at;  // 0: no u16 field edit
        std::uint16_t value;
        std::string out;
        std::string bytes;  // empty: the built bill with the field edit
    } cases[] = {
        {"wrong signature", 0, 0, invalid, [&] {
             std::string b = built.bytes;
             // Changing this single byte is enough for the bill to be refused by its signature.
             testing::set_byte(b, 7, 'X');
             return b;
         }()},
        {"no list index among the entries", list_entry, 0x0700, invalid, ""},
        {"no path table among the entries", table_entry, 0x0000, invalid, ""},
        {"path table not scanned", 22, 2, invalid, ""},
        {"path table over the header", table_entry + 20, 40, invalid, ""},
        {"path table over the directory", table_entry + 20, 160 + 32, invalid, ""},
        {"used length past the area", table + 18, 351, invalid, ""},
        {"last offset index past the header", table + 16, 28, invalid, ""},
        {"first string of size 0", table + 24, 0, invalid, ""},
        {"first string past the used length", table + 24, 28, invalid, ""},
        {"path table overflow", 0, 0, "Target path C:\\NEWAPP.!ap is to long save/restore failed.\n",
         testing::build_bill(full).bytes},
        {"bill ends inside its path table", 0, 0, "Q99  INTERNAL: Unexpected end of file\n",
         built.bytes.substr(0, built.bytes.size() - 1)},
    };
    for (Case& c : cases) {
        // The edited bytes are kept in the row itself, so the comparison after the run uses
        // exactly what was stored as the restored bill.
        if (c.bytes.empty()) {
            c.bytes = built.bytes;
            testing::set_u16(c.bytes, c.at, c.value);
        }
        testing::write_bill_file(restored, c.bytes);
        // Both bills are set up anew for each row, since the row before moved its bill over the
        // target and removed the restored one.
        tmp.write_file("c/NEWAPP.!ap/NEWAPP._bm", "an older target bill");
        const RunResult r = run({"\\MYAPP.!ap\\MYAPP._bm", target_bill});
        // The status is 1 although the bill was put in place: rewrite_and_place reports the
        // refused rewrite even when the rename succeeded.
        EXPECT_EQ(r.status, 1) << c.label;
        EXPECT_EQ(r.out, c.out) << c.label;
        EXPECT_EQ(testing::read_host_file(target), c.bytes) << c.label;
        EXPECT_FALSE(testing::host_file_exists(restored)) << c.label;
        EXPECT_FALSE(testing::host_file_exists(app_dir + "/NEWAPP.!!")) << c.label << ": no staging copy is left";
    }
}

// A rewrite that fails once it has begun writing may have left its copy
// half-patched: that copy goes and both bills stay as they were.
TEST_F(Xferfix, AWriteErrorInTheRewriteChangesNothing) {
    testing::write_bill_file(restored, built.bytes);
    tmp.write_file("c/NEWAPP.!ap/NEWAPP._bm", "an older target bill");
    // The run happens inside the test process, as the host's write call can be replaced only there
    // and not in a child process.
    testing::FakeHost fake = testing::make_fake_host();
    testing::map_drive(fake.machine, 'C', {tmp.path + "/c"});
    // The rewrite's first write is the 160-byte header; the copy before it
    // moves the bill in larger blocks or inside the kernel.
    auto real_write = fake.host.write;
    // The real function was copied first and is captured by value; calling fake.host.write from in
    // here would call this replacement again without end.
    fake.host.write = [real_write](int fd, const void* buf, std::size_t n, std::size_t* put) {
        if (n == 160) {
            *put = 0;
            // Reports an error with nothing written. By then the rewrite has begun writing, so
            // rewrite_and_place deletes the staging copy and does not reach the rename.
            return 32;
        }
        return real_write(fd, buf, n, put);
    };
    const Console console = fake.with(catalogue_a());
    // A value no outcome gives. The call may return its status or throw ProgramEnd, and both ways
    // must lead to 1.
    int status = -1;
    try {
        status = complete_restore(console, "\\MYAPP.!ap\\MYAPP._bm", target_bill);
    } catch (const ProgramEnd& end) {
        status = end.status;
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(fake.console->out, "Q99  INTERNAL: Unexpected error writing to file\n");
    EXPECT_EQ(testing::read_host_file(restored), built.bytes);
    EXPECT_EQ(testing::read_host_file(target), "an older target bill");
    EXPECT_FALSE(testing::host_file_exists(app_dir + "/NEWAPP.!!"));
}

TEST_F(Xferfix, ATargetBillThatCannotBeReplacedShowsTheError) {
    testing::write_bill_file(restored, built.bytes);
    // A file cannot be renamed over a folder, so the run gets through the copy and the rewrite and
    // fails in put_in_place, which returns before it deletes the restored bill.
    tmp.make_dir("c/NEWAPP.!ap/NEWAPP._bm");  // a folder in the target bill's place
    const RunResult r = run({"\\MYAPP.!ap\\MYAPP._bm", target_bill});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Q13  Permission denied\n");
    EXPECT_EQ(testing::read_host_file(restored), built.bytes) << "the restored bill is kept";
    EXPECT_FALSE(testing::host_file_exists(app_dir + "/NEWAPP.!!"));
}

TEST_F(Xferfix, AStagingCopyLeftByAStoppedRunIsReplaced) {
    testing::write_bill_file(restored, built.bytes);
    // The leftover has other contents than the bill, so the exact comparison of the target below
    // would show any of it that survived.
    tmp.write_file("c/NEWAPP.!ap/NEWAPP.!!", "half of an earlier staging copy");
    const RunResult r = run({"\\MYAPP.!ap\\MYAPP._bm", target_bill});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(testing::read_host_file(target), testing::expected_rewrite(built, spec, target_bill, "CNEWAPP.!ap"));
    EXPECT_FALSE(testing::host_file_exists(app_dir + "/NEWAPP.!!"));
}

TEST_F(Xferfix, ASignalWhileTheBillIsCopiedChangesNothing) {
    // A restored "bill" so large (sparse) that the signal comes mid-copy.
    testing::write_bill_file(restored, "");
    // This is 4 GiB; the LL matters, as 4 << 30 does not fit a 32-bit int. The file has no data
    // blocks, so it takes up hardly any disk space.
    ASSERT_EQ(::truncate(restored.c_str(), 4LL << 30), 0);
    tmp.write_file("c/NEWAPP.!ap/NEWAPP._bm", "an older target bill");
    testing::RunningProgram xferfix;
    ASSERT_TRUE(testing::start_program(&xferfix, testing::program_path("xferfix"),
                                       {"\\MYAPP.!ap\\MYAPP._bm", target_bill}, {{"KOR_DRIVES", "C=" + tmp.path + "/c"}},
                                       tmp.path));
    const std::string staging = app_dir + "/NEWAPP.!!";
    bool started = false;
    // Polls for about 5 seconds at most, 1000 times 5 ms. A size above zero shows that the copy
    // has begun; a signal sent earlier could arrive before there is a staging copy to clean up.
    for (int i = 0; i < 1000 && !started; ++i) {
        struct stat st {};
        started = ::stat(staging.c_str(), &st) == 0 && st.st_size > 0;
        if (!started) ::usleep(5000);
    }
    ASSERT_TRUE(started);
    ::kill(xferfix.pid, SIGTERM);
    const RunResult& r = testing::finish_program(xferfix);
    // The usual shell convention for a program ended by a signal: with SIGTERM as 15 this is 143.
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_FALSE(testing::host_file_exists(staging)) << "the half-written staging copy is deleted";
    EXPECT_TRUE(testing::host_file_exists(restored));
    EXPECT_EQ(testing::read_host_file(target), "an older target bill");
}

// Another run writing the application directory (here this test process,
// holding the directory's lock) keeps xferfix out; nothing is changed.
TEST_F(Xferfix, AnApplicationDirectoryInUseIsLeftAlone) {
    testing::write_bill_file(restored, built.bytes);
    testing::FakeHost other = testing::make_fake_host();
    // Maps C: to the same host folder as the child's KOR_DRIVES, so that both sides compete for
    // the lock of one directory.
    testing::map_drive(other.machine, 'C', {tmp.path + "/c"});
    DosLock held;
    ASSERT_EQ(lock_path(other.machine, "C:\\NEWAPP.!ap", &held), 0);
    const RunResult r = run({"\\MYAPP.!ap\\MYAPP._bm", target_bill});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Q634  Application C:\\NEWAPP.!ap is in use by another run; try again when it has finished.\n");
    EXPECT_EQ(testing::read_host_file(restored), built.bytes);
    // No target bill was stored at the start, so one found here would mean that the run had gone
    // past the lock.
    EXPECT_FALSE(testing::host_file_exists(target));
    unlock_path(held);
    // The same command succeeds once the lock is gone, which proves that the lock alone caused the
    // refusal.
    EXPECT_EQ(run({"\\MYAPP.!ap\\MYAPP._bm", target_bill}).status, 0);
}

// The same on a diskette image C:: the lock is the image's directory's,
// whoever holds it; nothing is changed until it is let go.
TEST_F(Xferfix, AnApplicationDirectoryInUseOnAnImageIsLeftAlone) {
    const std::vector<std::uint8_t> blank = testing::make_fat_image(testing::diskette_geometry(1440));
    const std::string image = tmp.write_file("c.img", std::string(blank.begin(), blank.end()));
    testing::FakeHost other = testing::make_fake_host();
    Drive* c = drive_of(other.machine.drives, 'C');
    c->mapped = true;
    c->volumes = {image};
    // Returns false when the file cannot be opened, so it also serves to check that a file is
    // absent. In that case `bytes` keeps its earlier contents, as it is cleared only after a
    // successful open.
    auto read_back = [&](const std::string& path, std::string* bytes) {
        DosFile f;
        if (file_open(other.machine, path, FileMode::read, false, &f) != 0) return false;
        bytes->clear();
        char buf[4096];
        std::size_t got = 0;
        while (file_read(f, buf, sizeof buf, &got) == 0 && got > 0) bytes->append(buf, got);
        return file_close(f) == 0;
    };
    // Files inside the image have no host path of their own, so the folder and the bill are made
    // through the DOS file calls.
    ASSERT_EQ(dir_make(other.machine, "C:\\NEWAPP.!ap"), 0);
    {
        DosFile f;
        ASSERT_EQ(file_open(other.machine, "C:\\NEWAPP.!ap\\MYAPP.!", FileMode::write, false, &f), 0);
        ASSERT_EQ(file_write(f, built.bytes), 0);
        ASSERT_EQ(file_close(f), 0);
    }
    DosLock held;
    ASSERT_EQ(lock_path(other.machine, "C:\\NEWAPP.!ap", &held), 0);
    ASSERT_TRUE(held.held());
    const RunResult r = run({"MYAPP._bm", target_bill}, "C=" + image);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Q634  Application C:\\NEWAPP.!ap is in use by another run; try again when it has finished.\n");
    std::string bytes;
    // The child has had the same image open, so what this machine learnt of it earlier may be out
    // of date. The call comes before the first read after each child run.
    others_may_have_written(other.machine);
    EXPECT_TRUE(read_back("C:\\NEWAPP.!ap\\MYAPP.!", &bytes) && bytes == built.bytes);
    EXPECT_FALSE(read_back(target_bill, &bytes));

    unlock_path(held);
    const RunResult done = run({"MYAPP._bm", target_bill}, "C=" + image);
    EXPECT_EQ(done.status, 0) << done.out;
    others_may_have_written(other.machine);
    ASSERT_TRUE(read_back(target_bill, &bytes));
    EXPECT_EQ(bytes, testing::expected_rewrite(built, spec, target_bill, "CNEWAPP.!ap"));
    EXPECT_FALSE(read_back("C:\\NEWAPP.!ap\\MYAPP.!", &bytes));
}

// A lock that fails otherwise than by a holder is an error, not a pass.
TEST_F(Xferfix, ALockThatFailsEndsTheRunWithItsError) {
    testing::write_bill_file(restored, built.bytes);
    testing::FakeHost fake = testing::make_fake_host();
    testing::map_drive(fake.machine, 'C', {tmp.path + "/c"});
    // 32 is neither lock_busy nor a missing directory, so complete_restore shows it as an error
    // and returns before it looks at either bill.
    fake.host.lock_fd = [](int) { return 32; };
    EXPECT_EQ(complete_restore(fake.with(catalogue_a()), "\\MYAPP.!ap\\MYAPP._bm", target_bill), 1);
    EXPECT_EQ(fake.console->out, "Q32  Data cyclic redundancy error occured\n");
    EXPECT_EQ(testing::read_host_file(restored), built.bytes);
    EXPECT_FALSE(testing::host_file_exists(target));
}

TEST_F(Xferfix, RefusesToRunWithoutBothPathsOrWithBadSettings) {
    // Covers no path and one path. The program's own name counts as well, so main sees sizes 1 and
    // 2, both below the 3 it needs.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"A._bm"}}) {
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 1) << args.size();
        EXPECT_EQ(r.out, "") << args.size();
        EXPECT_EQ(r.err, "usage: xferfix SOURCE-BILL TARGET-BILL\n") << args.size();
    }
    // The setting has a drive letter but no "=" and path. Both bill paths are given, so status 2
    // can come only from the setting and not from the argument check.
    const RunResult r = run({"\\MYAPP.!ap\\MYAPP._bm", target_bill}, "C");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("KOR_DRIVES"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

// A lock call that fails for another reason than another run's lock (a
// file system that takes no locks, a failing medium) is no licence to go
// on unlocked: the error is shown and nothing changes.
TEST_F(Xferfix, ALockThatFailsForAnotherReasonChangesNothing) {
    testing::write_bill_file(restored, built.bytes);
    // The number shown need not be the error itself: 32 appears as Q32, but 22 appears under Q99.
    // Both must stop the run in the same way.
    for (const auto& [error, shown] : {std::pair{32, "Q32  Data cyclic redundancy error occured\n"},
                                       std::pair{22, "Q99  INTERNAL:Invalid argument\n"}}) {
        testing::FakeHost fake = testing::make_fake_host();
        testing::map_drive(fake.machine, 'C', {tmp.path + "/c"});
        fake.host.lock_fd = [error](int) { return error; };
        EXPECT_EQ(complete_restore(fake.with(catalogue_a()), "\\MYAPP.!ap\\MYAPP._bm", target_bill), 1);
        EXPECT_EQ(fake.console->out, shown);
        EXPECT_EQ(testing::read_host_file(restored), built.bytes);
        EXPECT_FALSE(testing::host_file_exists(target));
    }
}

TEST(XferfixPaths, RestoredBillLiesInTheTargetDirectory) {
    // The third row shows the name cut to eight characters, LONGNAMEXY to LONGNAME, as DOS names
    // require. In the last row both bills have the same name, and the extension alone keeps the
    // restored _SYS.! apart from the target _SYS._bm.
    struct Case {
        const char* source;
        const char* target;
        const char* restored;
    } cases[] = {
        {"\\MYAPP.!ap\\MYAPP._bm", "C:\\NEWAPP.!ap\\NEWAPP._bm", "C:\\NEWAPP.!ap\\MYAPP.!"},
        {"D:\\X\\MYAPP._bm", "C:\\NEWAPP.!ap\\NEWAPP._bm", "C:\\NEWAPP.!ap\\MYAPP.!"},
        {"\\LONGNAMEXY.!ap\\LONGNAMEXY._bm", "C:\\N.!ap\\N._bm", "C:\\N.!ap\\LONGNAME.!"},
        {"\\_SYS\\_SYS._bm", "E:\\_SYS\\_SYS._bm", "E:\\_SYS\\_SYS.!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(restored_bill_path(c.source, c.target), c.restored) << c.source;
    }
}

}  // namespace
}  // namespace kor::xferfix
