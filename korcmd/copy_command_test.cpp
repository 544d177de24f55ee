// The copy command against a source that another program cuts short while
// it is copied: a read error of that copy, never "1 file(s) copied".
#include "korcmd/copy_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/dos/dos_files.h"
#include "tests/support/fake_host.h"
#include "tests/support/memory_drive.h"
#include "tests/support/program_runner.h"

namespace kor::korcmd {
namespace {

TEST(KorcmdCopy, ASourceCutShortDuringTheCopyFailsIt) {
    // Large enough for several blocks and for the read-ahead of a big file.
    for (const char* target : {"A:\\BIG", "B:\\BIG"}) {
        SCOPED_TRACE(target);
        testing::TempDir tmp;
        testing::FakeHost fake = testing::make_fake_host();
        testing::map_drive(fake.machine, 'C', {tmp.make_dir("c")});
        testing::map_drive(fake.machine, 'A', {tmp.make_dir("a")});
        testing::MemoryDrive image = testing::make_memory_drive(1440);
        testing::attach_memory_drive(fake.machine, 'B', image);
        const std::string source = tmp.write_file("c/BIG", std::string(1300000, 'b'));
        bool cut = false;
        const auto real_read = fake.host.read;
        fake.host.read = [&](int fd, void* buf, std::size_t n, std::size_t* got) {
            const int rc = real_read(fd, buf, n, got);
            if (!cut && *got > 0) cut = ::truncate(source.c_str(), 1000) == 0;
            return rc;
        };
        CopyCommand command;
        command.source = "C:\\BIG";
        command.target = target;
        EXPECT_EQ(run_copy(fake.machine, command, false), "File not found - C:\\BIG\n        0 file(s) copied\n");
        EXPECT_TRUE(cut);
        EXPECT_FALSE(file_exists(fake.machine, target)) << "the short copy is deleted";
    }
}

// The program itself, as a user meets it: a 4 GiB (sparse) source cut to
// 1,000 bytes once the copy is under way.
TEST(KorcmdCopy, TheProgramReportsASourceCutShortAndKeepsNoTarget) {
    testing::TempDir tmp;
    const std::string c = tmp.make_dir("c"), a = tmp.make_dir("a");
    const std::string source = tmp.write_file("c/BIG", "");
    ASSERT_EQ(::truncate(source.c_str(), 4LL << 30), 0);
    testing::RunningProgram korcmd;
    ASSERT_TRUE(testing::start_program(&korcmd, testing::program_path("korcmd"), {"/c", "copy C:\\BIG A:\\BIG"},
                                       {{"KOR_DRIVES", "C=" + c + ";A=" + a}}, tmp.path));
    bool started = false;
    for (int i = 0; i < 1000 && !started; ++i) {
        struct stat st {};
        started = ::stat((a + "/BIG").c_str(), &st) == 0 && st.st_size > 0;
        if (!started) ::usleep(5000);
    }
    ASSERT_TRUE(started);
    ASSERT_EQ(::truncate(source.c_str(), 1000), 0);
    const testing::RunResult& r = testing::finish_program(korcmd);
    EXPECT_EQ(r.out, "File not found - C:\\BIG\n        0 file(s) copied\n");
    EXPECT_FALSE(testing::host_file_exists(a + "/BIG")) << "the short copy is deleted";
}

}  // namespace
}  // namespace kor::korcmd
