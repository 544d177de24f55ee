#include "platform/dos/dos_path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dos/dos_files.h"
#include "tests/support/fake_host.h"

namespace kor {
namespace {

// C: holds Apps/Castle._ST, two names equal without case, and Sub/Deep; the
// working directory is C:\Sub. D: is a second drive, F: an empty drive.
struct PathFixture {
    testing::TempDir dir;
    testing::FakeHost fake = testing::make_fake_host();
    std::string c, d;
    std::string cwd;
    int listings = 0;

    PathFixture() {
        c = dir.make_dir("c");
        d = dir.make_dir("d");
        dir.write_file("c/Apps/Castle._ST", "x");
        dir.write_file("c/Dup.TXT", "1");
        dir.write_file("c/DUP.txt", "2");
        dir.make_dir("c/Sub/Deep");
        testing::map_drive(fake.machine, 'C', {c});
        testing::map_drive(fake.machine, 'D', {d});
        Drive* f = drive_of(fake.machine.drives, 'F');
        f->mapped = true;
        f->volumes = {dir.path + "/not-there"};
        cwd = c + "/Sub";
        fake.host.getcwd = [this](std::string* out) {
            *out = cwd;
            return true;
        };
        auto list = fake.host.list_dir;
        fake.host.list_dir = [this, list](int dir, std::vector<std::string>* names) {
            ++listings;
            return list(dir, names);
        };
    }
    std::string resolve(const std::string& dos, int* rc) {
        std::string out;
        *rc = resolve_host_path(fake.machine, dos, &out);
        return out;
    }
};

TEST(ResolveDosPath, Table) {
    PathFixture f;
    struct Case {
        const char* dos;
        std::string host;
    };
    const Case cases[] = {
        {"C:\\APPS\\CASTLE._ST", f.c + "/Apps/Castle._ST"},
        {"c:/apps/castle._st", f.c + "/Apps/Castle._ST"},
        {"C:\\Apps/Castle._ST", f.c + "/Apps/Castle._ST"},
        {"C:\\APPS\\NEW._BM", f.c + "/Apps/NEW._BM"},              // not there yet: as written
        {"C:\\NEWAPP.!ap\\new._bm", f.c + "/NEWAPP.!ap/new._bm"},
        {"C:\\APPS.", f.c + "/Apps"},                              // trailing dot dropped
        {"C:\\APPS\\.\\CASTLE._ST", f.c + "/Apps/Castle._ST"},
        {"C:\\..\\..\\APPS", f.c + "/Apps"},                       // never above the root
        {"C:\\APPS\\..\\..\\..\\SUB", f.c + "/Sub"},
        {"C:\\", f.c},
        {"C:\\dup.txt", f.c + "/DUP.txt"},                         // the lowest of equal names
        {"C:\\Dup.TXT", f.c + "/Dup.TXT"},                         // the exact name first
        {"C:DEEP", f.c + "/Sub/Deep"},                             // the drive's current directory
        {"deep\\x", f.c + "/Sub/Deep/x"},                          // the current drive
        {"C:", f.c + "/Sub"},
        {"C:..\\APPS", f.c + "/Apps"},
        {"\\APPS", f.c + "/Apps"},
        {"D:FILE", f.d + "/FILE"},                                 // other drives: their root
        {"d:\\e.!", f.d + "/e.!"},
    };
    for (const Case& c : cases) {
        int rc = -1;
        const std::string host = f.resolve(c.dos, &rc);
        EXPECT_EQ(rc, 0) << c.dos;
        EXPECT_EQ(host, c.host) << c.dos;
    }
}

TEST(ResolveDosPath, DrivesNotMappedOrNotReady) {
    PathFixture f;
    struct Case {
        const char* dos;
        int rc;
    };
    const Case cases[] = {{"E:\\X", 2824}, {"e:x", 2824}, {"1:\\X", 2824}, {"F:\\X", 2823}};
    for (const Case& c : cases) {
        int rc = 0;
        f.resolve(c.dos, &rc);
        EXPECT_EQ(rc, c.rc) << c.dos;
    }
}

TEST(ResolveDosPath, ExactNamesNeedNoListing) {
    PathFixture f;
    int rc = 0;
    for (int i = 0; i < 20; ++i) f.resolve("C:\\Apps\\Castle._ST", &rc);
    EXPECT_EQ(f.listings, 0);
    f.resolve("C:\\APPS\\CASTLE._ST", &rc);
    EXPECT_LE(f.listings, 2);
}

// Making many new files in one directory must not read it once per file,
// and a name that another program made meanwhile must still be found.
TEST(ResolveDosPath, NewFilesOfOneDirectoryReadItsListingOnce) {
    PathFixture f;
    ASSERT_EQ(dir_make(f.fake.machine, "C:\\NEWAPP.!ap"), 0);
    for (int i = 0; i < 200; ++i) {
        DosFile file;
        const std::string name = "C:\\NEWAPP.!ap\\F" + std::to_string(i) + "._ST";
        ASSERT_EQ(file_open(f.fake.machine, name, FileMode::write, false, &file), 0) << name;
    }
    EXPECT_LE(f.listings, 3);

    int rc = 0;
    EXPECT_EQ(f.resolve("C:\\NEWAPP.!ap\\f7._st", &rc), f.c + "/NEWAPP.!ap/F7._ST");
    f.dir.write_file("c/NEWAPP.!ap/Other._IM", "x");
    testing::set_host_mtime(f.c + "/NEWAPP.!ap", 12345);  // a change this program did not make
    EXPECT_EQ(f.resolve("C:\\NEWAPP.!ap\\OTHER._IM", &rc), f.c + "/NEWAPP.!ap/Other._IM");
}

// Directories found on the way to a file are remembered; what this program
// renames or removes, and a new medium, must not be answered from memory.
TEST(ResolveDosPath, RememberedDirectoriesFollowRenamesAndMediaChanges) {
    PathFixture f;
    int rc = 0;
    EXPECT_EQ(f.resolve("C:\\APPS\\CASTLE._ST", &rc), f.c + "/Apps/Castle._ST");
    ASSERT_EQ(file_rename(f.fake.machine, "C:\\Apps", "C:\\Old"), 0);
    ASSERT_EQ(dir_make(f.fake.machine, "C:\\APPS"), 0);
    EXPECT_EQ(f.resolve("C:\\apps\\castle._st", &rc), f.c + "/APPS/castle._st");

    // The user changes the diskette in a one-volume drive at the same path.
    std::filesystem::rename(f.c + "/APPS", f.c + "/apps2");
    std::filesystem::rename(f.c + "/Old", f.c + "/aPpS");
    media_change(f.fake.machine, 'C');
    EXPECT_EQ(f.resolve("C:\\APPS\\CASTLE._ST", &rc), f.c + "/aPpS/Castle._ST");
}

TEST(ResolveDosPath, CurrentDriveIsTheLongestRootHoldingTheWorkingDirectory) {
    PathFixture f;
    testing::map_drive(f.fake.machine, 'S', {f.c + "/Sub"});
    f.cwd = f.c + "/Sub/Deep";
    std::string host_dir, dos_dir;
    ASSERT_EQ(drive_current_dir(f.fake.machine, 'S', &host_dir, &dos_dir), 0);
    EXPECT_EQ(dos_dir, "\\Deep");
    ASSERT_EQ(drive_current_dir(f.fake.machine, 'C', &host_dir, &dos_dir), 0);
    EXPECT_EQ(dos_dir, "\\");  // not the current drive: its root
    int rc = 0;
    EXPECT_EQ(f.resolve("NAME", &rc), f.c + "/Sub/Deep/NAME");

    f.cwd = f.dir.path;  // in no drive: C: at its root
    EXPECT_EQ(f.resolve("NAME", &rc), f.c + "/NAME");
    ASSERT_EQ(drive_current_dir(f.fake.machine, 'C', &host_dir, &dos_dir), 0);
    EXPECT_EQ(dos_dir, "\\");
}

}  // namespace
}  // namespace kor
