// The built korset program, run as a user would, and the contract it keeps:
// a set it makes is restored by the built appxfer, file for file, byte for
// byte, with the files' stamps, and passes its own check.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "korset/testing/json_reader.h"
#include "korset/testing/set_fixture.h"
#include "platform/fat/archival_image.h"
#include "korset/text_format.h"
#include "tests/support/image_trace.h"
#include "tests/support/loop_device.h"
#include "tests/support/program_runner.h"
#include "tests/support/vhd_tools.h"

namespace kor::korset {
namespace {

using fixtures::AppFile;
using fixtures::Json;
using fixtures::VolumeKind;
using fixtures::Volumes;

// C: holds the application, A: the set's volumes, D: the restore.
struct KorsetRun : ::testing::Test {
    // Members are built in the order they are declared, so this scratch folder has to stand before
    // `c` and `d`, whose initialisers call it.
    testing::TempDir tmp;
    std::string c = tmp.make_dir("c");
    std::string d = tmp.make_dir("d");
    // Host paths of the volumes of A:, in the order they are presented. env() reads the list
    // afresh at each run, so a test changes what the next program sees by assigning to it, and
    // must do so before that run.
    std::vector<std::string> a_volumes;

    std::map<std::string, std::string> env() const {
        return {{"KOR_DRIVES", "C=" + c + ";D=" + d + ";" + fixtures::drive_entry('A', a_volumes)}};
    }
    // Runs with the folder of C: as the working folder and nothing on standard input.
    testing::RunResult korset(const std::vector<std::string>& args) const {
        return testing::run_program(testing::program_path("korset"), args, env(), c, "");
    }
    // appxfer restoring A:MYAPP to D:, a key for each further diskette.
    testing::RunResult restore(std::size_t volumes) const {
        // `volumes` must be at least 1: the subtraction is unsigned, so 0 would wrap to an
        // impossible string length. A set of four gets "xxx".
        return testing::run_program(testing::program_path("appxfer"), {"A:MYAPP", "D:"}, env(), c,
                                    std::string(volumes - 1, 'x'));
    }
    // Takes `args` by value, so the caller's list stays as it was, and appends `more` in order.
    // Nested calls build a line from left to right: check, then the size options, then A:MYAPP.
    std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) const {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
};

// "volume 2 of 3: 1,457,664 bytes, 14 files" ("1 file"), numbered from 1 to `of`.
bool progress_lines(const std::string& out, std::size_t of) {
    // `number` counts the lines accepted so far and `at` is the first character not yet consumed.
    // Empty output leaves `number` at 0 and so fails for a set of one volume or more.
    std::size_t number = 0;
    std::size_t at = 0;
    // Consumes a run of digits and commas followed by `end`. On failure `at` does not move, so the
    // caller can try another ending from the same place. The find may hit a later line, as when "
    // file\n" is sought at "14 files\n" and a following line ends in "1 file\n"; the span then
    // holds letters and is refused. An empty number is refused too.
    const auto figure = [&](std::string_view end) {
        const std::size_t stop = out.find(end, at);
        if (stop == std::string::npos || stop == at ||
            out.substr(at, stop - at).find_first_not_of("0123456789,") != std::string::npos) {
            return false;
        }
        at = stop + end.size();
        return true;
    };
    while (at < out.size()) {
        // The number is raised before it is printed, so the first line must say 1 and a repeated
        // or skipped volume breaks the match.
        const std::string head = "volume " + std::to_string(++number) + " of " + std::to_string(of) + ": ";
        if (out.compare(at, head.size(), head) != 0) return false;
        at += head.size();
        // The singular is tried first; it fails without moving `at`, which leaves the plural a
        // fair try.
        if (!figure(" bytes, ") || !(figure(" file\n") || figure(" files\n"))) return false;
    }
    // Catches a run of well-formed lines that stops early or goes on past the last volume: "volume
    // 4 of 3" passes its own line, but then 4 is not 3.
    return number == of;
}

// The search resumes one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa". `part` must not be empty, or it would match at each position.
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Every file the application lists, in walk order, from list --json.
std::vector<const Json*> listed_files(const Json& doc) {
    // The result points at the file entries and does not copy them, so callers keep the parsed
    // document in a variable of its own for as long as they use the list.
    std::vector<const Json*> files;
    for (const Json& visual : doc["visuals"].items) {
        for (const Json& record : visual["records"].items) {
            for (const Json& file : record["files"].items) files.push_back(&file);
        }
    }
    return files;
}

// --- the round trip ------------------------------------------------------

// Sizes for a 360 KB diskette: 354 clusters of 1,024 bytes, of which the
// folder, the marker and the bill (18 clusters) take 20; for a 1.44 MB one:
// 2,847 clusters of 512 bytes, of which they take 37 (the bill 35).
constexpr std::size_t kib = 1024;
// At 1,024 bytes a cluster these take 1 + 2 + 1 = 4 clusters, at 512 bytes 1 + 4 + 1 = 6. The fill
// sizes below rest on these figures, and some tests pick files by their place in this order.
const std::vector<AppFile> small_app = {{"STORY", "CASTLE", 77}, {"IMAGE", "MAP", 1836}, {"DOSPGM", "PLAY.EXE", 76}};
// The bill that lists these files and one more has 17,646 bytes: 17.2 clusters of 1,024, rounded
// up to 18, or 34.5 of 512, rounded up to 35.
const std::size_t bill_clusters = 18;
// 354 - 2 - 18 - 4 = 330 clusters, or 337,920 bytes. The 2 are the folder and the volume marker.
// One byte more needs cluster 331 and so a second volume.
const std::size_t fill_360k = (354 - 2 - bill_clusters - 4) * kib;  // what the small files (4 clusters) leave
// 2,847 - 2 - 35 - 6 = 2,804 clusters of 512 bytes, or 1,435,648 bytes.
const std::size_t fill_1440k = (2847 - 2 - 35 - 6) * 512;             // and at 512 bytes, 6 clusters

// One row of the round trip: the volumes to prepare, the application to write and what the
// finished set must look like. `volumes` and `parts` are worked out by hand from the cluster
// counts, so a change to `files` or `volume_kib` calls for working them out again.
struct Shape {
    const char* label;
    VolumeKind kind;
    std::uint64_t volume_kib;
    std::vector<AppFile> files;
    std::size_t volumes;                  // the set's size
    // Keyed by the name the file has on the volume, such as BIG._IM. A file that is not in the map
    // is expected in one piece.
    std::map<std::string, std::size_t> parts;  // files continued, and over how many volumes
    // The default lets rows without special options leave the field out.
    std::vector<std::string> format = {};      // mkfs.fat's options for an image
};

// Appends in order. The order matters, because files are listed and laid onto the volumes as they
// stand here.
std::vector<AppFile> plus(std::vector<AppFile> files, const std::vector<AppFile>& more) {
    files.insert(files.end(), more.begin(), more.end());
    return files;
}

// `count` small stories S1._ST... of `size` bytes each.
std::vector<AppFile> stories(std::size_t count, std::size_t size) {
    // Names run from S1 to S`count`, so no two stories share one. With 200 stories of 3,000 bytes
    // the total is 600,000 bytes, well within 1.44 MB, yet in 8 KiB clusters they need 200
    // clusters where a diskette has 178: a count in bytes would wrongly give one volume.
    std::vector<AppFile> files;
    for (std::size_t k = 1; k <= count; ++k) files.push_back({"STORY", "S" + std::to_string(k), size});
    return files;
}

// A file over three volumes (BIG), one over two (MID), and a file named
// again after them (CASTLE).
std::vector<AppFile> several(std::size_t big, std::size_t mid) {
    // BIG must exceed two whole diskettes: 800,000 is more than 2 x 362,496, and 3,000,000 more
    // than 2 x 1,457,664. MID would fit an empty diskette and is split because it starts on one
    // already partly filled. Changing the order or a size can move both splits.
    return plus(small_app, {{"IMAGE", "BIG", big}, {"STORY", "AFTER", 5000}, {"IMAGE", "MID", mid},
                            {"STORY", "CASTLE", 77}, {"DOSFILE", "README.TXT", 900}});
}

// The rows come in pairs around the limit: `fill` bytes end on the last cluster of one volume, and
// `fill` + 1 must open a second. The folder rows need no outside tools; the image rows repeat them
// on real FAT layouts. Sixteen root entries take 1 sector where the usual 224 take 14, which is
// where the 13 further sectors of the "-r" row come from.
const Shape shapes[] = {
    {"one diskette", VolumeKind::folder, 360, small_app, 1, {}},
    {"exactly one diskette's capacity", VolumeKind::folder, 360, plus(small_app, {{"IMAGE", "FILL", fill_360k}}), 1, {}},
    {"one byte more than a diskette", VolumeKind::folder, 360, plus(small_app, {{"IMAGE", "FILL", fill_360k + 1}}), 2,
     {{"FILL._IM", 2}}},
    {"several diskettes, files over two and three volumes", VolumeKind::folder, 360, several(800000, 300000), 4,
     {{"BIG._IM", 3}, {"MID._IM", 2}}},
    {"1.44 MB diskettes, a file over three", VolumeKind::folder, 1440,
     plus(small_app, {{"IMAGE", "BIG", 3000000}, {"FONT", "SERIF", 40000}}), 3, {{"BIG._IM", 3}}},

    {"360 KB images: one diskette", VolumeKind::image, 360, small_app, 1, {}},
    {"360 KB images: exactly one diskette's capacity", VolumeKind::image, 360,
     plus(small_app, {{"IMAGE", "FILL", fill_360k}}), 1, {}},
    {"360 KB images: one byte more than a diskette", VolumeKind::image, 360,
     plus(small_app, {{"IMAGE", "FILL", fill_360k + 1}}), 2, {{"FILL._IM", 2}}},
    {"360 KB images: files over two and three volumes", VolumeKind::image, 360, several(800000, 300000), 4,
     {{"BIG._IM", 3}, {"MID._IM", 2}}},
    {"1.44 MB images: one diskette", VolumeKind::image, 1440, small_app, 1, {}},
    {"1.44 MB images: exactly one diskette's capacity", VolumeKind::image, 1440,
     plus(small_app, {{"IMAGE", "FILL", fill_1440k}}), 1, {}},
    {"1.44 MB images: one byte more than a diskette", VolumeKind::image, 1440,
     plus(small_app, {{"IMAGE", "FILL", fill_1440k + 1}}), 2, {{"FILL._IM", 2}}},
    {"1.44 MB images: files over two and three volumes", VolumeKind::image, 1440, several(3000000, 1400000), 4,
     {{"BIG._IM", 3}, {"MID._IM", 2}}},
    // Images of other layouts are counted in their own clusters: 178 of
    // 8 KiB, where each small file takes a whole one; 2,860 of 512 bytes
    // with 16 root entries, filled to the last cluster.
    {"1.44 MB images of 8 KiB clusters: 200 small files", VolumeKind::image, 1440,
     plus(small_app, stories(200, 3000)), 2, {}, {"-s", "16"}},
    {"1.44 MB images with 16 root entries: exactly one diskette's capacity", VolumeKind::image, 1440,
     plus(small_app, {{"IMAGE", "FILL", fill_1440k + 13 * 512}}), 1, {}, {"-r", "16"}},
    // ImageDisk files, written back in their format after each change.
    {"1.44 MB ImageDisk images: files over two and three volumes", VolumeKind::imd, 1440, several(3000000, 1400000),
     4, {{"BIG._IM", 3}, {"MID._IM", 2}}},
};

// Each shape goes through make, check, list and appxfer in that order, each step working on what
// the one before left, so an ASSERT ends the whole test once a later step would have nothing to
// work on.
TEST_F(KorsetRun, AMadeSetIsRestoredWholeAndPassesItsCheck) {
    const std::string missing_tools = testing::missing_fat_tools();
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.label);
        // A shape that cannot run here is passed over with `continue` and a line of output.
        // GTEST_SKIP would end the test and lose the shapes after it.
        if (shape.kind == VolumeKind::imd && (testing::fat_tool("dsktrans").empty() || !archival_images_supported())) {
            std::cout << "skipped, " << shape.label << ": no dsktrans (libdsk-utils) or no LibDsk in the build\n";
            continue;
        }
        if (shape.kind != VolumeKind::folder && !missing_tools.empty()) {
            std::cout << "skipped, " << shape.label << ": " << missing_tools << "\n";
            continue;
        }
        // A new folder for each shape, so the name "set" can be used again without meeting the
        // volumes of the shape before.
        testing::TempDir set_dir;
        // Contents depend on a file's name and size alone, and the small files are the same in
        // each shape. Left in place on D:, a copy from the shape before would compare equal even
        // if appxfer had restored nothing.
        std::filesystem::remove_all(c + "/MYAPP.!ap");
        std::filesystem::remove_all(d + "/MYAPP.!ap");
        const fixtures::WrittenApp app = fixtures::write_app(c, shape.files);
        // One volume more than the set should need, so that a set spreading too far is seen on the
        // spare.
        const Volumes volumes =
            fixtures::prepare_volumes(set_dir, shape.kind, shape.volume_kib, shape.volumes + 1, "set", shape.format);
        // Must come before the first run below, since env() builds KOR_DRIVES from it.
        a_volumes = volumes.paths;

        testing::RunResult made = korset(with({"make", "C:MYAPP", "A:"}, volumes.size_args));
        ASSERT_EQ(made.status, 0) << made.err;
        // Just the start of the summary is compared, as the figures after it differ from shape to
        // shape. The count of line ends below then shows that no note or warning came with it.
        const std::string summary = "korset: made C:MYAPP as a set: " + std::to_string(shape.volumes) +
                                    (shape.volumes == 1 ? " volume" : " volumes") + " of A:, ";
        EXPECT_EQ(made.err.substr(0, summary.size()), summary) << made.err;
        EXPECT_EQ(count_of(made.err, "\n"), 1u) << made.err;
        EXPECT_TRUE(progress_lines(made.out, shape.volumes)) << made.out;
        EXPECT_EQ(fixtures::fsck_reports(volumes), "");
        // The volume the set does not need is left alone.
        EXPECT_FALSE(fixtures::volume_holds(volumes, shape.volumes, "MYAPP.!ap"));

        // A whole set gives status 0 and no output at all.
        testing::RunResult check = korset(with({"check"}, with(volumes.size_args, {"A:MYAPP"})));
        EXPECT_EQ(check.status, 0) << check.out;
        EXPECT_EQ(check.out, "");

        testing::RunResult listed = korset({"list", "--json", "A:MYAPP"});
        ASSERT_EQ(listed.status, 0) << listed.err;
        const Json doc = fixtures::parse_json(listed.out);
        EXPECT_TRUE(doc["complete"].boolean);
        const std::vector<const Json*> files = listed_files(doc);
        // Fatal, because the loop below indexes both lists by the same number.
        ASSERT_EQ(files.size(), shape.files.size());
        // The walk order of the listing is the order of `shape.files`, so entry j is compared with
        // file j.
        for (std::size_t j = 0; j < files.size(); ++j) {
            const Json& file = *files[j];
            const std::string name = shape.files[j].file_name();
            EXPECT_EQ(file["looked_for"].text, name);
            // The second CASTLE from several() is reported this way; its size and parts were
            // compared at its first entry.
            if (file["status"].text == "same_as_previous") continue;
            EXPECT_EQ(file["status"].text, "copied") << name;
            EXPECT_EQ(file["size"].integer(), shape.files[j].size) << name;
            // Looks up how many volumes the file should span, with one part for a name not in the
            // map.
            auto continued = shape.parts.find(name);
            EXPECT_EQ(file["parts"].items.size(), continued == shape.parts.end() ? 1 : continued->second) << name;
        }

        // KOR_DRIVES still lists the spare volume, but the keys given suffice just for the
        // diskettes of the set.
        testing::RunResult restored = restore(shape.volumes);
        EXPECT_EQ(restored.status, 1) << restored.out;  // appxfer's status after a completed transfer
        EXPECT_EQ(restored.out.find("Q6"), std::string::npos) << restored.out;
        const std::string back = d + "/MYAPP.!ap/";
        for (const AppFile& file : shape.files) {
            const std::string name = file.file_name();
            // The expected bytes are computed again from name and size and not read from C:, so a
            // source changed by a run would not hide a difference.
            EXPECT_EQ(testing::read_host_file(back + name), fixtures::contents_of(name, file.size)) << name;
            // FAT keeps modification times in steps of two seconds, so a stamp may not come back
            // to the second. The slack comes with the kind of volume prepared.
            EXPECT_LE(std::llabs(testing::host_mtime(back + name) - testing::host_mtime(c + "/MYAPP.!ap/" + name)),
                      volumes.stamp_slack)
                << name;
        }
        // The bill is the one file that does not come back byte for byte: it is compared with the
        // original as rewritten for its place on D:.
        EXPECT_EQ(testing::read_host_file(back + "MYAPP._bm"),
                  testing::expected_rewrite(app.bill, app.spec, "D:\\MYAPP.!ap\\MYAPP._bm", "DMYAPP.!ap"));
    }
}

// --- check ----------------------------------------------------------------

// A set of four 360 KB folder volumes: BIG._IM over volumes 1 to 3.
struct KorsetCheck : KorsetRun {
    // The set as it was made. Damage changes `a_volumes`, what the program is shown, while this
    // keeps the first order, so on(2, ...) still means the volume made second after the drive's
    // list has been cut or swapped.
    Volumes volumes;
    // BIG leaves 101,632 bytes, 100 clusters, for volume 3. MID needs 293 clusters and 352 are
    // there besides folder and marker, so it starts on volume 3 and ends on volume 4. The cases
    // below count on these places.
    void SetUp() override {
        fixtures::write_app(c, plus(small_app, {{"IMAGE", "BIG", 800000}, {"IMAGE", "MID", 300000}}));
        volumes = fixtures::prepare_volumes(tmp, VolumeKind::folder, 360, 4);
        a_volumes = volumes.paths;
        // A fatal failure in SetUp keeps the test body from running, so no test starts on a
        // half-made set.
        ASSERT_EQ(korset(with({"make", "C:MYAPP", "A:"}, volumes.size_args)).status, 0);
    }
    // Volumes count from 1, as in the program's messages; 0 would index outside the list.
    std::string on(std::size_t volume, const std::string& name) const {
        return volumes.paths[volume - 1] + "/MYAPP.!ap/" + name;
    }
};

// Each case starts from an undamaged copy of the set, applies one damage and looks for its
// messages in the report of check.
TEST_F(KorsetCheck, EachFaultIsFoundAndNamed) {
    struct Case {
        const char* label;
        // Gets the fixture itself, so a damage can change files on the volumes as well as the list
        // of volumes the drive shows.
        std::function<void(KorsetCheck&)> damage;
        std::vector<std::string> said;  // what the report must say, each on a line of its own
    };
    // Takes the volume out of the drive's list and leaves its folder on the disk. With volume 2
    // dropped the program sees markers 1, 3 and 4.
    const auto drop = [](std::size_t volume) {
        return [volume](KorsetCheck& t) { t.a_volumes.erase(t.a_volumes.begin() + static_cast<long>(volume - 1)); };
    };
    // Copies its arguments into the returned function, which runs long after this call has ended.
    // resize_file can also lengthen a file, so `size` must be below the part's present length: BIG
    // has 360,448 bytes on volume 2 and is cut to 300,000.
    const auto truncate = [](std::size_t volume, const std::string& name, std::uintmax_t size) {
        return [=](KorsetCheck& t) { std::filesystem::resize_file(t.on(volume, name), size); };
    };
    const auto remove = [](std::size_t volume, const std::string& name) {
        return [=](KorsetCheck& t) { std::filesystem::remove(t.on(volume, name)); };
    };
    // Each wanted text is searched for as a part of the output, so it may stop before a figure
    // that is not the point, such as the room a volume has left. Other lines in the report do not
    // fail a case.
    const Case cases[] = {
        {"a missing volume", drop(2), {"volume 2 of the set is missing"}},
        {"a volume not ready", [](KorsetCheck& t) { std::filesystem::remove_all(t.volumes.paths[1]); },
         {"A: volume 2 (" + volumes.paths[1] + ") is not ready", "volume 2 of the set is missing"}},
        {"volumes out of order", [](KorsetCheck& t) { std::swap(t.a_volumes[0], t.a_volumes[1]); },
         {"the volumes are out of order: A: holds volumes 2, 1, 3, 4 in that order"}},
        {"a missing end marker", remove(4, "last"), {"no volume carries the end marker last"}},
        {"an end marker too early", [](KorsetCheck& t) { testing::write_bill_file(t.on(2, "last"), ""); },
         {"volume 2 carries the end marker last but is not the final volume (4)"}},
        {"a missing file", remove(1, "MAP._IM"), {"MAP._IM is on no volume from volume 1 on"}},
        {"a middle part cut short", truncate(2, "BIG._IM", 300000),
         {"BIG._IM continues on volume 3, though volume 2 has"}},
        {"a first part cut short", truncate(3, "MID._IM", 1000), {"MID._IM continues on volume 4, though volume 3 has"}},
        // What a make stopped by a kill leaves: the final part short, no end marker.
        {"the final part cut short", [&](KorsetCheck& t) {
             // Both helpers return a function, which is called at once here. The marker has to go
             // as well: with it in place the set would claim to be complete, and this case is
             // about a set that was never finished.
             remove(4, "last")(t);
             truncate(4, "MID._IM", 1000)(t);
         },
         {"MID._IM ends on volume 4 without the end marker, though the volume has",
          "its part there (1,000 bytes) is cut short"}},
        {"a continuation gone", remove(2, "BIG._IM"), {"BIG._IM: continued on volume 3 with no part of it on volume 2"}},
        {"a bill with a wrong signature",
         [](KorsetCheck& t) {
             // The file is read, changed in its first byte and written back whole, so its length
             // stays the same and the signature alone is wrong.
             std::string bytes = testing::read_host_file(t.on(1, "MYAPP._bm"));
             bytes[0] = '-';
             testing::write_bill_file(t.on(1, "MYAPP._bm"), bytes);
         },
         {"damaged bill A:\\MYAPP.!ap\\MYAPP._bm: its signature is wrong"}},
        {"a bill cut short", truncate(1, "MYAPP._bm", 200),
         {"damaged bill A:\\MYAPP.!ap\\MYAPP._bm: it ends early or points outside itself "
          "(Q99  INTERNAL: Unexpected end of file)"}},
        {"no bill", remove(1, "MYAPP._bm"), {"no bill MYAPP._bm (nor MYAPP.!bm) on volume 1"}},
        {"no volume marker", remove(3, "volume"), {"A: volume 3 (" + volumes.paths[2] + "): MYAPP.!ap has no volume marker"}},
    };
    // The damage functions reorder and shorten `a_volumes`, so the full list is kept here to be
    // put back before each case.
    const std::vector<std::string> paths = volumes.paths;
    const std::string pristine = tmp.path + "/pristine";
    std::filesystem::copy(tmp.path + "/set", pristine, std::filesystem::copy_options::recursive);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Removed before it is copied back: copying over the old tree would stop at files that
        // exist, and would keep a file a damage had added, such as the early end marker on volume
        // 2.
        std::filesystem::remove_all(tmp.path + "/set");
        std::filesystem::copy(pristine, tmp.path + "/set", std::filesystem::copy_options::recursive);
        a_volumes = paths;
        c.damage(*this);
        // With the size given, the folders are judged as 360 KB diskettes. The messages about a
        // part cut short depend on it, as they compare a part with the room its volume has left.
        testing::RunResult r = korset(with({"check"}, with(volumes.size_args, {"A:MYAPP"})));
        EXPECT_EQ(r.status, 1);
        for (const std::string& said : c.said) {
            EXPECT_NE(r.out.find(said), std::string::npos) << "wanted: " << said << "\ngot:\n" << r.out;
        }
    }
    // The set restored once more must pass, which shows that the faults above came from the damage
    // and not from the copying.
    std::filesystem::remove_all(tmp.path + "/set");
    std::filesystem::copy(pristine, tmp.path + "/set", std::filesystem::copy_options::recursive);
    a_volumes = paths;
    EXPECT_EQ(korset(with({"check"}, with(volumes.size_args, {"A:MYAPP"}))).status, 0);
}

// Unlike check, list ends with status 0 on an incomplete set; the gap shows in the text and in the
// "complete" field.
TEST_F(KorsetCheck, ListShowsEachPartAndMarksWhatIsMissing) {
    std::filesystem::remove(on(1, "PLAY.EXE"));
    testing::RunResult r = korset({"list", "A:MYAPP"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("A: volume 4 (" + volumes.paths[3] + "): holds volume 4, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("end marker"), std::string::npos) << r.out;
    // The parts follow from the cluster counts: volume 1 has 330 clusters left (337,920 bytes),
    // volume 2 all but the folder and the marker, 352 (360,448 bytes), and volume 3 takes the
    // remaining 101,632. Together they make 800,000.
    EXPECT_NE(r.out.find("F  IMAGE    BIG      BIG._IM          800,000  volumes 1, 2, 3: 337,920 + 360,448 + 101,632\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("F  DOSPGM   PLAY.EXE PLAY.EXE               -  MISSING\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("problem: PLAY.EXE is on no volume"), std::string::npos) << r.out;

    const Json doc = fixtures::parse_json(korset({"list", "--json", "A:MYAPP"}).out);
    EXPECT_FALSE(doc["complete"].boolean);
    EXPECT_EQ(doc["volumes"].items.size(), 4u);
    // The JSON array counts from 0 and the markers from 1, so entry 3 is volume 4.
    EXPECT_EQ(doc["volumes"][3]["marker"].integer(), 4u);
    EXPECT_TRUE(doc["volumes"][3]["last"].boolean);
    EXPECT_EQ(doc["bill"]["path"].text, "A:\\MYAPP.!ap\\MYAPP._bm");
    const std::vector<const Json*> files = listed_files(doc);
    // Three small files, BIG and MID. The bill is described apart and is not among them, so entry
    // 2 is PLAY.EXE and entry 3 is BIG.
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ((*files[2])["status"].text, "missing");
    EXPECT_EQ((*files[3])["kind"].text, "IMAGE");
    // The parts must add up to the whole file, with no byte lost or counted twice at a volume's
    // edge.
    std::uint64_t sum = 0;
    for (const Json& part : (*files[3])["parts"].items) sum += part["size"].integer();
    EXPECT_EQ(sum, 800000u);
    EXPECT_EQ((*files[3])["parts"][2]["volume"].integer(), 3u);
}

// korset reads any drive: an application on a dynamic VHD C: (made by
// qemu-img from a partitioned disk mtools filled) lists and checks whole.
TEST_F(KorsetRun, ChecksAndListsAnApplicationOnADynamicVhd) {
    const std::string missing = testing::missing_fat_tools();
    if (!missing.empty()) GTEST_SKIP() << missing;
    if (!testing::missing_qemu_img().empty()) GTEST_SKIP() << testing::missing_qemu_img();
    // The folder of C: serves just as the source of the files here; the runs below are given the
    // VHD as C: instead.
    const fixtures::WrittenApp app = fixtures::write_app(c, plus(small_app, {{"IMAGE", "BIG", 300000}}));
    auto raw = testing::ToolImage::hard_disk(16);
    raw->mmd("::MYAPP.!ap");
    // Keys are paths from the root of the disk with backslashes, values the contents.
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::directory_iterator(c + "/MYAPP.!ap")) {
        const std::string name = entry.path().filename().string();
        tree["MYAPP.!ap\\" + name] = testing::read_host_file(entry.path().string());
    }
    // Set after the loop, so these values hold whatever the folder itself contained.
    tree["MYAPP.!ap\\volume"] = "1\r\n";  // a hard disk's application is volume 1, and the last
    tree["MYAPP.!ap\\last"] = "";
    raw->mcopy_in_tree(tree, 700000101);
    const std::string vhd = raw->dir.path + "/c.vhd";
    // The disk is filled as a raw image first and converted afterwards, so the files have to be in
    // place by now.
    ASSERT_TRUE(testing::raw_to_vhd(raw->path, vhd, "dynamic"));
    // The fixture's own korset() will not do, since env() maps C: to the host folder.
    const auto on_vhd = [&](const std::vector<std::string>& args) {
        return testing::run_program(testing::program_path("korset"), args, {{"KOR_DRIVES", "C=" + vhd + ";D=" + d}}, d,
                                    "");
    };

    testing::RunResult check = on_vhd({"check", "C:MYAPP"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.out, "");
    testing::RunResult listed = on_vhd({"list", "--json", "C:MYAPP"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const Json doc = fixtures::parse_json(listed.out);
    EXPECT_TRUE(doc["complete"].boolean) << listed.out;
    EXPECT_EQ(doc["bill"]["path"].text, "C:\\MYAPP.!ap\\MYAPP._bm");
    const std::vector<const Json*> files = listed_files(doc);
    ASSERT_EQ(files.size(), app.files.size());
    // BIG was listed last, so it is the last entry of the walk.
    EXPECT_EQ((*files.back())["size"].integer(), 300000u);
    EXPECT_EQ(testing::vhd_structure_report(vhd), "") << "only read";
}

// A set made on two loop devices checks whole, and a part gone is named.
TEST_F(KorsetRun, ChecksASetOnTwoLoopDevices) {
    const std::string missing = testing::missing_fat_tools();
    if (!missing.empty()) GTEST_SKIP() << missing;
    testing::TempDir set_dir;
    const Volumes images = fixtures::prepare_volumes(set_dir, VolumeKind::image, 360, 2, "set");
    // Declared after `set_dir`, so both devices are destroyed before the folder that holds their
    // images.
    const testing::LoopDevice first(images.paths[0]);
    if (first.path.empty()) GTEST_SKIP() << first.why_not;
    const testing::LoopDevice second(images.paths[1]);
    if (second.path.empty()) GTEST_SKIP() << second.why_not;
    // 500,000 bytes need 489 clusters. Volume 1 has 330 left and volume 2 has 352, so the file
    // cannot stay on one volume and fits on two.
    fixtures::write_app(c, plus(small_app, {{"IMAGE", "BIG", 500000}}));
    a_volumes = {first.path, second.path};
    ASSERT_EQ(korset(with({"make", "C:MYAPP", "A:"}, images.size_args)).status, 0);

    // No --size is given: the file system on each device has a layout of its own to go by.
    testing::RunResult check = korset({"check", "A:MYAPP"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.out, "");
    // The second device is still attached but no longer listed, so the rest of BIG and the end
    // marker are out of reach.
    a_volumes = {first.path};
    check = korset({"check", "A:MYAPP"});
    EXPECT_NE(check.status, 0) << check.out;
    EXPECT_NE(check.out, "");
}

// Any byte of a name reaches a script as valid JSON.
TEST(KorsetJson, EveryByteMakesValidJson) {
    std::string all;
    // The counter is an int because a char could not reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    all += "\xC3\xA9\xE2\x82\xAC";  // well-formed UTF-8 stays as it is
    const Json parsed = fixtures::parse_json(json_string(all));
    ASSERT_EQ(parsed.type, Json::Type::string);
    // Plain ASCII, control bytes included, must come back unchanged. The single bytes from 128 up
    // are not well-formed UTF-8 in this order, so the test asks just that the result parses; the
    // two real characters at the end must survive.
    EXPECT_EQ(parsed.text.substr(0, 128), all.substr(0, 128));
    EXPECT_EQ(parsed.text.substr(parsed.text.size() - 5), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(json_string("a\"b\\c\n"), "\"a\\\"b\\\\c\\u000a\"");
    EXPECT_EQ(with_commas(1457664), "1,457,664");
    EXPECT_EQ(with_commas(999), "999");
}

// --- make's refusals ----------------------------------------------------------

struct KorsetMake : KorsetRun {
    // Tests change `a_volumes` to alter what the drive shows and `size_args` to alter what make()
    // is told; `paths` stays as prepared.
    Volumes volumes;
    // Exactly as many volumes as the set needs: BIG alone is larger than two diskettes. One test
    // calls this again between its cases, so it must be able to rebuild source and volumes over
    // what an earlier round left.
    void SetUp() override {
        fixtures::write_app(c, plus(small_app, {{"IMAGE", "BIG", 800000}}));
        volumes = fixtures::prepare_volumes(tmp, VolumeKind::folder, 360, 3);
        a_volumes = volumes.paths;
    }
    // Further options go last, after the operands and the size.
    testing::RunResult make(const std::vector<std::string>& more = {}) const {
        return korset(with(with({"make", "C:MYAPP", "A:"}, volumes.size_args), more));
    }
    // Counts volumes from 1. It asks just whether the application's folder exists, not whether it
    // is complete.
    bool holds_app(std::size_t volume) const { return testing::host_file_exists(volumes.paths[volume - 1] + "/MYAPP.!ap"); }
};

TEST_F(KorsetMake, AVolumeOfAnotherApplicationIsKeptUnlessForced) {
    // "set/d2" is the host folder of the second volume, the same as `paths[1]`.
    tmp.write_file("set/d2/OTHER.!ap/OTHER._bm", "other");
    testing::RunResult r = make();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "korset: A: volume 2 (" + volumes.paths[1] + ") holds another application, OTHER.!ap: --force replaces it\n");
    // The obstacle is on volume 2, yet volume 1 is untouched: the volumes are all looked at before
    // the first is written.
    EXPECT_FALSE(holds_app(1));  // nothing written
    EXPECT_TRUE(testing::host_file_exists(volumes.paths[1] + "/OTHER.!ap/OTHER._bm"));

    r = make({"--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(testing::host_file_exists(volumes.paths[1] + "/OTHER.!ap"));
    EXPECT_EQ(korset(with({"check"}, with(volumes.size_args, {"A:MYAPP"}))).status, 0);
}

TEST_F(KorsetMake, TooFewVolumesWriteNothing) {
    // Shortens just the list the drive shows; the third folder still exists on the disk.
    a_volumes.resize(2);
    testing::RunResult r = make();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korset: C:MYAPP needs 3 volumes; A: has 2 (list more in KOR_DRIVES): nothing written\n");
    EXPECT_FALSE(holds_app(1));
    EXPECT_FALSE(holds_app(2));
}

// Remaking clears what the earlier set left: a strange file inside the application's folder, and
// the folder itself on volumes the smaller set no longer reaches.
TEST_F(KorsetMake, ASetIsMadeAgainOverAnOldOne) {
    ASSERT_EQ(make().status, 0);
    ASSERT_TRUE(holds_app(3));
    tmp.write_file("set/d1/MYAPP.!ap/STALE._ST", "from an earlier set");
    fixtures::write_app(c, small_app);  // the application got smaller: one volume
    // No longer listed by the new bill, so it goes from the source as well.
    std::filesystem::remove(c + "/MYAPP.!ap/BIG._IM");
    testing::RunResult r = make();
    EXPECT_EQ(r.status, 0) << r.err;
    // One progress line, so one volume.
    EXPECT_EQ(count_of(r.out, "\n"), 1u) << r.out;
    EXPECT_FALSE(testing::host_file_exists(volumes.paths[0] + "/MYAPP.!ap/STALE._ST"));
    EXPECT_FALSE(holds_app(2));  // no stale volumes of the old set
    EXPECT_FALSE(holds_app(3));
    EXPECT_EQ(korset(with({"check"}, with(volumes.size_args, {"A:MYAPP"}))).status, 0);
}

TEST_F(KorsetMake, SourceFaultsStopBeforeAnythingIsWritten) {
    // The last row's room can be counted: 16 KB are 32 sectors, less 1 for boot, 2 for the FATs
    // and 14 for the root, which leaves 15 sectors or 7,680 bytes. The bill alone is larger than
    // that.
    const struct {
        const char* label;
        // The loop variable `c` below hides the fixture's member of that name, so the faults reach
        // the folder of C: through their argument.
        std::function<void(KorsetMake&)> fault;
        std::string said;
    } cases[] = {
        {"a listed file missing", [](KorsetMake& t) { std::filesystem::remove(t.c + "/MYAPP.!ap/MAP._IM"); },
         "korset: C:\\MYAPP.!ap\\MAP._IM is listed but not there: a set without it cannot be restored\n"},
        {"a damaged bill", [](KorsetMake& t) { std::filesystem::resize_file(t.c + "/MYAPP.!ap/MYAPP._bm", 100); },
         "korset: damaged bill C:\\MYAPP.!ap\\MYAPP._bm: it ends early"},
        {"no application", [](KorsetMake& t) { std::filesystem::remove_all(t.c + "/MYAPP.!ap"); },
         "korset: C:MYAPP: there is no application folder C:\\MYAPP.!ap\n"},
        {"a volume not ready", [](KorsetMake& t) { t.a_volumes[2] = t.tmp.path + "/no-such-diskette"; },
         "korset: A: volume 3 (" + tmp.path + "/no-such-diskette) is not ready"},
        {"a volume too small for the bill", [](KorsetMake& t) { t.volumes.size_args = {"--size", "16k"}; },
         "korset: the bill (17,646 bytes) does not fit on volume 1, which holds 7,680 bytes with the folder and the "
         "marker\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Builds source, volumes and size options again, because a fault stays behind: a file
        // removed or a path replaced in one case would still be there in the next.
        SetUp();
        c.fault(*this);
        testing::RunResult r = make();
        EXPECT_EQ(r.status, 1);
        // Compares as many characters as the case gives, so a text may stop before details that do
        // not matter.
        EXPECT_EQ(r.err.substr(0, c.said.size()), c.said) << r.err;
        EXPECT_FALSE(holds_app(1));
    }
}

// An image keeps 8.3 names only: a listed file whose name it cannot hold
// stops make before any volume is written, though the name would go onto
// the third; a folder volume takes it.
TEST_F(KorsetMake, ANameAnImageCannotHoldWritesNothing) {
    const std::string missing = testing::missing_fat_tools();
    if (!missing.empty()) GTEST_SKIP() << missing;
    // Both names break the 8.3 rule in their own way: LONGREADME has ten characters before the
    // dot, and "+" is not allowed in a short name. Standing after BIG, they fall on volume 3.
    fixtures::write_app(c, plus(small_app, {{"IMAGE", "BIG", 800000},
                                            {"DOSFILE", "LONGREADME.TXT", 900},
                                            {"DOSFILE", "A+B.TXT", 10}}));
    volumes = fixtures::prepare_volumes(tmp, VolumeKind::image, 360, 3, "images");
    a_volumes = volumes.paths;
    testing::RunResult r = make();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Both names are expected in one run, each on a line of its own, before the closing line.
    const std::string third = "korset: A: volume 3 (" + volumes.paths[2] + ") cannot hold the name ";
    EXPECT_EQ(r.err, third + "LONGREADME.TXT (an image keeps 8.3 names only)\n" + third +
                         "A+B.TXT (an image keeps 8.3 names only)\nkorset: nothing written\n");
    for (std::size_t k = 0; k < volumes.paths.size(); ++k) {
        // An empty bare listing of the root shows that nothing reached the image, not even the
        // application's folder.
        EXPECT_EQ(testing::run_fat_tool("mdir", {"-b", "-i", volumes.paths[k], "::/"}).out, "") << k;
    }
    EXPECT_EQ(fixtures::fsck_reports(volumes), "");

    // The same application goes onto folders without complaint, so the refusal hangs on the kind
    // of volume and not on the names alone.
    volumes = fixtures::prepare_volumes(tmp, VolumeKind::folder, 360, 3, "folders");
    a_volumes = volumes.paths;
    r = make();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(testing::host_file_exists(volumes.paths[2] + "/MYAPP.!ap/A+B.TXT"));
}

// Each image reaches the disk before make says it is written: it is synced
// after its last write (the first of a drive's list while the next is
// written, the last at once).
TEST_F(KorsetMake, EachImageIsSyncedAfterItsLastWrite) {
    const std::string missing = testing::missing_fat_tools();
    if (!missing.empty()) GTEST_SKIP() << missing;
    volumes = fixtures::prepare_volumes(tmp, VolumeKind::image, 360, 3, "images");
    a_volumes = volumes.paths;
    // The same make as elsewhere, run under a trace of its calls on the images, with the fixture's
    // environment and working folder.
    const testing::ImageTrace trace = testing::trace_image_calls(
        volumes.paths[0], testing::program_path("korset"), with({"make", "C:MYAPP", "A:"}, volumes.size_args), env(),
        c, "");
    if (!trace.skipped.empty()) GTEST_SKIP() << trace.skipped;
    EXPECT_EQ(trace.run.status, 0) << trace.run.err;
    EXPECT_TRUE(progress_lines(trace.run.out, 3)) << trace.run.out;
    EXPECT_TRUE(trace.synced_after_last_write()) << ::testing::PrintToString(trace.calls);
    EXPECT_EQ(fixtures::fsck_reports(volumes), "");
}

TEST_F(KorsetMake, AnEmptyFileTravelsWithAWarning) {
    // The bill now lists the small files and the empty one; the BIG of SetUp is no longer part of
    // the application.
    fixtures::write_app(c, plus(small_app, {{"STORY", "BLANK", 0}}));
    testing::RunResult r = make();
    EXPECT_EQ(r.status, 0);
    // Takes the first line, since the usual summary follows the warning. Without any line end the
    // sum wraps to 0 and the comparison fails on an empty text.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "korset: warning: BLANK._ST is empty: appxfer reports it missing and does not restore it\n");
    EXPECT_TRUE(testing::host_file_exists(volumes.paths[0] + "/MYAPP.!ap/BLANK._ST"));
    EXPECT_NE(korset({"list", "A:MYAPP"}).out.find("BLANK._ST", 0), std::string::npos);
    EXPECT_EQ(korset(with({"check"}, with(volumes.size_args, {"A:MYAPP"}))).status, 0);
}

// --- make's plan, its summary and the size of folders ---------------------------

// Every byte of a volume (an image file's bytes; a folder's files, with
// their names and stamps), to show that nothing was written.
std::string snapshot(const std::string& volume) {
    namespace fs = std::filesystem;
    if (!fs::is_directory(volume)) return testing::read_host_file(volume);
    // A sorted map, because the order in which a folder is walked is not fixed and two snapshots
    // of the same tree must come out equal.
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(volume)) {
        const std::string path = entry.path().string();
        // A folder counts by its presence alone; a file by stamp and contents, so rewriting it
        // with the same bytes at another second shows as well.
        entries[path] = entry.is_directory() ? "dir"
                                             : std::to_string(testing::host_mtime(path)) + ":" + testing::read_host_file(path);
    }
    std::string all;
    for (const auto& [path, what] : entries) all += path + "=" + what + "\n";
    return all;
}

// The progress lines make would print, from a dry run's plan: each volume's
// line without its place, the part lines and volumes not needed left out.
std::string progress_of_plan(const std::string& plan, const std::vector<std::string>& paths) {
    std::string progress;
    std::size_t at = 0;
    // Goes line by line and takes just lines that end in a line feed.
    for (std::size_t end; (end = plan.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = plan.substr(at, end - at);
        // Part lines are indented by two spaces and so do not start with "volume ".
        if (line.rfind("volume ", 0) != 0 || line.find("not needed") != std::string::npos) continue;
        for (const std::string& path : paths) {
            // The 3 are the space and the two brackets around the path: "volume 1 of 3 (/x/d1): "
            // becomes "volume 1 of 3: ".
            if (const std::size_t p = line.find(" (" + path + ")"); p != std::string::npos) line.erase(p, path.size() + 3);
        }
        // Cuts from the note to the end of the line, as the progress lines do not mention the
        // marker.
        if (const std::size_t p = line.find(", end marker"); p != std::string::npos) line.erase(p);
        progress += line + "\n";
    }
    return progress;
}

TEST_F(KorsetMake, ADryRunShowsThePlanAndWritesNoByte) {
    const std::string missing = testing::missing_fat_tools();
    for (VolumeKind kind : {VolumeKind::folder, VolumeKind::image}) {
        SCOPED_TRACE(kind == VolumeKind::folder ? "folders" : "images");
        if (kind == VolumeKind::image && !missing.empty()) {
            std::cout << "skipped, images: " << missing << "\n";
            continue;
        }
        // Four volumes for a set of three, so that the plan has one to call not needed. Each kind
        // gets a folder name of its own, as both are prepared under the same scratch folder.
        volumes = fixtures::prepare_volumes(tmp, kind, 360, 4, kind == VolumeKind::folder ? "f" : "i");
        a_volumes = volumes.paths;
        // Gives the first folder volume something to lose. In the image round the name lies
        // outside the volumes and has no effect.
        tmp.write_file(kind == VolumeKind::folder ? "f/d1/KEEP.TXT" : "unused", "stays");
        std::vector<std::string> before;
        for (const std::string& path : volumes.paths) before.push_back(snapshot(path));

        testing::RunResult planned = make({"--dry-run"});
        ASSERT_EQ(planned.status, 0) << planned.err;
        // Compared before the real make below, which does write.
        for (std::size_t k = 0; k < volumes.paths.size(); ++k) EXPECT_EQ(snapshot(volumes.paths[k]), before[k]) << k;
        const std::string head = "volume 1 of 3 (" + volumes.paths[0] + "): ";
        EXPECT_EQ(planned.out.substr(0, head.size()), head) << planned.out;
        EXPECT_NE(planned.out.find("  MYAPP._bm: 17,646 bytes\n"), std::string::npos) << planned.out;
        EXPECT_NE(planned.out.find("  BIG._IM: "), std::string::npos);
        EXPECT_NE(planned.out.find(" of 800,000 bytes, from byte "), std::string::npos);
        // Volume 3 holds just the rest of BIG.
        EXPECT_NE(planned.out.find(", 1 file, end marker\n"), std::string::npos) << planned.out;
        EXPECT_NE(planned.out.find("volume 4 (" + volumes.paths[3] + "): not needed\n"), std::string::npos);
        // The five files are the four listed ones and the bill: 77 + 1,836 + 76 + 800,000 + 17,646
        // = 819,635 bytes.
        EXPECT_EQ(planned.err, "korset: dry run: C:MYAPP would take 3 volumes of A:, 5 files, 819,635 bytes; nothing written\n");

        // The plan is what make then does.
        testing::RunResult made = make();
        ASSERT_EQ(made.status, 0) << made.err;
        // The plan reduced to progress lines must equal what make prints, so volumes, bytes and
        // file counts agree line for line.
        EXPECT_EQ(made.out, progress_of_plan(planned.out, volumes.paths));
        EXPECT_EQ(made.err, "korset: made C:MYAPP as a set: 3 volumes of A:, 5 files, 819,635 bytes\n");
    }
}

// A dry run stops where make would, with the same words.
TEST_F(KorsetMake, ADryRunRefusesWhatMakeRefuses) {
    a_volumes.resize(2);
    testing::RunResult r = make({"--dry-run"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "korset: C:MYAPP needs 3 volumes; A: has 2 (list more in KOR_DRIVES): nothing written\n");
    // A plain return, not a skip: the first half has already been tested and its result should
    // count.
    if (!testing::missing_fat_tools().empty()) return;
    fixtures::write_app(c, plus(small_app, {{"DOSFILE", "LONGREADME.TXT", 900}}));
    // One image is enough here, as BIG is no longer listed, so the name is the one thing to
    // refuse.
    volumes = fixtures::prepare_volumes(tmp, VolumeKind::image, 360, 1, "images");
    a_volumes = volumes.paths;
    const std::string image = snapshot(volumes.paths[0]);
    r = make({"--dry-run"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korset: A: volume 1 (" + volumes.paths[0] +
                         ") cannot hold the name LONGREADME.TXT (an image keeps 8.3 names only)\nkorset: nothing written\n");
    EXPECT_EQ(snapshot(volumes.paths[0]), image);
}

// Without --size a folder has no capacity: make says so and puts the whole
// set on one folder; check --size then judges that folder by the diskette.
TEST_F(KorsetMake, FoldersWithoutSizeAreUnlimitedAndCheckSizeJudgesThem) {
    std::filesystem::remove(c + "/MYAPP.!ap/BIG._IM");
    fixtures::write_app(c, plus(small_app, {{"IMAGE", "BIG", 2400000}}));
    // make() now passes no --size, though the volumes were prepared as 360 KB ones.
    volumes.size_args.clear();
    testing::RunResult r = make();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "korset: note: without --size the folder volumes of A: are taken as unlimited (each holds what its file "
              "system has free); give --size 1440k for 1.44 MB diskettes\n"
              "korset: made C:MYAPP as a set: 1 volume of A:, 5 files, 2,419,635 bytes\n");
    EXPECT_TRUE(progress_lines(r.out, 1)) << r.out;
    EXPECT_FALSE(holds_app(2));

    EXPECT_EQ(korset({"check", "A:MYAPP"}).out, "");
    r = korset({"check", "--size", "1440k", "A:MYAPP"});
    EXPECT_EQ(r.status, 1);
    // In 512-byte clusters: 4,688 for BIG, 6 for the small files, 35 for the bill and 2 for folder
    // and marker make 4,731, or 2,422,272 bytes.
    EXPECT_EQ(r.out, "A: volume 1 (" + volumes.paths[0] + "): MYAPP.!ap takes 2,422,272 bytes, more than the 1,457,664 "
                     "a blank diskette of --size holds\n");
    // A 2880k diskette has 1,024-byte clusters: 2,344 + 4 + 18 + 2 = 2,368 of them, 2,424,832
    // bytes, are within its 2,931,712.
    EXPECT_EQ(korset({"check", "--size", "2880k", "A:MYAPP"}).out, "");
}

// --- the command line ----------------------------------------------------------

TEST_F(KorsetRun, UsageErrorsEndWithStatusTwo) {
    a_volumes = {tmp.make_dir("a")};
    // A mistake on the command line gives status 2, one line naming it, the hint added in the
    // loop, and nothing on standard output.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, "korset: a command is wanted: list, check or make\n"},
        {{"frob", "A:MYAPP"}, "korset: 'frob' is no command: list, check or make\n"},
        {{"list"}, "korset: 'list' wants one application\n"},
        {{"make", "C:MYAPP"}, "korset: 'make' wants an application and a drive\n"},
        {{"list", "--force", "A:MYAPP"}, "korset: 'list' has no option '--force'\n"},
        {{"check", "--json", "A:MYAPP"}, "korset: 'check' has no option '--json'\n"},
        {{"make", "--size", "1.44M", "C:MYAPP", "A:"}, "korset: --size wants a size of 16k to 32768k, such as 360k or 1440k\n"},
        {{"make", "--size"}, "korset: --size wants a size of 16k to 32768k, such as 360k or 1440k\n"},
        {{"make", "--force=yes", "C:MYAPP", "A:"}, "korset: option '--force' takes no value\n"},
        {{"make", "C:MYAPP", "A:x"}, "korset: 'A:x' is not a drive (such as A:)\n"},
        {{"make", "C:MYAPP", "c:"}, "korset: the set must go onto another drive than C:\n"},
        {{"list", "A:\\SUB\\MYAPP"}, "korset: 'A:\\SUB\\MYAPP': an application is a folder in the root of a drive\n"},
        {{"list", "A:NINELETTR"}, "korset: 'A:NINELETTR': an application name has 1 to 8 characters\n"},
        {{"list", "A:MY+APP"}, "korset: 'A:MY+APP' is not an application name\n"},
        {{"list", "A:MYAPP.TXT"}, "korset: 'A:MYAPP.TXT': an application folder's name ends in .!ap\n"},
    };
    for (const auto& c : cases) {
        testing::RunResult r = korset(c.args);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.err, c.err + "Try 'korset --help' for more information.\n");
        EXPECT_EQ(r.out, "");
    }
    // An unknown drive also ends with status 2, but without the hint, as the command line itself
    // was well formed.
    testing::RunResult r = korset({"list", "Q:MYAPP"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "korset: drive Q: is not valid\n");
    // Run directly and not through korset(), because the fixture's environment sets KOR_DRIVES and
    // here it must be absent.
    r = testing::run_program(testing::program_path("korset"), {"list", "A:MYAPP"}, {}, c, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "korset: drive A: is not valid (KOR_DRIVES is not set: only C:, the working folder, exists)\n");
    r = testing::run_program(testing::program_path("korset"), {"list", "A:MYAPP"}, {{"KOR_DRIVES", "A"}}, c, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("KOR_DRIVES"), std::string::npos);
}

TEST_F(KorsetRun, HelpAndVersion) {
    a_volumes = {tmp.make_dir("a")};
    testing::RunResult r = korset({"--help"});
    EXPECT_EQ(r.status, 0);
    // The first 29 characters, up to the "A" that begins the operand's name.
    EXPECT_EQ(r.out.substr(0, 29), "Usage: korset list [--json] A");
    EXPECT_NE(r.out.find("korset(1)"), std::string::npos);
    r = korset({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("korset (KOR tools) ") + KOR_VERSION + "\n");
    EXPECT_EQ(korset({"-h"}).out, korset({"--help"}).out);
}

// A subcommand's help: its usage, its paragraph and the options it takes,
// with status 0, wherever --help or -h stands before "--".
TEST_F(KorsetRun, EachSubcommandHasItsOwnHelp) {
    a_volumes = {tmp.make_dir("a")};
    struct Case {
        std::vector<std::string> args;
        std::string usage;
        std::vector<std::string> has;
        // Texts that belong to other subcommands. "  make " with its two leading spaces is how a
        // paragraph of the help begins, which tells it from a mere mention of the word.
        std::vector<std::string> lacks;
    } cases[] = {
        {{"list", "--help"}, "Usage: korset list [--json] APP\n", {"  list ", "--json"}, {"--force", "--size"}},
        {{"list", "A:MYAPP", "-h"}, "Usage: korset list [--json] APP\n", {"--json"}, {"  make "}},
        {{"check", "-h"}, "Usage: korset check [--size SIZE] APP\n", {"  check ", "--size", "2880k"}, {"--json"}},
        {{"make", "--help"}, "Usage: korset make ", {"  make ", "--force", "--size", "--help"}, {"--json", "  list "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const testing::RunResult r = korset(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // rfind from position 0 can match at the very start only, so this asks whether the output
        // begins with the usage line.
        EXPECT_EQ(r.out.rfind(c.usage, 0), 0u) << r.out;
        for (const std::string& text : c.has) EXPECT_NE(r.out.find(text), std::string::npos) << text << r.out;
        for (const std::string& text : c.lacks) EXPECT_EQ(r.out.find(text), std::string::npos) << text << r.out;
    }
    // After "--" it is an operand like any other.
    EXPECT_NE(korset({"list", "--", "--help"}).status, 0);
}


// --- make stopped ------------------------------------------------------------

// A source so large (sparse) that a signal comes while its copy is written
// onto a folder A: of one volume, counted in that folder's own free space.
struct KorsetStopped : KorsetRun {
    // Declared before `part`, which is built from it. No --size is used in these tests, so the
    // folder's capacity is what its file system has free.
    std::string a = tmp.make_dir("a");
    std::string part = a + "/MYAPP.!ap/BIG._IM";
    void SetUp() override {
        struct statvfs fs {};
        // f_bavail counts the blocks an ordinary user may fill, in units of f_frsize. Twice the
        // file's 1 GiB is asked for, which leaves room for the rest of the set. A skip in SetUp
        // also skips the test body.
        if (::statvfs(a.c_str(), &fs) != 0 || std::uint64_t{fs.f_bavail} * fs.f_frsize < (2ull << 30)) {
            GTEST_SKIP() << "the scratch file system has less than 2 GiB free for the large file's copy";
        }
        a_volumes = {a};
        tmp.make_dir("c/MYAPP.!ap");
        // Lengthening an empty file this way makes a hole of 1 GiB, which reads as zeros and takes
        // hardly any disk space.
        ASSERT_EQ(::truncate(tmp.write_file("c/MYAPP.!ap/BIG._IM", "").c_str(), 1LL << 30), 0);
        fixtures::write_app(c, plus(small_app, {{"IMAGE", "BIG", 1u << 30}}));
    }
    // Starts make and sends `sig` once the big file's part has begun.
    testing::RunResult stop_make(int sig) {
        testing::RunningProgram korset;
        EXPECT_TRUE(testing::start_program(&korset, testing::program_path("korset"), {"make", "C:MYAPP", "A:"}, env(), c));
        bool started = false;
        // Looks about once a millisecond, up to 5,000 times, so a make that never starts writing
        // fails the test after some seconds and does not hang it.
        for (int i = 0; i < 5000 && !started; ++i) {
            struct stat st {};
            // A failing stat means the part is not there yet. The size must be above 0 as well, so
            // that the signal falls into the writing and not before it.
            started = ::stat(part.c_str(), &st) == 0 && st.st_size > 0;
            if (!started) ::usleep(1000);
        }
        EXPECT_TRUE(started);
        ::kill(korset.pid, sig);
        // The program is collected even if the part was never seen, so no process is left running.
        return testing::finish_program(korset);
    }
};

// The rounds share one folder. A part left over from one would make the next believe at once that
// writing had begun, so the last check of each round also guards the one after it.
TEST_F(KorsetStopped, ASignalRemovesThePartBeingWritten) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        const testing::RunResult r = stop_make(sig);
        // The shell's way of showing a death by signal: 130 for SIGINT, 143 for SIGTERM, 129 for
        // SIGHUP.
        EXPECT_EQ(r.status, 128 + sig) << "ended by the signal, as a shell expects";
        EXPECT_NE(r.err.find("BIG._IM: stopped by a signal"), std::string::npos) << r.err;
        EXPECT_FALSE(testing::host_file_exists(part)) << "the part cut short is deleted";
    }
}

// A kill leaves no chance to clean up: check names the part cut short.
TEST_F(KorsetStopped, CheckNamesThePartAKillCutShort) {
    // SIGKILL cannot be caught, so the program has no turn to delete anything.
    stop_make(SIGKILL);
    // Without the part there would be nothing for check to name, so the test stops here.
    ASSERT_TRUE(testing::host_file_exists(part));
    const testing::RunResult r = korset({"check", "A:MYAPP"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("BIG._IM ends on volume 1 without the end marker, though the volume has"), std::string::npos)
        << r.out;
}

}  // namespace
}  // namespace kor::korset
