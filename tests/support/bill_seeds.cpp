/*
 * Builds a named set of bills, mostly by changing one aspect of a plain bill with two story
 * records, and writes them out as one file per name. bill_seeds does all of it in memory through
 * build_bill; write_bill_seeds adds the files, and write_seeds_if_asked ties that to an
 * environment variable.
 */
#include "tests/support/bill_seeds.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/support/bill_builder.h"

namespace kor::testing {

namespace {

// Puts into one directory an empty slot between objects, an entry of type 0x0700, visuals apart
// from each other and two path tables, one before and one after the list index. The mixed visual
// adds lower-case flag and kind, blanks inside a name, and a record with blank kind and name.
BillSpec varied_spec() {
    BillSpec spec;
    VisualSpec odd = story_visual(2);
    odd.id = "APLLX  ";
    VisualSpec mixed;
    mixed.records = {{"F", "AUDIO", "BELL"}, {"f", "image", "PIC  X"}, {"F", "DOSPGM", "RUN.EXE"}, {"F", "", ""}};
    spec.visuals = {story_visual(3), odd, mixed};
    spec.entries = {{BillEntry::Kind::visual, 0, 0}, {BillEntry::Kind::empty, 0, 0},
                    {BillEntry::Kind::visual, 1, 0}, {BillEntry::Kind::other, 0, 0x0700},
                    {BillEntry::Kind::path_table, 0, 0}, {BillEntry::Kind::visual, 2, 0},
                    {BillEntry::Kind::list_index, 0, 0}, {BillEntry::Kind::path_table, 0, 0}};
    return spec;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> bill_seeds() {
    std::vector<std::pair<std::string, std::string>> seeds;
    BillSpec plain;
    plain.visuals = {story_visual(2)};
    seeds.emplace_back("plain", build_bill(plain).bytes);
    seeds.emplace_back("varied", build_bill(varied_spec()).bytes);

    BillSpec full = plain;
    // The default strings use 11 + 7 + 9 = 27 bytes, so a locator even one byte longer does not
    // fit.
    full.path_table.capacity = 27;
    seeds.emplace_back("full_table", build_bill(full).bytes);

    BillSpec underscore = plain;
    underscore.path_table.strings = {"C_SYS", "\\A", "\\B", "\\C"};
    underscore.own_path = "C:\\_SYS\\_SYS._bm";
    seeds.emplace_back("underscore", build_bill(underscore).bytes);

    // Exactly full: a longer locator than its own overflows, as the fuzzers'
    // own places (C:\FZ.!ap, A:\FZ.!) do, so the overflow and
    // its promise to leave the bill as it was are reached from the start.
    BillSpec tight = underscore;
    tight.path_table.capacity = 15;  // "C_SYS", "\A", "\B", "\C" with their NULs
    seeds.emplace_back("full_for_longer_locator", build_bill(tight).bytes);

    BillSpec no_objects = plain;
    // With neither a path table nor a list index, the walk reaches the end of the directory
    // without finding them.
    no_objects.entries = {{BillEntry::Kind::visual, 0, 0}, {BillEntry::Kind::other, 0, 0x0603}};
    seeds.emplace_back("no_objects", build_bill(no_objects).bytes);

    BillSpec counts = plain;
    // The directory has three entries: one count is far above that, and negative if taken as
    // signed 16 bits, the other below it.
    counts.walk_count = 0x8001;
    counts.scan_count = 1;
    seeds.emplace_back("odd_counts", build_bill(counts).bytes);

    const std::string whole = build_bill(plain).bytes;
    // The path table comes last and takes 430 bytes, so cutting 500 removes it and the last 70
    // bytes of the list index.
    seeds.emplace_back("cut_in_list_index", whole.substr(0, whole.size() - 500));
    seeds.emplace_back("header_only", whole.substr(0, 160));
    return seeds;
}

std::size_t write_bill_seeds(const std::string& directory) {
    std::filesystem::create_directories(directory);
    const auto seeds = bill_seeds();
    for (const auto& [name, bytes] : seeds) {
        write_bill_file(directory + "/" + name, bytes);
    }
    return seeds.size();
}

void write_seeds_if_asked() {
    if (const char* seeds = std::getenv("KOR_BILL_SEEDS")) {
        std::printf("%zu seeds\n", write_bill_seeds(seeds));
        std::exit(0);
    }
}

}  // namespace kor::testing
