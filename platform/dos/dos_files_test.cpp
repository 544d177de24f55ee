/*
 * Checks file, directory and drive calls made with DOS paths against real folders and against
 * diskette images. Each test builds its own FilesFixture, which maps drive C: to a fresh temporary
 * folder, so nothing carries over from one test to the next. Test data usually enters on the host
 * side and is read back through DOS paths, or the other way round, which keeps the two views
 * checked against each other. Where an answer depends on the machine, such as disk space,
 * removability or the working directory, a test replaces that one function of the fake host with a
 * lambda that reads the test's own variables.
 */
#include "platform/dos/dos_files.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/support/fake_host.h"
#include "tests/support/memory_drive.h"
#include "tests/support/fat_image_builder.h"

namespace kor {
namespace {

// Member order matters: `machine` is a reference into `fake`, so `fake` has to be declared, and
// therefore built, first. `c` keeps the host path of the folder behind C:, for checks that go
// around the DOS layer.
struct FilesFixture {
    testing::TempDir dir;
    testing::FakeHost fake = testing::make_fake_host();
    DosMachine& machine = fake.machine;
    std::string c;

    FilesFixture() {
        c = dir.make_dir("c");
        testing::map_drive(machine, 'C', {c});
    }
    // Sends raw bytes through a text-mode read and returns what the program would see. The file is
    // written as in.txt and opened as IN.TXT, so the lookup has to ignore case. The file is left
    // to DosFile's destructor to close.
    std::string read_text(const std::string& bytes) {
        dir.write_file("c/in.txt", bytes);
        DosFile file;
        EXPECT_EQ(file_open(machine, "C:\\IN.TXT", FileMode::read, true, &file), 0);
        // The 16 spare bytes make the single read ask for more than the disk holds, so it has to
        // run to the end of the file, and surplus output would show up in the result.
        std::string all(bytes.size() + 16, '?');
        std::size_t got = 0;
        EXPECT_EQ(file_read(file, all.data(), all.size(), &got), 0);
        all.resize(got);
        return all;
    }
};

TEST(DosFilesText, ReadingTurnsCrLfIntoLfAndStopsAtCtrlZ) {
    FilesFixture f;
    struct Case {
        const char* name;
        std::string disk;
        std::string read;
    };
    // "\x1a" stands apart from "after" because a hex escape takes in every hex digit that follows,
    // and 'a' and 'f' are such digits. In the row with 4095 x's, the CR is byte 4096 and the LF
    // byte 4097, so a reader working in blocks of 4096 sees the pair split between two blocks. In
    // "a\r\r\n" only the CR directly before the LF goes; the first one stays.
    const Case cases[] = {
        {"cr lf", "a\r\nb\r\n", "a\nb\n"},
        {"lone cr and lf stay", "a\rb\nc\r", "a\rb\nc\r"},
        {"ctrl-z ends the file", "a\r\n\x1a" "after\r\n", "a\n"},
        {"ctrl-z first", "\x1a" "x", ""},
        {"cr lf across a read chunk", std::string(4095, 'x') + "\r\ny", std::string(4095, 'x') + "\ny"},
        {"cr cr lf", "a\r\r\n", "a\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(f.read_text(c.disk), c.read) << c.name;
}

TEST(DosFilesText, WritingTurnsLfIntoCrLfAndBinaryIsByteForByte) {
    FilesFixture f;
    DosFile text, binary;
    ASSERT_EQ(file_open(f.machine, "C:\\T.TXT", FileMode::write, true, &text), 0);
    // Both LFs gain a CR on disk, while the Ctrl-Z is written as an ordinary byte: it ends a file
    // only when text is read.
    ASSERT_EQ(file_write(text, "DEVICE=X\nREM\n\x1a"), 0);
    ASSERT_EQ(file_close(text), 0);
    EXPECT_EQ(testing::read_host_file(f.c + "/T.TXT"), "DEVICE=X\r\nREM\r\n\x1a");

    ASSERT_EQ(file_open(f.machine, "C:\\T.TXT", FileMode::read, false, &binary), 0);
    std::string line;
    ASSERT_EQ(file_gets(binary, 100, &line), 0);
    EXPECT_EQ(line, "DEVICE=X\r\n");  // binary: the CR is part of the line
    // Reading goes on where the previous line ended, at "REM". A size of 3 leaves room for two
    // characters, so the call stops before any line feed.
    ASSERT_EQ(file_gets(binary, 3, &line), 0);
    EXPECT_EQ(line, "RE");            // at most size - 1 characters
}

TEST(DosFilesText, GetsOnTextStopsAtLineFeedAndCtrlZ) {
    FilesFixture f;
    f.dir.write_file("c/g.txt", "one\r\ntwo\x1athree\r\n");
    DosFile file;
    ASSERT_EQ(file_open(f.machine, "c:\\g.txt", FileMode::read, true, &file), 0);
    std::string line;
    // "two" comes back without a line feed because Ctrl-Z cuts it off. The third call still
    // returns 0, and the empty line is what tells a caller that the file has ended; "three" is
    // never delivered.
    for (const char* expected : {"one\n", "two", ""}) {
        ASSERT_EQ(file_gets(file, 100, &line), 0);
        EXPECT_EQ(line, expected);
    }
}

TEST(DosFiles, FailuresAsOnTheOriginalSystem) {
    FilesFixture f;
    f.dir.write_file("c/A.TXT", "a");
    f.dir.write_file("c/B.TXT", "b");
    f.dir.write_file("c/FULL/X", "x");
    // The target exists, so the rename is refused, and both contents are read back on the host
    // side to show that neither file was touched.
    EXPECT_EQ(file_rename(f.machine, "C:\\A.TXT", "C:\\B.TXT"), 13);
    EXPECT_EQ(testing::read_host_file(f.c + "/A.TXT"), "a");
    EXPECT_EQ(testing::read_host_file(f.c + "/B.TXT"), "b");
    EXPECT_EQ(file_rename(f.machine, "C:\\a.txt", "C:\\NEW.TXT"), 0);
    EXPECT_TRUE(testing::host_file_exists(f.c + "/NEW.TXT"));

    EXPECT_EQ(dir_make(f.machine, "C:\\FULL"), 13);
    EXPECT_EQ(dir_remove(f.machine, "C:\\FULL"), 13);
    DosFile file;
    EXPECT_EQ(file_open(f.machine, "C:\\FULL", FileMode::read, false, &file), 13);
    EXPECT_EQ(file_open(f.machine, "C:\\NONE.TXT", FileMode::read, false, &file), 2);
    EXPECT_EQ(file_open(f.machine, "Q:\\X.TXT", FileMode::read, false, &file), 2);
    // A missing parent directory gives the same 2 as a missing file.
    EXPECT_EQ(file_delete(f.machine, "C:\\NONE\\X"), 2);
    // One DosFile went through all three failed opens, and none of them may leave a handle in it.
    EXPECT_FALSE(file.is_open());
}

TEST(DosFiles, ListingNamesADirectoryInByteOrder) {
    FilesFixture f;
    f.dir.write_file("c/APP.!ap/b._ST", "b");
    f.dir.write_file("c/APP.!ap/A._ST", "a");
    f.dir.write_file("c/APP.!ap/SUB/X", "x");
    // The list starts with an entry of its own, so a listing that appended instead of replacing
    // would be caught.
    std::vector<std::string> names{"stale"};
    ASSERT_EQ(dir_list(f.machine, "c:\\app.!AP", &names), 0);  // found as any DOS path is
    // Byte order puts capitals before small letters: 'A' is 0x41, 'S' 0x53 and 'b' 0x62, so b._ST
    // comes after SUB. The names keep the case they have on disk, whatever case the path was typed
    // in.
    EXPECT_EQ(names, (std::vector<std::string>{"A._ST", "SUB", "b._ST"}));
    ASSERT_EQ(dir_list(f.machine, "C:\\", &names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"APP.!ap"});
    EXPECT_EQ(dir_list(f.machine, "C:\\NONE", &names), 2);
    // The listing before this one filled the vector, so the failed call must have emptied it.
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(dir_list(f.machine, "Q:\\", &names), 2);
    EXPECT_EQ(dir_list(f.machine, "C:\\APP.!ap\\A._ST", &names), 2);  // a file is no directory
}

TEST(DosFilesDrives, VolumesAndMediaChange) {
    FilesFixture f;
    const std::string d1 = f.dir.make_dir("set/d1"), d2 = f.dir.make_dir("set/d2"), d3 = f.dir.make_dir("set/d3");
    // Only the second folder holds this file, so whether A:\VOLUME exists tells which volume is in
    // the drive.
    f.dir.write_file("set/d2/volume", "2\n");
    testing::map_drive(f.machine, 'A', {d1, d2, d3});
    EXPECT_FALSE(file_exists(f.machine, "A:\\VOLUME"));
    media_change(f.machine, 'a');
    EXPECT_TRUE(file_exists(f.machine, "A:\\VOLUME"));
    media_change(f.machine, 'A');
    EXPECT_EQ(current_volume(f.machine.drives, 'A'), d3);
    media_change(f.machine, 'A');
    EXPECT_EQ(current_volume(f.machine.drives, 'A'), d1);  // after the last, the first again

    media_change(f.machine, 'C');  // one volume: the user changes what is at the path
    EXPECT_EQ(current_volume(f.machine.drives, 'C'), f.c);
    media_change(f.machine, 'Q');  // unmapped: nothing happens
    media_change(f.machine, '?');
}

TEST(DosFilesDrives, SpaceIsSaturatedNeverWrapped) {
    FilesFixture f;
    std::uint64_t fake_free = 0, fake_total = 0;
    // The variables are captured by reference, so the values the loop sets for each case are what
    // the host reports at the next call.
    f.machine.host.fs_space = [&](const std::string&, std::uint64_t* free_bytes, std::uint64_t* total_bytes) {
        *free_bytes = fake_free;
        *total_bytes = fake_total;
        return 0;
    };
    struct Case {
        std::uint64_t free_in, total_in;
        std::uint32_t free_out, total_out;
    };
    // Each count is clamped by itself: the last row keeps 5 free bytes while its total of 2 to the
    // power 40 is cut to 4,294,967,295.
    const Case cases[] = {
        {1000, 2000, 1000, 2000},
        {4294967295u, 4294967295u, 4294967295u, 4294967295u},
        {4294967296u, 4294967296u * 4 + 10, 4294967295u, 4294967295u},  // would wrap to 0 and 10
        {5, 1ull << 40, 5, 4294967295u},
    };
    for (const Case& c : cases) {
        fake_free = c.free_in;
        fake_total = c.total_in;
        // No case expects 1, so an output the call failed to set would not pass.
        std::uint32_t free_bytes = 1, total_bytes = 1;
        ASSERT_EQ(drive_space(f.machine, 'c', &free_bytes, &total_bytes), 0);
        EXPECT_EQ(free_bytes, c.free_out) << c.free_in;
        EXPECT_EQ(total_bytes, c.total_out) << c.total_in;
    }
}

TEST(DosFilesDrives, SpaceOfUnmappedAndEmptyDrives) {
    FilesFixture f;
    // B: is mapped, but to a folder that is never created, which makes it not ready (2823); Q: is
    // not mapped at all, which makes the letter invalid (2824).
    Drive* empty = drive_of(f.machine.drives, 'B');
    empty->mapped = true;
    empty->volumes = {f.dir.path + "/no-diskette"};
    std::uint32_t free_bytes = 0, total_bytes = 0;
    EXPECT_EQ(drive_space(f.machine, 'Q', &free_bytes, &total_bytes), 2824);
    EXPECT_EQ(drive_space(f.machine, 'B', &free_bytes, &total_bytes), 2823);
    ASSERT_EQ(drive_space(f.machine, 'C', &free_bytes, &total_bytes), 0);  // the real statvfs
    EXPECT_GT(total_bytes, 0u);
}

// A diskette the program made itself (an image in memory) is what is in the
// drive whatever happens to the map's paths; a memory drive put back in its
// starting state is as good as a new one, down to where files land.
TEST(DosFilesDrives, AVolumeOfTheProgramsOwnStaysThroughMediaChanges) {
    FilesFixture f;
    testing::MemoryDrive a = testing::make_memory_drive(720);
    testing::attach_memory_drive(f.machine, 'A', a);
    ASSERT_EQ(testing::write_dos_file(f.machine, "A:\\APP.!ap\\VOLUME", "1\n"), 0);
    media_change(f.machine, 'A');
    EXPECT_EQ(testing::dos_file_bytes(f.machine, "a:\\app.!ap\\volume"), "1\n");
    EXPECT_EQ(drive_removable(f.machine, 'A'), 1);
    std::uint32_t free_bytes = 0, total_bytes = 0;
    ASSERT_EQ(drive_space(f.machine, 'A', &free_bytes, &total_bytes), 0);
    // 713 KB is 1426 sectors of 512 bytes, 14 fewer than the 1440 of a 720 KB diskette. The boot
    // sector and the two FATs of 3 sectors take 7 of them, the root directory the other 7.
    EXPECT_EQ(total_bytes, 713u * 1024);  // the diskette's clusters, not the host disk's
    EXPECT_EQ(free_bytes, 711u * 1024);   // a directory and a file of one cluster each

    testing::reset_memory_drive(a);
    testing::attach_memory_drive(f.machine, 'A', a);
    EXPECT_FALSE(file_exists(f.machine, "A:\\APP.!ap"));
    // 3000 bytes need three clusters of 1024, so the FATs record a chain and not just a single
    // entry. The same write on a new drive of a second machine gives the chain to compare with.
    ASSERT_EQ(testing::write_dos_file(f.machine, "A:\\B.DAT", std::string(3000, 'b')), 0);
    testing::MemoryDrive fresh = testing::make_memory_drive(720);
    testing::FakeHost other = testing::make_fake_host();
    testing::attach_memory_drive(other.machine, 'A', fresh);
    ASSERT_EQ(testing::write_dos_file(other.machine, "A:\\B.DAT", std::string(3000, 'b')), 0);
    constexpr std::size_t fats_end = 512 * (1 + 2 * 3);  // boot sector and both FATs: where clusters went
    EXPECT_TRUE(std::equal(a.image->bytes.begin(), a.image->bytes.begin() + fats_end, fresh.image->bytes.begin()));
}

// A set is laid out in the clusters of each diskette image; a folder has
// none to count in.
TEST(DosFilesDrives, ClusterOfAnImageAndOfAFolder) {
    FilesFixture f;
    const std::vector<std::uint8_t> image = testing::make_fat_image(testing::diskette_geometry(360));
    const std::string path = f.dir.write_file("d1.img", std::string(image.begin(), image.end()));
    // A: gets a real image file and B: a path where nothing exists, so one loop sets up both the
    // ready and the not ready drive.
    for (const auto& [letter, where] : {std::pair{'A', path}, std::pair{'B', f.dir.path + "/no-diskette"}}) {
        Drive* drive = drive_of(f.machine.drives, letter);
        drive->mapped = true;
        drive->volumes = {where};
    }
    std::uint32_t cluster = 1;
    EXPECT_EQ(drive_cluster(f.machine, 'a', &cluster), 0);
    EXPECT_EQ(cluster, 1024u);
    // `cluster` still holds 1024 from the image, so the 0 expected for a folder has to be written
    // by this call.
    EXPECT_EQ(drive_cluster(f.machine, 'C', &cluster), 0);
    EXPECT_EQ(cluster, 0u);
    EXPECT_EQ(drive_cluster(f.machine, 'B', &cluster), 2823);
    EXPECT_EQ(drive_cluster(f.machine, 'Q', &cluster), 2824);
}

TEST(DosFilesDrives, Removability) {
    struct Case {
        const char* name;
        char letter;
        int volumes;
        int host_says;  // what removable_media reports
        int removable;
        bool asks_host;
        bool map_says = false;  // a DOSBox "-t floppy" mount
    };
    // Where the host must not be asked, host_says is set to the opposite of the expected answer.
    // The unmapped Q:, for example, has a host that says 1, so consulting it would give 1 instead
    // of -1.
    const Case cases[] = {
        {"A: always", 'A', 1, 0, 1, false},
        {"the drive map says removable", 'F', 1, 0, 1, false, true},
        {"b: always", 'b', 1, 0, 1, false},
        {"several volumes", 'D', 2, 0, 1, false},
        {"host says removable", 'E', 1, 1, 1, true},
        {"host says fixed", 'C', 1, 0, 0, true},
        {"unmapped: cannot tell", 'Q', 0, 1, -1, false},
    };
    for (const Case& c : cases) {
        FilesFixture f;
        int asked = 0;
        f.machine.host.removable_media = [&](const std::string&) {
            ++asked;
            return c.host_says;
        };
        std::vector<std::string> volumes;
        // These folders are never created: removability has to be settled without a medium that
        // can be read.
        for (int i = 0; i < c.volumes; ++i) volumes.push_back(f.dir.path + "/v" + std::to_string(i));
        if (c.volumes > 0) testing::map_drive(f.machine, c.letter, volumes);
        if (c.map_says) drive_of(f.machine.drives, c.letter)->removable = true;
        EXPECT_EQ(drive_removable(f.machine, c.letter), c.removable) << c.name;
        EXPECT_EQ(asked > 0, c.asks_host) << c.name;
    }
}

TEST(DosFilesCurrent, DirectoryDriveAndArgumentZero) {
    FilesFixture f;
    const std::string fd = f.dir.make_dir("fd");
    testing::map_drive(f.machine, 'A', {fd});
    f.dir.make_dir("c/SUB");
    std::string cwd = f.c + "/SUB";
    bool cwd_readable = true;
    // Captured by reference, so the later changes to `cwd` and `cwd_readable` take effect without
    // replacing the function again.
    f.machine.host.getcwd = [&](std::string* out) {
        *out = cwd;
        return cwd_readable;
    };
    std::string dos;
    ASSERT_TRUE(current_directory(f.machine, &dos));
    EXPECT_EQ(dos, "C:\\SUB");
    EXPECT_EQ(current_drive(f.machine), 'C');

    struct Case {
        std::string argv0;
        std::string dos;
    };
    // These rows depend on the working directory still being c/SUB. "../../fd/INSTALL.EXE" climbs
    // from there to the temporary folder and down into fd, which is A:.
    const Case cases[] = {
        {fd + "/INSTALL.EXE", "A:\\INSTALL.EXE"},
        {"../../fd/INSTALL.EXE", "A:\\INSTALL.EXE"},  // against the working directory
        {"./prog", "C:\\SUB\\prog"},
        {"storykit", "storykit"},                     // a bare name as the system passes it
        {"/usr/bin/storykit", "/usr/bin/storykit"},   // in no drive
    };
    for (const Case& c : cases) EXPECT_EQ(dos_argv0(f.machine, c.argv0), c.dos) << c.argv0;

    // The temporary folder is the parent of both mapped folders, so it lies inside neither.
    cwd = f.dir.path;  // in no drive: C: at its root
    ASSERT_TRUE(current_directory(f.machine, &dos));
    EXPECT_EQ(dos, "C:\\");
    cwd_readable = false;
    EXPECT_FALSE(current_directory(f.machine, &dos));
}

}  // namespace
}  // namespace kor
