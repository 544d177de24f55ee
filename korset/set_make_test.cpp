#include "korset/set_make.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <initializer_list>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/ascii.h"
#include "common/program_end.h"
#include "korset/testing/set_fixture.h"
#include "tests/support/fat_image_builder.h"
#include "tests/support/host_calls.h"

namespace kor::korset {
namespace {

using fixtures::AppFile;

// `text` with each mark ("$D1") replaced by its volume's path.
std::string with_paths(std::string text, std::initializer_list<std::pair<std::string, std::string>> marks) {
    for (const auto& [mark, path] : marks) {
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + path.size())) {
            text.replace(at, mark.size(), path);
        }
    }
    return text;
}

// A scratch folder and a fake host, the application MYAPP of `files` in
// the folder c, mapped as C:.
struct MakeRig {
    testing::TempDir tmp;
    testing::FakeHost fake = testing::make_fake_host();
    std::string source;
    explicit MakeRig(const std::vector<AppFile>& files) : source(tmp.make_dir("c")) {
        fixtures::write_app(source, files);
        testing::map_drive(fake.machine, 'C', {source});
    }
};

// A failure while a set is written stops make at once: the failing
// volume's half-written file goes, and the volumes after it are not
// touched (here a stale folder of an older set stays on volume 3).
TEST(SetMake, AFailureWhileWritingStopsAndWritesNothingMore) {
    enum class Fault { write_fails, space_shrinks };
    const struct {
        const char* label;
        Fault fault;
        std::string err;
    } cases[] = {
        {"the volume fills up", Fault::write_fails,
         "korset: A: volume 2 ($D2): writing A:\\MYAPP.!ap\\BIG._IM: the volume is full\n"
         "korset: the set is incomplete: only volume 1 is written\n"},
        {"another program took the space", Fault::space_shrinks,
         "korset: A: volume 2 ($D2) has 4,096 bytes free; its part of the set needs 362,496\n"
         "korset: A: volume 2 ($D2): not written: the volume is full\n"
         "korset: the set is incomplete: only volume 1 is written\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MakeRig rig({{"STORY", "CASTLE", 77}, {"IMAGE", "BIG", 800000}});
        auto& [tmp, fake, source] = rig;
        DosMachine& host = fake.machine;
        const std::string d1 = tmp.make_dir("d1"), d2 = tmp.make_dir("d2"), d3 = tmp.make_dir("d3");
        tmp.write_file("d3/MYAPP.!ap/OLD._ST", "an older set");
        testing::map_drive(host, 'A', {d1, d2, d3});

        std::set<int> failing;
        const auto real_open = fake.host.open_at;
        const auto real_write = fake.host.write;
        const auto real_space = fake.host.fs_space;
        fake.host.open_at = [&](int dir, const std::string& name, int flags, std::uint32_t mode, int* fd) {
            const int rc = real_open(dir, name, flags, mode, fd);
            const bool on_d2 = drive_of(host.drives, 'A')->current == 1;
            if (rc == 0 && c.fault == Fault::write_fails && on_d2 && name == "BIG._IM") failing.insert(*fd);
            return rc;
        };
        fake.host.write = [&](int fd, const void* buf, std::size_t n, std::size_t* put) {
            if (failing.count(fd)) {
                *put = 0;
                return 28;
            }
            return real_write(fd, buf, n, put);
        };
        fake.host.fs_space = [&](const std::string& path, std::uint64_t* free_bytes, std::uint64_t* total_bytes) {
            const int rc = real_space(path, free_bytes, total_bytes);
            // Once volume 1 is written, the plan stands.
            if (c.fault == Fault::space_shrinks && path == d2 && testing::host_file_exists(d1 + "/MYAPP.!ap/volume")) {
                *free_bytes = 4096;
            }
            return rc;
        };

        Application app;
        std::string error;
        ASSERT_TRUE(parse_application(host, "C:MYAPP", &app, &error));
        EXPECT_EQ(make_set(host, app, 'A', MakeOptions{false, 360 * 1024}), 1);

        EXPECT_EQ(fake.console->err, with_paths(c.err, {{"$D2", d2}}));
        EXPECT_EQ(fake.console->out.rfind("volume 1 of 3: ", 0), 0u) << fake.console->out;
        EXPECT_EQ(fake.console->out.find('\n'), fake.console->out.size() - 1) << fake.console->out;
        EXPECT_TRUE(testing::host_file_exists(d1 + "/MYAPP.!ap/BIG._IM"));
        EXPECT_FALSE(testing::host_file_exists(d2 + "/MYAPP.!ap/BIG._IM"));
        EXPECT_EQ(testing::read_host_file(d3 + "/MYAPP.!ap/OLD._ST"), "an older set");
    }
}

// Each volume of an image is written as one operation, its lock taken (and
// the image checked) as often for 40 files as for 10, and forced to the
// disk once when it is written: not once per file, nor never.
TEST(SetMake, AnImageIsLockedPerVolumeAndSyncedOnce) {
    std::map<std::size_t, std::map<std::string, int>> seen;
    for (const std::size_t files : {10, 40}) {
        std::vector<AppFile> app_files;
        for (std::size_t k = 1; k <= files; ++k) app_files.push_back({"STORY", "S" + std::to_string(k), 100});
        MakeRig rig(app_files);
        auto& [tmp, fake, source] = rig;
        DosMachine& host = fake.machine;
        const std::vector<std::uint8_t> blank = testing::make_fat_image(testing::diskette_geometry(1440));
        const std::string image = tmp.write_file("a.img", std::string(blank.begin(), blank.end()));
        testing::map_image_drive(host, 'A', {image});
        const auto counts = testing::count_host_calls(fake.host);

        Application app;
        std::string error;
        ASSERT_TRUE(parse_application(host, "C:MYAPP", &app, &error));
        ASSERT_EQ(make_set(host, app, 'A', MakeOptions{}), 0) << fake.console->err;
        EXPECT_EQ(fake.console->out.rfind("volume 1 of 1: ", 0), 0u) << fake.console->out;
        EXPECT_TRUE(fake.console->out.ends_with(" bytes, " + std::to_string(files + 1) + " files\n")) << fake.console->out;
        seen[files] = counts->by_member;
    }
    EXPECT_EQ(seen[10]["try_lock_image"], seen[40]["try_lock_image"]) << ::testing::PrintToString(seen);
    EXPECT_EQ(seen[10]["fstat"], seen[40]["fstat"]) << ::testing::PrintToString(seen);
    EXPECT_EQ(seen[40]["sync"], 1);
}

// On a drive's list of images the next image is written while the one
// before reaches the disk: its writing back is started when its volume is
// written, its sync waits until the next volume is written, and its
// progress line waits for its sync. A sync that fails then, or a failure
// while the next volume is written, still says how far the set got.
TEST(SetMake, AnImageReachesTheDiskWhileTheNextIsWritten) {
    enum class Fault { none, first_sync_fails, second_volume_fails };
    const struct {
        const char* label;
        Fault fault;
        int status;
        std::string out;  // the progress lines, their figures cut
        std::string err;
    } cases[] = {
        {"written", Fault::none, 0, "volume 1 of 2\nvolume 2 of 2\n", "korset: made C:MYAPP as a set: 2 volumes of A:"},
        {"the first image's sync fails", Fault::first_sync_fails, 1, "",
         "korset: A: volume 1 ($D1): forcing it to the medium: a read or write error\n"
         "korset: the set is not made: no volume of it is complete\n"},
        {"the second volume fails", Fault::second_volume_fails, 1, "volume 1 of 2\n",
         "korset: A: volume 2 ($D2): writing A:\\MYAPP.!ap\\BIG._IM: a read or write error\n"
         "korset: the set is incomplete: only volume 1 is written\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MakeRig rig({{"STORY", "CASTLE", 77}, {"IMAGE", "BIG", 2000000}});
        auto& [tmp, fake, source] = rig;
        DosMachine& host = fake.machine;
        const std::vector<std::uint8_t> blank = testing::make_fat_image(testing::diskette_geometry(1440));
        const std::string d1 = tmp.write_file("d1.img", std::string(blank.begin(), blank.end()));
        const std::string d2 = tmp.write_file("d2.img", std::string(blank.begin(), blank.end()));
        testing::map_image_drive(host, 'A', {d1, d2});

        // What happened, in order: "W1" a write of image 1, "B1" its writing
        // back started, "S1" its sync, "L1" volume 1's progress line.
        std::vector<std::string> events;
        std::map<int, std::string> image_of;
        const auto real_open_image = fake.host.open_image;
        fake.host.open_image = [&](const std::string& path, int* fd, bool* writable) {
            const int rc = real_open_image(path, fd, writable);
            if (rc == 0) image_of[*fd] = path == d1 ? "1" : "2";
            return rc;
        };
        const auto real_pwrite = fake.host.pwrite_at;
        fake.host.pwrite_at = [&](int fd, std::uint64_t at, const void* buf, std::size_t n, std::size_t* put) {
            if (c.fault == Fault::second_volume_fails && image_of[fd] == "2" && n >= 8192) {
                *put = 0;
                return 28;
            }
            if (events.empty() || events.back() != "W" + image_of[fd]) events.push_back("W" + image_of[fd]);
            return real_pwrite(fd, at, buf, n, put);
        };
        fake.host.start_writeback = [&](int fd) {
            events.push_back("B" + image_of[fd]);
            return 0;
        };
        const auto real_sync = fake.host.sync;
        fake.host.sync = [&](int fd) {
            events.push_back("S" + image_of[fd]);
            if (c.fault == Fault::first_sync_fails && image_of[fd] == "1") return 5;
            return real_sync(fd);
        };
        const auto real_out = fake.host.out;
        fake.host.out = [&](const std::string& bytes) {
            if (bytes.rfind("volume ", 0) == 0) events.push_back("L" + bytes.substr(7, 1));
            real_out(bytes);
        };

        Application app;
        std::string error;
        ASSERT_TRUE(parse_application(host, "C:MYAPP", &app, &error));
        EXPECT_EQ(make_set(host, app, 'A', MakeOptions{}), c.status);

        std::string out = fake.console->out;
        for (std::size_t at = out.find(':'); at != std::string::npos; at = out.find(':', at)) {
            out.erase(at, out.find('\n', at) - at);
        }
        EXPECT_EQ(out, c.out);
        const std::string err = with_paths(c.err, {{"$D1", d1}, {"$D2", d2}});
        // Made: the closing line follows; failed: nothing more is said.
        EXPECT_EQ(c.status == 0 ? fake.console->err.substr(0, err.size()) : fake.console->err, err);
        const std::string seen = ::testing::PrintToString(events);
        const auto at = [&](const std::string& event) {
            return std::find(events.begin(), events.end(), event) - events.begin();
        };
        // Image 1: written, its writing back started, image 2 written, then
        // its sync, then its line.
        EXPECT_LT(at("W1"), at("B1")) << seen;
        EXPECT_LT(at("B1"), at("W2")) << seen;
        EXPECT_LT(at("W2"), at("S1")) << seen;
        if (c.fault != Fault::first_sync_fails) {
            EXPECT_LT(at("S1"), at("L1")) << seen;
        }
        if (c.fault == Fault::none) {
            EXPECT_EQ(std::count(events.begin(), events.end(), "S1"), 1) << seen;
            EXPECT_LT(at("L1"), at("S2")) << seen;  // the last image is synced at once
            EXPECT_LT(at("S2"), at("L2")) << seen;
            EXPECT_EQ(std::count(events.begin(), events.end(), "B2"), 0) << seen;
        }
    }
}

// SIGINT, SIGTERM or SIGHUP while a part is written, on folder and image
// volumes: that part goes (never left cut short for a restore to take as
// whole), nothing more is written, and make ends by the signal once it has
// said how far the set got.
TEST(SetMake, ASignalWhileWritingRemovesThePartAndEndsByIt) {
    const std::string missing = testing::missing_fat_tools();
    const struct {
        fixtures::VolumeKind kind;
        int sig;
    } cases[] = {
        {fixtures::VolumeKind::folder, SIGINT},
        {fixtures::VolumeKind::folder, SIGTERM},
        {fixtures::VolumeKind::folder, SIGHUP},
        {fixtures::VolumeKind::image, SIGTERM},
    };
    for (const auto& c : cases) {
        const bool image = c.kind == fixtures::VolumeKind::image;
        SCOPED_TRACE(std::string(image ? "image, " : "folder, ") + std::to_string(c.sig));
        if (image && !missing.empty()) {
            std::cout << "image volumes not tried: " << missing << "\n";
            continue;
        }
        MakeRig rig({{"STORY", "CASTLE", 77}, {"IMAGE", "BIG", 800000}});
        auto& [tmp, fake, source] = rig;
        DosMachine& host = fake.machine;
        const fixtures::Volumes volumes = fixtures::prepare_volumes(tmp, c.kind, 360, 3);
        // The volumes as KOR_DRIVES lists them: an image path is a volume too.
        Drive* a = drive_of(host.drives, 'A');
        a->mapped = true;
        a->volumes = volumes.paths;
        // The signal comes as BIG._IM is opened to be read for its part on
        // volume 2: make takes it before the first block is written.
        const auto real_open = fake.host.open_at;
        fake.host.open_at = [&](int dir, const std::string& name, int flags, std::uint32_t mode, int* fd) {
            const int rc = real_open(dir, name, flags, mode, fd);
            if (rc == 0 && name == "BIG._IM" && (flags & host_access_mask) == host_read &&
                drive_of(host.drives, 'A')->current == 1) {
                std::raise(c.sig);
            }
            return rc;
        };

        Application app;
        std::string error;
        ASSERT_TRUE(parse_application(host, "C:MYAPP", &app, &error));
        int ended_by = 0;
        try {
            make_set(host, app, 'A', MakeOptions{false, 360 * 1024});
        } catch (const ProgramEnd& end) {
            ended_by = end.signal;
        }
        EXPECT_EQ(ended_by, c.sig);
        EXPECT_EQ(fake.console->err, "korset: A: volume 2 (" + volumes.paths[1] +
                                         "): writing A:\\MYAPP.!ap\\BIG._IM: stopped by a signal\n"
                                         "korset: the set is incomplete: only volume 1 is written\n");
        EXPECT_TRUE(fixtures::volume_holds(volumes, 0, "MYAPP.!ap/BIG._IM"));
        EXPECT_TRUE(fixtures::volume_holds(volumes, 1, "MYAPP.!ap/volume"));
        EXPECT_FALSE(fixtures::volume_holds(volumes, 1, "MYAPP.!ap/BIG._IM"));
        EXPECT_FALSE(fixtures::volume_holds(volumes, 2, "MYAPP.!ap"));
        EXPECT_EQ(fixtures::fsck_reports(volumes), "");
    }
}

}  // namespace
}  // namespace kor::korset
