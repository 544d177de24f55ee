// Writes the bills of materials of the bundled sample application and of the
// benchmark's applications, so that the binary files in samples/ can be
// made again and checked.
//
//   make_sample_bill OUT                        the sample application DEMO
//   make_sample_bill --check FILE               0 when FILE is that bill, 1 otherwise
//   make_sample_bill --application NAME N SIZE DIR
//                                               DIR/NAME.!ap: a bill listing the stories
//                                               S0 .. S<N-1> (N at most 32767), those files
//                                               of SIZE bytes each, and the volume and end
//                                               markers (for the benchmarks)
#include <cstdlib>
#include <iostream>
#include <string>

#include "tests/support/bill_builder.h"
#include "tests/support/fake_host.h"

namespace {

using kor::testing::BillSpec;
using kor::testing::ListSpec;

// The sample application C:\DEMO.!ap: two stories, two images, a sound in
// its two files, a DOS program, a DOS file, and one record that is not a
// member of the application (its file stays behind).
BillSpec demo_bill() {
    BillSpec spec;
    spec.own_path = "C:\\DEMO.!ap\\DEMO._bm";
    spec.path_table.strings = {"CDEMO.!ap", "\\MEDIA", "\\STORIES"};
    spec.visuals.push_back({"APLL   ",
                            {
                                {"F", "STORY", "CASTLE"},
                                {"F", "STORY", "FOREST"},
                                {"F", "IMAGE", "CASTLE"},
                                {"F", "IMAGE", "MAP"},
                                {"F", "AUDIO", "BELL"},
                                {"F", "DOSPGM", "PLAY.EXE"},
                                {"F", "DOSFILE", "README.TXT"},
                                {"N", "STORY", "DRAFT"},
                            },
                            std::nullopt});
    return spec;
}

BillSpec story_bill(std::size_t count, const std::string& name) {
    BillSpec spec;
    spec.own_path = "C:\\" + name + ".!ap\\" + name + "._bm";
    spec.path_table.strings = {"C" + name + ".!ap", "\\MEDIA"};
    spec.visuals.push_back(kor::testing::story_visual(count));
    return spec;
}

int usage() {
    std::cerr << "usage: make_sample_bill OUT | --check FILE | --application NAME N SIZE DIR\n";
    return 2;
}

int write_application(const std::string& name, long count, long size, const std::string& dir) {
    if (count < 0 || count > 32767 || size < 0) return usage();
    const std::string app = dir + "/" + name + ".!ap/";
    kor::testing::write_bill_file(app + name + "._bm",
                                  kor::testing::build_bill(story_bill(static_cast<std::size_t>(count), name)).bytes);
    kor::testing::write_bill_file(app + "volume", "1\r\n");
    kor::testing::write_bill_file(app + "last", "");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>('a' + (k * 7) % 26);
    for (long k = 0; k < count; ++k) kor::testing::write_bill_file(app + "S" + std::to_string(k) + "._ST", bytes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    if (argc == 2 && first[0] != '-') {
        kor::testing::write_bill_file(first, kor::testing::build_bill(demo_bill()).bytes);
        return 0;
    }
    if (argc == 3 && first == "--check") {
        if (kor::testing::read_host_file(argv[2]) == kor::testing::build_bill(demo_bill()).bytes) return 0;
        std::cerr << argv[2] << " is not the sample bill: make it again with make_sample_bill " << argv[2] << "\n";
        return 1;
    }
    if (argc == 6 && first == "--application") {
        return write_application(argv[2], std::strtol(argv[3], nullptr, 10), std::strtol(argv[4], nullptr, 10), argv[5]);
    }
    return usage();
}
