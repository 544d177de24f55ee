// The walk of a bill's lists over an image: what one file costs the host.
#include <iostream>

#include <gtest/gtest.h>

#include "appxfer/application_copy.h"
#include "appxfer/testing/transfer_machine.h"
#include "bill/bill_file.h"
#include "platform/dos/dos_files.h"
#include "tests/support/fake_host.h"
#include "tests/support/fat_image_builder.h"
#include "tests/support/host_calls.h"

namespace kor::appxfer {
namespace {

struct Walk {
    int total = 0;
    int locks = 0;
};

// Walks a bill listing `files` stories S1 .. Sn from `from` into `to`
// (directories of drives already mapped), counting the host calls.
Walk walk_stories(kor::testing::FakeHost& fake, kor::testing::HostCallCounts& counts, const std::string& from,
                  const std::string& to, int files, const std::string& bill_path) {
    std::vector<kor::testing::ListSpec> records;
    for (int i = 1; i <= files; ++i) records.push_back({"F", "STORY", "S" + std::to_string(i)});
    const std::string bytes = testing::list_bill(records).bytes;
    DosFile out;
    EXPECT_EQ(file_open(fake.machine, bill_path, FileMode::write, false, &out), 0);
    EXPECT_EQ(file_write(out, bytes), 0);
    EXPECT_EQ(file_close(out), 0);

    RunState state;
    state.console = fake.with(catalogue_a());
    state.source_dir = from;
    state.target_dir = to;
    state.source_bill = bill_path;
    bill::BillFile bill;
    EXPECT_EQ(bill::open_bill(fake.machine, bill_path, bill::BillAccess::read, {}, &bill), 0);
    counts.by_member.clear();
    EXPECT_EQ(walk_lists(state, bill), 0);
    return Walk{counts.total(), counts.by_member["try_lock_image"]};
}

// The listed files of a walk are one operation: the image is locked and
// checked once for all of them, and each further file costs only its own
// few calls, into an image and out of one alike.
TEST(ApplicationCopyWalk, AnImageIsLockedOnceForAllTheListedFiles) {
    for (const bool into_image : {true, false}) {
        kor::testing::TempDir tmp;
        kor::testing::FakeHost fake = kor::testing::make_fake_host();
        const auto counts = kor::testing::count_host_calls(fake.host);  // before the image is first used
        fake.console->now = 4'000'000'000;  // the image written long before: its stamp vouches for it
        const std::vector<std::uint8_t> blank = kor::testing::make_fat_image(kor::testing::diskette_geometry(1440));
        kor::testing::map_drive(fake.machine, 'C', {tmp.make_dir("c")});
        kor::testing::map_image_drive(fake.machine, 'A', {tmp.write_file("a.img", std::string(blank.begin(), blank.end()))});
        for (int i = 1; i <= 8; ++i) tmp.write_file("c/MYAPP.!ap/S" + std::to_string(i) + "._ST", std::string(600, 'a' + i));
        ASSERT_EQ(dir_make(fake.machine, "A:\\MYAPP.!ap"), 0);
        ASSERT_EQ(dir_make(fake.machine, "C:\\BACK.!ap"), 0);
        // The files go into the image first; the way back out walks them again.
        Walk in_two = walk_stories(fake, *counts, "C:\\MYAPP.!ap", "A:\\MYAPP.!ap", 2, "C:\\MYAPP.!ap\\TWO._bm");
        Walk in_eight = walk_stories(fake, *counts, "C:\\MYAPP.!ap", "A:\\MYAPP.!ap", 8, "C:\\MYAPP.!ap\\EIGHT._bm");
        Walk two = in_two, eight = in_eight;
        if (!into_image) {
            two = walk_stories(fake, *counts, "A:\\MYAPP.!ap", "C:\\BACK.!ap", 2, "C:\\MYAPP.!ap\\TWO._bm");
            eight = walk_stories(fake, *counts, "A:\\MYAPP.!ap", "C:\\BACK.!ap", 8, "C:\\MYAPP.!ap\\EIGHT._bm");
            for (int i = 1; i <= 8; ++i) {
                EXPECT_EQ(kor::testing::read_host_file(tmp.path + "/c/BACK.!ap/S" + std::to_string(i) + "._ST"),
                          std::string(600, 'a' + i));
            }
        }
        // Once for the walk (twice where a hold taken to read is taken again
        // to write), never once a file.
        EXPECT_LE(two.locks, 2);
        EXPECT_LE(eight.locks, 2);
        // A lock and a check of the image a file would add three calls; the
        // FAT copies and the entries written for each file, four writes.
        const double per_file = (eight.total - two.total) / 6.0;
        EXPECT_LE(per_file, into_image ? 8 : 7) << "calls for 2 files: " << two.total << ", for 8: " << eight.total;

        std::cout << (into_image ? "into" : "out of") << " an image, host calls per further small file: " << per_file
                  << "\n";
    }
}

}  // namespace
}  // namespace kor::appxfer
