// Every host call of a korcmd copy into a diskette image failing in turn,
// and the run stopped at every call that changes a file: the image passes
// fsck.fat -n after every failure (after a stop: at most lost clusters, an
// overlong chain or a second FAT copy behind the first), the files beside
// the target stay byte for byte, the source is never changed, and success
// means exactly the fault-free result.
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "korcmd/processor.h"
#include "platform/fat/archival_image.h"
#include "tests/support/bill_builder.h"
#include "tests/support/fat_tools.h"
#include "tests/support/fault_sweep.h"

namespace kor::korcmd {
namespace {

using kor::testing::FaultKind;
using kor::testing::SweepRun;

std::string first_findings(const std::vector<std::string>& findings) {
    std::string text;
    for (std::size_t i = 0; i < findings.size() && i < 20; ++i) text += findings[i] + "\n";
    return text;
}

std::string pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + i / 509) & 0xFF);
    return s;
}

// The sweep's run: C:\DATA.BIN copied by korcmd over the older DATA.BIN in
// SUB of the image `image` (written afresh from `start`) in drive A:.
auto copy_into(const std::string& image, const std::string& start, const std::string& data) {
    return [image, start, data](kor::testing::FakeHost& fake, const std::string& root, SweepRun* run) {
        kor::testing::write_bill_file(root + "/c/DATA.BIN", data);
        kor::testing::set_host_mtime(root + "/c/DATA.BIN", 700000000);  // its copy's stamp is in the image
        kor::testing::write_bill_file(root + "/" + image, start);
        kor::testing::map_drive(fake.machine, 'C', {root + "/c"});
        kor::testing::map_image_drive(fake.machine, 'A', {root + "/" + image});
        const std::string c = root + "/c";
        fake.host.getcwd = [c](std::string* cwd) {
            *cwd = c;
            return true;
        };
        run->success = run_processor(fake.machine, {"/c", "copy", "C:\\DATA.BIN", "A:\\SUB"}) == 0 &&
                       fake.console->out == "        1 file(s) copied\n";
    };
}

TEST(KorcmdFaultSweep, ACopyIntoAnImageLeavesItSound) {
    if (const std::string missing = kor::testing::missing_fat_tools(); !missing.empty()) GTEST_SKIP() << missing;
    const std::string data = pattern(20000, 1);
    const std::string start = kor::testing::image_bytes(
        kor::testing::diskette_geometry(360),
        {{"KEEP.TXT", pattern(3000, 2)}, {"SUB\\STORY.TXT", pattern(1500, 3)}, {"SUB\\DATA.BIN", pattern(7000, 4)}});
    const auto scenario = copy_into("a.img", start, data);
    const kor::testing::ImageUnderSweep image{
        "a.img", start, 0, [](const std::string& path) { return path == "SUB\\DATA.BIN"; }};
    auto check = [&](const SweepRun& clean, const SweepRun& run, std::vector<std::string>* findings) {
        if (kor::testing::subtree(run.tree, "c/") != kor::testing::subtree(clean.tree, "c/")) {
            findings->push_back(run.label() + ": the source changed");
        }
        kor::testing::check_image(run, image, findings);
    };
    const kor::testing::SweepFigures figures = kor::testing::run_sweep(
        scenario, check, {{FaultKind::write_at, {32, 28}}, {FaultKind::write, {32, 28}}});
    std::cout << "korcmd into an image sweep: " << figures.summary() << "; fsck.fat runs "
              << kor::testing::image_fsck_runs() << "\n"
              << first_findings(figures.deferred);
    EXPECT_TRUE(figures.findings.empty()) << first_findings(figures.findings);
    EXPECT_EQ(figures.faults, figures.runs - 1);
}

// The same copy into an ImageDisk file, whose write-back makes a new file
// beside it and renames it over the image: after every failure the file is
// either as it was or a whole diskette (read back by dsktrans, then held to
// the raw image's invariants), the new file beside it stays only after a
// stop, and nothing else changes. A write-back that fails fails the copy.
TEST(KorcmdFaultSweep, ACopyIntoAnImageDiskFileLeavesItOldOrWhole) {
    if (const std::string missing = kor::testing::missing_fat_tools(); !missing.empty()) GTEST_SKIP() << missing;
    if (!archival_images_supported()) GTEST_SKIP() << "built without LibDsk";
    if (kor::testing::fat_tool("dsktrans").empty()) GTEST_SKIP() << "no dsktrans (libdsk-utils)";
    const std::string data = pattern(20000, 1);
    const std::string raw = kor::testing::image_bytes(
        kor::testing::diskette_geometry(360),
        {{"KEEP.TXT", pattern(3000, 2)}, {"SUB\\STORY.TXT", pattern(1500, 3)}, {"SUB\\DATA.BIN", pattern(7000, 4)}});
    const std::string start = kor::testing::dsktrans_bytes(raw, "raw", "imd");
    ASSERT_FALSE(start.empty());
    const auto scenario = copy_into("a.imd", start, data);
    const kor::testing::ImageUnderSweep image{
        "a.imd", raw, 0, [](const std::string& path) { return path == "SUB\\DATA.BIN"; }};
    auto check = [&](const SweepRun& clean, const SweepRun& run, std::vector<std::string>* findings) {
        if (kor::testing::subtree(run.tree, "c/") != kor::testing::subtree(clean.tree, "c/")) {
            findings->push_back(run.label() + ": the source changed");
        }
        for (const auto& [rel, bytes] : run.tree) {
            if (rel != "c" && rel.compare(0, 2, "c/") != 0 && rel.compare(0, 5, "a.imd") != 0) {
                findings->push_back(run.label() + ": " + rel + " appeared");
            }
        }
        kor::testing::check_archival_image(run, image, start, "imd", findings);
    };
    // A write-back writes the whole file again: one that holds the same
    // sectors is the same result, whatever LibDsk put in its header.
    auto accept = [&](const SweepRun& clean, const SweepRun& run) {
        return run.out == clean.out && kor::testing::archival_as_sectors(run, {"a.imd"}, "imd").tree ==
                                           kor::testing::archival_as_sectors(clean, {"a.imd"}, "imd").tree;
    };
    const kor::testing::SweepFigures figures = kor::testing::run_sweep(
        scenario, check, {{FaultKind::write, {32, 28}}, {FaultKind::write_diskette, {32, 28}}}, accept);
    std::cout << "korcmd into an ImageDisk file sweep: " << figures.summary() << "\n"
              << first_findings(figures.deferred);
    EXPECT_TRUE(figures.findings.empty()) << first_findings(figures.findings);
    EXPECT_EQ(figures.faults, figures.runs - 1);
    EXPECT_GT(figures.calls[static_cast<int>(FaultKind::write_diskette)], 0) << "no write-back was swept";
}

}  // namespace
}  // namespace kor::korcmd
