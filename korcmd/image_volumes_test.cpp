// korcmd run as a program, copying between a folder C: and a diskette
// image A: that Debian's own tools made and filled, read back with mcopy
// and checked with fsck.fat -n.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <csignal>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <chrono>
#include <random>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fake_host.h"
#include "tests/support/fat_tools.h"
#include "tests/support/program_runner.h"

namespace kor::korcmd {
namespace {

using testing::host_file_state;
using testing::HostFileState;
using testing::ToolImage;

#define SKIP_WITHOUT_FAT_TOOLS()                                        \
    do {                                                                \
        const std::string missing = kor::testing::missing_fat_tools();  \
        if (!missing.empty()) GTEST_SKIP() << missing;                  \
    } while (0)

const std::string copied = "        1 file(s) copied\n";
const std::string none_copied = "        0 file(s) copied\n";
constexpr std::int64_t odd_stamp = 700000001;  // a FAT entry holds 700000000

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 509) & 0xFF);
    return s;
}

testing::RunResult korcmd(const std::string& drives, const std::vector<std::string>& args, const std::string& cwd) {
    std::map<std::string, std::string> env = {{"KOR_DRIVES", drives}};
    if (const char* tz = std::getenv("TZ")) env["TZ"] = tz;
    // Killed after 20 s: a copy here takes milliseconds.
    return testing::run_program(testing::program_path("korcmd"), {"/c", "copy", args[0], args[1]}, env, cwd, "", "",
                                20000);
}

TEST(KorcmdImages, CopiesIntoAndOutOfADisketteImage) {
    SKIP_WITHOUT_FAT_TOOLS();
    const std::string data = pattern(5000);
    struct Case {
        const char* label;
        std::string source, target;
        std::string out;
        std::string in_image;  // the mtools path of the copy in the image ("" none)
        std::string on_c;      // the host file below C: that receives it ("" none)
        bool image_written;
    };
    const Case cases[] = {
        {"into the image", "C:\\DATA.BIN", "A:\\DATA.BIN", copied, "::/DATA.BIN", "", true},
        {"into a directory of the image, under the source's name", "C:\\DATA.BIN", "A:\\SUB", copied,
         "::/SUB/DATA.BIN", "", true},
        {"a new name stored in capitals", "C:\\DATA.BIN", "a:\\sub\\new.bin", copied, "::/SUB/NEW.BIN", "", true},
        {"out of the image, found without regard to case", "A:\\sub\\story.txt", "C:\\OUT.TXT", copied, "",
         "OUT.TXT", false},
        {"a name that is no short name", "C:\\DATA.BIN", "A:\\LONGNAME1.DATA",
         "File creation error - A:\\LONGNAME1.DATA\n" + none_copied, "", "", false},
        {"a character no short name may hold", "C:\\DATA.BIN", "A:\\A+B.DAT",
         "File creation error - A:\\A+B.DAT\n" + none_copied, "", "", false},
        {"a source missing in the image", "A:\\NONE.DAT", "C:\\NONE.DAT", "File not found - A:\\NONE.DAT\n" + none_copied,
         "", "", false},
        {"a target directory missing in the image", "C:\\DATA.BIN", "A:\\NODIR\\X.BIN",
         "File creation error - A:\\NODIR\\X.BIN\n" + none_copied, "", "", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        testing::TempDir tmp;
        const std::string c = tmp.make_dir("c");
        tmp.write_file("c/DATA.BIN", data);
        testing::set_host_mtime(c + "/DATA.BIN", odd_stamp);
        auto image = ToolImage::diskette(1440);
        image->mmd("::/SUB");
        image->mcopy_in("STORY.TXT", data, "::/SUB", odd_stamp);
        const HostFileState before = host_file_state(image->path);

        const testing::RunResult r = korcmd("C=" + c + ";A=" + image->path, {k.source, k.target}, tmp.path);

        EXPECT_EQ(r.out, k.out);
        EXPECT_EQ(r.status, 0);
        if (!k.in_image.empty()) {
            bool ok = false;
            EXPECT_TRUE(image->mcopy_out(k.in_image, &ok) == data);
            EXPECT_TRUE(ok);
            std::vector<std::string> listing = image->mdir_all();
            EXPECT_NE(std::find(listing.begin(), listing.end(), k.in_image), listing.end());
            auto volume = image->mount();
            ASSERT_TRUE(volume);
            HostStat st;
            std::vector<std::string> path;
            for (std::size_t at = 3; at < k.in_image.size();) {
                const std::size_t slash = std::min(k.in_image.find('/', at), k.in_image.size());
                path.push_back(k.in_image.substr(at, slash - at));
                at = slash + 1;
            }
            ASSERT_EQ(volume->stat(path, &st), 0);
            EXPECT_EQ(st.mtime_sec, odd_stamp - 1) << "the source's stamp, to the 2 seconds a FAT entry holds";
        }
        if (!k.on_c.empty()) {
            EXPECT_TRUE(testing::read_host_file(c + "/" + k.on_c) == data);
            EXPECT_EQ(testing::host_mtime(c + "/" + k.on_c), odd_stamp - 1) << "the stamp the image holds";
        }
        if (k.image_written) {
            EXPECT_EQ(image->fsck_report(), "");
        } else {
            EXPECT_EQ(host_file_state(image->path), before) << "the image was not written";
        }
    }
}

// What a diskette in that state gives: no room, write-protected, or so
// damaged that it holds no volume (an empty drive) or a broken chain.
// PLAY.EXE's entry names STORY.TXT's first cluster: a classic damaged
// diskette, where two files share one chain.
void share_story_chain(const ToolImage& image) {
    image.mcopy_in("PLAY.EXE", std::string(100, 'p'), "::/", odd_stamp);
    image.set_first_cluster("PLAY    EXE", image.clusters_of("::/STORY.TXT")[0]);
}

// SUB\F.TXT's chain ends in SUB's own cluster.
void chain_into_directory(const ToolImage& image) {
    image.mmd("::SUB");
    image.mcopy_in("F.TXT", pattern(1500), "::/SUB", odd_stamp);
    const auto chain = image.clusters_of("::/SUB/F.TXT");
    image.set_fat_entry(chain.back(), image.clusters_of("::/SUB")[0]);
}

TEST(KorcmdImages, FullWriteProtectedAndDamagedImages) {
    SKIP_WITHOUT_FAT_TOOLS();
    using Prepare = void (*)(const ToolImage&);
    struct Case {
        const char* label;
        Prepare prepare;
        std::string source, target;
        std::string out;
        bool may_write;  // the image may change (it must stay valid)
    };
    const Case cases[] = {
        {"full", [](const ToolImage& i) { i.mcopy_in("FILLER", std::string(i.free_bytes() - 1024, 'f'), "::/", 0); },
         "C:\\DATA.BIN", "A:\\DATA.BIN", "Insufficient disk space\n" + none_copied, true},
        {"write-protected", [](const ToolImage& i) { ASSERT_EQ(::chmod(i.path.c_str(), 0444), 0); }, "C:\\DATA.BIN",
         "A:\\DATA.BIN", "File creation error - A:\\DATA.BIN\n" + none_copied, false},
        {"random bytes in the boot sector, as a target", [](const ToolImage& i) { i.scramble_boot_sector(5); },
         "C:\\DATA.BIN", "A:\\DATA.BIN", "File creation error - A:\\DATA.BIN\n" + none_copied, false},
        {"random bytes in the boot sector, as a source", [](const ToolImage& i) { i.scramble_boot_sector(6); },
         "A:\\STORY.TXT", "C:\\STORY.TXT", "File not found - A:\\STORY.TXT\n" + none_copied, false},
        {"a source's chain looping",
         [](const ToolImage& i) {
             const auto chain = i.clusters_of("::/STORY.TXT");
             i.set_fat_entry(chain[3], chain[1]);
         },
         "A:\\STORY.TXT", "C:\\STORY.TXT", "File not found - A:\\STORY.TXT\n" + none_copied, false},
        {"a source's cluster out of range",
         [](const ToolImage& i) { i.set_fat_entry(i.clusters_of("::/STORY.TXT")[2], 0xFF5); }, "A:\\STORY.TXT",
         "C:\\STORY.TXT", "File not found - A:\\STORY.TXT\n" + none_copied, false},
        // Cross-linked: writing either file would change the other.
        {"two entries sharing a chain, one written", share_story_chain, "C:\\DATA.BIN", "A:\\STORY.TXT",
         "File creation error - A:\\STORY.TXT\n" + none_copied, false},
        {"two entries sharing a chain, the other written", share_story_chain, "C:\\DATA.BIN", "A:\\PLAY.EXE",
         "File creation error - A:\\PLAY.EXE\n" + none_copied, false},
        {"two entries sharing a chain, one read", share_story_chain, "A:\\PLAY.EXE", "C:\\STORY.TXT",
         "File not found - A:\\PLAY.EXE\n" + none_copied, false},
        {"a file's chain running into its directory, the file written", chain_into_directory, "C:\\DATA.BIN",
         "A:\\SUB\\F.TXT", "File creation error - A:\\SUB\\F.TXT\n" + none_copied, false},
        {"a file's chain running into its directory, the file read", chain_into_directory, "A:\\SUB\\F.TXT",
         "C:\\STORY.TXT", "File not found - A:\\SUB\\F.TXT\n" + none_copied, false},
        {"a file's chain running into its directory, a new file there", chain_into_directory, "C:\\DATA.BIN",
         "A:\\SUB\\NEW.BIN", "File creation error - A:\\SUB\\NEW.BIN\n" + none_copied, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        testing::TempDir tmp;
        const std::string c = tmp.make_dir("c");
        tmp.write_file("c/DATA.BIN", pattern(5000));
        auto image = ToolImage::diskette(720);
        image->mcopy_in("STORY.TXT", pattern(4000), "::/", odd_stamp);
        k.prepare(*image);
        const std::vector<std::string> listing = k.may_write ? image->mdir_all() : std::vector<std::string>{};
        const HostFileState before = host_file_state(image->path);

        const testing::RunResult r = korcmd("C=" + c + ";A=" + image->path, {k.source, k.target}, tmp.path);

        EXPECT_EQ(r.out, k.out);
        EXPECT_EQ(r.status, 0) << "137: it hung and was killed";
        EXPECT_FALSE(testing::host_file_exists(c + "/STORY.TXT")) << "no partial copy";
        if (k.may_write) {
            EXPECT_EQ(image->mdir_all(), listing) << "no partial copy";
            EXPECT_EQ(image->fsck_report(), "");
        } else {
            EXPECT_EQ(host_file_state(image->path), before) << "the image was not written";
        }
    }
}

// The host file of an image that is a volume of any drive (the one in it
// now or a later one of its set), reached through a folder drive by its
// name or by a hard link: never written, so the image stays as it was.
TEST(KorcmdImages, NeverWritesTheHostFileOfAMountedImage) {
    SKIP_WITHOUT_FAT_TOOLS();
    struct Case {
        const char* label;
        std::string drives;  // after "C=<c>;": IMG is the image's host path
        std::vector<std::string> command;
        std::string out;
    };
    const Case cases[] = {
        {"a copy out of the image onto its own host file", "A=IMG", {"copy", "A:\\STORY.TXT", "C:\\disk.img"},
         "File creation error - C:\\disk.img\n" + none_copied},
        {"a copy onto it while it waits in a drive's set", "B=SPARE|IMG", {"copy", "C:\\DATA.BIN", "C:\\disk.img"},
         "File creation error - C:\\disk.img\n" + none_copied},
        {"a copy onto a hard link to it", "A=IMG", {"copy", "C:\\DATA.BIN", "C:\\LINKED.IMG"},
         "File creation error - C:\\LINKED.IMG\n" + none_copied},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        testing::TempDir tmp;
        const std::string c = tmp.make_dir("c");
        tmp.make_dir("spare");
        tmp.write_file("c/DATA.BIN", pattern(5000));
        auto made = ToolImage::diskette(720);
        made->mcopy_in("STORY.TXT", pattern(4000), "::/", odd_stamp);
        const std::string img = c + "/disk.img";
        ASSERT_EQ(std::rename(made->path.c_str(), img.c_str()), 0);
        ASSERT_EQ(::link(img.c_str(), (c + "/LINKED.IMG").c_str()), 0);
        const HostFileState before = host_file_state(img);
        std::string drives = k.drives;
        drives.replace(drives.find("IMG"), 3, img);
        if (drives.find("SPARE") != std::string::npos) drives.replace(drives.find("SPARE"), 5, tmp.path + "/spare");
        std::map<std::string, std::string> env = {{"KOR_DRIVES", "C=" + c + ";" + drives}};
        std::vector<std::string> args = {"/c"};
        args.insert(args.end(), k.command.begin(), k.command.end());

        const testing::RunResult r = testing::run_program(testing::program_path("korcmd"), args, env, tmp.path, "", "",
                                                          20000);

        EXPECT_EQ(r.out, k.out);
        EXPECT_EQ(host_file_state(img), before) << "the image was not written";
    }
}

// Another program holds the image's lock all along: the copy gives up
// after a bounded wait as for a diskette that is not ready, and a signal
// during the wait ends korcmd at once, by that signal.
TEST(KorcmdImages, AnImageLockedByAnotherProgramIsNotWaitedForEndlessly) {
    SKIP_WITHOUT_FAT_TOOLS();
    testing::TempDir tmp;
    const std::string c = tmp.make_dir("c");
    tmp.write_file("c/DATA.BIN", pattern(5000));
    auto image = ToolImage::diskette(720);
    image->mcopy_in("STORY.TXT", pattern(4000), "::/", odd_stamp);
    const int holder = ::open(image->path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const std::string drives = "C=" + c + ";A=" + image->path;

    const testing::RunResult r = korcmd(drives, {"A:\\STORY.TXT", "C:\\STORY.TXT"}, tmp.path);
    EXPECT_EQ(r.out, "File not found - A:\\STORY.TXT\n" + none_copied);
    EXPECT_EQ(r.status, 0) << "137: it hung and was killed";

    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        testing::RunningProgram running;
        ASSERT_TRUE(testing::start_program(&running, testing::program_path("korcmd"),
                                           {"/c", "copy", "C:\\DATA.BIN", "A:\\DATA.BIN"},
                                           {{"KOR_DRIVES", drives}}, tmp.path));
        ::usleep(300 * 1000);  // into the wait (an earlier signal ends it all the same)
        ::kill(running.pid, sig);
        EXPECT_EQ(testing::finish_program(running, 20000).status, 128 + sig);
    }
    ::close(holder);
    EXPECT_EQ(image->mdir_all(), std::vector<std::string>{"::/STORY.TXT"});
}

// korcmd killed (SIGKILL) at moments spread over an overwrite of a file in
// the image: the image stays a file system fsck.fat finds at most lost
// clusters or an overlong chain in, and the files beside the target are
// untouched. The moments come from a fixed seed; a kill after the copy's
// end is simply a finished copy.
TEST(KorcmdImages, KilledMidCopyLeavesAtMostLostClusters) {
    SKIP_WITHOUT_FAT_TOOLS();
    testing::TempDir tmp;
    const std::string c = tmp.make_dir("c");
    tmp.write_file("c/DATA.BIN", pattern(6000000));
    auto image = ToolImage::hard_disk(16);
    image->mmd("::SUB");
    image->mcopy_in("KEEP.TXT", pattern(3000), "::/", odd_stamp);
    image->mcopy_in("BIG.BIN", std::string(300000, 'o'), "::/", odd_stamp);
    image->mcopy_in("KEEP2.BIN", pattern(70000), "::/SUB", odd_stamp);
    const std::string blank = testing::read_host_file(image->path);
    const std::string drives = "C=" + c + ";A=" + image->path;
    auto restore = [&] {
        std::FILE* f = std::fopen(image->path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(blank.data(), 1, blank.size(), f), blank.size());
        std::fclose(f);
    };
    auto start = [&](testing::RunningProgram* running) {
        return testing::start_program(running, testing::program_path("korcmd"),
                                      {"/c", "copy", "C:\\DATA.BIN", "A:\\BIG.BIN"}, {{"KOR_DRIVES", drives}},
                                      tmp.path);
    };
    // How long one whole copy runs here, to spread the kills over it.
    const auto began = std::chrono::steady_clock::now();
    {
        testing::RunningProgram whole;
        ASSERT_TRUE(start(&whole));
        ASSERT_EQ(testing::finish_program(whole, 20000).out, copied);
    }
    const auto span_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
    std::mt19937 random(19);
    for (int kill = 0; kill < 10; ++kill) {
        restore();
        const auto at = static_cast<useconds_t>(random() % static_cast<std::uint64_t>(span_us.count() + 1));
        SCOPED_TRACE("killed after " + std::to_string(at) + " us");
        testing::RunningProgram running;
        ASSERT_TRUE(start(&running));
        ::usleep(at);
        ::kill(running.pid, SIGKILL);
        testing::finish_program(running, 20000);
        bool ok = false;
        const std::string report = image->fsck_report();
        EXPECT_TRUE(testing::fsck_only_harmless(report)) << report;
        EXPECT_TRUE(image->mcopy_out("::/KEEP.TXT", &ok) == pattern(3000) && ok);
        EXPECT_TRUE(image->mcopy_out("::/SUB/KEEP2.BIN", &ok) == pattern(70000) && ok);
    }
}

}  // namespace
}  // namespace kor::korcmd
