#include "appxfer/listed_files.h"

#include <iostream>

#include <gtest/gtest.h>

#include "common/copy_engine.h"
#include "platform/dos/dos_files.h"
#include "tests/support/fake_host.h"
#include "tests/support/fat_image_builder.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/host_calls.h"

namespace kor::appxfer {
namespace {

TEST(ListedFiles, NamesThatStayInTheApplication) {
    const struct {
        const char* name;
        bool stays;
    } cases[] = {
        {"CASTLE", true},     {"PLAY.EXE", true},    {"SUB\\CASTLE", true}, {".", true},
        {"A.B", true},        {"", true},            {"..", false},         {"..\\X", false},
        {"SUB/../../X", false}, {"SUB\\..", false},  {"...", false},        {"\\X", false},
        {"/X", false},        {"C:X", false},        {"X:", false},
    };
    for (const auto& c : cases) EXPECT_EQ(stays_in_application(c.name), c.stays) << c.name;
}

TEST(ListedFiles, TheFilesARecordStandsFor) {
    const struct {
        const char* flag;
        const char* kind;
        std::vector<std::string> files;
    } cases[] = {
        {"F", "story", {"N._ST"}},
        {"F", "AUDIO", {"N._AU", "N._AD"}},
        {"F", "DOSPGM", {"N"}},
        {"F", "DOSFILE", {"N"}},
        {"F", "RGBIMAGE", {"N._ID"}},
        {"F", "VIDEO", {}},
        {"f", "STORY", {}},
        {"", "STORY", {}},
    };
    for (const auto& c : cases) {
        bill::ListRecord record{c.flag, c.kind, "N", "N"};
        std::vector<std::string> names;
        for (const MemberFile& file : member_files(record)) {
            names.push_back(std::string(file.name) + std::string(file.extension));
        }
        EXPECT_EQ(names, c.files) << c.flag << " " << c.kind;
    }
}

// An empty file on a diskette is counted as missing; the count stops at its
// 16-bit top instead of wrapping to "nothing missing".
TEST(ListedFiles, TheMissingCountSaturates) {
    kor::testing::TempDir tmp;
    kor::testing::FakeHost fake = kor::testing::make_fake_host();
    kor::testing::map_drive(fake.machine, 'A', {tmp.make_dir("a")});
    tmp.write_file("a/MYAPP.!ap/EMPTY._ST", "");
    RunState state;
    state.console = fake.with(catalogue_a());
    state.source_dir = "A:\\MYAPP.!ap";
    state.target_dir = "A:\\COPY.!ap";
    state.source_removable = 1;
    for (std::uint16_t before : {0, 0xFFFE, 0xFFFF}) {
        state.missing_count = before;
        state.last_file.clear();
        std::string path = "A:\\MYAPP.!ap\\EMPTY._ST";
        EXPECT_EQ(copy_listed_file(state, path), 0);
        EXPECT_EQ(state.missing_count, before == 0xFFFF ? 0xFFFF : before + 1) << before;
        EXPECT_EQ(state.last_file, path);
    }
}

// The copy takes what the lookup found: the file in the form it was found
// in (as named, else its saved form), with that file's own data and stamp.
TEST(ListedFiles, TheCopyIsOfTheFormFoundWithItsStamp) {
    const struct {
        bool plain;
        bool saved;
        const char* found;  // the form copied
    } cases[] = {
        {true, false, "X._ST"},
        {false, true, "X.!ST"},
        {true, true, "X._ST"},
    };
    for (const auto& c : cases) {
        kor::testing::TempDir tmp;
        kor::testing::FakeHost fake = kor::testing::make_fake_host();
        kor::testing::map_drive(fake.machine, 'C', {tmp.make_dir("c")});
        kor::testing::map_drive(fake.machine, 'D', {tmp.make_dir("d")});
        RunState state;
        state.console = fake.with(catalogue_a());
        state.source_dir = "C:\\MYAPP.!ap";
        state.target_dir = "D:\\MYAPP.!ap";
        ASSERT_EQ(dir_make(fake.machine, state.target_dir), 0);
        const std::pair<bool, const char*> forms[] = {{c.plain, "X._ST"}, {c.saved, "X.!ST"}};
        std::int64_t stamp = 1'000'000'000;
        for (const auto& [there, name] : forms) {
            if (!there) continue;
            tmp.write_file(std::string("c/MYAPP.!ap/") + name, name);
            const std::string path = state.source_dir + "\\" + name;
            ASSERT_EQ(set_write_stamp(fake.machine, path, WriteStamp{stamp += 86'400, 0}), 0);
        }
        std::string path = state.source_dir + "\\X._ST";
        ASSERT_EQ(copy_listed_file(state, path), 0) << c.found;
        const std::string source = state.source_dir + "\\" + c.found;
        const std::string target = state.target_dir + "\\" + c.found;
        EXPECT_EQ(path, source);
        EXPECT_EQ(kor::testing::read_host_file(tmp.path + "/d/MYAPP.!ap/" + c.found), c.found);
        WriteStamp want, got;
        ASSERT_EQ(get_write_stamp(fake.machine, source, &want), 0);
        ASSERT_EQ(get_write_stamp(fake.machine, target, &got), 0) << c.found;
        EXPECT_EQ(got.sec, want.sec) << c.found;
    }
}

// What one small listed file costs the host in a copy with the engine: its
// lookup, the "Copy" line, two opens, one read, one write, the stamp and
// two closes. Each further question to the host would be paid once per file
// of an application of thousands.
TEST(ListedFiles, ASmallFileCostsAtMostTenHostCalls) {
    kor::testing::TempDir tmp;
    kor::testing::FakeHost fake = kor::testing::make_fake_host();
    kor::testing::map_drive(fake.machine, 'C', {tmp.make_dir("c")});
    kor::testing::map_drive(fake.machine, 'D', {tmp.make_dir("d")});
    tmp.write_file("c/MYAPP.!ap/FIRST._ST", std::string(600, 'f'));
    tmp.write_file("c/MYAPP.!ap/SECOND._ST", std::string(600, 's'));
    RunState state;
    state.console = fake.with(catalogue_a());
    state.source_dir = "C:\\MYAPP.!ap";
    state.target_dir = "D:\\MYAPP.!ap";
    ASSERT_EQ(dir_make(fake.machine, state.target_dir), 0);
    std::string first = "C:\\MYAPP.!ap\\FIRST._ST";
    ASSERT_EQ(copy_listed_file(state, first), 0);  // the directories on the way are found once

    const auto counts = kor::testing::count_host_calls(fake.host);
    std::string second = "C:\\MYAPP.!ap\\SECOND._ST";
    ASSERT_EQ(copy_listed_file(state, second), 0);
    EXPECT_EQ(kor::testing::read_host_file(tmp.path + "/d/MYAPP.!ap/SECOND._ST"), std::string(600, 's'));
    EXPECT_LE(counts->total(), 10) << ::testing::PrintToString(counts->by_member);
    EXPECT_EQ(counts->by_member["out"], 1);
}

// The same copy into a diskette image: every byte the FAT driver reads or
// writes, its lock and its clock pass through the Host's members, so that
// the fault injector and the counting hook see them as a folder's. With
// every positioned write refused the image file is left as it was: nothing
// reaches it by another way. (The volume takes its members when the drive
// is first used: the hooks go in before.)
TEST(ListedFiles, AFileIntoAnImagePassesThroughTheHost) {
    for (const bool writes_refused : {false, true}) {
        kor::testing::TempDir tmp;
        kor::testing::FakeHost fake = kor::testing::make_fake_host();
        auto injector = std::make_shared<kor::testing::FaultInjector>();
        kor::testing::inject_faults(fake.host, injector);
        const auto counts = kor::testing::count_host_calls(fake.host);
        auto refusing = std::make_shared<bool>(false);
        kor::testing::hook_host_calls(fake.host, [refusing](const std::string& member) {
            return *refusing && member == "pwrite_at" ? 32 : 0;
        });
        const std::vector<std::uint8_t> blank = kor::testing::make_fat_image(kor::testing::diskette_geometry(1440));
        const std::string image = tmp.write_file("d.img", std::string(blank.begin(), blank.end()));
        kor::testing::map_drive(fake.machine, 'C', {tmp.make_dir("c")});
        kor::testing::map_image_drive(fake.machine, 'D', {image});
        tmp.write_file("c/MYAPP.!ap/FIRST._ST", std::string(600, 'f'));
        tmp.write_file("c/MYAPP.!ap/SECOND._ST", std::string(600, 's'));
        RunState state;
        state.console = fake.with(catalogue_a());
        state.source_dir = "C:\\MYAPP.!ap";
        state.target_dir = "D:\\MYAPP.!ap";
        ASSERT_EQ(dir_make(fake.machine, state.target_dir), 0);
        std::string first = "C:\\MYAPP.!ap\\FIRST._ST";
        ASSERT_EQ(copy_listed_file(state, first), 0);

        const std::string before = kor::testing::read_host_file(image);
        counts->by_member.clear();
        *refusing = writes_refused;
        const int writes_before = injector->calls[static_cast<int>(kor::testing::FaultKind::write_at)];
        std::string second = "C:\\MYAPP.!ap\\SECOND._ST";
        const int rc = copy_listed_file(state, second);
        const std::string after = kor::testing::read_host_file(image);
        const std::string seen = ::testing::PrintToString(counts->by_member);
        if (writes_refused) {
            EXPECT_NE(rc, 0);
            EXPECT_TRUE(after == before) << "the image changed without a positioned write";
            continue;
        }
        ASSERT_EQ(rc, 0);
        EXPECT_NE(after.find(std::string(600, 's')), std::string::npos);
        // One lock and one check of the image for the file's whole copy;
        // its directory is not read again, nor the image compared.
        EXPECT_LE(counts->total(), 20) << seen;
        EXPECT_GE(counts->by_member["pwrite_at"], 3) << seen;  // data, each FAT copy, the entry
        EXPECT_GE(counts->by_member["fstat"], 1) << seen;  // the token that vouches for what is held
        EXPECT_GE(counts->by_member["try_lock_image"], 1) << seen;
        EXPECT_EQ(counts->by_member["try_lock_image"], counts->by_member["unlock_image"]) << seen;
        EXPECT_GE(counts->by_member["local_time"], 1) << seen;  // the entry's stamp
        EXPECT_EQ(injector->calls[static_cast<int>(kor::testing::FaultKind::write_at)] - writes_before,
                  counts->by_member["pwrite_at"]);
        std::cout << "one small file into an image: " << counts->total() << " host calls " << seen << "\n";
    }
}

// A small file out of an image onto a folder, the restore of an application
// of thousands: one lock and one check of the image, one read of its data,
// and the folder's own calls (the open, the write, the stamp, the close).
TEST(ListedFiles, AFileOutOfAnImageCostsAFewHostCalls) {
    kor::testing::TempDir tmp;
    kor::testing::FakeHost fake = kor::testing::make_fake_host();
    const auto counts = kor::testing::count_host_calls(fake.host);  // before the image is first used
    fake.console->now = 4'000'000'000;  // the image written long before: its stamp vouches for it
    const std::vector<std::uint8_t> blank = kor::testing::make_fat_image(kor::testing::diskette_geometry(1440));
    const std::string image = tmp.write_file("a.img", std::string(blank.begin(), blank.end()));
    kor::testing::map_drive(fake.machine, 'C', {tmp.make_dir("c")});
    kor::testing::map_image_drive(fake.machine, 'A', {image});
    kor::testing::map_drive(fake.machine, 'D', {tmp.make_dir("d")});
    tmp.write_file("c/MYAPP.!ap/FIRST._ST", std::string(600, 'f'));
    tmp.write_file("c/MYAPP.!ap/SECOND._ST", std::string(600, 's'));
    RunState state;
    state.console = fake.with(catalogue_a());
    state.target_dir = "A:\\MYAPP.!ap";
    ASSERT_EQ(dir_make(fake.machine, state.target_dir), 0);
    for (std::string path : {"C:\\MYAPP.!ap\\FIRST._ST", "C:\\MYAPP.!ap\\SECOND._ST"}) {
        ASSERT_EQ(copy_listed_file(state, path), 0);
    }
    state.target_dir = "D:\\MYAPP.!ap";
    state.last_file.clear();
    ASSERT_EQ(dir_make(fake.machine, state.target_dir), 0);
    std::string first = "A:\\MYAPP.!ap\\FIRST._ST";
    ASSERT_EQ(copy_listed_file(state, first), 0);  // the directories on the way are read once

    counts->by_member.clear();
    std::string second = "A:\\MYAPP.!ap\\SECOND._ST";
    ASSERT_EQ(copy_listed_file(state, second), 0);
    EXPECT_EQ(kor::testing::read_host_file(tmp.path + "/d/MYAPP.!ap/SECOND._ST"), std::string(600, 's'));
    const std::string seen = ::testing::PrintToString(counts->by_member);
    EXPECT_LE(counts->total(), 9) << seen;
    EXPECT_EQ(counts->by_member["try_lock_image"], 1) << seen;
    EXPECT_EQ(counts->by_member["pread_at"], 1) << seen;
    std::cout << "one small file out of an image: " << counts->total() << " host calls " << seen << "\n";
}

}  // namespace
}  // namespace kor::appxfer
