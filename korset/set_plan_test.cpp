/*
 * Runs plan_set on small made-up sets and compares each plan with a layout written out by hand. A
 * table row goes from text to a PlanInput, through the planner and back to text, so a mismatch
 * shows as two readable strings. A row that plans without a fault also has the space on its
 * volumes counted afresh. Separate tests cover a volume with no room for files and the text of the
 * marker.
 */
#include "korset/set_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace kor::korset {
namespace {

// Volumes of 8 clusters of 512 bytes: the folder and the marker take one
// each, so a volume holds 6 clusters of files (3,072 bytes); volume 1 also
// holds a bill of 512 bytes, which leaves it 2,560.
constexpr VolumeRoom small_volume{8 * 512, 512};

// The layout is compared only when fault is none, and needed only when fault is too_few_volumes.
struct Case {
    const char* label;
    std::string files;  // "NAME=SIZE ..."; the first is the bill
    std::string walk;   // names in walk order
    // Volumes the drive offers, not volumes the set takes: the planner goes on past them with the
    // last one's geometry and compares the counts at the end.
    std::size_t volumes = 4;
    PlanFault fault = PlanFault::none;
    std::string layout;  // "NAME:OFFSET+LENGTH ... | ..." per volume, the bill included
    std::size_t needed = 0;
};

PlanInput input_of(const Case& c) {
    PlanInput input;
    std::map<std::string, int> index;
    std::istringstream files(c.files);
    for (std::string word; files >> word;) {
        const std::size_t eq = word.find('=');
        // Taken before the push_back, so the size is the new file's own index; the first word gets
        // 0, the bill's place.
        index[word.substr(0, eq)] = static_cast<int>(input.files.size());
        input.files.push_back({word.substr(0, eq), std::stoull(word.substr(eq + 1))});
    }
    std::istringstream walk(c.walk);
    // at() throws for a name the files text does not list, so a mistyped row fails instead of
    // planning the wrong file.
    for (std::string name; walk >> name;) input.mentions.push_back({name, true, index.at(name)});
    input.volumes.assign(c.volumes, small_volume);
    return input;
}

std::string layout_of(const Plan& plan, const PlanInput& input) {
    std::string text;
    for (std::size_t v = 0; v < plan.volumes.size(); ++v) {
        if (v > 0) text += " | ";
        for (std::size_t k = 0; k < plan.volumes[v].parts.size(); ++k) {
            const PlannedPart& part = plan.volumes[v].parts[k];
            text += (k ? " " : "") + input.files[part.file].name + ":" + std::to_string(part.offset) + "+" +
                    std::to_string(part.length);
        }
    }
    return text;
}

// The space each planned volume takes, counted apart from the planner: one
// 512-byte folder cluster per 16 entries ("." and ".." included), the
// marker's cluster, and each part's clusters.
void expect_within_room(const Plan& plan) {
    for (std::size_t v = 0; v < plan.volumes.size(); ++v) {
        const PlannedVolume& volume = plan.volumes[v];
        // Two for "." and "..", one for the volume marker, one per part, and one for the end
        // marker on the final volume.
        std::uint64_t entries = 2 + 1 + volume.parts.size() + (volume.last ? 1 : 0);
        // Rounds up to whole folder clusters, then adds the marker's: 16 entries give 1 + 1, 17
        // give 2 + 1.
        std::uint64_t clusters = (entries + 15) / 16 + 1;
        for (const PlannedPart& part : volume.parts) clusters += (part.length + 511) / 512;
        EXPECT_EQ(volume.used, clusters * 512) << "volume " << v + 1;
        EXPECT_LE(volume.used, small_volume.room) << "volume " << v + 1;
        EXPECT_EQ(volume.last, v + 1 == plan.volumes.size()) << "volume " << v + 1;
    }
}

TEST(SetPlan, LaysFilesOutInWalkOrderContinuingWhatDoesNotFit) {
    // With the bill and X these make 13 parts, and with ".", ".." and the marker 16 entries,
    // exactly one folder cluster. The end marker would be the 17th and bring volume 1 to 9
    // clusters of its 8, so the planner retries with one held back and X stops at 2048.
    const std::string empties = " E0=0 E1=0 E2=0 E3=0 E4=0 E5=0 E6=0 E7=0 E8=0 E9=0 E10=0";
    // In the last row volume 1 takes 2,560 bytes of X and the other 17,440 need six volumes of
    // 3,072, hence 7. Where Y starts a fresh volume, the first attempt splits it 2048+952; X is
    // then found on volume 1 while writing has reached volume 2, so the planner tries again.
    const Case cases[] = {
        {"fits one volume", "M=512 X=1000", "X", 4, PlanFault::none, "M:0+512 X:0+1000"},
        {"exactly one volume", "M=512 X=2560", "X", 4, PlanFault::none, "M:0+512 X:0+2560"},
        {"one byte more continues on volume 2", "M=512 X=2561", "X", 4, PlanFault::none,
         "M:0+512 X:0+2560 | X:2560+1"},
        {"a file over three volumes", "M=512 X=5642", "X", 4, PlanFault::none,
         "M:0+512 X:0+2560 | X:2560+3072 | X:5632+10"},
        {"the next file follows the continuation", "M=512 X=3000 Y=100", "X Y", 4, PlanFault::none,
         "M:0+512 X:0+2560 | X:2560+440 Y:0+100"},
        {"a file begins where one cluster of it fits", "M=512 X=2048 Y=1000", "X Y", 4, PlanFault::none,
         "M:0+512 X:0+2048 Y:0+512 | Y:512+488"},
        {"an empty file takes only its entry", "M=512 X=2560 E=0", "X E", 4, PlanFault::none,
         "M:0+512 X:0+2560 E:0+0"},
        {"the same file twice in a row is written once", "M=512 X=100", "X X", 4, PlanFault::none, "M:0+512 X:0+100"},
        {"named again on the volume in the drive: not written again", "M=512 X=100 Y=100", "X Y X", 4,
         PlanFault::none, "M:0+512 X:0+100 Y:0+100"},
        {"named again after the drive moved on: written again", "M=512 X=100 Y=3000 Z=100", "X Y Z X", 4,
         PlanFault::none, "M:0+512 X:0+100 Y:0+2048 | Y:2048+952 Z:0+100 X:0+100"},
        {"named again while the previous file continues: that file starts a fresh volume", "M=512 X=100 Y=3000",
         "X Y X", 4, PlanFault::none, "M:0+512 X:0+100 | Y:0+3000 | X:0+100"},
        {"named again with only its tail in the drive", "M=512 X=3000 Y=100", "X Y X", 4, PlanFault::none,
         "M:0+512 X:0+2560 | X:2560+440 | Y:0+100 X:0+2560 | X:2560+440"},
        {"the end marker's entry needs a folder cluster: one held back", "M=512" + empties + " X=2560",
         "E0 E1 E2 E3 E4 E5 E6 E7 E8 E9 E10 X", 4, PlanFault::none,
         "M:0+512 E0:0+0 E1:0+0 E2:0+0 E3:0+0 E4:0+0 E5:0+0 E6:0+0 E7:0+0 E8:0+0 E9:0+0 E10:0+0 X:0+2048 | "
         "X:2048+512"},
        {"the bill must fit volume 1 whole", "M=3073 X=1", "X", 4, PlanFault::bill_too_big, ""},
        {"too few volumes: how many are needed", "M=512 X=20000", "X", 2, PlanFault::too_few_volumes, "", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const PlanInput input = input_of(c);
        const Plan plan = plan_set(input);
        // A wrong fault ends the whole test here, so later rows do not run.
        ASSERT_EQ(plan.fault, c.fault) << plan.detail;
        if (c.fault == PlanFault::too_few_volumes) {
            EXPECT_EQ(plan.needed, c.needed);
        }
        if (c.fault != PlanFault::none) continue;
        EXPECT_EQ(layout_of(plan, input), c.layout);
        expect_within_room(plan);
    }
}

TEST(SetPlan, AVolumeTooSmallForAnyFileIsRefused) {
    // The folder and the marker use up both clusters, so opening volume 1 fails before the bill is
    // tried.
    PlanInput input{{{"M", 100}, {"X", 10}}, {{"X", true, 1}}, {VolumeRoom{2 * 512, 512}}};
    EXPECT_EQ(plan_set(input).fault, PlanFault::volume_too_small);
}

// The planner counts one byte more than this text for the added CR: 4 for volume 12.
TEST(SetPlan, MarkersReadAsTheRestoreReadsThem) {
    EXPECT_EQ(marker_text(1), "1\n");
    EXPECT_EQ(marker_text(12), "12\n");
}

}  // namespace
}  // namespace kor::korset
