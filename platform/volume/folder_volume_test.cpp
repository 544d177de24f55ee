/*
 * Runs the DOS file calls against a temporary host folder mapped as C: and checks the numbers they
 * return and, where something is changed or refused, what the host then holds. Tests build a
 * LinkFixture, plant entries by direct host calls, act through the fixture's machine and look at
 * the result from the host side. A second folder beside the mapped one is the witness that nothing
 * was read or changed outside. Two tests put wrappers in place of the host's own calls, to change
 * an entry between two moments or to make a call fail.
 */
#include "platform/volume/folder_volume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "platform/dos/dos_files.h"
#include "platform/dos/dos_path.h"
#include "tests/support/fake_host.h"
#include "tests/support/planted_links.h"

namespace kor {
namespace {

namespace fs = std::filesystem;

// A volume C: holding SUB\REAL.TXT, beside an outside folder whose file
// must never be read or changed through C:.
struct LinkFixture {
    // Members are destroyed in reverse order, so the fake host goes before the folder it works on;
    // `machine` refers into `fake` and has to be declared after it.
    testing::TempDir dir;
    testing::FakeHost fake = testing::make_fake_host();
    DosMachine& machine = fake.machine;
    std::string c, outside, secret;

    LinkFixture() {
        c = dir.make_dir("c");
        dir.write_file("c/SUB/REAL.TXT", "inside");
        outside = dir.make_dir("out");
        secret = dir.write_file("out/secret", "private bytes");
        // An old, exact time: a write or a stamp that reached this file would move it, even one
        // that left the bytes equal.
        testing::set_host_mtime(secret, 500000000);
        testing::map_drive(machine, 'C', {c});
    }
    // `target` is stored as text, not resolved: a relative one counts from the folder that holds
    // the link. It need not exist, which is how dangling links and loops are made.
    void link(const std::string& target, const std::string& name) { fs::create_symlink(target, c + "/" + name); }
    std::string read(std::string_view path, int* rc) {
        DosFile file;
        *rc = file_open(machine, path, FileMode::read, false, &file);
        if (*rc != 0) return {};
        std::string bytes(64, '\0');
        std::size_t got = 0;
        *rc = file_read(file, bytes.data(), bytes.size(), &got);
        bytes.resize(got);
        return bytes;
    }
    int write(std::string_view path, FileMode mode) {
        DosFile file;
        if (int rc = file_open(machine, path, mode, false, &file)) return rc;
        if (int rc = file_write(file, "planted?")) return rc;
        return file_close(file);
    }
    void expect_outside_untouched(const std::string& label) {
        EXPECT_EQ(testing::read_host_file(secret), "private bytes") << label;
        EXPECT_EQ(testing::host_mtime(secret), 500000000) << label;
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator{}), 1) << label;
    }
};

// Every way a planted entry could bend a path out of its volume, under every
// operation: reading finds nothing, changing is refused, and nothing outside
// is read, written, made or stamped.
TEST(FolderVolumeLinks, UnusableEntriesAreAbsentToReadAndRefusedToChange) {
    struct Case {
        const char* name;
        std::function<void(LinkFixture&)> plant;  // plants C:\X
    };
    const Case cases[] = {
        {"absolute link out", [](LinkFixture& f) { f.link(f.secret, "X"); }},
        {"relative link out", [](LinkFixture& f) { f.link("../out/secret", "X"); }},
        {"link out through ..", [](LinkFixture& f) { f.link("SUB/../../out/secret", "X"); }},
        {"dangling link", [](LinkFixture& f) { f.link("../out/new-file", "X"); }},
        {"dangling link inside", [](LinkFixture& f) { f.link("NOTHERE", "X"); }},
        {"link to a device", [](LinkFixture& f) { f.link("/dev/zero", "X"); }},
        {"chain out", [](LinkFixture& f) { f.link("Y", "X"); f.link("../out/secret", "Y"); }},
        {"loop", [](LinkFixture& f) { f.link("Y", "X"); f.link("X", "Y"); }},
        {"fifo", [](LinkFixture& f) { ASSERT_EQ(::mkfifo((f.c + "/X").c_str(), 0600), 0); }},
        {"link to a fifo inside", [](LinkFixture& f) {
             ASSERT_EQ(::mkfifo((f.c + "/F").c_str(), 0600), 0);
             f.link("F", "X");
         }},
        {"folder link out", [](LinkFixture& f) { f.link("../out", "X"); }},
    };
    for (const Case& k : cases) {
        LinkFixture f;
        k.plant(f);
        SCOPED_TRACE(k.name);
        int rc = -1;
        EXPECT_EQ(f.read("C:\\X", &rc), "");
        EXPECT_EQ(rc, 2);
        HostStat st;
        EXPECT_EQ(file_stat(f.machine, "C:\\x", &st), 2);
        EXPECT_FALSE(file_exists(f.machine, "C:\\X"));
        EXPECT_EQ(f.write("C:\\X", FileMode::write), 13);
        EXPECT_EQ(f.write("C:\\X", FileMode::write_new), 13);
        EXPECT_EQ(f.write("C:\\X", FileMode::append), 13);
        EXPECT_EQ(f.write("C:\\X", FileMode::read_write), 13);
        // Stamping answers 2 as reading does, not the 13 of the calls that make, replace or
        // delete.
        EXPECT_EQ(set_stamp(f.machine, "C:\\X", WriteStamp{1, 0}), 2);
        // Both calls that follow use NEW as their source: the refused replace has to leave it in
        // place, or the rename would fail for want of a source and not because of X.
        f.dir.write_file("c/NEW", "new");
        EXPECT_EQ(file_replace(f.machine, "C:\\NEW", "C:\\X"), 13);
        EXPECT_EQ(file_rename(f.machine, "C:\\NEW", "C:\\X"), 13);
        EXPECT_EQ(dir_make(f.machine, "C:\\X"), 13);
        EXPECT_EQ(file_delete(f.machine, "C:\\X"), 13);
        // Here X is a directory on the way and not the name acted on, so it counts as absent and
        // the answer is 2, even for the link that does lead to a folder.
        EXPECT_EQ(f.write("C:\\X\\INNER", FileMode::write), 2);
        // symlink_status looks at the link itself; a check that follows links would report a
        // dangling one as missing although it is still there.
        EXPECT_TRUE(fs::exists(fs::symlink_status(f.c + "/X"))) << "the entry itself stays";
        f.expect_outside_untouched(k.name);
    }
}

// Each case leads by a different route to SUB\REAL.TXT, and the same calls are then made on X.
// Their order matters: the overwrite goes through to the target, the refused write_new has to
// leave the link in place, and the delete then removes the link alone.
TEST(FolderVolumeLinks, LinksThatStayInsideAreFollowed) {
    struct Case {
        const char* name;
        std::function<void(LinkFixture&)> plant;
    };
    const Case cases[] = {
        {"relative", [](LinkFixture& f) { f.link("SUB/REAL.TXT", "X"); }},
        {"absolute inside", [](LinkFixture& f) { f.link(f.c + "/SUB/REAL.TXT", "X"); }},
        {"through .. inside", [](LinkFixture& f) { f.link("SUB/../SUB/./REAL.TXT", "X"); }},
        {"chain", [](LinkFixture& f) { f.link("Y", "X"); f.link("SUB/REAL.TXT", "Y"); }},
        {"from a folder upwards", [](LinkFixture& f) {
             // L's target counts from SUB/DEEP, so the way is X to SUB/DEEP/L to SUB/REAL.TXT;
             // taken from the root, "../REAL.TXT" would leave the folder.
             f.dir.make_dir("c/SUB/DEEP");
             fs::create_symlink("../REAL.TXT", f.c + "/SUB/DEEP/L");
             f.link("SUB/DEEP/L", "X");
         }},
    };
    for (const Case& k : cases) {
        LinkFixture f;
        k.plant(f);
        SCOPED_TRACE(k.name);
        int rc = -1;
        EXPECT_EQ(f.read("C:\\x", &rc), "inside");
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(f.write("C:\\X", FileMode::write), 0);
        EXPECT_EQ(testing::read_host_file(f.c + "/SUB/REAL.TXT"), "planted?");
        EXPECT_EQ(f.write("C:\\X", FileMode::write_new), 13) << "a new file is never made through a link";
        EXPECT_EQ(file_delete(f.machine, "C:\\X"), 0);
        EXPECT_TRUE(fs::exists(f.c + "/SUB/REAL.TXT")) << "deleting a link leaves what it names";
    }

    LinkFixture f;
    f.link("SUB", "D");
    int rc = -1;
    EXPECT_EQ(f.read("C:\\D\\REAL.TXT", &rc), "inside");
    EXPECT_EQ(f.write("C:\\D\\MADE", FileMode::write), 0);
    EXPECT_TRUE(fs::exists(f.c + "/SUB/MADE"));
    std::vector<std::string> names;
    ASSERT_EQ(drive_volume(f.machine, 'C', &rc)->list({"d"}, &names), 0);
    EXPECT_EQ(names.size(), 2u);
}

// A check and its use are two moments: an entry swapped for a link between
// them must still not be written through.
TEST(FolderVolumeLinks, AnEntrySwappedForALinkAfterTheCheckIsNotFollowed) {
    LinkFixture f;
    f.dir.write_file("c/X", "mine");
    f.dir.make_dir("c/APP");
    auto real_stat = f.machine.host.stat_at;
    // The real status is taken first and the entry swapped afterwards, so the caller gets the
    // answer for a plain file or directory while the host already holds a link. After the swap the
    // type test fails, so an entry is swapped only once.
    f.machine.host.stat_at = [&, real_stat](int dir, const std::string& name, HostStat* out) {
        int rc = real_stat(dir, name, out);
        if (name == "X" && fs::is_regular_file(fs::symlink_status(f.c + "/X"))) {
            fs::remove(f.c + "/X");
            f.link(f.secret, "X");
        }
        if (name == "APP" && fs::is_directory(fs::symlink_status(f.c + "/APP"))) {
            fs::remove(f.c + "/APP");
            f.link(f.outside, "APP");
        }
        return rc;
    };
    // A link at the name itself is refused with 13; one on the way to the name counts as an absent
    // directory and gives 2.
    EXPECT_EQ(f.write("C:\\X", FileMode::write), 13);
    EXPECT_EQ(f.write("C:\\APP\\NEW", FileMode::write), 2);
    f.expect_outside_untouched("swapped");
}

// The file grows by 13 bytes after the open, through a stream that is closed, and so flushed,
// before the read. The buffer has room for all 18, so only the size taken at the open can limit
// the result to 5.
TEST(FolderVolumeLinks, ReadingStopsAtTheSizeTheFileHadWhenOpened) {
    LinkFixture f;
    std::string path = f.dir.write_file("c/GROWS", "12345");
    DosFile file;
    ASSERT_EQ(file_open(f.machine, "C:\\GROWS", FileMode::read, false, &file), 0);
    { std::ofstream(path, std::ios::app) << "more and more"; }
    std::string bytes(64, '\0');
    std::size_t got = 0;
    ASSERT_EQ(file_read(file, bytes.data(), bytes.size(), &got), 0);
    EXPECT_EQ(bytes.substr(0, got), "12345");
}

// Overwriting empties the file in place only while the name is its one
// name: one with other hard links (here out of the volume, with a mode of
// its own) is made afresh with that mode, so the other name keeps its
// bytes; through a link inside the volume, its target is made afresh.
TEST(FolderVolumeLinks, AnOverwrittenFileWithOtherHardLinksIsMadeAfresh) {
    LinkFixture f;
    ::chmod(f.secret.c_str(), 0640);
    // With KEY and SUB/AGAIN the outside file has three names. Overwriting KEY leaves two and
    // overwriting through VIA leaves one, so both must be made afresh; ONE has a single name and
    // keeps its inode.
    fs::create_hard_link(f.secret, f.c + "/KEY");
    fs::create_hard_link(f.secret, f.c + "/SUB/AGAIN");
    f.link("SUB/AGAIN", "VIA");
    const std::string single = f.dir.write_file("c/ONE", "one name");
    const auto inode_of = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const auto single_inode = inode_of(single);
    for (const char* path : {"C:\\KEY", "C:\\VIA", "C:\\ONE"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(f.write(path, FileMode::write), 0);
        int rc = 0;
        EXPECT_EQ(f.read(path, &rc), "planted?");
    }
    EXPECT_EQ(testing::read_host_file(f.secret), "private bytes");
    struct stat st {};
    ASSERT_EQ(::stat((f.c + "/KEY").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file's mode";
    EXPECT_EQ(testing::link_text(f.c + "/VIA"), "SUB/AGAIN") << "the link stays; what it leads to is new";
    EXPECT_EQ(inode_of(single), single_inode) << "a file of one name is overwritten in place";
}

// One answer for "the same file": by identity, whatever the spelling.
TEST(FolderVolumeIdentity, SpellingsLinksHardLinksAndDriveLettersOfOneFile) {
    LinkFixture f;
    f.dir.write_file("c/A.TXT", "a");
    f.link("A.TXT", "SOFT");
    ASSERT_EQ(::link((f.c + "/A.TXT").c_str(), (f.c + "/HARD").c_str()), 0);
    // The same folder spelled with a trailing "/.", so comparing root strings would take D: for
    // another place and only the identity of the file can make the D: case equal.
    testing::map_drive(f.machine, 'D', {f.c + "/."});
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"C:\\A.TXT", "C:\\.\\a.txt", true}, {"C:\\A.TXT", "C:\\SUB\\..\\A.TXT", true},
        {"C:\\A.TXT", "C:\\SOFT", true},     {"C:\\A.TXT", "C:\\HARD", true},
        {"C:\\A.TXT", "D:\\A.TXT", true},    {"C:\\A.TXT", "C:\\SUB\\REAL.TXT", false},
        {"C:\\A.TXT", "C:\\NONE", false},
    };
    for (const Case& k : cases) EXPECT_EQ(same_file(f.machine, k.a, k.b), k.same) << k.a << " " << k.b;
}

// A directory made in an operation is known whole: a name equal without
// case to one made there is that file, an unknown name is absent without
// asking the host. A spelling another program adds since is found outside
// an operation: the exact name first, else the lowest in byte order.
TEST(FolderVolumeLookups, NamesEqualWithoutCaseInADirectoryMadeHere) {
    LinkFixture f;
    auto put = [&](std::string_view path, std::string_view bytes) {
        DosFile file;
        ASSERT_EQ(file_open(f.machine, path, FileMode::write, false, &file), 0) << path;
        ASSERT_EQ(file_write(file, bytes), 0);
        ASSERT_EQ(file_close(file), 0);
    };
    int rc = -1;
    {
        FileOperation op(f.machine);
        ASSERT_EQ(dir_make(f.machine, "C:\\NEW"), 0);
        put("C:\\NEW\\b.txt", "low");
        // B.TXT equals b.txt without case, so this empties and refills the first file and its
        // stored name stays b.txt; the host checks after the block confirm that no second entry
        // was made.
        put("C:\\NEW\\B.TXT", "again");
        EXPECT_EQ(f.read("C:\\NEW\\b.Txt", &rc), "again");
        EXPECT_EQ(f.read("C:\\NEW\\c.txt", &rc), "");
        EXPECT_EQ(rc, 2);
    }
    EXPECT_EQ(testing::read_host_file(f.c + "/NEW/b.txt"), "again");
    EXPECT_FALSE(fs::exists(f.c + "/NEW/B.TXT"));
    f.dir.write_file("c/NEW/B.TXT", "theirs");
    // The second round asks again when a listing may already be kept, and has to give the same
    // answers. For b.Txt neither entry matches exactly, and 'B' (0x42) comes before 'b' (0x62).
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(f.read("C:\\NEW\\b.txt", &rc), "again") << round;
        EXPECT_EQ(f.read("C:\\NEW\\B.TXT", &rc), "theirs") << round;
        EXPECT_EQ(f.read("C:\\NEW\\b.Txt", &rc), "theirs") << round;  // "B.TXT" sorts first
    }
}

TEST(FolderVolumePermissions, NewFilesCopiesAndReplacements) {
    LinkFixture f;
    // The umask is fixed so that the expected bits do not depend on who runs the tests: 022 takes
    // away the write bits of group and others, giving 0644 for the plain file, and takes nothing
    // from 0600.
    const mode_t old_mask = ::umask(022);
    auto mode_of = [](const std::string& p) {
        struct stat st;
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    };
    EXPECT_EQ(f.write("C:\\PLAIN", FileMode::write), 0);
    EXPECT_EQ(mode_of(f.c + "/PLAIN"), 0644u);
    DosFile file;
    ASSERT_EQ(file_open(f.machine, "C:\\PRIVATE", FileMode::write, false, &file, 0600), 0);
    ASSERT_EQ(file_close(file), 0);
    EXPECT_EQ(mode_of(f.c + "/PRIVATE"), 0600u);

    // A replacement takes the place of the old file with its mode, and its
    // owner where the host allows (root here may give files away).
    std::string old_file = f.dir.write_file("c/CONFIG.SYS", "old");
    ASSERT_EQ(::chmod(old_file.c_str(), 0640), 0);
    // Only root may give a file to another owner, so ownership is checked for root alone and the
    // mode for everyone.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(old_file.c_str(), 1234, 4321), 0);
    }
    f.dir.write_file("c/CONFIG.!!", "new");
    ASSERT_EQ(file_replace(f.machine, "C:\\CONFIG.!!", "C:\\CONFIG.SYS"), 0);
    EXPECT_EQ(testing::read_host_file(old_file), "new");
    EXPECT_EQ(mode_of(old_file), 0640u);
    if (root) {
        struct stat st;
        ASSERT_EQ(::stat(old_file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 4321u);
    }
    ::umask(old_mask);
}

TEST(FolderVolumeErrors, AnEntryThatCannotBeReadIsNeverTakenAsAbsent) {
    LinkFixture f;
    f.dir.write_file("c/CONFIG.SYS", "real");
    auto real_stat = f.machine.host.stat_at;
    f.machine.host.stat_at = [real_stat](int dir, const std::string& name, HostStat* out) {
        return name == "CONFIG.sys" ? 32 : real_stat(dir, name, out);
    };
    // The wrapper fails only for this exact spelling, which the lookup tries first. Taking the 32
    // for "absent" would let the search go on to CONFIG.SYS and overwrite it.
    EXPECT_EQ(f.write("C:\\CONFIG.sys", FileMode::write), 32);
    f.machine.host.stat_at = real_stat;
    auto real_list = f.machine.host.list_dir;
    f.machine.host.list_dir = [](int, std::vector<std::string>*) { return 32; };
    // With the status call restored, config.sys has no exact match and the listing is needed to
    // find CONFIG.SYS. Were its failure read as no match, a second file would be made and the
    // count below would be 3, not 2 (SUB and CONFIG.SYS).
    EXPECT_EQ(f.write("C:\\config.sys", FileMode::write), 32);
    f.machine.host.list_dir = real_list;
    EXPECT_EQ(std::distance(fs::directory_iterator(f.c), fs::directory_iterator{}), 2) << "no twin was made";
}

}  // namespace
}  // namespace kor
