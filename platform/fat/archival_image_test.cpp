// Archival diskette images as volumes, made and read back by LibDsk's
// dsktrans. Each fake host has its own mount table, so two of them in one
// test stand for two processes.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fat/archival_image.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_locks.h"
#include "platform/dos/dos_path.h"
#include "tests/support/fake_host.h"
#include "tests/support/fat_image_builder.h"
#include "tests/support/fat_tools.h"

namespace kor {
namespace {

void map_image(DosMachine& host, char letter, const std::string& image) {
    Drive* drive = drive_of(host.drives, letter);
    ASSERT_NE(drive, nullptr);
    drive->mapped = true;
    drive->volumes = {image};
    drive->current = 0;
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_all(DosMachine& host, const std::string& path) {
    DosFile file;
    if (file_open(host, path, FileMode::read, false, &file) != 0) return "<absent>";
    std::string out(4096, '\0');
    std::size_t got = 0;
    (void)file_read(file, out.data(), out.size(), &got);
    (void)file_close(file);
    out.resize(got);
    return out;
}

int write_file(DosMachine& host, const std::string& path, const std::string& bytes) {
    DosFile file;
    int rc = file_open(host, path, FileMode::write, false, &file);
    if (rc != 0) return rc;
    rc = file_write(file, bytes);
    if (rc == 0) rc = file_sync(file);
    const int closed = file_close(file);
    return rc != 0 ? rc : closed;
}

struct ArchivalImage : ::testing::Test {
    testing::TempDir dir;
    std::string raw;
    testing::FakeHost one = testing::make_fake_host();
    testing::FakeHost two = testing::make_fake_host();

    void SetUp() override {
        if (!archival_images_supported()) GTEST_SKIP() << "built without LibDsk";
        if (testing::fat_tool("dsktrans").empty()) GTEST_SKIP() << "no dsktrans (libdsk-utils)";
        const std::vector<std::uint8_t> bytes = testing::make_fat_image(testing::diskette_geometry(1440));
        raw = dir.write_file("blank.raw", std::string(bytes.begin(), bytes.end()));
    }

    // The blank diskette converted to LibDsk's format `type`, named `name`.
    std::string convert(const std::string& type, const std::string& name) {
        const std::string out = dir.path + "/" + name;
        const testing::RunResult r = testing::run_fat_tool("dsktrans", {"-itype", "raw", "-otype", type, raw, out});
        EXPECT_EQ(r.status, 0) << r.err;
        return out;
    }
};

// One process's write-back replaces the file; the other process, and the
// first one's second drive, follow the path to the new file at their next
// operation and see the change, never the bytes they read before.
TEST_F(ArchivalImage, AWriteBackReplacesTheFileAndEveryoneFollowsIt) {
    const std::string image = convert("imd", "disk.imd");
    map_image(one.machine, 'A', image);
    map_image(one.machine, 'B', image);
    map_image(two.machine, 'C', image);
    HostStat st;
    ASSERT_EQ(file_stat(two.machine, "C:\\", &st), 0);  // mounted before the change
    struct stat before;
    ASSERT_EQ(::stat(image.c_str(), &before), 0);

    ASSERT_EQ(write_file(one.machine, "A:\\FIRST.TXT", "written by one"), 0);

    struct stat after;
    ASSERT_EQ(::stat(image.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file renamed over the image";
    EXPECT_EQ(file_bytes(image).substr(0, 4), "IMD ") << "in the image's own format";
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"blank.raw", "disk.imd"})) << "no new file left";
    EXPECT_EQ(read_all(two.machine, "C:\\FIRST.TXT"), "written by one");
    EXPECT_EQ(read_all(one.machine, "B:\\FIRST.TXT"), "written by one") << "one open image per file, renamed or not";

    ASSERT_EQ(write_file(two.machine, "C:\\SECOND.TXT", "written by two"), 0);
    EXPECT_EQ(read_all(one.machine, "A:\\SECOND.TXT"), "written by two");
    EXPECT_EQ(read_all(one.machine, "A:\\FIRST.TXT"), "written by one");

    // The oracle: dsktrans back to raw sectors, read by mtools.
    const std::string back = dir.path + "/back.img";
    ASSERT_EQ(testing::run_fat_tool("dsktrans", {"-otype", "raw", image, back}).status, 0);
    EXPECT_EQ(testing::fsck_report(back), "");
    const testing::RunResult listed = testing::run_fat_tool("mtype", {"-i", back, "::/SECOND.TXT"});
    EXPECT_EQ(listed.out, "written by two");
}

// A write-back that cannot replace the image is reported by the sync
// before success, leaves the image as it was and no new file behind.
TEST_F(ArchivalImage, AWriteBackThatFailsIsReportedAndChangesNothing) {
    const std::string image = convert("tele", "disk.td0");
    map_image(one.machine, 'A', image);
    const std::string before = file_bytes(image);
    one.host.rename_at = [](int, const std::string&, int, const std::string&, bool) { return 5; };

    EXPECT_EQ(write_file(one.machine, "A:\\LOST.TXT", "never reaches the file"), 32);

    EXPECT_TRUE(file_bytes(image) == before);
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"blank.raw", "disk.td0"}));
}

// A link planted under the name the write-back makes its new file by is
// removed, not written through: the file it points at keeps its bytes.
TEST_F(ArchivalImage, AWriteBackWritesThroughNoLinkPlantedBesideTheImage) {
    const std::string image = convert("tele", "disk.td0");
    map_image(one.machine, 'A', image);
    const std::string outside = dir.path + "/outside.txt";
    {
        std::FILE* f = std::fopen(outside.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("keep", f);
        std::fclose(f);
    }
    ASSERT_EQ(::symlink(outside.c_str(), (image + ".!new").c_str()), 0);

    EXPECT_EQ(write_file(one.machine, "A:\\NEW.TXT", "written"), 0);

    EXPECT_EQ(file_bytes(outside), "keep");
    EXPECT_EQ(read_all(one.machine, "A:\\NEW.TXT"), "written");
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"blank.raw", "disk.td0", "outside.txt"}));
}

// The format is told by content, whatever the name; CFI, which has no
// signature, by its name only. A file of none is not ready.
TEST_F(ArchivalImage, TheFormatIsToldByContentAndCfiByName) {
    struct Case {
        const char* type;
        const char* made_as;
        const char* named;
        bool mounts;
    };
    const Case cases[] = {
        {"imd", "a.imd", "a.dat", true},  {"tele", "b.td0", "b.dat", true}, {"copyqm", "c.cqm", "c.dat", true},
        {"cfi", "d.cfi", "D.CFI", true},  {"cfi", "e.cfi", "e.dat", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        const std::string made = convert(c.type, c.made_as);
        const std::string path = dir.path + "/" + c.named;
        if (made != path) {
            ASSERT_EQ(::rename(made.c_str(), path.c_str()), 0);
        }
        std::unique_ptr<Volume> volume;
        EXPECT_EQ(mount_volume(one.machine, path, &volume), c.mounts ? 0 : 2823);
    }
    const std::string junk = dir.write_file("junk.imd", "IMD 1.18: not really\x1a" + std::string(3000, 'x'));
    std::unique_ptr<Volume> volume;
    EXPECT_EQ(mount_volume(one.machine, junk, &volume), 2823);
}

// The diskette is taken only when the child sent it whole: a stand-in that
// runs the work in this process (as a host without processes would) and
// cuts its bytes anywhere, or reports the child lost, leaves it not ready.
TEST_F(ArchivalImage, OnlyADisketteSentWholeIsTaken) {
    const std::string image = convert("imd", "a.imd");
    std::size_t sent = 0;
    std::size_t cut = std::string::npos;
    int child_rc = 0;
    Host host;
    fill_posix_ops(&host);
    host.run_apart = [&](const std::function<std::string()>& work, unsigned, std::size_t limit, std::string* out) {
        *out = work();
        sent = out->size();
        EXPECT_LE(sent, limit);
        if (cut < out->size()) out->resize(cut);
        return child_rc;
    };
    std::unique_ptr<ImageStore> store;
    ASSERT_EQ(open_archival_image(host, image, &store), 0);
    EXPECT_EQ(store->size(), 1474560u);
    for (const std::size_t at : {std::size_t{0}, std::size_t{2}, std::size_t{9}, std::size_t{60}, sent / 2, sent - 1}) {
        cut = at;
        EXPECT_EQ(open_archival_image(host, image, &store), 2823) << "cut at " << at << " of " << sent;
    }
    cut = std::string::npos;
    child_rc = 32;
    EXPECT_EQ(open_archival_image(host, image, &store), 2823) << "the child lost";
}

// LibDsk's TeleDisk driver crashes on this damaged image (one byte of a
// sector header changed): the diskette is read in a child process, so the
// program only finds the drive not ready.
TEST_F(ArchivalImage, ADamagedImageThatCrashesTheDriverIsNotReady) {
    const std::string fixed = dir.path + "/fixed.raw";
    ASSERT_EQ(testing::run_fat_tool("mkfs.fat", {"-C", "-i", "12345678", "-n", "KORDISK", fixed, "1440"}).status, 0);
    raw = fixed;
    const std::string image = convert("tele", "damaged.td0");
    std::string bytes = file_bytes(image);
    ASSERT_GT(bytes.size(), 351u);
    bytes[351] = static_cast<char>(178);
    std::ofstream(image, std::ios::binary | std::ios::trunc) << bytes;

    std::unique_ptr<Volume> volume;
    EXPECT_EQ(mount_volume(one.machine, image, &volume), 2823);
}

}  // namespace
}  // namespace kor
