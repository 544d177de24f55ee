// Every host call of a two-diskette restore failing in turn, and the run
// stopped at every call that changes a file: the diskettes are never
// changed, no temporary bill stays behind, and success means exactly the
// fault-free result (a joined file whole, the bill rewritten).
#include <algorithm>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "appxfer/name_checks.h"
#include "appxfer/transfer.h"
#include "appxfer/testing/transfer_machine.h"
#include "common/drive_checks.h"
#include "tests/support/fat_image_builder.h"
#include "tests/support/fat_tools.h"
#include "tests/support/fault_sweep.h"

namespace kor::appxfer {
namespace {

using kor::testing::FaultKind;
using kor::testing::SweepRun;

std::string first_findings(const std::vector<std::string>& findings) {
    std::string text;
    for (std::size_t i = 0; i < findings.size() && i < 20; ++i) text += findings[i] + "\n";
    return text;
}

TEST(AppxferFaultSweep, ATwoDisketteRestoreIsWholeOrReportedAsFailed) {
    const std::string bill =
        testing::list_bill({{"F", "STORY", "INTRO"}, {"F", "STORY", "HUGE"}, {"F", "IMAGE", "TAIL"}}).bytes;
    auto scenario = [&](kor::testing::FakeHost& fake, const std::string& root, SweepRun* run) {
        const std::string app = "/MYAPP.!ap/";
        kor::testing::write_bill_file(root + "/d1" + app + "volume", "1\r\n");
        kor::testing::write_bill_file(root + "/d1" + app + "MYAPP._bm", bill);
        kor::testing::write_bill_file(root + "/d1" + app + "INTRO._ST", "intro");
        kor::testing::write_bill_file(root + "/d1" + app + "HUGE._ST", std::string(30000, '1'));
        kor::testing::write_bill_file(root + "/d2" + app + "volume", "2\r\n");
        kor::testing::write_bill_file(root + "/d2" + app + "HUGE._ST", std::string(40000, '2'));
        kor::testing::write_bill_file(root + "/d2" + app + "TAIL._IM", "tail");
        kor::testing::write_bill_file(root + "/d2" + app + "last", "");
        kor::testing::map_drive(fake.machine, 'A', {root + "/d1", root + "/d2"});
        kor::testing::map_drive(fake.machine, 'C', {root + "/c"});
        const std::string c = root + "/c";
        fake.host.getcwd = [c](std::string* cwd) {
            *cwd = c;
            return true;
        };
        fake.console->input = "k";
        RunState state;
        state.console = fake.with(catalogue_a());
        state.current_drive = "C:";
        state.os_mode = machine_mode(fake.machine);
        std::string source = "A:MYAPP", target = "C:NEWAPP";
        if (check_source_name(state, source) != 0 || check_target_name(state, target) != 0) return;
        state.source_removable = spec_is_removable(fake.machine, state.source_drive);
        run->success = run_transfer(state) == 0;
    };
    auto check = [&](const SweepRun& clean, const SweepRun& run, std::vector<std::string>* findings) {
        const std::string label = run.label() + ": ";
        for (const char* diskette : {"d1/", "d2/"}) {
            if (kor::testing::subtree(run.tree, diskette) != kor::testing::subtree(clean.tree, diskette)) {
                findings->push_back(label + "the source diskette " + diskette + " changed");
            }
        }
        if (run.tree.count("c/NEWAPP.!") && !kor::testing::delete_failed(run, "NEWAPP.!") && !run.crashed) {
            findings->push_back(label + "the temporary bill was left behind");
        }
    };
    const kor::testing::SweepFigures figures =
        kor::testing::run_sweep(scenario, check, {{FaultKind::write, {32, 28}}});
    std::cout << "appxfer sweep: " << figures.summary() << "\n" << first_findings(figures.deferred);
    EXPECT_TRUE(figures.findings.empty()) << first_findings(figures.findings);
    // Every planned fault happened: the runs are alike up to their fault,
    // so each call of the fault-free run was failed once.
    EXPECT_EQ(figures.faults, figures.runs - 1);
}

// Raw sectors converted to an ImageDisk file's bytes by dsktrans.
std::string as_imd(const std::string& raw) {
    const kor::testing::TempDir dir;
    kor::testing::write_bill_file(dir.path + "/d.raw", raw);
    const auto r = kor::testing::run_fat_tool("dsktrans",
                                              {"-itype", "raw", "-otype", "imd", dir.path + "/d.raw", dir.path + "/d.imd"});
    EXPECT_EQ(r.status, 0) << r.err;
    return kor::testing::read_host_file(dir.path + "/d.imd");
}

// The host's answers for image files made those of block devices (a
// diskette drive's node: the status says so, on the path and on each
// descriptor open_image gave), so that the store treats them as a device:
// nothing trusted between operations, every boot sector and FAT read anew.
// `seen` counts the descriptors' statuses so answered.
void pose_as_block_devices(Host& host, const std::vector<std::string>& paths, const std::shared_ptr<int>& seen) {
    auto fds = std::make_shared<std::set<int>>();
    const auto device = [paths](const std::string& p) { return std::find(paths.begin(), paths.end(), p) != paths.end(); };
    const auto as_device = [](HostStat* st) {
        st->kind = HostKind::other;
        st->is_block_device = true;
    };
    host.stat_path = [stat_path = host.stat_path, device, as_device](const std::string& p, HostStat* st) {
        const int rc = stat_path(p, st);
        if (rc == 0 && device(p)) as_device(st);
        return rc;
    };
    host.open_image = [open_image = host.open_image, device, fds](const std::string& p, int* fd, bool* writable) {
        const int rc = open_image(p, fd, writable);
        if (rc == 0 && device(p)) fds->insert(*fd);
        return rc;
    };
    host.fstat = [fstat = host.fstat, fds, as_device, seen](int fd, HostStat* st) {
        const int rc = fstat(fd, st);
        if (rc == 0 && fds->count(fd) != 0) {
            as_device(st);
            ++*seen;
        }
        return rc;
    };
    host.close = [close = host.close, fds](int fd) {
        fds->erase(fd);
        return close(fd);
    };
}

// The restore sweep over the set's images as given (raw sectors, or an
// archival format whose sectors come through LibDsk); with `devices` the
// host reports them as block devices.
void sweep_restore_from_images(const std::string& d1, const std::string& d2, const char* what, bool devices = false) {
    auto device_stats = std::make_shared<int>(0);
    auto scenario = [&](kor::testing::FakeHost& fake, const std::string& root, SweepRun* run) {
        kor::testing::write_bill_file(root + "/d1.img", d1);
        kor::testing::write_bill_file(root + "/d2.img", d2);
        if (devices) {
            // Stamped long ago, a file's token would be settled: only the
            // device keeps it from being trusted.
            for (const char* name : {"/d1.img", "/d2.img"}) kor::testing::set_host_mtime(root + name, 86400);
            pose_as_block_devices(fake.host, {root + "/d1.img", root + "/d2.img"}, device_stats);
        }
        kor::testing::map_image_drive(fake.machine, 'A', {root + "/d1.img", root + "/d2.img"});
        kor::testing::map_drive(fake.machine, 'C', {root + "/c"});
        const std::string c = root + "/c";
        fake.host.getcwd = [c](std::string* cwd) {
            *cwd = c;
            return true;
        };
        fake.console->input = "k";
        RunState state;
        state.console = fake.with(catalogue_a());
        state.current_drive = "C:";
        state.os_mode = machine_mode(fake.machine);
        std::string source = "A:MYAPP", target = "C:NEWAPP";
        if (check_source_name(state, source) != 0 || check_target_name(state, target) != 0) return;
        state.source_removable = spec_is_removable(fake.machine, state.source_drive);
        run->success = run_transfer(state) == 0;
    };
    auto check = [&](const SweepRun&, const SweepRun& run, std::vector<std::string>* findings) {
        const std::string label = run.label() + ": ";
        for (const auto& [rel, start] : {std::pair{"d1.img", &d1}, std::pair{"d2.img", &d2}}) {
            auto it = run.tree.find(rel);
            if (it == run.tree.end() || it->second != *start) {
                findings->push_back(label + "the source image " + rel + " changed");
            }
        }
        if (run.tree.count("c/NEWAPP.!") && !kor::testing::delete_failed(run, "NEWAPP.!") && !run.crashed) {
            findings->push_back(label + "the temporary bill was left behind");
        }
    };
    const kor::testing::SweepFigures figures =
        kor::testing::run_sweep(scenario, check, {{FaultKind::write, {32, 28}}});
    std::cout << "appxfer restore from " << what << " sweep: " << figures.summary() << "\n" << first_findings(figures.deferred);
    EXPECT_TRUE(figures.findings.empty()) << first_findings(figures.findings);
    EXPECT_EQ(figures.faults, figures.runs - 1);
    if (devices) {
        EXPECT_GT(*device_stats, 0) << "the store never saw a device";
    }
}

// The same restore from a set of two diskette images: the images are only
// read (byte for byte as they were), and what the folder's restore
// promises holds.
// The two images of the swept restore's set, as raw sectors.
std::pair<std::string, std::string> restore_set() {
    const std::string bill =
        testing::list_bill({{"F", "STORY", "INTRO"}, {"F", "STORY", "HUGE"}, {"F", "IMAGE", "TAIL"}}).bytes;
    const auto geometry = kor::testing::diskette_geometry(360);
    return {kor::testing::image_bytes(geometry, {{"MYAPP.!ap\\volume", "1\r\n"},
                                                 {"MYAPP.!ap\\MYAPP._bm", bill},
                                                 {"MYAPP.!ap\\INTRO._ST", "intro"},
                                                 {"MYAPP.!ap\\HUGE._ST", std::string(30000, '1')}}),
            kor::testing::image_bytes(geometry, {{"MYAPP.!ap\\volume", "2\r\n"},
                                                 {"MYAPP.!ap\\HUGE._ST", std::string(40000, '2')},
                                                 {"MYAPP.!ap\\TAIL._IM", "tail"},
                                                 {"MYAPP.!ap\\last", ""}})};
}

TEST(AppxferFaultSweep, ARestoreFromTwoImagesIsWholeOrReportedAsFailed) {
    if (const std::string missing = kor::testing::missing_fat_tools(); !missing.empty()) GTEST_SKIP() << missing;
    const auto [d1, d2] = restore_set();
    sweep_restore_from_images(d1, d2, "images");
}

// The same set on two block devices (as the host reports them): each
// operation opens and reads the device afresh, so its store's calls are
// many more, and each failing in turn leaves the devices unchanged.
TEST(AppxferFaultSweep, ARestoreFromTwoBlockDevicesIsWholeOrReportedAsFailed) {
    if (const std::string missing = kor::testing::missing_fat_tools(); !missing.empty()) GTEST_SKIP() << missing;
    const auto [d1, d2] = restore_set();
    sweep_restore_from_images(d1, d2, "block devices", true);
}

#ifdef KOR_HAVE_LIBDSK
TEST(AppxferFaultSweep, ARestoreFromTwoImageDiskImagesIsWholeOrReportedAsFailed) {
    if (const std::string missing = kor::testing::missing_fat_tools(); !missing.empty()) GTEST_SKIP() << missing;
    if (kor::testing::fat_tool("dsktrans").empty()) GTEST_SKIP() << "no dsktrans (libdsk-utils)";
    const auto [d1, d2] = restore_set();
    sweep_restore_from_images(as_imd(d1), as_imd(d2), "ImageDisk images");
}
#endif

// A save from the hard disk onto a blank 160 KB image (of a set of two: a
// save never needs the second): after any failure
// each image passes fsck.fat -n (after a stop: at most lost clusters or an
// overlong chain), the application on C: is never changed, and success is
// the fault-free result.
// `format` "raw", or an archival format (dsktrans's name) for blank
// images of that format: each is then either as it was or a whole
// diskette whose sectors, read back by dsktrans, hold the same invariants.
void sweep_save_onto_blank_images(const std::string& format, const char* what) {
    const std::string bill = testing::list_bill({{"F", "STORY", "CASTLE"}, {"F", "IMAGE", "HALL"}}).bytes;
    const auto blank_bytes = kor::testing::make_fat_image(kor::testing::diskette_geometry(160));
    const std::string blank(blank_bytes.begin(), blank_bytes.end());
    const bool archival = format != "raw";
    const std::string file = archival ? kor::testing::dsktrans_bytes(blank, "raw", format) : blank;
    ASSERT_FALSE(file.empty());
    const std::string ext = archival ? "." + format : ".img";
    const std::vector<std::string> images = {"a1" + ext, "a2" + ext};
    auto scenario = [&](kor::testing::FakeHost& fake, const std::string& root, SweepRun* run) {
        kor::testing::write_bill_file(root + "/c/MYAPP.!ap/volume", "1\r\n");
        kor::testing::write_bill_file(root + "/c/MYAPP.!ap/MYAPP._bm", bill);
        kor::testing::write_bill_file(root + "/c/MYAPP.!ap/CASTLE._ST", std::string(9000, 'c'));
        kor::testing::write_bill_file(root + "/c/MYAPP.!ap/HALL._IM", std::string(100000, 'h'));
        // The copies' stamps land in the image's bytes: the same in every run.
        for (const char* name : {"volume", "MYAPP._bm", "CASTLE._ST", "HALL._IM"}) {
            kor::testing::set_host_mtime(root + "/c/MYAPP.!ap/" + name, 700000000);
        }
        for (const std::string& image : images) kor::testing::write_bill_file(root + "/" + image, file);
        kor::testing::map_image_drive(fake.machine, 'A', {root + "/" + images[0], root + "/" + images[1]});
        kor::testing::map_drive(fake.machine, 'C', {root + "/c"});
        const std::string c = root + "/c";
        fake.host.getcwd = [c](std::string* cwd) {
            *cwd = c;
            return true;
        };
        fake.console->input = "kkkk";
        RunState state;
        state.console = fake.with(catalogue_a());
        state.current_drive = "C:";
        state.os_mode = machine_mode(fake.machine);
        std::string source = "C:MYAPP", target = "A:NEWAPP";
        if (check_source_name(state, source) != 0 || check_target_name(state, target) != 0) return;
        state.source_removable = spec_is_removable(fake.machine, state.source_drive);
        run->success = run_transfer(state) == 0;
    };
    auto check = [&](const SweepRun& clean, const SweepRun& run, std::vector<std::string>* findings) {
        if (kor::testing::subtree(run.tree, "c/") != kor::testing::subtree(clean.tree, "c/")) {
            findings->push_back(run.label() + ": the application on C: changed");
        }
        for (const std::string& rel : images) {
            if (archival) {
                kor::testing::check_archival_image(run, {rel, blank, 0, {}}, file, format, findings);
            } else {
                kor::testing::check_image(run, {rel, blank, 0, {}}, findings);
            }
        }
    };
    // A write-back writes the whole file again: one that holds the same
    // sectors is the same result, whatever LibDsk put in its header.
    auto accept = [&](const SweepRun& clean, const SweepRun& run) {
        return archival && run.out == clean.out &&
               kor::testing::archival_as_sectors(run, images, format).tree ==
                   kor::testing::archival_as_sectors(clean, images, format).tree;
    };
    const kor::testing::SweepFigures figures = kor::testing::run_sweep(
        scenario, check, {{FaultKind::write_at, {32, 28}}, {FaultKind::write_diskette, {32, 28}}}, accept);
    std::cout << "appxfer save onto " << what << " sweep: " << figures.summary() << "; fsck.fat runs "
              << kor::testing::image_fsck_runs() << "\n"
              << first_findings(figures.deferred);
    EXPECT_TRUE(figures.findings.empty()) << first_findings(figures.findings);
    EXPECT_EQ(figures.faults, figures.runs - 1);
}

TEST(AppxferFaultSweep, ASaveOntoBlankImagesLeavesThemSound) {
    if (const std::string missing = kor::testing::missing_fat_tools(); !missing.empty()) GTEST_SKIP() << missing;
    sweep_save_onto_blank_images("raw", "images");
}

#ifdef KOR_HAVE_LIBDSK
TEST(AppxferFaultSweep, ASaveOntoBlankImageDiskImagesLeavesThemOldOrWhole) {
    if (const std::string missing = kor::testing::missing_fat_tools(); !missing.empty()) GTEST_SKIP() << missing;
    if (kor::testing::fat_tool("dsktrans").empty()) GTEST_SKIP() << "no dsktrans (libdsk-utils)";
    sweep_save_onto_blank_images("imd", "ImageDisk images");
}
#endif

}  // namespace
}  // namespace kor::appxfer
