/*
 * Runs read_set over small diskette sets held in memory and compares the outcome with short
 * strings. set_of builds the volumes and walk_of the listed files; read_set takes both, and
 * parts_of folds a Handling into text such as "1:5+2:7". A table covers joining, searching and
 * faults with the bill in place, and a second test moves the bill or gives it its saved form. Each
 * case builds its own set, so their order does not matter.
 */
#include "korset/set_reader.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kor::korset {
namespace {

// A set written as text: volumes separated by "|", files as NAME=SIZE,
// "last" for the end marker, "-" for a gap. "B._bm=10 A=5 | A=3 last".
std::vector<SetVolume> set_of(const std::string& text) {
    std::vector<SetVolume> volumes;
    std::istringstream in(text);
    std::string word;
    // Volume 1 exists before any word is read, so back() is valid from the start and "|" has only
    // to open the next one.
    volumes.push_back({1, true, false, {}});
    while (in >> word) {
        if (word == "|") {
            // The size is taken before the push: with one volume there, the new one gets number 2.
            volumes.push_back({static_cast<int>(volumes.size()) + 1, true, false, {}});
        } else if (word == "last") {
            volumes.back().last = true;
        } else if (word == "-") {
            volumes.back().present = false;
        } else {
            // Without "=", eq is npos and eq + 1 wraps to 0, so stoull gets the whole word and
            // throws unless it begins with a number.
            const std::size_t eq = word.find('=');
            volumes.back().add({word.substr(0, eq), std::stoull(word.substr(eq + 1)), -1});
        }
    }
    return volumes;
}

std::vector<ReaderMention> walk_of(const std::vector<std::string>& names) {
    std::vector<ReaderMention> mentions;
    // Any name with ".." in it counts as leading out, which is enough for the names used here.
    for (const std::string& name : names) mentions.push_back({name, name.find("..") == std::string::npos});
    return mentions;
}

// What the restore makes of a mention, as "volume:size+volume:size".
std::string parts_of(const Handling& h) {
    if (h.outcome == Outcome::missing) return "missing";
    if (h.outcome == Outcome::same_as_previous) return "again";
    if (h.outcome == Outcome::outside) return "outside";
    // An empty file keeps its parts in the text, so the place it was found is checked too: "empty
    // 1:0".
    std::string text = h.outcome == Outcome::empty ? "empty " : "";
    for (std::size_t k = 0; k < h.parts.size(); ++k) {
        // Part::volume is an index from 0; adding 1 gives the number used in the set's text.
        text += (k ? "+" : "") + std::to_string(h.parts[k].volume + 1) + ":" + std::to_string(h.parts[k].size);
    }
    return text;
}

TEST(SetReader, JoinsAndFindsFilesAsTheRestoreDoes) {
    // A search starts at the volume in the drive, not at volume 1. With A on volumes 1 and 3 and
    // the walk A, B, a, the first A gives "1:5+3:2" and leaves volume 3 in the drive, so the later
    // a gives just "3:2". That whole later copy is why the hole on volume 2 is no fault there,
    // while in the walk A, a, B the second name is "again", copies nothing, and the hole stays
    // reported.
    const struct {
        const char* label;
        const char* set;
        std::vector<std::string> walk;
        std::vector<std::string> expected;  // per mention
        bool complete;
        std::vector<std::string> problems;  // parts each problem must contain
    } cases[] = {
        {"one volume", "M._bm=9 A=5 B=1 last", {"A", "B"}, {"1:5", "1:1"}, true, {}},
        {"a file continued over three volumes", "M._bm=9 A=5 | A=7 | A=2 B=1 last", {"A", "B"},
         {"1:5+2:7+3:2", "3:1"}, true, {}},
        {"the last file continued to the end", "M._bm=9 A=5 | A=7 last", {"A"}, {"1:5+2:7"}, true, {}},
        {"saved form found, and the same file again", "M._bm=9 A.!ST=4 last", {"A._ST", "A._ST", "a.!st"},
         {"1:4", "again", "again"}, true, {}},
        {"named again later: copied again", "M._bm=9 A=1 B=2 last", {"A", "B", "A"}, {"1:1", "1:2", "1:1"}, true, {}},
        {"a name as a DOS path finds it", "M._bm=9 SUB\\X=3 last", {"sub/./x."}, {"1:3"}, true, {}},
        {"empty: reported missing by the restore", "M._bm=9 E=0 last", {"E"}, {"empty 1:0"}, true, {}},
        {"a name leading out is never looked for", "M._bm=9 last", {"..\\X"}, {"outside"}, true, {}},
        {"missing on every volume", "M._bm=9 A=1 | B=1 last", {"A", "Z", "B"}, {"1:1", "missing", "2:1"}, true,
         {"Z is on no volume from volume 1 on"}},
        {"out of walk order", "M._bm=9 B=1 | A=1 last", {"A", "B"}, {"2:1", "missing"}, true,
         {"B is on volume 1, before volume 2"}},
        {"no continuation where the end marker is further on", "M._bm=9 A=5 | B=1 | last", {"A"}, {"1:5"}, false,
         {"volume 2 holds no continuation of A"}},
        {"no end marker at all", "M._bm=9 A=5", {"A"}, {"1:5"}, false, {}},
        {"a hole in a continued file", "M._bm=9 A=5 | C=1 | A=2 B=1 last", {"A", "B"}, {"1:5+3:2", "3:1"}, true,
         {"A: continued on volume 3 with no part of it on volume 2"}},
        {"a hole in a file named again later (in any case) is no fault", "M._bm=9 A=5 | C=1 | A=2 B=1 last",
         {"A", "B", "a"}, {"1:5+3:2", "3:1", "3:2"}, true, {}},
        {"a file named again right after itself still shows its hole", "M._bm=9 A=5 | C=1 | A=2 B=1 last",
         {"A", "a", "B"}, {"1:5+3:2", "again", "3:1"}, true, {"no part of it on volume 2"}},
        {"an empty continuation", "M._bm=9 A=5 | A=0 B=1 last", {"A", "B"}, {"1:5+2:0", "2:1"}, true,
         {"its continuation on volume 2 is empty"}},
        {"a gap in the set holds nothing", "M._bm=9 A=5 | - | A=1 B=1 last", {"A", "B"}, {"1:5+3:1", "3:1"}, true,
         {"no part of it on volume 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const SetReading reading = read_set(set_of(c.set), "M._bm", walk_of(c.walk));
        // Every set in the table begins with M._bm=9 on volume 1 and has no second part of it.
        EXPECT_EQ(parts_of(reading.bill), "1:9");
        // ASSERT rather than EXPECT, since the loop below indexes mentions by the expected count;
        // a mismatch ends the whole test, later cases included.
        ASSERT_EQ(reading.mentions.size(), c.expected.size());
        for (std::size_t j = 0; j < c.expected.size(); ++j) EXPECT_EQ(parts_of(reading.mentions[j]), c.expected[j]) << j;
        EXPECT_EQ(reading.complete, c.complete);
        ASSERT_EQ(reading.problems.size(), c.problems.size()) << (reading.problems.empty() ? "" : reading.problems[0]);
        for (std::size_t k = 0; k < c.problems.size(); ++k) {
            // Matched by position, so the order of the problems is checked along with their
            // wording.
            EXPECT_NE(reading.problems[k].find(c.problems[k]), std::string::npos) << reading.problems[k];
        }
    }
}

TEST(SetReader, TheBillMustBeOnTheFirstVolume) {
    // Volume 2 holds no continuation of A, which the table above expects as a problem of its own;
    // the count of one shows that a missing bill is reported alone.
    SetReading reading = read_set(set_of("A=1 | M._bm=9 last"), "M._bm", walk_of({"A"}));
    EXPECT_EQ(reading.bill.outcome, Outcome::missing);
    ASSERT_EQ(reading.problems.size(), 1u);
    EXPECT_EQ(reading.problems[0], "no bill M._bm (nor M.!bm) on volume 1");
    // With nothing listed, the bill itself is the last file, and volume 1 already carries the end
    // marker, so the reading is complete.
    reading = read_set(set_of("M.!bm=9 last"), "M._bm", {});
    EXPECT_EQ(reading.bill.found, "M.!bm");
    EXPECT_TRUE(reading.complete);
}

}  // namespace
}  // namespace kor::korset
