/*
 * Runs rewrite_bill on bills made by the test builder and stored in scratch host directories that
 * stand for drives C: and A:. A test writes a bill through host_path, calls the fixture's rewrite,
 * then looks at the result, the console text and the file's bytes. After a success the file has to
 * equal expected_after, which covers the untouched bytes as well; a bill refused before writing is
 * compared with the bytes it started from. The console text must be empty when rewrite is called,
 * so loops that expect messages clear it before each case.
 */
#include "bill/bill_rewrite.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bill/locator.h"
#include "common/ascii.h"
#include "tests/support/bill_builder.h"
#include "tests/support/fake_host.h"

namespace kor::bill {
namespace {

using testing::BillEntry;
using testing::BillSpec;
using testing::BuiltBill;

// The 27 counts one closing byte per string: 10 + 1, 6 + 1 and 8 + 1. The capacity and used-length
// cases below are measured against this sum, so a changed string shifts their limits.
const std::vector<std::string> old_strings = {"CMYAPP.!ap", "\\MEDIA", "\\STORIES"};  // 27 bytes used

// Tests that patch bytes at fixed offsets rely on this bill's directory holding a visual, a list
// index and a path table in that order. Another order here would make them damage a different
// entry than their labels say.
BillSpec sample_spec() {
    BillSpec spec;
    spec.own_path = "C:\\MYAPP.!ap\\MYAPP._bm";
    spec.visuals = {testing::story_visual(200)};  // objects spread over many small buffers
    spec.path_table.strings = old_strings;
    return spec;
}

// Passes on a fresh sample_spec() whatever spec `built` came from. That holds for the callers here
// because the one that builds from a changed spec alters only the directory entries, not the
// strings or the old own path.
std::string expected_after(const BuiltBill& built, const std::string& own, const std::string& locator) {
    return testing::expected_rewrite(built, sample_spec(), own, locator);
}

// Drives C: and A: on scratch directories.
struct BillRewrite : ::testing::Test {
    // Members are initialised in the order they are declared: console is made from fake, so fake
    // has to stay above it.
    testing::TempDir tmp;
    testing::FakeHost fake = testing::make_fake_host();
    Console console = fake.with(catalogue_a());

    void SetUp() override {
        testing::map_drive(fake.machine, 'C', {tmp.path + "/c"});
        testing::map_drive(fake.machine, 'A', {tmp.path + "/a"});
    }

    // "A:\X.!" -> tmp/a/X.!
    std::string host_path(const std::string& dos) const {
        // Drops the three characters "A:\" and keeps the rest in its own case; only the drive
        // letter is lowered, to match the directories mapped in SetUp. C:\_SYS\_SYS._bm becomes
        // tmp/c/_SYS/_SYS._bm.
        std::string rel = dos.substr(3);
        for (char& ch : rel) {
            if (ch == '\\') ch = '/';
        }
        return tmp.path + "/" + lower_ascii(dos[0]) + "/" + rel;
    }

    // Whether the last rewrite got as far as writing (its caller's cue to
    // drop the file rather than keep it as it was).
    bool began_writing = false;

    // The rewrite's result as a program shows it: 0; 1 after a refusal's
    // message naming `own`; 101 after an overflow's message naming own's
    // directory or a fault's message. The rewrite itself shows nothing.
    int rewrite(const std::string& file, const std::string& own, RewritePolicy policy) {
        int rc = 0;
        try {
            rc = rewrite_bill(fake.machine, file, own, policy, &began_writing);
        } catch (const BillFault& fault) {
            // Checked before msg_line prints, because afterwards text from rewrite_bill could not
            // be told from the text added here.
            EXPECT_EQ(fake.console->out, "") << "a fault is the caller's to show";
            msg_line(console, fault.message);
            return 101;
        }
        EXPECT_EQ(fake.console->out, "") << "a refusal is the caller's to show";
        if (rc == rewrite_overflow) {
            msg_line(console, rc, {bill_directory(own)});
            return 101;
        }
        if (rc != 0) msg_line(console, rc, {own});
        return rc == 0 ? 0 : 1;
    }
};

TEST_F(BillRewrite, RecordsTheNewPlaceAndKeepsEveryOtherByte) {
    // The differences are measured against the old locator CMYAPP.!ap of 10 characters:
    // AMYAPPXY.!ap has 12 and AAB.!ap has 7, so the strings behind it move up by 2 or down by 3.
    // In the last case the own path names no MYAPP directory, yet the locator is AMYAPP.!ap, since
    // a disk transfer takes it from the temporary name.
    struct Case {
        const char* label;
        std::string file;
        std::string own;
        RewritePolicy policy;
        std::string locator;
    } cases[] = {
        {"difference 0", "A:\\MYAPP.!", "A:\\MYAPP.!ap\\MYAPP._bm", RewritePolicy::disk_transfer, "AMYAPP.!ap"},
        {"difference +2", "A:\\MYAPPXY.!", "A:\\MYAPPXY.!ap\\MYAPPXY._bm", RewritePolicy::disk_transfer,
         "AMYAPPXY.!ap"},
        {"difference -3", "A:\\AB.!", "A:\\AB.!ap\\AB._bm", RewritePolicy::disk_transfer, "AAB.!ap"},
        {"underscore temp name", "A:\\_SYS.!", "A:\\_SYS.!ap\\_SYS._bm", RewritePolicy::disk_transfer, "A_SYS"},
        {"in place", "C:\\NEWAPP.!ap\\NEWAPP._bm", "C:\\NEWAPP.!ap\\NEWAPP._bm", RewritePolicy::in_place,
         "CNEWAPP.!ap"},
        {"in place underscore", "C:\\_SYS\\_SYS._bm", "C:\\_SYS\\_SYS._bm", RewritePolicy::in_place, "C_SYS"},
        {"own path of 123", "A:\\MYAPP.!", "A:\\" + std::string(120, 'P'),
         RewritePolicy::disk_transfer, "AMYAPP.!ap"},
    };
    const BuiltBill built = testing::build_bill(sample_spec());
    // stream_buffer_size turns 65535 into its cap of 32000 and 100 into its fallback of 512, so
    // both buffer sizes go through the same cases.
    for (std::uint32_t memory : {65535u, 100u}) {
        fake.console->memory = memory;
        for (const Case& c : cases) {
            const std::string label = std::string(c.label) + ", memory " + std::to_string(memory);
            const std::string path = host_path(c.file);
            testing::write_bill_file(path, built.bytes);
            EXPECT_EQ(rewrite(c.file, c.own, c.policy), 0) << label;
            EXPECT_EQ(testing::read_host_file(path), expected_after(built, c.own, c.locator)) << label;
            EXPECT_EQ(fake.console->out, "") << label;
        }
    }
}

TEST_F(BillRewrite, LastEntryOfATypeIsTheOnePatched) {
    // scan_directory overwrites what it found whenever the type turns up again, so of the path
    // tables at entries 0 and 3 the later one is patched and the first must keep its bytes.
    BillSpec spec = sample_spec();
    spec.entries = {{BillEntry::Kind::path_table, 0, 0},
                    {BillEntry::Kind::visual, 0, 0},
                    {BillEntry::Kind::list_index, 0, 0},
                    {BillEntry::Kind::path_table, 0, 0}};
    const BuiltBill built = testing::build_bill(spec);
    // If both entries led to the same table, patching either would give the same file and the test
    // would prove nothing.
    ASSERT_NE(built.entry_offsets[0], built.path_table_offset);
    testing::write_bill_file(host_path("A:\\AB.!"), built.bytes);
    EXPECT_EQ(rewrite("A:\\AB.!", "A:\\AB.!ap\\AB._bm", RewritePolicy::disk_transfer), 0);
    EXPECT_EQ(testing::read_host_file(host_path("A:\\AB.!")), expected_after(built, "A:\\AB.!ap\\AB._bm", "AAB.!ap"));
}

// The clean-up of the transfer's target is the transfer's: the rewrite
// leaves the temporary copy and the target directory as they were.
TEST_F(BillRewrite, OverflowInDiskTransferTouchesNothing) {
    BillSpec spec = sample_spec();
    spec.path_table.capacity = 28;  // 27 used, +2 needed
    const std::string bytes = testing::build_bill(spec).bytes;
    testing::write_bill_file(host_path("A:\\MYAPPXY.!"), bytes);
    tmp.write_file("a/MYAPPXY.!ap/VOLUME", "1\n");
    // Called directly, to see the bare number and to cover a call without began_writing, where
    // rewrite_bill falls back to a flag of its own.
    EXPECT_EQ(rewrite_bill(fake.machine, "A:\\MYAPPXY.!", "A:\\MYAPPXY.!ap\\MYAPPXY._bm", RewritePolicy::disk_transfer),
              rewrite_overflow);
    EXPECT_EQ(fake.console->out, "");
    EXPECT_EQ(testing::read_host_file(host_path("A:\\MYAPPXY.!")), bytes);
    EXPECT_TRUE(testing::host_file_exists(tmp.path + "/a/MYAPPXY.!ap/VOLUME"));
}

TEST_F(BillRewrite, OverflowInPlaceLeavesTheBillAsItWas) {
    // The two cases fail at different checks. CNEWAPP.!ap is one longer than the old locator, so
    // 28 bytes are needed where 27 fit. The other path has 14 + 110 = 124 characters, one more
    // than the longest accepted above, and is refused by set_own_path before the locator is looked
    // at. Both lie in the same directory, hence the single message.
    BillSpec spec = sample_spec();
    spec.path_table.capacity = 27;  // 27 used, +1 needed for CNEWAPP.!ap
    const std::string exactly_full = testing::build_bill(spec).bytes;
    struct Case {
        const char* label;
        std::string file;
        std::string bytes;
    } cases[] = {
        {"locator one byte over", "C:\\NEWAPP.!ap\\NEWAPP._bm", exactly_full},
        {"own path of 124", "C:\\NEWAPP.!ap\\" + std::string(110, 'N'), testing::build_bill(sample_spec()).bytes},
    };
    for (const Case& c : cases) {
        const std::string path = host_path(c.file);
        testing::write_bill_file(path, c.bytes);
        fake.console->out.clear();
        EXPECT_EQ(rewrite(c.file, c.file, RewritePolicy::in_place), 101) << c.label;
        EXPECT_EQ(fake.console->out, "Target path C:\\NEWAPP.!ap is to long save/restore failed.\n") << c.label;
        EXPECT_EQ(testing::read_host_file(path), c.bytes) << c.label;
        EXPECT_FALSE(began_writing) << c.label;
    }
}

TEST_F(BillRewrite, RefusedBillsAreLeftUntouched) {
    const BuiltBill built = testing::build_bill(sample_spec());
    const std::size_t table = built.path_table_offset;
    const std::size_t list_entry = 160 + 32 * 1;   // visual, list index, path table
    const std::size_t table_entry = 160 + 32 * 2;
    // Each case damages one value at offset `at`, and `byte` chooses between writing one byte and
    // two. With three scanned entries the directory ends at 160 + 32 * 3 = 256, so path tables at
    // 40 and 192 both overlap it. The length 351 is one past the 350-byte area, and 28 is one past
    // the 27 bytes in use.
    struct Case {
        const char* label;
        std::size_t at;
        std::uint16_t value;
        bool byte;
    } cases[] = {
        {"wrong signature", 7, 'X', true},
        {"no list index among the entries", list_entry, 0x0700, false},
        {"no path table among the entries", table_entry, 0x0000, false},
        {"path table not scanned", 22, 2, false},
        {"scan count 0", 22, 0, false},
        {"path table over the header", table_entry + 20, 40, false},
        {"path table over the directory", table_entry + 20, 160 + 32, false},
        {"used length past the area", table + 18, 351, false},
        {"last offset index past the header", table + 16, 28, false},
        {"first string of size 0", table + 24, 0, false},
        {"first string past the used length", table + 24, 28, false},
    };
    const std::string file = "C:\\NEWAPP.!ap\\NEWAPP._bm";
    for (const Case& c : cases) {
        std::string bytes = built.bytes;
        if (c.byte) {
            testing::set_byte(bytes, c.at, static_cast<std::uint8_t>(c.value));
        } else {
            testing::set_u16(bytes, c.at, c.value);
        }
        testing::write_bill_file(host_path(file), bytes);
        fake.console->out.clear();
        EXPECT_EQ(rewrite(file, file, RewritePolicy::in_place), 1) << c.label;
        EXPECT_EQ(fake.console->out, "Q619  Invalid file signature in C:\\NEWAPP.!ap\\NEWAPP._bm\n") << c.label;
        EXPECT_EQ(testing::read_host_file(host_path(file)), bytes) << c.label;
        EXPECT_FALSE(began_writing) << c.label;
    }
    // A file that cannot be opened keeps its own message; rewrite_bill reports other failures of
    // open_bill as a bad signature.
    fake.console->out.clear();
    EXPECT_EQ(rewrite("C:\\NONE.!ap\\NONE._bm", "C:\\NONE.!ap\\NONE._bm", RewritePolicy::in_place), 1);
    EXPECT_EQ(fake.console->out, "Q618  Unable to open bill of materials file C:\\NONE.!ap\\NONE._bm\n");
}

// These bills pass the signature check but make a read or seek fail, which arrives as a BillFault
// and not as a returned number. The file stays whole because patch_bill does its reading before
// its first write.
TEST_F(BillRewrite, ShortTransfersEndTheProgramBeforeAnythingIsWritten) {
    BillSpec tail_index = sample_spec();
    tail_index.entries = {{BillEntry::Kind::visual, 0, 0},
                          {BillEntry::Kind::path_table, 0, 0},
                          {BillEntry::Kind::list_index, 0, 0}};
    const std::string index_last = testing::build_bill(tail_index).bytes;
    // 2100 entries of 32 bytes end at 160 + 67200 = 67360. Entry 2043 would start at 65536, so the
    // scan fails there although both needed entries stand at the front.
    BillSpec wide = sample_spec();
    wide.entries.assign(2100, BillEntry{});
    wide.entries[0] = {BillEntry::Kind::list_index, 0, 0};
    wide.entries[1] = {BillEntry::Kind::path_table, 0, 0};
    const BuiltBill built = testing::build_bill(sample_spec());
    std::string table_past_end = built.bytes;
    // Only 100 bytes are left behind this offset, fewer than the path table's 80-byte header and
    // 350-byte area together.
    testing::set_u32(table_past_end, 160 + 32 * 2 + 20, static_cast<std::uint32_t>(built.bytes.size() - 100));
    std::string index_far_out = built.bytes;
    testing::set_u32(index_far_out, 160 + 32 * 1 + 20, 0xFFFFFFF0u);
    struct Case {
        const char* label;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"list index one byte short", index_last.substr(0, index_last.size() - 1), "Unexpected end of file"},
        {"list index far past the end", index_far_out, "Unexpected end of file"},
        {"path table past the end", table_past_end, "Unexpected end of file"},
        {"scan beyond position 65535", testing::build_bill(wide).bytes, "Disk seek error"},
    };
    for (const Case& c : cases) {
        testing::write_bill_file(host_path("A:\\AB.!"), c.bytes);
        fake.console->out.clear();
        EXPECT_EQ(rewrite("A:\\AB.!", "A:\\AB.!ap\\AB._bm", RewritePolicy::disk_transfer), 101) << c.label;
        EXPECT_EQ(fake.console->out, std::string("Q99  INTERNAL: ") + c.message + "\n") << c.label;
        EXPECT_EQ(testing::read_host_file(host_path("A:\\AB.!")), c.bytes) << c.label;
    }
}

TEST_F(BillRewrite, RefusedWriteEndsTheProgram) {
    const std::string bytes = testing::build_bill(sample_spec()).bytes;
    testing::write_bill_file(host_path("A:\\AB.!"), bytes);
    // Takes no bytes and reports an error. began_writing is nevertheless true, as patch_bill sets
    // it before the first write; it means the file may have changed, not that it has.
    fake.host.write = [](int, const void*, std::size_t, std::size_t* put) {
        *put = 0;
        return 28;
    };
    EXPECT_EQ(rewrite("A:\\AB.!", "A:\\AB.!ap\\AB._bm", RewritePolicy::disk_transfer), 101);
    EXPECT_EQ(fake.console->out, "Q99  INTERNAL: Unexpected error writing to file\n");
    EXPECT_TRUE(began_writing);
    EXPECT_EQ(testing::read_host_file(host_path("A:\\AB.!")), bytes);
}

// A copy rewritten beside the bill, to be renamed over it, counts only once
// it is on the medium and closed; it records, and its messages name, the
// bill's own path.
TEST_F(BillRewrite, AStagingCopyIsSyncedAndClosedBeforeItCounts) {
    const BuiltBill built = testing::build_bill(sample_spec());
    const std::string staging = "C:\\NEWAPP.!ap\\NEWAPP.!!";
    const std::string own = "C:\\NEWAPP.!ap\\NEWAPP._bm";
    const struct {
        const char* label;
        int sync_error;
        int close_error;
        int result;
        const char* out;
    } cases[] = {
        {"synced and closed", 0, 0, 0, ""},
        {"sync fails", 32, 0, 101, "Q99  INTERNAL: Unexpected error writing to file\n"},
        {"close fails", 0, 28, 101, "Q99  INTERNAL: Unexpected error writing to file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing::write_bill_file(host_path(staging), built.bytes);
        fake.console->out.clear();
        int syncs = 0;
        auto real_close = fake.host.close;
        fake.host.sync = [&](int) {
            ++syncs;
            return c.sync_error;
        };
        // The real close runs even when a failure is to be reported, so the host file is released
        // and only the result differs.
        fake.host.close = [&, real_close](int fd) {
            const int rc = real_close(fd);
            return c.close_error != 0 ? c.close_error : rc;
        };
        EXPECT_EQ(rewrite(staging, own, RewritePolicy::in_place), c.result);
        // Without this the next pass would wrap the hook of this one instead of the real close.
        fake.host.close = real_close;
        EXPECT_EQ(syncs, 1);
        EXPECT_EQ(fake.console->out, c.out);
        // In the failing cases the new bytes have already been written, so the content is compared
        // only after a success.
        if (c.result == 0) {
            EXPECT_EQ(testing::read_host_file(host_path(staging)), expected_after(built, own, "CNEWAPP.!ap"));
        }
    }
    // Long enough for the header to be read in full, so the signature is what fails and not the
    // read. The message names the bill, not the staging copy.
    testing::write_bill_file(host_path(staging), "not a bill at all, but long enough for a header" + std::string(200, '.'));
    fake.console->out.clear();
    EXPECT_EQ(rewrite(staging, own, RewritePolicy::in_place), 1);
    EXPECT_EQ(fake.console->out, "Q619  Invalid file signature in C:\\NEWAPP.!ap\\NEWAPP._bm\n");
}

}  // namespace
}  // namespace kor::bill
