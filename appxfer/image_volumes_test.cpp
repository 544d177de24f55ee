// End to end: the built appxfer on diskette images that Debian's own tools
// made (mkfs.fat) and filled (mmd, mcopy), read back with mcopy and checked
// with fsck.fat -n.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "appxfer/testing/transfer_machine.h"
#include "tests/support/fat_tools.h"
#include "tests/support/vhd_tools.h"
#include "tests/support/scratch_medium.h"
#include "tests/support/image_trace.h"
#include "tests/support/loop_device.h"

namespace kor::appxfer {
namespace {

using kor::testing::host_file_state;
using kor::testing::HostFileState;
using kor::testing::ListSpec;
using kor::testing::RunResult;
using kor::testing::ToolImage;
using testing::copy_line;
using testing::entries_of;
using testing::host_exists;
using testing::host_file;
using testing::list_bill;
using testing::Machine;
using testing::request_lines;
using testing::timer_line;
using testing::transcript;

using Names = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

#define SKIP_WITHOUT_FAT_TOOLS()                                        \
    do {                                                                \
        const std::string missing = kor::testing::missing_fat_tools();  \
        if (!missing.empty()) GTEST_SKIP() << missing;                  \
    } while (0)

std::string pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + i / 509) & 0xFF);
    return s;
}

// The images hold FAT stamps in local time, as mtools wrote them: the
// programs must see the same time zone as the tools.
std::map<std::string, std::string> zone_env() {
    if (const char* tz = std::getenv("TZ")) return {{"TZ", tz}};
    return {};
}

// C: a folder; A: the images, in set order. A run still going after 20
// seconds is killed (status 137): no run here comes near that.
RunResult run_on(Machine& m, const std::vector<const ToolImage*>& images, const std::vector<std::string>& args,
                 const std::string& input, const std::string& mode = "1",
                 std::map<std::string, std::string> env = {}) {
    m.a.clear();
    for (const ToolImage* image : images) m.a.push_back(image->path);
    for (const auto& [k, v] : zone_env()) env[k] = v;
    env["KOR_DRIVES"] = m.drives();
    env["KOR_MACHINE_MODE"] = mode;
    return kor::testing::run_program(kor::testing::program_path("appxfer"), args, env, m.c, input, "", 20000);
}

// Stamps that a FAT directory entry holds exactly (even seconds).
constexpr std::int64_t stamp_1 = 700000000;
constexpr std::int64_t stamp_2 = 710000000;

// A two-diskette set as the authoring product writes one, made with mtools:
// MYAPP.!ap with its volume marker on each image, the bill on the first,
// HUGE._ST begun on the first and continued under the same name on the
// second, the end marker on the second.
struct TwoImageSet {
    std::unique_ptr<ToolImage> d1 = ToolImage::diskette(1440);
    std::unique_ptr<ToolImage> d2 = ToolImage::diskette(1440);
    std::string bill = list_bill({{"F", "STORY", "INTRO"},
                                  {"F", "STORY", "HUGE"},
                                  {"F", "IMAGE", "TAIL"},
                                  {"F", "AUDIO", "BELL"}})
                           .bytes;
    std::string huge = pattern(1500000, 1);
    static constexpr std::size_t first_part = 1300000;

    TwoImageSet() {
        d1->mmd("::/MYAPP.!ap");
        d1->mcopy_in_tree({{"MYAPP.!ap\\volume", "1\r\n"},
                           {"MYAPP.!ap\\MYAPP._bm", bill},
                           {"MYAPP.!ap\\INTRO._ST", "intro story"},
                           {"MYAPP.!ap\\HUGE._ST", huge.substr(0, first_part)}},
                          stamp_1);
        d2->mmd("::/MYAPP.!ap");
        d2->mcopy_in_tree({{"MYAPP.!ap\\volume", "2\r\n"},
                           {"MYAPP.!ap\\HUGE._ST", huge.substr(first_part)},
                           {"MYAPP.!ap\\TAIL._IM", pattern(5000, 2)},
                           {"MYAPP.!ap\\BELL._AU", "bell audio"},
                           {"MYAPP.!ap\\BELL._AD", pattern(513, 3)},
                           {"MYAPP.!ap\\last", ""}},
                          stamp_2);
    }
};

TEST(ImageVolumes, RestoresATwoImageSetWithAFileContinuedOverBoth) {
    SKIP_WITHOUT_FAT_TOOLS();
    const TwoImageSet set;
    struct Case {
        const char* name;
        bool read_only;
        const char* mode;
    };
    // A restore only reads: it works the same from write-protected images.
    // Under DOS korcmd copies each file, and must find the second image in
    // A: after the change, as appxfer does.
    const Case cases[] = {
        {"writable images", false, "1"},
        {"writable images, every file through korcmd", false, "0"},
        {"read-only images", true, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.read_only) {
            ASSERT_EQ(::chmod(set.d1->path.c_str(), 0444), 0);
            ASSERT_EQ(::chmod(set.d2->path.c_str(), 0444), 0);
        }
        const HostFileState before_1 = host_file_state(set.d1->path), before_2 = host_file_state(set.d2->path);
        Machine m(0);

        const RunResult r = run_on(m, {set.d1.get(), set.d2.get()}, {"A:MYAPP", "C:NEWAPP"}, "x", c.mode);

        const std::string to = "C:\\NEWAPP.!ap";
        auto copy = [&](const char* name) { return copy_line(std::string("A:\\MYAPP.!ap\\") + name, to); };
        EXPECT_EQ(transcript(r.out), copy("MYAPP._bm") + copy("INTRO._ST") + copy("HUGE._ST") + request_lines(2) +
                                         copy("HUGE._ST") + copy("TAIL._IM") + copy("BELL._AU") + copy("BELL._AD") +
                                         timer_line);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        const std::string target = m.c + "/NEWAPP.!ap";
        EXPECT_EQ(entries_of(target),
                  (Names{"BELL._AD", "BELL._AU", "HUGE._ST", "INTRO._ST", "NEWAPP._bm", "TAIL._IM"}));
        EXPECT_TRUE(host_file(target + "/HUGE._ST") == set.huge) << "the two parts joined byte for byte";
        EXPECT_EQ(host_file(target + "/INTRO._ST"), "intro story");
        EXPECT_TRUE(host_file(target + "/TAIL._IM") == pattern(5000, 2));
        EXPECT_EQ(host_file(target + "/BELL._AU"), "bell audio");
        EXPECT_TRUE(host_file(target + "/BELL._AD") == pattern(513, 3));
        EXPECT_EQ(host_file(target + "/NEWAPP._bm").size(), set.bill.size());
        EXPECT_EQ(kor::testing::host_mtime(target + "/HUGE._ST"), stamp_1) << "a joined file keeps its first part's";
        EXPECT_EQ(kor::testing::host_mtime(target + "/TAIL._IM"), stamp_2);
        EXPECT_EQ(host_file_state(set.d1->path), before_1) << "a source image is only read";
        EXPECT_EQ(host_file_state(set.d2->path), before_2) << "a source image is only read";
    }
}

// A DOSBox user's configuration as the drive map: the same set, named
// relatively and quoted as such files name images, restored as above.
TEST(ImageVolumes, RestoresATwoImageSetMountedByADosboxConfiguration) {
    SKIP_WITHOUT_FAT_TOOLS();
    const TwoImageSet set;
    Machine m(0);
    const std::string conf_dir = m.tmp.make_dir("dosbox");
    std::filesystem::copy_file(set.d1->path, conf_dir + "/disk 1.img");
    const std::string conf = m.tmp.write_file("dosbox/dosbox.conf", "[sdl]\r\nfullscreen=false\r\n\r\n[AUTOEXEC]\r\n# the set\r\n"
                                        "mount C \"" + m.c + "\"\r\nimgmount a \"disk 1.img\" " + set.d2->path +
                                        " -t floppy\r\nc:\r\n");
    std::map<std::string, std::string> env = zone_env();
    env["KOR_DOSBOX_CONF"] = conf;
    env["KOR_MACHINE_MODE"] = "1";

    const RunResult r = kor::testing::run_program(kor::testing::program_path("appxfer"), {"A:MYAPP", "C:NEWAPP"},
                                                  env, m.c, "x", "", 20000);

    const std::string to = "C:\\NEWAPP.!ap";
    auto copy = [&](const char* name) { return copy_line(std::string("A:\\MYAPP.!ap\\") + name, to); };
    EXPECT_EQ(transcript(r.out), copy("MYAPP._bm") + copy("INTRO._ST") + copy("HUGE._ST") + request_lines(2) +
                                     copy("HUGE._ST") + copy("TAIL._IM") + copy("BELL._AU") + copy("BELL._AD") +
                                     timer_line);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(host_file(m.c + "/NEWAPP.!ap/HUGE._ST") == set.huge) << "the two parts joined byte for byte";
}

// A continued file whose second part does not fit: the failed append is
// taken back, so the target holds its first part exactly (never a file
// half-joined that could pass for the whole), on an image C: and on a
// folder C: on a small file system.
TEST(ImageVolumes, AContinuationThatDoesNotFitIsCutBackToTheFirstPart) {
    SKIP_WITHOUT_FAT_TOOLS();
    const TwoImageSet set;
    kor::testing::ScratchMedium medium("size=1400k");
    for (bool image : {true, false}) {
        SCOPED_TRACE(image ? "C: an image" : "C: a folder");
        if (!image && !medium.mounted) GTEST_SKIP() << medium.why_not;
        auto c_image = ToolImage::diskette(1440);
        const std::string c = image ? c_image->path : medium.path();
        std::map<std::string, std::string> env = zone_env();
        env["KOR_DRIVES"] = "C=" + c + ";A=" + set.d1->path + "|" + set.d2->path;
        const RunResult r = kor::testing::run_program(kor::testing::program_path("appxfer"), {"A:MYAPP", "C:NEWAPP"},
                                                      env, set.d1->dir.path, "x", "", 20000);
        EXPECT_EQ(r.status, 1);
        const std::string ending = request_lines(2) + copy_line("A:\\MYAPP.!ap\\HUGE._ST", "C:\\NEWAPP.!ap") +
                                   "Q32  Data cyclic redundancy error occured\n" + timer_line;
        const std::string shown = transcript(r.out);
        EXPECT_TRUE(shown.size() > ending.size() && shown.substr(shown.size() - ending.size()) == ending) << shown;
        std::string joined;
        if (image) {
            bool ok = false;
            joined = c_image->mcopy_out("::/NEWAPP.!AP/HUGE._ST", &ok);
            EXPECT_TRUE(ok);
            EXPECT_EQ(c_image->fsck_report(), "") << "no cluster of the undone part is left claimed";
        } else {
            joined = host_file(c + "/NEWAPP.!ap/HUGE._ST");
        }
        EXPECT_EQ(joined.size(), TwoImageSet::first_part);
        EXPECT_TRUE(joined == set.huge.substr(0, TwoImageSet::first_part));
    }
}

// An application on the hard disk C: (a folder), the way a save finds it.
void make_app(const std::string& c, const std::string& bill, const Files& files) {
    Machine::put(c, "MYAPP.!ap/volume", "1\r\n");
    Machine::put(c, "MYAPP.!ap/MYAPP._bm", bill);
    for (const auto& [name, bytes] : files) {
        Machine::put(c, "MYAPP.!ap/" + name, bytes);
        kor::testing::set_host_mtime(c + "/MYAPP.!ap/" + name, stamp_1 + 1);  // stored as stamp_1
    }
}

const std::vector<ListSpec> saved_records = {{"F", "STORY", "CASTLE"}, {"F", "IMAGE", "HALL"},
                                             {"F", "AUDIO", "BELL"}};
const Files saved_files = {{"CASTLE._ST", "castle story"},
                           {"HALL._IM", pattern(100000, 4)},
                           {"BELL._AU", pattern(1024, 5)},
                           {"BELL._AD", pattern(1025, 6)}};
const Names saved_listing = {"::/NEWAPP.!AP/",         "::/NEWAPP.!AP/NEWAPP._BM", "::/NEWAPP.!AP/CASTLE._ST",
                             "::/NEWAPP.!AP/HALL._IM", "::/NEWAPP.!AP/BELL._AU",   "::/NEWAPP.!AP/BELL._AD"};

// What mcopy reads back of the saved application equals what was saved,
// and fsck.fat finds nothing to say.
void expect_saved(const ToolImage& image, const std::string& bill) {
    EXPECT_EQ(image.mdir_all(), saved_listing) << "only the application in the root: the temporary bill is gone";
    const Files out = image.mcopy_out_all();
    for (const auto& [name, bytes] : saved_files) {
        auto it = out.find("NEWAPP.!AP\\" + name);
        ASSERT_NE(it, out.end()) << name;
        EXPECT_TRUE(it->second == bytes) << name;
    }
    auto it = out.find("NEWAPP.!AP\\NEWAPP._BM");
    ASSERT_NE(it, out.end());
    EXPECT_EQ(it->second.size(), bill.size());
    EXPECT_NE(it->second.find("A:\\NEWAPP.!ap\\NEWAPP._bm"), std::string::npos) << "the bill records its new place";
    EXPECT_EQ(image.fsck_report(), "");
    auto volume = image.mount();
    ASSERT_TRUE(volume);
    HostStat st;
    ASSERT_EQ(volume->stat({"NEWAPP.!AP", "HALL._IM"}, &st), 0);
    EXPECT_EQ(st.mtime_sec, stamp_1) << "the source's stamp, to the 2 seconds a FAT entry holds";
}

TEST(ImageVolumes, SavesOntoABlankImageOfEachDisketteFormat) {
    SKIP_WITHOUT_FAT_TOOLS();
    const kor::testing::BuiltBill bill = list_bill(saved_records);
    for (const unsigned kilobytes : {360u, 720u, 1440u, 2880u}) {
        SCOPED_TRACE(std::to_string(kilobytes) + " KB");
        auto image = ToolImage::diskette(kilobytes);
        Machine m(0);
        make_app(m.c, bill.bytes, saved_files);

        const RunResult r = run_on(m, {image.get()}, {"C:MYAPP", "A:NEWAPP"}, "");

        const std::string to = "A:\\NEWAPP.!ap";
        EXPECT_EQ(transcript(r.out), copy_line("C:\\MYAPP.!ap\\MYAPP._bm", to) +
                                         copy_line("C:\\MYAPP.!ap\\CASTLE._ST", to) +
                                         copy_line("C:\\MYAPP.!ap\\HALL._IM", to) +
                                         copy_line("C:\\MYAPP.!ap\\BELL._AU", to) +
                                         copy_line("C:\\MYAPP.!ap\\BELL._AD", to) + timer_line);
        EXPECT_EQ(r.status, 1);
        expect_saved(*image, bill.bytes);
    }
}

// A save into a fixed VHD (an emulator's hard disk) as A:: qemu-img reads
// back what the FAT tools then find, and the footer stays valid.
TEST(ImageVolumes, SavesIntoAFixedVhd) {
    SKIP_WITHOUT_FAT_TOOLS();
    if (!kor::testing::missing_qemu_img().empty()) GTEST_SKIP() << kor::testing::missing_qemu_img();
    const kor::testing::BuiltBill bill = list_bill(saved_records);
    auto raw = ToolImage::hard_disk(16);
    ToolImage vhd;
    vhd.path = raw->dir.path + "/disk.vhd";
    ASSERT_TRUE(kor::testing::raw_to_vhd(raw->path, vhd.path, "fixed"));
    Machine m(0);
    make_app(m.c, bill.bytes, saved_files);

    const RunResult r = run_on(m, {&vhd}, {"C:MYAPP", "A:NEWAPP"}, "");

    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(copy_line("C:\\MYAPP.!ap\\BELL._AD", "A:\\NEWAPP.!ap")), std::string::npos) << r.out;
    EXPECT_EQ(kor::testing::vhd_structure_report(vhd.path), "");
    ASSERT_TRUE(kor::testing::vhd_to_raw(vhd.path, raw->path));
    expect_saved(*raw, bill.bytes);
}

// Outside OS/2 protected mode every file goes through the command
// processor: korcmd (here behind a wrapper that logs each command) opens
// the image appxfer is writing, between appxfer's own operations.
TEST(ImageVolumes, CopiesThroughKorcmdIntoAnImage) {
    SKIP_WITHOUT_FAT_TOOLS();
    const kor::testing::BuiltBill bill = list_bill(saved_records);
    for (const char* mode : {"0", "2"}) {
        SCOPED_TRACE(std::string("mode ") + mode);
        auto image = ToolImage::diskette(1440);
        Machine m(0);
        make_app(m.c, bill.bytes, saved_files);
        const std::string log = m.tmp.path + "/commands.log";
        const std::string wrapper = m.tmp.write_file(
            "korcmd.sh", "#!/bin/sh\nprintf '%s\\n' \"$*\" >>'" + log + "'\nexec '" +
                             kor::testing::program_path("korcmd") + "' \"$@\"\n");
        ASSERT_EQ(::chmod(wrapper.c_str(), 0755), 0);

        const RunResult r = run_on(m, {image.get()}, {"C:MYAPP", "A:NEWAPP"}, "", mode, {{"COMSPEC", wrapper}});

        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(transcript(r.out).ends_with(copy_line("C:\\MYAPP.!ap\\BELL._AD", "A:\\NEWAPP.!ap") + timer_line))
            << r.out;
        EXPECT_EQ(host_file(log), "/c copy C:\\MYAPP.!ap\\MYAPP._bm A:\\NEWAPP.!ap\\MYAPP._bm >c:\\e.!\n"
                                  "/c copy C:\\MYAPP.!ap\\CASTLE._ST A:\\NEWAPP.!ap\\CASTLE._ST >c:\\e.!\n"
                                  "/c copy C:\\MYAPP.!ap\\HALL._IM A:\\NEWAPP.!ap\\HALL._IM >c:\\e.!\n"
                                  "/c copy C:\\MYAPP.!ap\\BELL._AU A:\\NEWAPP.!ap\\BELL._AU >c:\\e.!\n"
                                  "/c copy C:\\MYAPP.!ap\\BELL._AD A:\\NEWAPP.!ap\\BELL._AD >c:\\e.!\n");
        EXPECT_FALSE(host_exists(m.c + "/e.!"));
        expect_saved(*image, bill.bytes);
    }
}

// Two saves of two applications of one name onto one diskette image: the
// first is held inside its first copy (its command processor waits), the
// second stops at once with 2634 and writes nothing, and the first ends
// with its own files whole. The first also shows that the command
// processor, which takes no application lock, writes while appxfer holds it.
TEST(ImageVolumes, ASecondSaveOntoTheSameImageStopsAtOnce) {
    SKIP_WITHOUT_FAT_TOOLS();
    const kor::testing::BuiltBill bill = list_bill(saved_records);
    auto image = ToolImage::diskette(1440);
    Machine m(0);
    make_app(m.c, bill.bytes, saved_files);
    Machine other(0);
    Files other_files = saved_files;
    for (auto& [name, bytes] : other_files) bytes = pattern(bytes.size() + 7000, 9);
    make_app(other.c, bill.bytes, other_files);

    const std::string started = m.tmp.path + "/started", go = m.tmp.path + "/go";
    const std::string wrapper = m.tmp.write_file(
        "korcmd.sh", "#!/bin/sh\nif [ ! -e '" + started + "' ]; then : >'" + started + "'; while [ ! -e '" + go +
                         "' ]; do sleep 0.02; done; fi\nexec '" + kor::testing::program_path("korcmd") +
                         "' \"$@\"\n");
    ASSERT_EQ(::chmod(wrapper.c_str(), 0755), 0);
    m.a = {image->path};
    std::map<std::string, std::string> env = zone_env();
    env["KOR_DRIVES"] = m.drives();
    env["KOR_MACHINE_MODE"] = "0";
    env["COMSPEC"] = wrapper;
    kor::testing::RunningProgram first;
    ASSERT_TRUE(kor::testing::start_program(&first, kor::testing::program_path("appxfer"), {"C:MYAPP", "A:NEWAPP"},
                                            env, m.c));
    bool held = false;
    for (int i = 0; i < 1000 && !held; ++i) {
        held = host_exists(started);
        if (!held) ::usleep(10000);
    }
    ASSERT_TRUE(held) << "the first save never reached its first copy";

    const RunResult second = run_on(other, {image.get()}, {"C:MYAPP", "A:NEWAPP"}, "");
    EXPECT_EQ(transcript(second.out),
              "Q634  Application A:\\NEWAPP.!ap is in use by another run; try again when it has finished.\n" +
                  timer_line);
    EXPECT_EQ(second.status, 1);

    kor::testing::write_bill_file(go, "");
    const RunResult& done = kor::testing::finish_program(first);
    EXPECT_EQ(done.status, 1);
    EXPECT_TRUE(transcript(done.out).ends_with(copy_line("C:\\MYAPP.!ap\\BELL._AD", "A:\\NEWAPP.!ap") + timer_line))
        << done.out;
    expect_saved(*image, bill.bytes);
}

// A save syncs the image after its last write of it, before the run ends.
TEST(ImageVolumes, ASaveSyncsTheImageAfterItsLastWrite) {
    SKIP_WITHOUT_FAT_TOOLS();
    const kor::testing::BuiltBill bill = list_bill(saved_records);
    auto image = ToolImage::diskette(1440);
    Machine m(0);
    make_app(m.c, bill.bytes, saved_files);
    m.a = {image->path};
    std::map<std::string, std::string> env = zone_env();
    env["KOR_DRIVES"] = m.drives();
    env["KOR_MACHINE_MODE"] = "1";
    const kor::testing::ImageTrace trace = kor::testing::trace_image_calls(
        image->path, kor::testing::program_path("appxfer"), {"C:MYAPP", "A:NEWAPP"}, env, m.c, "");
    if (!trace.skipped.empty()) GTEST_SKIP() << trace.skipped;
    EXPECT_EQ(trace.run.status, 1);
    EXPECT_TRUE(trace.synced_after_last_write()) << ::testing::PrintToString(trace.calls);
    expect_saved(*image, bill.bytes);
}

// A target image without room, or write-protected: the run stops with the
// message a diskette in that state gives (a copy's failed write is 32, a
// failed rewrite of the bill shows the full device), and the image stays a
// valid file system holding nothing of the application.
TEST(ImageVolumes, AFullOrWriteProtectedTargetImageStopsTheSave) {
    SKIP_WITHOUT_FAT_TOOLS();
    const kor::testing::BuiltBill bill = list_bill(saved_records);
    const std::int64_t bill_clusters = static_cast<std::int64_t>((bill.bytes.size() + 1023) / 1024);
    struct Case {
        const char* name;
        const char* mode;
        std::int64_t free_clusters;  // left by a filler file; -1: none, the image read-only
        std::string ending;          // of the output, before the running time
        Names left;                  // what stays of the application (the copies before the failure)
    };
    const std::string to = "A:\\NEWAPP.!ap";
    const std::string bill_line = copy_line("C:\\MYAPP.!ap\\MYAPP._bm", to);
    const std::string cannot_open = "Q623  Unable to open target file\n";
    const std::string failed_write = "Q32  Data cyclic redundancy error occured\n";
    // The directory takes a cluster, the bill and its temporary rewrite
    // copy in the root bill_clusters each, the rewrite's result replaces
    // the bill; then CASTLE._ST needs one cluster and HALL._IM 98.
    const std::string members = bill_line + copy_line("C:\\MYAPP.!ap\\CASTLE._ST", to) +
                                copy_line("C:\\MYAPP.!ap\\HALL._IM", to);
    const Names bill_left = {"::/NEWAPP.!AP/", "::/NEWAPP.!AP/NEWAPP._BM"};
    const Names members_left = {"::/NEWAPP.!AP/", "::/NEWAPP.!AP/NEWAPP._BM", "::/NEWAPP.!AP/CASTLE._ST"};
    const Case cases[] = {
        {"no room for the directory", "1", 0, bill_line + cannot_open, {}},
        {"room for the directory only", "1", 1, bill_line + failed_write, {}},
        {"room for the bill but not its rewrite", "1", 1 + bill_clusters, bill_line + "Q28  The device is full\n",
         bill_left},
        {"a member file does not fit", "1", 1 + 2 * bill_clusters + 3, members + failed_write, members_left},
        {"a member file does not fit, through korcmd", "0", 1 + 2 * bill_clusters + 3,
         members + "Insufficient disk space\nQ817  Copy failed program aborted.\n", members_left},
        {"write-protected", "1", -1, bill_line + cannot_open, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = ToolImage::diskette(360);  // clusters of 1,024 bytes
        image->mcopy_in("README.TXT", "already here", "::/", stamp_1);
        if (c.free_clusters >= 0) {
            const std::uint64_t fill = image->free_bytes() - static_cast<std::uint64_t>(c.free_clusters) * 1024;
            image->mcopy_in("FILLER", std::string(fill, 'f'), "::/", stamp_1);
            ASSERT_EQ(image->free_bytes(), static_cast<std::uint64_t>(c.free_clusters) * 1024);
        } else {
            ASSERT_EQ(::chmod(image->path.c_str(), 0444), 0);
        }
        const Names listing = image->mdir_all();
        const HostFileState before = host_file_state(image->path);
        Machine m(0);
        make_app(m.c, bill.bytes, saved_files);

        const RunResult r = run_on(m, {image.get()}, {"C:MYAPP", "A:NEWAPP"}, "", c.mode);

        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(transcript(r.out), c.ending + timer_line);
        Names after = listing;
        after.insert(after.end(), c.left.begin(), c.left.end());
        EXPECT_EQ(image->mdir_all(), after) << "no partial copy stays";
        EXPECT_EQ(image->fsck_report(), "");
        if (c.free_clusters < 0) {
            EXPECT_EQ(host_file_state(image->path), before);
        }
    }
}

// Each message that leaves the user guessing gets one hint naming the host
// path and the cause; standard output is the same byte for byte with hints
// forced on (KOR_HINTS=1) and off (KOR_HINTS=0), and off nothing is added.
TEST(ImageVolumes, HintsNameTheHostPathAndTheCause) {
    SKIP_WITHOUT_FAT_TOOLS();
    const TwoImageSet set;
    const kor::testing::BuiltBill bill = list_bill(saved_records);
    struct Case {
        const char* name;
        std::function<std::string(Machine& m)> drives;  // KOR_DRIVES, after preparing m
        std::vector<std::string> args;
        std::vector<std::string> hints;  // what the hint lines hold, in order
    };
    std::unique_ptr<ToolImage> protected_image = ToolImage::diskette(360);
    ASSERT_EQ(::chmod(protected_image->path.c_str(), 0444), 0);
    std::unique_ptr<ToolImage> full_image = ToolImage::diskette(360);
    full_image->mcopy_in("FILLER", std::string(full_image->free_bytes() - 3 * 1024, 'f'), "::/", stamp_1);
    const std::string missing_d2 = set.d2->path + "X";
    const Case cases[] = {
        {"a mistyped second image of a set",
         [&](Machine& m) { return "C=" + m.c + ";A=" + set.d1->path + "|" + missing_d2; },
         {"A:MYAPP", "C:NEWAPP"},
         {"a key puts the next volume in A:, 2 of 2: " + missing_d2,
          "A: is " + missing_d2 + " (volume 2 of 2), which is not ready: no such folder or image"}},
        {"a hard-disk application without its volume file",
         [&](Machine& m) {
             make_app(m.c, bill.bytes, saved_files);
             ::unlink((m.c + "/MYAPP.!ap/volume").c_str());
             return "C=" + m.c + ";A=" + full_image->path;
         },
         {"C:MYAPP", "A:NEWAPP"},
         {"/c/MYAPP.!ap/volume does not exist; every application needs this volume file"}},
        {"a write-protected target image",
         [&](Machine& m) {
             make_app(m.c, bill.bytes, saved_files);
             return "C=" + m.c + ";A=" + protected_image->path;
         },
         {"C:MYAPP", "A:NEWAPP"},
         {"the image " + protected_image->path + " is write-protected"}},
        {"a full target image",
         [&](Machine& m) {
             make_app(m.c, bill.bytes, saved_files);
             return "C=" + m.c + ";A=" + full_image->path;
         },
         {"C:MYAPP", "A:NEWAPP"},
         {"the image " + full_image->path + " has ", " bytes free"}},
        {"an empty file as an image",
         [&](Machine& m) { return "C=" + m.c + ";A=" + Machine::put(m.c, "empty.img", ""); },
         {"A:MYAPP", "C:NEWAPP"},
         {"/c/empty.img, which is not ready: not a FAT12 or FAT16 disk image"}},
        {"a \"~\" in a path of KOR_DRIVES",
         [&](Machine& m) { return "C=" + m.c + ";A=~/disks/d1.img"; },
         {"A:MYAPP", "C:NEWAPP"},
         {"A: is ~/disks/d1.img, which is not ready: no such folder or image; KOR_DRIVES does not expand \"~\""}},
        {"a comma between entries of KOR_DRIVES",
         [&](Machine& m) { return "C=" + m.c + ",A=" + set.d1->path; },
         {"C:MYAPP", "C:NEWAPP"},
         {"C: is ", "no such folder or image; KOR_DRIVES separates entries with \";\", not \",\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string outputs[2];
        for (int shown = 0; shown < 2; ++shown) {
            Machine m(0);
            std::map<std::string, std::string> env = zone_env();
            env["KOR_DRIVES"] = c.drives(m);
            env["KOR_MACHINE_MODE"] = "1";
            env["KOR_HINTS"] = shown ? "1" : "0";
            const RunResult r =
                kor::testing::run_program(kor::testing::program_path("appxfer"), c.args, env, m.c, "x", "", 20000);
            EXPECT_EQ(r.status, 1);
            outputs[shown] = transcript(r.out);
            if (!shown) {
                EXPECT_EQ(r.err, "");
                continue;
            }
            std::size_t at = 0;
            for (const std::string& part : c.hints) {
                at = r.err.find(part, at);
                ASSERT_NE(at, std::string::npos) << part << " in " << r.err;
            }
            EXPECT_EQ(r.err.rfind("hint: ", 0), 0u) << r.err;
        }
        EXPECT_EQ(outputs[1], outputs[0]);
    }
}

// An image another program holds locked: after the bounded wait the drive
// is not ready, standard output says no more than that, and the hint names
// the image and the lock.
TEST(ImageVolumes, AHintNamesTheLockOfAnotherProgram) {
    SKIP_WITHOUT_FAT_TOOLS();
    const TwoImageSet set;
    const int other = ::open(set.d1->path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);  // another open file: as another program
    Machine m(0);
    std::map<std::string, std::string> env = zone_env();
    env["KOR_DRIVES"] = "C=" + m.c + ";A=" + set.d1->path;
    env["KOR_HINTS"] = "1";
    const RunResult r =
        kor::testing::run_program(kor::testing::program_path("appxfer"), {"A:MYAPP", "C:NEWAPP"}, env, m.c, "", "", 20000);
    ::close(other);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(transcript(r.out), "\nQ823  Drive A: is not ready.\n");
    EXPECT_EQ(r.err, "hint: A: is " + set.d1->path + ", which is not ready: the image is locked by another program\n");
}

// A damaged set: the run ends with a message, in good time, and neither
// image is written. A volume that cannot be read is an empty drive; a
// broken chain or directory is a file that cannot be opened.
TEST(ImageVolumes, ADamagedSourceImageEndsTheRunWithAMessage) {
    SKIP_WITHOUT_FAT_TOOLS();
    using Damage = void (*)(const TwoImageSet&);
    struct Case {
        const char* name;
        Damage damage;
        std::string transcript;
    };
    const std::string to = "C:\\NEWAPP.!ap";
    auto copy = [&](const char* name) { return copy_line(std::string("A:\\MYAPP.!ap\\") + name, to); };
    const std::string first_files = copy("MYAPP._bm") + copy("INTRO._ST") + copy("HUGE._ST");
    const std::string cannot_open = "Q622  Unable to open source file\n" + timer_line;
    const std::string no_marker = "Q624  Unable to open volume marker file A:\\MYAPP.!ap\\volume.\n" + timer_line;
    const Case cases[] = {
        {"random bytes in the first image's boot sector", [](const TwoImageSet& s) { s.d1->scramble_boot_sector(7); },
         "\nQ823  Drive A: is not ready.\n"},
        {"random bytes in the second image's boot sector",
         [](const TwoImageSet& s) { s.d2->scramble_boot_sector(8); }, first_files + request_lines(2) + no_marker},
        {"a chain looping back",
         [](const TwoImageSet& s) {
             const auto chain = s.d1->clusters_of("::/MYAPP.!ap/HUGE._ST");
             s.d1->set_fat_entry(chain[40], chain[3]);
         },
         first_files + cannot_open},
        {"a cluster out of range",
         [](const TwoImageSet& s) {
             const auto chain = s.d1->clusters_of("::/MYAPP.!ap/HUGE._ST");
             s.d1->set_fat_entry(chain[2], 0xFF0);
         },
         first_files + cannot_open},
        {"the continuation's chain looping on itself",
         [](const TwoImageSet& s) {
             const auto chain = s.d2->clusters_of("::/MYAPP.!ap/HUGE._ST");
             s.d2->set_fat_entry(chain[5], chain[5]);
         },
         first_files + request_lines(2) + copy("HUGE._ST") + cannot_open},
        {"the application directory's chain looping",
         [](const TwoImageSet& s) {
             const auto chain = s.d1->clusters_of("::/MYAPP.!ap");
             s.d1->set_fat_entry(chain[0], chain[0]);
         },
         no_marker},
        {"the bill's first cluster out of range",
         [](const TwoImageSet& s) {
             const auto chain = s.d1->clusters_of("::/MYAPP.!ap/MYAPP._bm");
             s.d1->set_fat_entry(chain[0], 0xFF1);
         },
         copy("MYAPP._bm") + cannot_open},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TwoImageSet set;
        c.damage(set);
        const HostFileState before_1 = host_file_state(set.d1->path), before_2 = host_file_state(set.d2->path);
        Machine m(0);

        const RunResult r = run_on(m, {set.d1.get(), set.d2.get()}, {"A:MYAPP", "C:NEWAPP"}, "xxx");

        EXPECT_EQ(r.status, 1) << "137: it hung and was killed";
        EXPECT_EQ(transcript(r.out), c.transcript);
        EXPECT_EQ(host_file_state(set.d1->path), before_1);
        EXPECT_EQ(host_file_state(set.d2->path), before_2);
    }
}

}  // namespace
}  // namespace kor::appxfer

namespace kor::appxfer {
namespace {

// The save's target folder holds, at a listed name, a hard link to the
// host file of the image that is B:'s volume: writing there would destroy
// a mounted image, so the save stops at that file and the image stays as
// it was.
TEST(ImageVolumes, ASaveNeverWritesTheHostFileOfAMountedImage) {
    SKIP_WITHOUT_FAT_TOOLS();
    const kor::testing::BuiltBill bill = list_bill(saved_records);
    auto image = ToolImage::diskette(1440);
    image->mcopy_in("KEEP.TXT", "kept", "::/", stamp_1);
    Machine m(1);
    make_app(m.c, bill.bytes, saved_files);
    Machine::put(m.a[0], "NEWAPP.!ap/volume", "1\r\n");
    const std::string planted = m.a[0] + "/NEWAPP.!ap/HALL._IM";
    ASSERT_EQ(::link(image->path.c_str(), planted.c_str()), 0);
    const HostFileState before = host_file_state(image->path);

    const RunResult r = m.run({"C:MYAPP", "A:NEWAPP"}, "", "1", {{"KOR_DRIVES", m.drives() + ";B=" + image->path}});

    const std::string to = "A:\\NEWAPP.!ap";
    EXPECT_NE(r.out.find(copy_line("C:\\MYAPP.!ap\\HALL._IM", to) + "Q623  Unable to open target file\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(host_file_state(image->path), before) << "the image was not written";
    EXPECT_EQ(image->fsck_report(), "");
}


// Archival diskette images (ImageDisk, TeleDisk) made from raw images by
// LibDsk's dsktrans, the oracle both ways.
#ifdef KOR_HAVE_LIBDSK
namespace archival {

#define SKIP_WITHOUT_DSKTRANS()                                                              \
    do {                                                                                     \
        SKIP_WITHOUT_FAT_TOOLS();                                                            \
        if (kor::testing::fat_tool("dsktrans").empty()) GTEST_SKIP() << "no dsktrans (libdsk-utils)"; \
    } while (0)

// `raw` converted to the LibDsk format `type` ("imd", "tele") beside it.
std::unique_ptr<ToolImage> converted(const ToolImage& raw, const std::string& type, const std::string& name) {
    auto out = std::make_unique<ToolImage>();
    out->path = out->dir.path + "/" + name;
    const RunResult r = kor::testing::run_fat_tool("dsktrans", {"-itype", "raw", "-otype", type, raw.path, out->path});
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
}

// The raw sectors of an archival image, by dsktrans, for mtools to read.
std::unique_ptr<ToolImage> raw_of(const ToolImage& archival) {
    auto out = std::make_unique<ToolImage>();
    out->path = out->dir.path + "/back.img";
    const RunResult r = kor::testing::run_fat_tool("dsktrans", {"-otype", "raw", archival.path, out->path});
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
}

TEST(ArchivalImages, RestoresATwoDisketteSetOfImageDiskAndTeleDiskFiles) {
    SKIP_WITHOUT_DSKTRANS();
    const TwoImageSet set;
    for (const char* type : {"imd", "tele"}) {
        SCOPED_TRACE(type);
        auto d1 = converted(*set.d1, type, "DISK1.X");
        auto d2 = converted(*set.d2, type, "DISK2.X");
        const HostFileState before_1 = host_file_state(d1->path), before_2 = host_file_state(d2->path);
        Machine m(0);

        const RunResult r = run_on(m, {d1.get(), d2.get()}, {"A:MYAPP", "C:NEWAPP"}, "x");

        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        const std::string target = m.c + "/NEWAPP.!ap";
        EXPECT_EQ(entries_of(target),
                  (Names{"BELL._AD", "BELL._AU", "HUGE._ST", "INTRO._ST", "NEWAPP._bm", "TAIL._IM"}));
        EXPECT_TRUE(host_file(target + "/HUGE._ST") == set.huge) << "the two parts joined byte for byte";
        EXPECT_TRUE(host_file(target + "/BELL._AD") == pattern(513, 3));
        EXPECT_EQ(kor::testing::host_mtime(target + "/TAIL._IM"), stamp_2);
        EXPECT_EQ(host_file_state(d1->path), before_1) << "a source image is only read";
        EXPECT_EQ(host_file_state(d2->path), before_2) << "a source image is only read";
    }
}

// Each format on a blank made by dsktrans from a blank mkfs.fat diskette;
// what the save left is read back through dsktrans and mtools.
TEST(ArchivalImages, SavesOntoABlankArchivalImageWrittenBackInItsFormat) {
    SKIP_WITHOUT_DSKTRANS();
    const kor::testing::BuiltBill bill = list_bill(saved_records);
    for (const char* type : {"imd", "tele"}) {
        SCOPED_TRACE(type);
        auto blank = ToolImage::diskette(1440);
        auto image = converted(*blank, type, "BLANK.IMG");
        const std::string head = host_file(image->path).substr(0, 3);
        Machine m(0);
        make_app(m.c, bill.bytes, saved_files);

        const RunResult r = run_on(m, {image.get()}, {"C:MYAPP", "A:NEWAPP"}, "");

        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(host_file(image->path).substr(0, 3), head) << "written back in its own format";
        EXPECT_EQ(entries_of(image->dir.path), (Names{"BLANK.IMG"})) << "no new file left beside it";
        expect_saved(*raw_of(*image), bill.bytes);
    }
}

TEST(ArchivalImages, AWriteProtectedImageDiskFileStopsTheSaveUnchanged) {
    SKIP_WITHOUT_DSKTRANS();
    const kor::testing::BuiltBill bill = list_bill(saved_records);
    auto blank = ToolImage::diskette(1440);
    auto image = converted(*blank, "imd", "BLANK.IMD");
    ASSERT_EQ(::chmod(image->path.c_str(), 0444), 0);
    const HostFileState before = host_file_state(image->path);
    Machine m(0);
    make_app(m.c, bill.bytes, saved_files);

    const RunResult r = run_on(m, {image.get()}, {"C:MYAPP", "A:NEWAPP"}, "");

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(transcript(r.out), copy_line("C:\\MYAPP.!ap\\MYAPP._bm", "A:\\NEWAPP.!ap") +
                                     "Q623  Unable to open target file\n" + timer_line);
    EXPECT_EQ(host_file_state(image->path), before);
}

}  // namespace archival
#endif

}  // namespace
}  // namespace kor::appxfer

namespace kor::appxfer {
namespace {

using kor::testing::LoopDevice;

#define SKIP_WITHOUT_LOOP(device)                                  \
    do {                                                           \
        if ((device).path.empty()) GTEST_SKIP() << (device).why_not; \
    } while (0)

std::string restore_transcript() {
    const std::string to = "C:\\NEWAPP.!ap";
    auto copy = [&](const char* name) { return copy_line(std::string("A:\\MYAPP.!ap\\") + name, to); };
    return copy("MYAPP._bm") + copy("INTRO._ST") + copy("HUGE._ST") + request_lines(2) + copy("HUGE._ST") +
           copy("TAIL._IM") + copy("BELL._AU") + copy("BELL._AD") + timer_line;
}

std::map<std::string, std::string> device_env(const Machine& m, const std::string& a, const char* mode = "1") {
    std::map<std::string, std::string> env = zone_env();
    env["KOR_DRIVES"] = "C=" + m.c + ";A=" + a;
    env["KOR_MACHINE_MODE"] = mode;
    return env;
}

TEST(BlockDeviceVolumes, RestoresFromTwoLoopDevices) {
    SKIP_WITHOUT_FAT_TOOLS();
    const TwoImageSet set;
    const LoopDevice d1(set.d1->path);
    SKIP_WITHOUT_LOOP(d1);
    const LoopDevice d2(set.d2->path);
    SKIP_WITHOUT_LOOP(d2);
    // Under DOS korcmd copies each file: it must be able to open the device
    // that appxfer opened exclusively.
    for (const char* mode : {"1", "0"}) {
        SCOPED_TRACE(mode);
        Machine m(0);
        const RunResult r = kor::testing::run_program(kor::testing::program_path("appxfer"), {"A:MYAPP", "C:NEWAPP"},
                                                      device_env(m, d1.path + "|" + d2.path, mode), m.c, "x", "", 20000);

        EXPECT_EQ(transcript(r.out), restore_transcript());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(host_file(m.c + "/NEWAPP.!ap/HUGE._ST") == set.huge) << "the two parts joined byte for byte";
        EXPECT_TRUE(host_file(m.c + "/NEWAPP.!ap/TAIL._IM") == pattern(5000, 2));
    }
}

// A save onto a blank diskette in a device, appxfer's own copies and
// korcmd's: the image behind it then holds exactly what was saved.
TEST(BlockDeviceVolumes, SavesOntoABlankDiskette) {
    SKIP_WITHOUT_FAT_TOOLS();
    const kor::testing::BuiltBill bill = list_bill(saved_records);
    for (const char* mode : {"1", "0"}) {
        SCOPED_TRACE(mode);
        auto image = ToolImage::diskette(1440);
        {
            const LoopDevice drive(image->path);
            SKIP_WITHOUT_LOOP(drive);
            Machine m(0);
            make_app(m.c, bill.bytes, saved_files);
            const RunResult r = kor::testing::run_program(kor::testing::program_path("appxfer"), {"C:MYAPP", "A:NEWAPP"},
                                                          device_env(m, drive.path, mode), m.c, "", "", 20000);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(transcript(r.out).find("failed"), std::string::npos) << r.out;
        }
        expect_saved(*image, bill.bytes);
    }
}

// One drive, one device path, two diskettes: the second is put in (the
// loop device re-pointed) while appxfer waits at its request. That only
// works when appxfer has closed the device for the wait, and appxfer then
// reads the second diskette afresh, nothing of the first kept.
TEST(BlockDeviceVolumes, RestoresFromOneLoopDeviceWhoseDisketteIsChangedAtTheRequest) {
    SKIP_WITHOUT_FAT_TOOLS();
    const TwoImageSet set;
    const LoopDevice drive(set.d1->path);
    SKIP_WITHOUT_LOOP(drive);
    Machine m(0);
    kor::testing::RunningProgram run;
    ASSERT_TRUE(kor::testing::start_program(&run, kor::testing::program_path("appxfer"), {"A:MYAPP", "C:NEWAPP"},
                                            device_env(m, drive.path), m.c));
    ASSERT_TRUE(kor::testing::wait_for_output(run, "Insert diskette 2")) << run.result.out;
    ASSERT_TRUE(kor::testing::wait_for_output(run, "\n", 2000));  // the request's lines are out
    EXPECT_TRUE(drive.repoint(set.d2->path)) << "the device is still held at the request";
    kor::testing::send_input(run, "x");
    const RunResult& r = kor::testing::finish_program(run, 20000);

    EXPECT_EQ(transcript(r.out), restore_transcript());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(host_file(m.c + "/NEWAPP.!ap/HUGE._ST") == set.huge) << "the two parts joined byte for byte";
    EXPECT_TRUE(host_file(m.c + "/NEWAPP.!ap/TAIL._IM") == pattern(5000, 2));
}

}  // namespace
}  // namespace kor::appxfer
