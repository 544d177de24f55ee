// Test-only helpers for korset: an application written onto a source
// folder from a short description, and the volumes a set is made on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/bill_builder.h"
#include "tests/support/fake_host.h"
#include "tests/support/fat_tools.h"

namespace kor::korset::fixtures {

// One list record and the file it stands for: a STORY "CASTLE" is the
// file CASTLE._ST; DOSPGM and DOSFILE records name the file itself.
struct AppFile {
    std::string kind;
    std::string name;
    std::size_t size = 0;

    std::string file_name() const {
        if (kind == "STORY") return name + "._ST";
        if (kind == "IMAGE") return name + "._IM";
        if (kind == "FONT") return name + "._FN";
        return name;
    }
};

// Bytes that differ at every position and from file to file, so that a
// part joined in the wrong place or order shows.
inline std::string contents_of(const std::string& name, std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 2166136261u;
    for (char c : name) state = (state ^ static_cast<unsigned char>(c)) * 16777619u;
    for (std::size_t k = 0; k < size; ++k) {
        state = state * 1103515245u + 12345u;
        bytes[k] = static_cast<char>(state >> 16);
    }
    return bytes;
}

// The application MYAPP written into `root` (a drive's folder), each file
// with its own odd-second stamp. Returns the bill as built, for comparing
// the restored bill with its expected rewrite.
struct WrittenApp {
    testing::BillSpec spec;
    testing::BuiltBill bill;
    std::vector<AppFile> files;
};

inline WrittenApp write_app(const std::string& root, const std::vector<AppFile>& files,
                            const std::string& name = "MYAPP") {
    WrittenApp app;
    app.files = files;
    app.spec.own_path = "C:\\" + name + ".!ap\\" + name + "._bm";
    app.spec.path_table.strings = {"C" + name + ".!ap", "\\MEDIA"};
    testing::VisualSpec visual;
    for (const AppFile& file : files) visual.records.push_back({"F", file.kind, file.name});
    app.spec.visuals.push_back(visual);
    app.bill = testing::build_bill(app.spec);
    const std::string dir = root + "/" + name + ".!ap/";
    testing::write_bill_file(dir + name + "._bm", app.bill.bytes);
    testing::set_host_mtime(dir + name + "._bm", 700000001);
    std::int64_t stamp = 700000101;
    for (const AppFile& file : files) {
        const std::string path = dir + file.file_name();
        if (!testing::host_file_exists(path)) testing::write_bill_file(path, contents_of(file.file_name(), file.size));
        testing::set_host_mtime(path, stamp);
        stamp += 3600 * 24 + 3;
    }
    return app;
}

// The kinds of volume a set is made on. A folder volume is given its
// capacity with --size; a diskette image is a blank image that mkfs.fat
// made of that size, labelled as most diskettes are, whose own free space
// counts, and which keeps stamps to within FAT's two seconds.
enum class VolumeKind { folder, image };

struct Volumes {
    VolumeKind kind = VolumeKind::folder;
    std::vector<std::string> paths;
    std::vector<std::string> size_args;  // for make and check
    std::int64_t stamp_slack = 0;        // seconds a restored stamp may differ
};

// `format`: more options for mkfs.fat (an image of other clusters or another layout).
inline Volumes prepare_volumes(const testing::TempDir& tmp, VolumeKind kind, std::uint64_t kib, std::size_t count,
                               const std::string& set = "set", const std::vector<std::string>& format = {}) {
    Volumes volumes;
    volumes.kind = kind;
    switch (kind) {
        case VolumeKind::folder:
            for (std::size_t k = 1; k <= count; ++k) volumes.paths.push_back(tmp.make_dir(set + "/d" + std::to_string(k)));
            volumes.size_args = {"--size", std::to_string(kib) + "k"};
            break;
        case VolumeKind::image: {
            const std::string dir = tmp.make_dir(set);
            for (std::size_t k = 1; k <= count; ++k) {
                const std::string path = dir + "/d" + std::to_string(k) + ".img";
                std::vector<std::string> args{"-C", "-n", "KORSET"};
                args.insert(args.end(), format.begin(), format.end());
                args.insert(args.end(), {path, std::to_string(kib)});
                const testing::RunResult made = testing::run_fat_tool("mkfs.fat", args);
                EXPECT_EQ(made.status, 0) << made.err;
                volumes.paths.push_back(path);
            }
            volumes.stamp_slack = 2;
            break;
        }
    }
    return volumes;
}

// True when volume `k` (from 0) holds `name` in its root.
inline bool volume_holds(const Volumes& volumes, std::size_t k, const std::string& name) {
    if (volumes.kind == VolumeKind::folder) return testing::host_file_exists(volumes.paths[k] + "/" + name);
    return testing::run_fat_tool("mdir", {"-b", "-i", volumes.paths[k], "::/" + name}).status == 0;
}

// What fsck.fat -n says of each image among the volumes, headed by its
// path; "" when it says nothing (and always for folders).
inline std::string fsck_reports(const Volumes& volumes) {
    std::string said;
    if (volumes.kind != VolumeKind::image) return said;
    for (const std::string& path : volumes.paths) {
        const std::string report = testing::fsck_report(path);
        if (!report.empty()) said += path + ":\n" + report;
    }
    return said;
}

// "A=/x/d1|/x/d2" for the given volumes.
inline std::string drive_entry(char letter, const std::vector<std::string>& paths) {
    std::string entry{letter, '='};
    for (std::size_t k = 0; k < paths.size(); ++k) entry += (k ? "|" : "") + paths[k];
    return entry;
}

}  // namespace kor::korset::fixtures
