// The hints: each case names the host path and the cause on standard error,
// and standard output stays what the message alone gives.
#include "common/hints.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "platform/dos/dos_files.h"
#include "tests/support/fake_host.h"
#include "tests/support/fat_image_builder.h"
#include "tests/support/loop_device.h"

namespace kor {
namespace {

// Gives a valid FAT image as a string, because write_file is given its contents as strings here.
// Tests that need a readable volume start from it and then add the one fault they are about.
std::string image_bytes() {
    const std::vector<std::uint8_t> image = testing::make_fat_image(testing::diskette_geometry(360));
    return std::string(image.begin(), image.end());
}

// Google Test builds a new fixture for each TEST_F, so the folder, the fake host and its drives
// start afresh. The aliases further down only give this fixture other suite names. Inside one test
// `out` and `err` keep growing, so a second step must clear them first.
struct HintFixture : ::testing::Test {
    testing::TempDir dir;
    testing::FakeHost fake = testing::make_fake_host();

    // Asking for hints outright keeps the tests from depending on whether the fake's standard
    // error counts as a terminal.
    void SetUp() override { fake.console->env["KOR_HINTS"] = "1"; }
    // The letter must be one that drive_of finds, since the result is dereferenced unchecked. The
    // paths are not looked at, so a missing file can be mapped on purpose. `current` counts from 0
    // and is reset here: a test that wants a later volume sets it after this call.
    void map(char letter, const std::vector<std::string>& volumes) {
        Drive& drive = *drive_of(fake.machine.drives, letter);
        drive.mapped = true;
        drive.volumes = volumes;
        drive.current = 0;
    }
    // The message's standard output with and without hints is the same.
    void expect_message_unchanged(int id, const std::string& arg) {
        // Compares the whole of `out`, so it must hold this one message and nothing earlier. The
        // newline is the one msg_line appends.
        EXPECT_EQ(fake.console->out, format_message(catalogue_a(), id, {arg}) + "\n");
    }
    void expect_one_hint(const std::vector<std::string>& parts) {
        const std::string& err = fake.console->err;
        // With start position 0, rfind can match only at the very beginning. This check also
        // catches an empty `err`, which the next one would let through: npos equals size() - 1
        // when the size is 0.
        EXPECT_EQ(err.rfind("hint: ", 0), 0u) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
        // The parts are searched for separately, so their order in the hint is not checked.
        for (const std::string& part : parts) EXPECT_NE(err.find(part), std::string::npos) << part << " in " << err;
    }
};

using DriveNotReadyHint = HintFixture;

// map takes each string as one volume path without splitting or expanding it. The comma, tilde and
// colon cases are therefore literal paths, and the hint has to explain the slip in how they were
// written.
TEST_F(DriveNotReadyHint, NamesThePathAndWhy) {
    const std::string fifo = dir.path + "/fifo";
    // A FIFO exists on the host but is no regular file, which sets its cause apart from that of a
    // missing path.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::vector<std::string> parts;
    } cases[] = {
        {dir.path + "/d2X.img", {"no such folder or image"}},
        {dir.path + "/c,A=" + dir.path, {"no such folder or image", "not \",\""}},
        {"~/kor/c", {"does not expand \"~\""}},
        {dir.path + "/a:" + dir.path + "/b", {"\":\" separates nothing"}},
        {fifo, {"neither a folder nor a disk image file"}},
        {dir.write_file("empty.img", ""), {"not a FAT12 or FAT16 disk image"}},
        {dir.write_file("text.img", std::string(4096, 'x')), {"not a FAT12 or FAT16 disk image"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        fake.console->out.clear();
        fake.console->err.clear();
        map('A', {c.path});
        // msg_line writes the message first, then hands the id and the first text argument to the
        // hint code. That "A:" is how the hint learns which drive to look at.
        msg_line(fake.with(catalogue_a()), 2823, {"A:"});
        expect_message_unchanged(2823, "A:");
        std::vector<std::string> parts = c.parts;
        parts.push_back("A: is " + c.path);
        expect_one_hint(parts);
    }
}

TEST_F(DriveNotReadyHint, TellsAnImageLockedByAnotherProgram) {
    const std::string image = dir.write_file("d1.img", image_bytes());
    // A flock lock belongs to the open file, not to the process, so this second descriptor
    // conflicts even within one program. Reading access is enough to take an exclusive lock.
    const int other = ::open(image.c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);  // another open file: as another program
    map('A', {image});
    // The lock must still be held during this call, because the cause is looked up while the hint
    // is made. Closing `other` afterwards releases it.
    msg_line(fake.with(catalogue_a()), 2823, {"A:"});
    ::close(other);
    expect_one_hint({image, "locked by another program"});
}

TEST_F(DriveNotReadyHint, TellsAnUnreadableImage) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads a file without read permission";
    // The contents are a valid image, so the removed permission is the only cause left to report.
    const std::string image = dir.write_file("d1.img", image_bytes());
    ::chmod(image.c_str(), 0);
    map('A', {image});
    msg_line(fake.with(catalogue_a()), 2823, {"A:"});
    expect_one_hint({image, "cannot be read"});
}

// A device the host has mounted refuses the exclusive opening (EBUSY): the
// hint says so, not "cannot be read", and names the device.
TEST_F(DriveNotReadyHint, TellsADeviceInUseByTheHost) {
    const std::string device = "/dev/fakefd0";
    // Keeps the fake's own function before it is replaced. The lambda holds this copy by value;
    // calling through fake.host instead would make it call itself without end.
    auto stat_path = fake.host.stat_path;
    fake.host.stat_path = [stat_path, device](const std::string& p, HostStat* st) {
        if (p != device) return stat_path(p, st);
        *st = HostStat{};
        st->kind = HostKind::other;
        st->is_block_device = true;
        st->size = 1474560;
        return 0;
    };
    auto open_image = fake.host.open_image;
    // For the device the call fails before `fd` and `writable` are set; other paths still go to
    // the fake's own function.
    fake.host.open_image = [open_image, device](const std::string& p, int* fd, bool* writable) {
        return p == device ? lock_busy : open_image(p, fd, writable);
    };
    map('A', {device});
    msg_line(fake.with(catalogue_a()), 2823, {"A:"});
    expect_message_unchanged(2823, "A:");
    expect_one_hint({"A: is " + device, "the device is in use by the host (mounted?)"});
}

TEST_F(DriveNotReadyHint, TellsALoopDeviceHeldExclusively) {
    const std::string image = dir.write_file("d1.img", image_bytes());
    const testing::LoopDevice loop(image);
    // An empty path means no loop device could be set up here; the test is then skipped with the
    // reason instead of failing.
    if (loop.path.empty()) GTEST_SKIP() << loop.why_not;
    // On Linux, O_EXCL without O_CREAT claims a block device: another exclusive opening fails with
    // EBUSY until this descriptor is closed.
    const int held = ::open(loop.path.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);  // as a mount holds it
    ASSERT_GE(held, 0);
    map('A', {loop.path});
    msg_line(fake.with(catalogue_a()), 2823, {"A:"});
    ::close(held);
    expect_one_hint({"A: is " + loop.path, "in use by the host (mounted?)"});
    // Released, the device is a readable volume and no hint is due.
    fake.console->err.clear();
    EXPECT_FALSE(hint_drive_not_ready(fake.machine, 'A')) << fake.console->err;
}

TEST_F(DriveNotReadyHint, NamesTheVolumeOfASet) {
    map('A', {dir.write_file("d1.img", image_bytes()), dir.path + "/d2X.img"});
    // Set after map, which resets it to 0. Index 1 is shown as "volume 2 of 2"; the first volume
    // is a good image, so a hint that looked there would find no cause.
    drive_of(fake.machine.drives, 'A')->current = 1;
    msg_line(fake.with(catalogue_a()), 2823, {"A:"});
    expect_one_hint({dir.path + "/d2X.img (volume 2 of 2)", "no such folder or image"});
}

// KOR_HINTS=0 never shows one; without it only a terminal gets it.
TEST_F(DriveNotReadyHint, FollowsKorHintsAndTheTerminal) {
    map('A', {dir.path + "/none"});
    struct Case {
        const char* setting;
        bool terminal;
        bool shown;
    } cases[] = {{"0", true, false}, {"0", false, false}, {nullptr, false, false}, {nullptr, true, true}};
    for (const Case& c : cases) {
        fake.console->err.clear();
        fake.console->out.clear();
        if (c.setting) {
            fake.console->env["KOR_HINTS"] = c.setting;
        } else {
            // SetUp stored "1" and earlier rows "0", so the variable must be removed: unset and
            // "0" are different cases.
            fake.console->env.erase("KOR_HINTS");
        }
        fake.host.err_is_terminal = c.terminal;
        msg_line(fake.with(catalogue_a()), 2823, {"A:"});
        expect_message_unchanged(2823, "A:");
        // The mapped path is missing in each row, so there is always a cause to tell, and only the
        // setting and the terminal decide whether it is shown.
        EXPECT_EQ(!fake.console->err.empty(), c.shown) << fake.console->err;
    }
}

TEST_F(DriveNotReadyHint, MarksControlBytesOfAPathOnATerminal) {
    // Written raw, ESC ]0; up to BEL would be a terminal command that sets the window title. Each
    // control byte becomes one "?", and the printable bytes between them stay.
    map('A', {dir.path + "/bad\x1b]0;x\x07name"});
    fake.host.err_is_terminal = true;
    msg_line(fake.with(catalogue_a()), 2823, {"A:"});
    EXPECT_EQ(fake.console->err.find('\x1b'), std::string::npos);
    expect_one_hint({"/bad?]0;x?name"});
}

using MarkerHint = HintFixture;

TEST_F(MarkerHint, SaysHowToMakeTheFirstVolumesMarker) {
    map('C', {dir.make_dir("c")});
    dir.make_dir("c/TOYS.!ap");
    hint_missing_marker(fake.machine, "C:\\TOYS.!ap\\volume", true);
    const std::string path = dir.path + "/c/TOYS.!ap/volume";
    // The doubled backslashes make the hint show \r\n as typed characters for printf to turn into
    // bytes, so the hint itself remains one line.
    expect_one_hint({path + " does not exist", "hard-disk", "printf '1\\r\\n' > '" + path + "'"});
    // A marker that is there but cannot be opened is no missing one.
    fake.console->err.clear();
    // A folder in the marker's place exists but cannot be read as a file. The printf command would
    // not help there, so it must not be offered.
    dir.make_dir("c/TOYS.!ap/volume");
    hint_missing_marker(fake.machine, "C:\\TOYS.!ap\\volume", true);
    expect_one_hint({path + " cannot be read"});
    EXPECT_EQ(fake.console->err.find("printf"), std::string::npos);
}

TEST_F(MarkerHint, NamesTheImageAndAMissingNextImage) {
    const std::string d1 = dir.write_file("d1.img", image_bytes());
    map('A', {d1, dir.path + "/d2X.img"});
    hint_missing_marker(fake.machine, "A:\\TOYS.!ap\\volume", true);
    // A file inside an image has no host path of its own, so the hint gives the image's path and
    // the DOS path within it.
    expect_one_hint({"the image " + d1 + " holds no \\TOYS.!ap\\volume"});
    // The mistyped second image of a set: the drive is not ready.
    fake.console->err.clear();
    drive_of(fake.machine.drives, 'A')->current = 1;
    hint_missing_marker(fake.machine, "A:\\TOYS.!ap\\volume", false);
    expect_one_hint({dir.path + "/d2X.img (volume 2 of 2)", "no such folder or image"});
}

using TargetHint = HintFixture;

TEST_F(TargetHint, NamesAWriteProtectedImage) {
    const std::string image = dir.write_file("d1.img", image_bytes());
    ::chmod(image.c_str(), 0444);
    map('A', {image});
    hint_target_failed(fake.machine, "A:\\TOYS.!ap\\X._ST", 2623);
    expect_one_hint({"the image " + image + " is write-protected"});
    // A source that is missing is no fault of the target.
    fake.console->err.clear();
    // The image is still read-only, so the silence is due to the code 2 alone.
    hint_target_failed(fake.machine, "A:\\TOYS.!ap\\X._ST", 2);
    EXPECT_EQ(fake.console->err, "");
}

TEST_F(TargetHint, GivesAFullImagesFreeBytes) {
    map('A', {dir.write_file("d1.img", image_bytes())});
    hint_target_failed(fake.machine, "A:\\TOYS.!ap\\X._ST", 32);
    std::uint32_t free_bytes = 0;
    std::uint32_t total_bytes = 0;
    // The expected count is asked of the drive instead of being written down, so it follows the
    // image's geometry. The test itself writes nothing between the hint and this call.
    ASSERT_EQ(drive_space(fake.machine, 'A', &free_bytes, &total_bytes), 0);
    expect_one_hint({dir.path + "/d1.img has " + std::to_string(free_bytes) + " bytes free"});
}

TEST_F(TargetHint, NamesANameAnImageCannotHold) {
    map('A', {dir.write_file("d1.img", image_bytes())});
    // LONGFILENAME has 12 characters where 8.3 allows 8, and TEXT has 4 where it allows 3.
    hint_target_failed(fake.machine, "A:\\TOYS.!ap\\LONGFILENAME.TEXT", 22);
    expect_one_hint({"A:\\TOYS.!ap\\LONGFILENAME.TEXT cannot be stored in the image", "8.3"});
}

TEST_F(TargetHint, NamesTheFolderPathAndItsFreeBytes) {
    map('A', {dir.make_dir("a")});
    hint_target_failed(fake.machine, "A:\\X._ST", 13);
    expect_one_hint({dir.path + "/a/X._ST cannot be written"});
    fake.console->err.clear();
    hint_target_failed(fake.machine, "A:\\X._ST", 28);
    // Free space on the real host can change at any moment, so only the words around the number
    // are checked.
    expect_one_hint({dir.path + "/a/X._ST: the medium has ", " bytes free"});
}

using NextVolumeHint = HintFixture;

TEST_F(NextVolumeHint, NamesTheVolumeAKeyPutsInTheDrive) {
    // None of these files exist: the hint needs only the list and `current`. Index 0 leads to "2
    // of 3", and index 2 wraps round to "1 of 3".
    map('A', {dir.path + "/d1.img", dir.path + "/d2.img", dir.path + "/d3.img"});
    hint_next_volume(fake.machine, 'A');
    EXPECT_EQ(fake.console->err, "hint: a key puts the next volume in A:, 2 of 3: " + dir.path + "/d2.img\n");
    // After the last, the first again.
    fake.console->err.clear();
    drive_of(fake.machine.drives, 'A')->current = 2;
    hint_next_volume(fake.machine, 'A');
    expect_one_hint({"1 of 3: " + dir.path + "/d1.img"});
    // A drive of one volume keeps it: nothing to tell.
    fake.console->err.clear();
    map('B', {dir.path + "/d1.img"});
    hint_next_volume(fake.machine, 'B');
    EXPECT_EQ(fake.console->err, "");
}

}  // namespace
}  // namespace kor
