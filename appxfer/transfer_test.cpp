/*
 * Runs transfer_frame around a scripted step instead of a real copy and checks what the frame
 * adds: the target directory, the two bill names, the messages, the result and the tidying up. One
 * record at file scope carries orders into the step and its observations back out, so each case
 * assigns it afresh before calling the frame. The step prints a line of its own, which shows
 * whether the work ran and which messages came after it. A second test makes the directory lock or
 * the closing sync fail.
 */
#include "appxfer/transfer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos/dos_files.h"
#include "platform/dos/dos_path.h"
#include "platform/fat/fat_volume.h"
#include "tests/support/fake_host.h"
#include "tests/support/fat_image_builder.h"

namespace kor::appxfer {
namespace {

// What the work step saw and what it is to do; the frame takes a plain
// function, so the test's step reads and writes this record.
struct StepScript {
    int result = 0;
    std::uint16_t missing = 0;
    // Leaves a file in the target directory, so that the frame's closing dir_remove fails and the
    // directory stays.
    bool writes_file = false;
    // Stays false until the step has run, so a frame that never called it cannot pass the check.
    bool saw_target_dir = false;
    std::string source_bill;
    std::string target_bill;
};
StepScript step;

int scripted_step(RunState& state) {
    DosMachine& machine = *state.console.machine;
    // The frame must have made the directory before the work starts, or a copy would have nowhere
    // to write.
    step.saw_target_dir = file_exists(machine, state.target_dir);
    step.source_bill = state.source_bill;
    step.target_bill = state.target_bill;
    state.missing_count = step.missing;
    if (step.writes_file) {
        DosFile file;
        if (file_open(machine, state.target_dir + "\\PART._ST", FileMode::write, false, &file) == 0) {
            file_write(file, "x");
            file_close(file);
        }
    }
    state.console.machine->host.out("step\n");
    return step.result;
}

TEST(TransferFrame, MakesNamesReportsAndTidiesTheTargetDirectory) {
    enum class Before { absent, empty, holding_a_file };
    struct Case {
        const char* label;
        Before before;
        bool writes_file;
        std::uint16_t missing;
        int result;
        // Expected state.target_existed: true when dir_make finds the directory already there and
        // returns 13.
        bool existed;
        // Whether the directory is still on the host afterwards; an empty one goes even if it was
        // there before the run.
        bool stays;
        const char* out;
    } cases[] = {
        {"new target, step copied a file", Before::absent, true, 0, 0, false, true, "step\n"},
        {"new target, nothing landed", Before::absent, false, 0, 1, false, false, "step\n"},
        {"empty target of an earlier run", Before::empty, false, 0, 0, true, false, "step\n"},
        {"target holding files", Before::holding_a_file, false, 0, 0, true, true, "step\n"},
        {"missing files counted", Before::absent, true, 3, 1, false, true, "step\nQ611  3 files were not found\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testing::TempDir tmp;
        auto fake = testing::make_fake_host();
        testing::map_drive(fake.machine, 'A', {tmp.make_dir("a")});
        if (c.before != Before::absent) tmp.make_dir("a/NEW.!ap");
        if (c.before == Before::holding_a_file) tmp.write_file("a/NEW.!ap/OLD._ST", "old");
        RunState state;
        state.console = fake.with(catalogue_a());
        // Nothing has to exist below this path: the frame only joins it with the name, giving
        // C:\MYAPP.!ap\MYAPP._bm.
        state.source_dir = "C:\\MYAPP.!ap";
        state.source_name = "MYAPP";
        state.target_dir = "A:\\NEW.!ap";
        state.target_name = "NEW";
        // A saw_target_dir left true by the case before would hide a directory made too late.
        step = StepScript{};
        step.result = c.result;
        step.missing = c.missing;
        step.writes_file = c.writes_file;

        // With result 1 the closing sync is skipped, but missing files are still reported and an
        // empty directory is still removed.
        EXPECT_EQ(transfer_frame(state, scripted_step), c.result);
        EXPECT_TRUE(step.saw_target_dir);
        EXPECT_EQ(step.source_bill, "C:\\MYAPP.!ap\\MYAPP._bm");
        EXPECT_EQ(step.target_bill, "A:\\NEW.!ap\\NEW._bm");
        EXPECT_EQ(state.target_existed, c.existed);
        EXPECT_EQ(testing::host_file_exists(tmp.path + "/a/NEW.!ap"), c.stays);
        EXPECT_EQ(fake.console->out, c.out);
    }
}

// An image in memory whose syncs fail, as a failing medium's would.
struct FailingSyncStore final : ImageStore {
    std::unique_ptr<ImageStore> inner =
        make_memory_store(make_memory_image(testing::make_fat_image(testing::diskette_geometry(1440))), true);
    int read_at(std::uint64_t offset, void* buf, std::size_t n) override { return inner->read_at(offset, buf, n); }
    int write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
        return inner->write_at(offset, buf, n);
    }
    std::uint64_t size() override { return inner->size(); }
    bool writable() override { return true; }
    int version(ImageVersion* out) override { return inner->version(out); }
    int lock(bool exclusive) override { return inner->lock(exclusive); }
    void unlock() override { inner->unlock(); }
    // Reads, writes and locks go through to the inner store, so the mount, the lock and the step's
    // file succeed and the run gets as far as this error.
    int sync() override { return 32; }
    std::uint64_t device() override { return inner->device(); }
    std::uint64_t inode() override { return inner->inode(); }
    void reopen() override {}
};

// The target directory's lock failing for another reason than a holder
// (nothing is copied, the directory made goes again), or the image's sync
// at the end: the run ends with that error.
TEST(TransferFrame, ALockOrSyncThatFailsEndsTheRun) {
    struct Case {
        const char* label;
        bool on_image;  // else a folder whose lock fails
        const char* out;
    } cases[] = {
        {"the lock", false, "Q32  Data cyclic redundancy error occured\n"},
        {"the image's closing sync", true, "step\nQ32  Data cyclic redundancy error occured\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testing::TempDir tmp;
        auto fake = testing::make_fake_host();
        if (c.on_image) {
            std::unique_ptr<Volume> volume;
            ASSERT_EQ(mount_fat_volume(std::make_unique<FailingSyncStore>(), &volume), 0);
            attach_volume(fake.machine, 'A', std::move(volume));
        } else {
            testing::map_drive(fake.machine, 'A', {tmp.make_dir("a")});
            // 32 is neither lock_busy nor a missing target, so the frame shows it and returns
            // before the work: no step line is expected.
            fake.host.lock_fd = [](int) { return 32; };
        }
        RunState state;
        state.console = fake.with(catalogue_a());
        state.source_dir = "C:\\MYAPP.!ap";
        state.source_name = "MYAPP";
        state.target_dir = "A:\\NEW.!ap";
        state.target_name = "NEW";
        step = StepScript{};
        // step.result stays 0, so on the image the frame goes on to the sync, and the 1 it returns
        // comes from there.
        step.writes_file = true;

        EXPECT_EQ(transfer_frame(state, scripted_step), 1);
        EXPECT_EQ(fake.console->out, c.out);
        EXPECT_EQ(file_exists(fake.machine, "A:\\NEW.!ap"), c.on_image) << "kept only with the file copied into it";
    }
}

}  // namespace
}  // namespace kor::appxfer
