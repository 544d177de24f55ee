// End to end: korcmd's copy knows a file by what it is, not by how it is
// spelt, and neither reads, writes nor waits on anything planted at a name:
// a link out of the drive, a dangling link, a FIFO, a link to a device.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/fake_host.h"
#include "tests/support/planted_links.h"
#include "tests/support/program_runner.h"

namespace kor::korcmd {
namespace {

namespace fs = std::filesystem;
using kor::testing::link_text;
using kor::testing::OutsideFolder;

// Opening a FIFO with no process at its other end can block, and /dev/zero has no end, so a korcmd
// that opened either could run forever. The limit, 15 seconds, turns that into a failed row.
constexpr int hang_limit_ms = 15000;
const std::string none_copied = "        0 file(s) copied\n";

// Each row plants at most one name, runs one copy, and then checks the output and status as well
// as everything the copy had no business touching.
TEST(KorcmdHostSafety, NothingPlantedIsReadWrittenOrCopiedOntoItself) {
    // Rows that plant nothing still have to fill this field and say link; their empty `at` makes
    // it irrelevant.
    enum class Plant { link, hard_link, fifo };
    const std::string onto_itself = "File cannot be copied onto itself\n" + none_copied;
    // Refused copies expect status 0, because a copy ran, and end with the count line. Refused
    // redirection files expect status 1 and the error line alone.
    const struct {
        const char* label;
        const char* at;  // the planted name in C:'s folder; empty: nothing
        Plant plant;
        std::string to;  // a link's text ("OUTSIDE", "SECRET": the outside folder, its file)
        std::string command;
        std::string out;
        int status;
    } cases[] = {
        {"the target is a link to the source", "B.TXT", Plant::link, "A.TXT", "copy C:\\A.TXT C:\\B.TXT", onto_itself,
         0},
        {"the target is a hard link to the source", "B.TXT", Plant::hard_link, "A.TXT", "copy C:\\A.TXT C:\\B.TXT",
         onto_itself, 0},
        {"the target on another letter for the same folder", "", Plant::link, "", "copy C:\\A.TXT E:\\A.TXT",
         onto_itself, 0},
        {"the target spelt with a dot and a trailing dot", "", Plant::link, "", "copy C:\\A.TXT C:\\.\\A.TXT.",
         onto_itself, 0},
        {"the target directory is a link to the source's", "HERE", Plant::link, "SUB", "copy C:\\SUB\\S.TXT C:\\HERE",
         onto_itself, 0},
        {"the target is a link out", "OUT.TXT", Plant::link, "SECRET", "copy C:\\A.TXT C:\\OUT.TXT",
         "File creation error - C:\\OUT.TXT\n" + none_copied, 0},
        {"the target is a dangling link", "OUT.TXT", Plant::link, "../outside/new", "copy C:\\A.TXT C:\\OUT.TXT",
         "File creation error - C:\\OUT.TXT\n" + none_copied, 0},
        {"the target is a FIFO", "OUT.TXT", Plant::fifo, "", "copy C:\\A.TXT C:\\OUT.TXT",
         "File creation error - C:\\OUT.TXT\n" + none_copied, 0},
        {"the target directory is a link out", "OUTDIR", Plant::link, "OUTSIDE", "copy C:\\A.TXT C:\\OUTDIR\\",
         "File creation error - C:\\OUTDIR\\\n" + none_copied, 0},
        {"the source is a link out", "KEY", Plant::link, "SECRET", "copy C:\\KEY A:\\KEY",
         "File not found - C:\\KEY\n" + none_copied, 0},
        {"the source is a link to a device", "ZERO", Plant::link, "/dev/zero", "copy C:\\ZERO A:\\ZERO",
         "File not found - C:\\ZERO\n" + none_copied, 0},
        {"the source is a FIFO", "PIPE", Plant::fifo, "", "copy C:\\PIPE A:\\PIPE",
         "File not found - C:\\PIPE\n" + none_copied, 0},
        {"the redirection file is a link out", "e.!", Plant::link, "SECRET", "copy C:\\A.TXT A:\\Y.TXT >c:\\e.!",
         "File creation error - c:\\e.!\n", 1},
        {"the redirection file is a dangling link", "e.!", Plant::link, "../outside/new",
         "copy C:\\A.TXT A:\\Y.TXT >c:\\e.!", "File creation error - c:\\e.!\n", 1},
        {"the redirection file is a FIFO", "e.!", Plant::fifo, "", "copy C:\\A.TXT A:\\Y.TXT >c:\\e.!",
         "File creation error - c:\\e.!\n", 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        // Fresh folders for each row, so that no planted name or copied file carries over to the
        // next.
        kor::testing::TempDir tmp;
        OutsideFolder outside(tmp);
        const std::string c = tmp.make_dir("c"), a = tmp.make_dir("a");
        tmp.write_file("c/A.TXT", "alpha");
        tmp.write_file("c/SUB/S.TXT", "sub");
        // For an empty `at` this is just the folder with a slash; the guards on *k.at below keep
        // it from being used.
        const std::string at = c + "/" + k.at;
        // The outside folder's paths exist only once this row's temporary folder does, so the
        // table holds marker words that are replaced here. Other texts pass unchanged: "A.TXT" is
        // relative to the link's own folder, and "../outside/new" climbs out of it.
        const std::string to = k.to == "OUTSIDE" ? outside.path : k.to == "SECRET" ? outside.secret_path : k.to;
        if (*k.at && k.plant == Plant::link) kor::testing::plant_link(to, at);
        // A hard link is made to an existing file, not to a text, so the name needs C:'s folder in
        // front.
        if (*k.at && k.plant == Plant::hard_link) kor::testing::plant_hard_link(c + "/" + to, at);
        if (*k.at && k.plant == Plant::fifo) kor::testing::plant_fifo(at);

        // E: maps to the same folder as C:, which lets one row name a single file through two
        // drive letters. The command goes in as one argument, with any '>' still in it for korcmd
        // to parse.
        kor::testing::RunResult r = kor::testing::run_program(kor::testing::program_path("korcmd"), {"/c", k.command},
                                                              {{"KOR_DRIVES", "C=" + c + ";A=" + a + ";E=" + c}},
                                                              tmp.path, "", "", hang_limit_ms);
        EXPECT_EQ(r.out, k.out);
        EXPECT_EQ(r.status, k.status);
        // Comparing contents alone would miss A.TXT having been replaced by a link to a file with
        // the same text.
        EXPECT_TRUE(kor::testing::is_plain_file(c + "/A.TXT"));
        EXPECT_EQ(kor::testing::read_host_file(c + "/A.TXT"), "alpha") << "the source is intact";
        EXPECT_EQ(kor::testing::read_host_file(c + "/SUB/S.TXT"), "sub");
        // An unchanged link text shows that the link was neither removed nor replaced by a regular
        // file.
        if (*k.at && k.plant == Plant::link) {
            EXPECT_EQ(link_text(at), to) << "the link is left as it was";
        }
        // symlink_status does not follow links, so this looks at the planted name itself.
        if (*k.at && k.plant == Plant::fifo) {
            EXPECT_TRUE(fs::is_fifo(fs::symlink_status(at)));
        }
        // This matters most in the redirection rows: A:\Y.TXT is an ordinary target there, so an
        // empty folder shows that the refused redirection left no copy behind.
        EXPECT_TRUE(fs::is_empty(a)) << "nothing reached A:";
        EXPECT_EQ(outside.changes(), "");
        // Catches the secret's text arriving in C:'s folder under some other name, which the
        // checks on individual files would not notice.
        EXPECT_EQ(kor::testing::files_holding(c, outside.secret), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace kor::korcmd
