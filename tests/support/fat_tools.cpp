/*
 * Runs the host's FAT tools against image files and reads their answers back. A ToolImage owns a
 * scratch directory and one image in it; its members build a command line around mtools_image, run
 * it through run_fat_tool and either expect status 0 or parse what was printed. Files copied in or
 * out pass through the same scratch directory. The damage members edit the image file's bytes
 * directly, without a tool.
 */
#include "tests/support/fat_tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/fat/fat_format.h"
#include "platform/fat/fat_layout.h"
#include "platform/fat/fat_volume.h"
#include "platform/fat/image_store.h"

namespace kor::testing {

namespace {

// LC_ALL=C keeps the messages parsed below in English. TZ is handed on because FAT stamps are
// local time: with another zone, the tools and the test would convert the same stamp differently.
std::map<std::string, std::string> tool_env() {
    std::map<std::string, std::string> env{{"MTOOLS_SKIP_CHECK", "1"}, {"LC_ALL", "C"}};
    if (const char* tz = std::getenv("TZ")) env["TZ"] = tz;
    return env;
}

// Replaces sector 0 of an image that exists already; opening for both reading and writing keeps
// the rest of the file, where writing alone would cut it to nothing. first and count are in
// sectors.
void write_partition_table(const std::string& path, std::uint32_t first, std::uint32_t count) {
    std::vector<std::uint8_t> mbr(512, 0);
    const std::size_t at = fat::mbr_layout::partitions;
    mbr[at] = 0x80;
    mbr[at + fat::mbr_layout::type] = 0x06;
    fat::put_u32(mbr, at + fat::mbr_layout::first_sector, first);
    fat::put_u32(mbr, at + fat::mbr_layout::sector_count, count);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.write(reinterpret_cast<const char*>(mbr.data()), static_cast<std::streamsize>(mbr.size()));
}

// EXPECT records the failure without leaving the caller, so after a tool fails the test runs on
// with the image as it is.
void expect_ran(const RunResult& r, const std::string& what) {
    EXPECT_EQ(r.status, 0) << what << ": " << r.out << r.err;
}

}  // namespace

std::string fat_tool(const std::string& name) {
    // PATH is not consulted. The first executable match wins, so the order of the directories
    // decides between two installed copies.
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/bin", "/usr/local/sbin"}) {
        const std::string path = std::string(dir) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

std::string missing_fat_tools() {
    std::string missing;
    for (const char* tool : {"mkfs.fat", "fsck.fat", "mcopy", "mmd", "mdir", "mshowfat"}) {
        if (fat_tool(tool).empty()) missing += std::string(missing.empty() ? "" : ", ") + tool;
    }
    return missing.empty() ? "" : "not installed: " + missing + " (Debian's dosfstools and mtools)";
}

RunResult run_fat_tool(const std::string& name, const std::vector<std::string>& args) {
    return run_program(fat_tool(name), args, tool_env(), "/", "");
}

std::unique_ptr<ToolImage> ToolImage::diskette(unsigned kilobytes) {
    auto image = std::make_unique<ToolImage>();
    image->path = image->dir.path + "/disk.img";
    // A label, so that every diskette holds an entry that is no file.
    expect_ran(run_fat_tool("mkfs.fat", {"-C", "-n", "KORDISK", image->path, std::to_string(kilobytes)}), "mkfs.fat");
    return image;
}

std::unique_ptr<ToolImage> ToolImage::hard_disk(unsigned megabytes) {
    auto image = std::make_unique<ToolImage>();
    image->path = image->dir.path + "/hd.img";
    image->offset = 2048 * 512;
    const std::uint32_t sectors = megabytes * 2048;
    {
        std::ofstream f(image->path, std::ios::binary);
        // Writing one byte at the last position gives the file its full length: for 32 MB, byte
        // 1048576 + 33554432 - 1. The block closes the stream before the partition table is
        // written through another one.
        f.seekp(static_cast<std::streamoff>(image->offset + std::uint64_t{sectors} * 512 - 1));
        f.put('\0');
    }
    write_partition_table(image->path, 2048, sectors);
    // The units differ: --offset and -h count 512-byte sectors, while the size at the end counts 1
    // KB blocks, 32768 for 32 MB. -h records the sectors before the volume in its boot sector.
    expect_ran(run_fat_tool("mkfs.fat", {"-F", "16", "--offset=2048", "-h", "2048", image->path,
                                         std::to_string(megabytes * 1024)}),
               "mkfs.fat");
    return image;
}

std::string ToolImage::mtools_image() const {
    // mtools takes the offset in bytes, so a hard disk image is named path@@1048576.
    return offset == 0 ? path : path + "@@" + std::to_string(offset);
}

void ToolImage::mmd(const std::string& dos_path) const {
    expect_ran(run_fat_tool("mmd", {"-i", mtools_image(), dos_path}), "mmd " + dos_path);
}

void ToolImage::mcopy_in(const std::string& name, const std::string& bytes, const std::string& dos_path,
                         std::int64_t mtime) const {
    const std::string host = dir.write_file("in/" + name, bytes);
    set_host_mtime(host, mtime);
    expect_ran(run_fat_tool("mcopy", {"-m", "-i", mtools_image(), host, dos_path}), "mcopy " + name);
}

// Sorts the files by DOS directory, then copies each group in one mcopy run. SUB\F.TXT goes to the
// target ::/SUB/ from a host folder named ___SUB_. The stage number grows with each call, so files
// staged by an earlier call are not overwritten.
void ToolImage::mcopy_in_tree(const std::map<std::string, std::string>& files, std::int64_t mtime) const {
    static int serial = 0;
    std::map<std::string, std::vector<std::string>> by_dir;  // "::/SUB/" → host files
    const std::string stage = "tree" + std::to_string(++serial);
    for (const auto& [dos, bytes] : files) {
        const std::size_t cut = dos.rfind('\\');
        const std::string dir_part = cut == std::string::npos ? "" : dos.substr(0, cut);
        const std::string name = cut == std::string::npos ? dos : dos.substr(cut + 1);
        std::string target = "::/" + dir_part + "/";
        std::replace(target.begin(), target.end(), '\\', '/');
        std::string staging = target;  // one host folder a target, so that names never meet
        std::replace(staging.begin(), staging.end(), '/', '_');
        std::replace(staging.begin(), staging.end(), ':', '_');
        const std::string host = dir.write_file(stage + "/" + staging + "/" + name, bytes);
        set_host_mtime(host, mtime);
        by_dir[target].push_back(host);
    }
    for (const auto& [target, hosts] : by_dir) {
        std::vector<std::string> args{"-m", "-i", mtools_image()};
        args.insert(args.end(), hosts.begin(), hosts.end());
        args.push_back(target);
        expect_ran(run_fat_tool("mcopy", args), "mcopy to " + target);
    }
}

std::map<std::string, std::string> ToolImage::mcopy_out_all() const {
    static int serial = 0;
    const std::string out = dir.make_dir("all" + std::to_string(++serial));
    expect_ran(run_fat_tool("mcopy", {"-s", "-n", "-i", mtools_image(), "::/*", out}), "mcopy -s");
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
        // Directories are passed over, so an empty one does not show in the result.
        if (!entry.is_regular_file()) continue;
        std::string rel = std::filesystem::relative(entry.path(), out).string();
        std::replace(rel.begin(), rel.end(), '/', '\\');
        files[rel] = read_host_file(entry.path().string());
    }
    return files;
}

std::string ToolImage::mcopy_out(const std::string& dos_path, bool* ok) const {
    static int serial = 0;
    // A new name each time, so that a file left by an earlier call cannot pass for this one's
    // result.
    const std::string host = dir.path + "/out" + std::to_string(++serial);
    const RunResult r = run_fat_tool("mcopy", {"-n", "-i", mtools_image(), dos_path, host});
    *ok = r.status == 0 && host_file_exists(host);
    return *ok ? read_host_file(host) : r.err;
}

std::vector<std::string> ToolImage::mdir_all() const {
    const RunResult r = run_fat_tool("mdir", {"-/", "-b", "-i", mtools_image(), "::"});
    expect_ran(r, "mdir");
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

std::uint64_t ToolImage::free_bytes() const {
    const RunResult r = run_fat_tool("mdir", {"-i", mtools_image(), "::"});
    const std::size_t at = r.out.find(" bytes free");
    EXPECT_NE(at, std::string::npos) << r.out << r.err;
    // "   1 423 360 bytes free": digits grouped by blanks.
    const std::size_t from = r.out.rfind('\n', at);
    std::uint64_t n = 0;
    for (std::size_t i = from == std::string::npos ? 0 : from; i < at; ++i) {
        // Only digits count, so the line's start and the blanks between groups fall away: 1, 423
        // and 360 become 1423360.
        if (r.out[i] >= '0' && r.out[i] <= '9') n = n * 10 + static_cast<std::uint64_t>(r.out[i] - '0');
    }
    return n;
}

// Keeps what fsck.fat prints beyond its version and summary lines, from both output streams, and
// adds a line for an exit status other than 0. An empty report therefore means both a quiet check
// and status 0. -n keeps the image from being changed.
std::string fsck_report(const std::string& image_path) {
    const RunResult r = run_fat_tool("fsck.fat", {"-n", image_path});
    // A clean check prints its version line and one summary line,
    // "<image>: N files, used/total clusters".
    std::string report;
    std::istringstream in(r.out + r.err);
    for (std::string line; std::getline(in, line);) {
        const bool version = line.rfind("fsck.fat ", 0) == 0;
        const bool summary = line.rfind(image_path + ":", 0) == 0 && line.find(" files, ") != std::string::npos;
        if (!line.empty() && !version && !summary) report += line + "\n";
    }
    if (r.status != 0) report += "exit status " + std::to_string(r.status) + "\n";
    return report;
}

// Looks for words that mark real damage and accepts a report that has none of them, an empty one
// included. The search minds case, hence both bad and Bad.
bool fsck_only_harmless(const std::string& report) {
    for (const char* harm : {"share", "free cluster", "bad", "Bad", "Invalid", "invalid", "beyond", "Dropping"}) {
        if (report.find(harm) != std::string::npos) return false;
    }
    return true;
}

std::string ToolImage::fsck_report() const {
    // The namespace is spelled out because the member's name hides the free function of the same
    // name.
    if (offset == 0) return testing::fsck_report(path);
    // fsck.fat takes a whole device: the partition is copied out.
    const std::string whole = read_host_file(path);
    return testing::fsck_report(dir.write_file("partition.img", whole.substr(static_cast<std::size_t>(offset))));
}

std::unique_ptr<Volume> ToolImage::mount() const {
    std::unique_ptr<ImageStore> store;
    std::unique_ptr<Volume> volume;
    EXPECT_EQ(open_image_file(path, &store), 0) << path;
    if (store) {
        EXPECT_EQ(mount_fat_volume(std::move(store), &volume), 0) << path;
    }
    return volume;
}

std::vector<std::uint32_t> ToolImage::clusters_of(const std::string& dos_path) const {
    const RunResult r = run_fat_tool("mshowfat", {"-i", mtools_image(), dos_path});
    expect_ran(r, "mshowfat " + dos_path);
    // "::/F.TXT <4-6> <9>": runs of clusters in chain order.
    std::vector<std::uint32_t> chain;
    // Each pair of angle brackets is one run: <4-6> <9> gives 4, 5, 6, 9. A run with no dash is a
    // single cluster.
    for (std::size_t at = r.out.find('<'); at != std::string::npos; at = r.out.find('<', at + 1)) {
        const std::size_t end = r.out.find('>', at);
        if (end == std::string::npos) break;
        const std::string run = r.out.substr(at + 1, end - at - 1);
        const std::size_t dash = run.find('-');
        const auto first = static_cast<std::uint32_t>(std::stoul(run.substr(0, dash)));
        const auto last = dash == std::string::npos ? first : static_cast<std::uint32_t>(std::stoul(run.substr(dash + 1)));
        for (std::uint32_t c = first; c <= last; ++c) chain.push_back(c);
    }
    EXPECT_FALSE(chain.empty()) << "mshowfat " << dos_path << ": " << r.out << r.err;
    return chain;
}

// Finds the entry by its 11 stored bytes, eight for the name and three for the extension, padded
// with blanks. The name must be unique from the volume's start on, or the wrong entry could be
// changed. Only the two bytes at offset 26 of the entry are written, low byte first.
void ToolImage::set_first_cluster(const std::string& stored_name, std::uint32_t cluster) const {
    ASSERT_EQ(stored_name.size(), 11u);
    std::string bytes = read_host_file(path);
    const std::size_t at = bytes.find(stored_name, static_cast<std::size_t>(offset));
    ASSERT_NE(at, std::string::npos) << stored_name;
    ASSERT_EQ(bytes.find(stored_name, at + 1), std::string::npos) << stored_name << " is there twice";
    const char first[2] = {static_cast<char>(cluster & 0xFF), static_cast<char>((cluster >> 8) & 0xFF)};
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at + 26));
    f.write(first, 2);
    ASSERT_TRUE(f.good()) << path;
}

void ToolImage::set_fat_entry(std::uint32_t cluster, std::uint32_t value) const {
    std::unique_ptr<ImageStore> store;
    fat::FatLayout l;
    ASSERT_EQ(open_image_file(path, &store), 0) << path;
    ASSERT_EQ(fat::find_fat_layout(*store, &l), 0) << path;
    // The store was needed for the layout alone; it goes before the file is read and rewritten
    // through other streams.
    store.reset();
    std::string bytes = read_host_file(path);
    for (std::uint32_t copy = 0; copy < l.fat_count; ++copy) {
        const auto fat = static_cast<std::size_t>(l.fat_offset(copy));
        if (l.fat_bits == 16) {
            bytes[fat + 2 * cluster] = static_cast<char>(value & 0xFF);
            bytes[fat + 2 * cluster + 1] = static_cast<char>((value >> 8) & 0xFF);
            continue;
        }
        // FAT12 packs two entries in three bytes, so the byte they share must keep the other's
        // half. Entry 5 starts at 5 + 2 = 7: value 0xABC sets the high half of byte 7 to C and
        // byte 8 to AB. Entry 4 starts at 6 and has its top digit in the low half of byte 7.
        const std::size_t at = fat + cluster + cluster / 2;
        auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
        if (cluster & 1) {
            bytes[at] = static_cast<char>((byte(at) & 0x0F) | ((value << 4) & 0xF0));
            bytes[at + 1] = static_cast<char>((value >> 4) & 0xFF);
        } else {
            bytes[at] = static_cast<char>(value & 0xFF);
            bytes[at + 1] = static_cast<char>((byte(at + 1) & 0xF0) | ((value >> 8) & 0x0F));
        }
    }
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The same seed gives the same bytes on any platform, as the standard fixes what mt19937 produces.
// The 11 bytes before the block and the signature at the sector's end stay.
void ToolImage::scramble_boot_sector(unsigned seed) const {
    std::mt19937 random(seed);
    std::string block(51, '\0');  // offsets 11 to 61: the parameter block and its extension
    for (char& c : block) c = static_cast<char>(random() & 0xFF);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset + 11));
    f.write(block.data(), static_cast<std::streamsize>(block.size()));
}

HostFileState host_file_state(const std::string& path) {
    HostFileState state;
    state.bytes = read_host_file(path);
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) state.mtime_ns = st.st_mtim.tv_sec * std::int64_t{1000000000} + st.st_mtim.tv_nsec;
    return state;
}

}  // namespace kor::testing
