// End to end: xferfix finishing a restore in a folder that holds planted
// links, hard links and FIFOs never writes outside its drive, never loses
// the restored bill, and never hangs.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/bill_builder.h"
#include "tests/support/planted_links.h"
#include "tests/support/program_runner.h"

namespace kor::xferfix {
namespace {

using kor::testing::link_text;
using kor::testing::OutsideFolder;

// Runs xferfix as a child process once for each table row, in a fresh folder with at most one name
// planted where the target or the restored bill belongs. Each run must end with status 1 and the
// row's exact message, and links, FIFOs, the outside folder and a real restored bill must then be
// unchanged. The limit of 15 seconds is there because opening a FIFO without a writer, or reading
// /dev/zero to its end, would not finish.
constexpr int hang_limit_ms = 15000;

TEST(XferfixHostSafety, PlantedNamesAreRefusedAndTheRestoredBillSurvives) {
    enum class Plant { none, link, hard_link, fifo };
    const std::string same_name = "Q99  INTERNAL: Source and target file are the same name\n";
    const std::string not_opened = "Q618  Unable to open bill of materials file C:\\NEWAPP.!ap\\MYAPP.!\n";
    const struct {
        const char* label;
        const char* at;  // the planted name in C:\NEWAPP.!ap
        Plant plant;
        std::string to;  // a link's text, or a hard link's file
        std::string target_bill;
        std::string out;
    } cases[] = {
        // The rewritten bill is renamed over the target bill's name, which
        // is refused with the error that leaves.
        {"the target bill is a link out", "NEWAPP._bm", Plant::link, "OUTSIDE", "C:\\NEWAPP.!ap\\NEWAPP._bm",
         "Q13  Permission denied\n"},
        {"the target bill is a dangling link", "NEWAPP._bm", Plant::link, "../../outside/new",
         "C:\\NEWAPP.!ap\\NEWAPP._bm", "Q13  Permission denied\n"},
        {"the target bill is a link to the restored bill", "NEWAPP._bm", Plant::link, "MYAPP.!",
         "C:\\NEWAPP.!ap\\NEWAPP._bm", same_name},
        {"the target bill is a hard link to the restored bill", "NEWAPP._bm", Plant::hard_link, "MYAPP.!",
         "C:\\NEWAPP.!ap\\NEWAPP._bm", same_name},
        {"the target bill is the restored bill spelt with a trailing dot", "", Plant::none, "",
         "C:\\NEWAPP.!ap\\MYAPP.!.", same_name},
        {"the restored bill is a link out", "MYAPP.!", Plant::link, "OUTSIDE", "C:\\NEWAPP.!ap\\NEWAPP._bm",
         not_opened},
        {"the restored bill is a link to a device", "MYAPP.!", Plant::link, "/dev/zero", "C:\\NEWAPP.!ap\\NEWAPP._bm",
         not_opened},
        {"the restored bill is a FIFO", "MYAPP.!", Plant::fifo, "", "C:\\NEWAPP.!ap\\NEWAPP._bm", not_opened},
    };
    kor::testing::BillSpec spec;
    spec.visuals = {kor::testing::story_visual(3)};
    const std::string bill = kor::testing::build_bill(spec).bytes;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        kor::testing::TempDir tmp;
        OutsideFolder outside(tmp);
        const std::string app = tmp.make_dir("c/NEWAPP.!ap");
        const std::string restored = app + "/MYAPP.!";
        // The row without a plant has an empty name, so this is then just the folder, and nothing
        // below uses it for that row.
        const std::string at = app + "/" + k.at;
        // OUTSIDE is a placeholder in the table, because the path it stands for is known only once
        // this row's temporary folder exists.
        const std::string to = k.to == "OUTSIDE" ? outside.secret_path : k.to;
        const bool restored_planted = std::string(k.at) == "MYAPP.!";
        // Written before the plant, since a hard link needs an existing file to point at.
        if (!restored_planted) kor::testing::write_bill_file(restored, bill);
        if (k.plant == Plant::link) kor::testing::plant_link(to, at);
        // A hard link takes a full host path, while a symbolic link's text is stored as given and
        // resolves from the folder holding the link.
        if (k.plant == Plant::hard_link) kor::testing::plant_hard_link(app + "/" + to, at);
        if (k.plant == Plant::fifo) kor::testing::plant_fifo(at);

        kor::testing::RunResult r =
            kor::testing::run_program(kor::testing::program_path("xferfix"), {"\\MYAPP.!ap\\MYAPP._bm", k.target_bill},
                                      {{"KOR_DRIVES", "C=" + tmp.path + "/c"}}, tmp.path, "", "", hang_limit_ms);
        // The message tells how far the run got: Q99 comes from the same-file check before any
        // copy, Q618 from making the staging copy, Q13 from the rename after the rewrite.
        EXPECT_EQ(r.out, k.out);
        EXPECT_EQ(r.status, 1);
        if (k.plant == Plant::link) {
            EXPECT_EQ(link_text(at), to) << "the link is left as it was";
        }
        if (k.plant == Plant::fifo) {
            EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(at)));
        }
        if (!restored_planted) {
            EXPECT_TRUE(kor::testing::is_plain_file(restored));
            EXPECT_EQ(kor::testing::read_host_file(restored), bill) << "the restored bill is kept whole";
        }
        EXPECT_EQ(outside.changes(), "");
        // Catches a link followed for reading, which would copy the outside text into the drive
        // while leaving the outside folder itself unchanged.
        EXPECT_EQ(kor::testing::files_holding(tmp.path + "/c", outside.secret), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace kor::xferfix
