#include "platform/core/drive_map.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

TEST(ParseDriveMap, LettersVolumesAndEmptyValue) {
    DriveMap map;
    std::string bad;
    ASSERT_TRUE(parse_drive_map("C=/srv/kor/c;a=/d/1|/d/2|/d/3", &map, &bad));
    EXPECT_EQ(drive_of(map, 'c')->volumes, std::vector<std::string>{"/srv/kor/c"});
    EXPECT_EQ(drive_of(map, 'A')->volumes, (std::vector<std::string>{"/d/1", "/d/2", "/d/3"}));
    EXPECT_EQ(current_volume(map, 'A'), "/d/1");  // the first volume is in the drive at start
    EXPECT_FALSE(drive_of(map, 'B')->mapped);
    EXPECT_EQ(current_volume(map, 'B'), "");
    EXPECT_FALSE(map.from_working_dir);

    ASSERT_TRUE(parse_drive_map("", &map, &bad));
    for (char letter = 'A'; letter <= 'Z'; ++letter) EXPECT_FALSE(drive_of(map, letter)->mapped) << letter;
}

// A trailing ";" is a habit from PATH: one is taken as nothing.
TEST(ParseDriveMap, OneTrailingSeparatorIsAccepted) {
    DriveMap map;
    std::string bad;
    ASSERT_TRUE(parse_drive_map("C=/c;A=/d1|/d2;", &map, &bad));
    EXPECT_EQ(current_volume(map, 'C'), "/c");
    EXPECT_EQ(drive_of(map, 'A')->volumes, (std::vector<std::string>{"/d1", "/d2"}));
    for (char letter = 'B'; letter <= 'Z'; ++letter) {
        if (letter != 'C') {
            EXPECT_FALSE(drive_of(map, letter)->mapped) << letter;
        }
    }
}

TEST(ParseDriveMap, MalformedEntriesAreRefusedAndNamed) {
    struct Case {
        const char* value;
        const char* bad_entry;
    };
    const Case cases[] = {
        {"C=/c;D", "D"},                 // no '='
        {"C=/c;;A=/a", ""},              // an empty entry has no '=' either
        {"C=/c;;", ""},                  // only one trailing separator is a habit
        {";C=/c", ""},
        {";", ""},
        {"C=/c;1=/x", "1=/x"},           // not a letter
        {"CD=/x", "CD=/x"},              // more than a letter
        {"=/x", "=/x"},                  // no letter
        {"C=/c;c=/other", "c=/other"},   // the same letter twice
        {"C=", "C="},                    // empty path
        {"A=/d1||/d3", "A=/d1||/d3"},    // an empty volume
        {"A=/d1|", "A=/d1|"},
    };
    for (const Case& c : cases) {
        DriveMap map;
        drive_of(map, 'Z')->mapped = true;  // unchanged on failure
        std::string bad;
        EXPECT_FALSE(parse_drive_map(c.value, &map, &bad)) << c.value;
        EXPECT_EQ(bad, c.bad_entry) << c.value;
        EXPECT_TRUE(drive_of(map, 'Z')->mapped) << c.value;
        EXPECT_FALSE(drive_of(map, 'C')->mapped) << c.value;
    }
}

// The value handed to a program started after media changes: each drive's
// set from the volume now in it, round to the one before; parsed again, the
// same drives.
TEST(DriveMapValue, EachSetFromTheVolumeNowInTheDrive) {
    DriveMap map;
    std::string bad;
    ASSERT_TRUE(parse_drive_map("c=/srv/c;A=/d/1|/d/2|/d/3;B=/b/1|/b/2;", &map, &bad));
    EXPECT_FALSE(holds_later_volumes(map));
    EXPECT_EQ(drive_map_value(map), "A=/d/1|/d/2|/d/3;B=/b/1|/b/2;C=/srv/c");
    drive_of(map, 'A')->current = 2;
    EXPECT_TRUE(holds_later_volumes(map));
    EXPECT_EQ(drive_map_value(map), "A=/d/3|/d/1|/d/2;B=/b/1|/b/2;C=/srv/c");
    drive_of(map, 'B')->current = 3;  // counted round the set, as current_volume does
    const std::string value = drive_map_value(map);
    EXPECT_EQ(value, "A=/d/3|/d/1|/d/2;B=/b/2|/b/1;C=/srv/c");
    DriveMap again;
    ASSERT_TRUE(parse_drive_map(value, &again, &bad));
    for (char letter : {'A', 'B', 'C'}) EXPECT_EQ(current_volume(again, letter), current_volume(map, letter));
    EXPECT_FALSE(holds_later_volumes(again));
    EXPECT_EQ(drive_map_value(DriveMap{}), "");
}

TEST(DriveOf, OnlyLettersHaveDrives) {
    DriveMap map;
    EXPECT_EQ(drive_of(map, 'a'), drive_of(map, 'A'));
    EXPECT_EQ(drive_of(map, '@'), nullptr);
    EXPECT_EQ(drive_of(map, '['), nullptr);
    EXPECT_EQ(drive_of(map, '1'), nullptr);
}

}  // namespace
}  // namespace kor
