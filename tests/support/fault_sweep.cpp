/*
 * Runs a scenario once without faults, counting its calls of the host, then again for each counted
 * call with that call failing, and for each counted change with the run stopped there.
 * inject_faults puts wrappers over the host's functions that ask a shared gate first. run_once
 * gives each run a fresh host and directory and takes a snapshot of the files, which common_checks
 * and the caller's own check compare with the fault-free run. The remaining helpers judge the FAT
 * and archival images a run left behind.
 */
#include "tests/support/fault_sweep.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "common/ascii.h"
#include "common/program_end.h"
#include "platform/fat/archival_image.h"
#include "platform/fat/fat_volume.h"
#include "tests/support/fat_tools.h"
#include "tests/support/memory_drive.h"
#include "tests/support/volume_walk.h"

// The sweep reads archival images in this process (see wrap_diskettes),
// where LeakSanitizer sees that LibDsk's ImageDisk driver does not free
// all it allocates for a file it opens; the product reads in a child, which
// takes that memory with it. Nothing of ours is hidden by this.
extern "C" const char* __lsan_default_suppressions() { return "leak:imd_open\n"; }

namespace kor::testing {

namespace {

namespace fs = std::filesystem;

constexpr int no_effect = 32;  // what every call gives once the run was stopped

// Indexed by the value of FaultKind, so the order must follow that type's; change comes last
// because run_sweep counts up to it for the kinds that fail.
const char* const kind_names[fault_kind_count] = {
    "stat", "list_dir", "open", "read",   "write",   "seek",      "close", "fstat",    "sync",   "sync_dir",
    "unlink", "mkdir",  "rmdir", "rename", "replace", "set_mtime", "set_owner", "lock", "fs_space", "truncate",
    "open_image", "read_at", "write_at", "lock_image", "unlock_image",
    "run_apart", "read_diskette", "write_diskette", "change",
};

// Decides each call's fate: 0 to go on, or the error it fails with.
struct Gate {
    // Each wrapper holds a copy of the gate, but the copies share this one injector and so one set
    // of counters, one plan and one crashed flag.
    std::shared_ptr<FaultInjector> injector;

    // Counts the call under its kind, and under change as well if it alters something, then
    // compares the number with the plan. Numbers start at 1: a plan for write 3 lets two writes
    // pass and fails the third. A stop counts changes of whatever kind and comes before the change
    // is made, so a stop at change 4 leaves three done.
    int pass(FaultKind kind, bool changes, const std::string& path = "") const {
        FaultInjector& in = *injector;
        // Nothing is counted after a stop, and each later call that asks is refused, so the files
        // stay as they were at that point.
        if (in.crashed) return no_effect;
        const int n = ++in.calls[static_cast<int>(kind)];
        const FaultPlan& plan = in.plan;
        if (plan.active && !plan.crash && plan.kind == kind && n == plan.nth) {
            in.fired = true;
            in.fired_path = path;
            return plan.error;
        }
        if (changes) {
            const int c = ++in.calls[static_cast<int>(FaultKind::change)];
            if (plan.active && plan.crash && c == plan.nth) {
                in.fired = true;
                in.crashed = true;
                in.fired_path = path;
                // An exception leaving a destructor would end the process, so once an image is
                // open the stop is an error code instead, and run_once marks the run as failed.
                if (in.quiet_stops) return no_effect;
                throw Crash{};
            }
        }
        return 0;
    }
    bool crashed() const { return injector->crashed; }
};

// Lookups, listings and opens. The path a fault hit is the name of the
// entry: calls below a volume's root reach entries one component at a time.
void wrap_lookups(Host& host, const Gate& gate) {
    // The old function is copied out first and the copy captured; a wrapper that called through
    // host would find itself in the member and never return.
    auto stat_path = host.stat_path;
    host.stat_path = [gate, stat_path](const std::string& p, HostStat* st) {
        int rc = gate.pass(FaultKind::stat, false, p);
        return rc != 0 ? rc : stat_path(p, st);
    };
    auto stat_at = host.stat_at;
    host.stat_at = [gate, stat_at](int dir, const std::string& name, HostStat* st) {
        int rc = gate.pass(FaultKind::stat, false, name);
        return rc != 0 ? rc : stat_at(dir, name, st);
    };
    auto list_dir = host.list_dir;
    host.list_dir = [gate, list_dir](int dir, std::vector<std::string>* names) {
        int rc = gate.pass(FaultKind::list_dir, false);
        return rc != 0 ? rc : list_dir(dir, names);
    };
    auto open_dir_at = host.open_dir_at;
    host.open_dir_at = [gate, open_dir_at](int dir, const std::string& name, int* sub) {
        int rc = gate.pass(FaultKind::open, false, name);
        return rc != 0 ? rc : open_dir_at(dir, name, sub);
    };
    auto open_at = host.open_at;
    host.open_at = [gate, open_at](int dir, const std::string& name, int flags, std::uint32_t mode, int* fd) {
        // Opening for writing may create or cut the file, so it is a possible stop; opening to
        // read is not.
        int rc = gate.pass(FaultKind::open, (flags & host_access_mask) != host_read, name);
        return rc != 0 ? rc : open_at(dir, name, flags, mode, fd);
    };
    auto fs_space = host.fs_space;
    host.fs_space = [gate, fs_space](const std::string& p, std::uint64_t* free_bytes, std::uint64_t* total) {
        int rc = gate.pass(FaultKind::fs_space, false, p);
        return rc != 0 ? rc : fs_space(p, free_bytes, total);
    };
    auto lock_fd = host.lock_fd;
    host.lock_fd = [gate, lock_fd](int fd) {
        int rc = gate.pass(FaultKind::lock, false);
        return rc != 0 ? rc : lock_fd(fd);
    };
    auto lock_region = host.lock_region;
    host.lock_region = [gate, lock_region](int fd, std::uint64_t offset) {
        int rc = gate.pass(FaultKind::lock, false);
        return rc != 0 ? rc : lock_region(fd, offset);
    };
}

// Puts the gate in front of calls that alter directories and files. Each is a possible stop, save
// set_mtime on an image's descriptor. The recorded path is the entry's name; calls that take a
// descriptor record none.
void wrap_changes(Host& host, const Gate& gate) {
    using AtName = std::function<int(int, const std::string&)>;
    auto one = [&gate](FaultKind kind, AtName real) -> AtName {
        return [gate, kind, real](int dir, const std::string& name) {
            int rc = gate.pass(kind, true, name);
            return rc != 0 ? rc : real(dir, name);
        };
    };
    host.unlink_at = one(FaultKind::unlink, host.unlink_at);
    host.mkdir_at = one(FaultKind::mkdir, host.mkdir_at);
    host.rmdir_at = one(FaultKind::rmdir, host.rmdir_at);
    auto rename_at = host.rename_at;
    host.rename_at = [gate, rename_at](int a, const std::string& from, int b, const std::string& to, bool replace) {
        int rc = gate.pass(replace ? FaultKind::replace : FaultKind::rename, true, to);
        return rc != 0 ? rc : rename_at(a, from, b, to, replace);
    };
    auto set_mtime = host.set_mtime;
    host.set_mtime = [gate, set_mtime](int fd, std::int64_t sec, std::int64_t nsec) {
        // An image's stamp is put back as its operation ends (in the
        // destructors that end it), after all that operation wrote: a kill
        // just before leaves the image as the kill just after would, so it
        // is no crash point (it still fails like any call).
        int rc = gate.pass(FaultKind::set_mtime, gate.injector->image_fds.count(fd) == 0);
        return rc != 0 ? rc : set_mtime(fd, sec, nsec);
    };
    auto set_mtime_at = host.set_mtime_at;
    host.set_mtime_at = [gate, set_mtime_at](int dir, const std::string& name, std::int64_t sec, std::int64_t nsec) {
        int rc = gate.pass(FaultKind::set_mtime, true, name);
        return rc != 0 ? rc : set_mtime_at(dir, name, sec, nsec);
    };
    auto set_owner = host.set_owner_and_mode;
    host.set_owner_and_mode = [gate, set_owner](int fd, const HostStat& like) {
        int rc = gate.pass(FaultKind::set_owner, true);
        return rc != 0 ? rc : set_owner(fd, like);
    };
    auto truncate = host.truncate;
    host.truncate = [gate, truncate](int fd, std::uint64_t size) {
        int rc = gate.pass(FaultKind::truncate, true);
        return rc != 0 ? rc : truncate(fd, size);
    };
    auto copy_range = host.copy_range;
    host.copy_range = [gate, copy_range](int in, int out, std::size_t n, std::size_t* moved, bool* unsupported) {
        *moved = 0;
        *unsupported = false;
        // Counted as a write, in one sequence with host.write: a copy followed by a write are
        // calls 1 and 2 of that kind.
        int rc = gate.pass(FaultKind::write, true);
        return rc != 0 ? rc : copy_range(in, out, n, moved, unsupported);
    };
}

void wrap_descriptors(Host& host, const Gate& gate) {
    auto read = host.read;
    host.read = [gate, read](int fd, void* buf, std::size_t n, std::size_t* got) {
        *got = 0;
        int rc = gate.pass(FaultKind::read, false);
        return rc != 0 ? rc : read(fd, buf, n, got);
    };
    auto write = host.write;
    host.write = [gate, write](int fd, const void* buf, std::size_t n, std::size_t* put) {
        *put = 0;
        int rc = gate.pass(FaultKind::write, true);
        return rc != 0 ? rc : write(fd, buf, n, put);
    };
    auto seek = host.seek;
    host.seek = [gate, seek](int fd, std::uint64_t pos) {
        int rc = gate.pass(FaultKind::seek, false);
        return rc != 0 ? rc : seek(fd, pos);
    };
    auto close = host.close;
    host.close = [gate, close](int fd) {
        // Forgotten before the close, because the system may give the same number to the next file
        // opened, which would then pass for an image.
        gate.injector->image_fds.erase(fd);
        // A stopped run's descriptors close as a dying process's do.
        if (gate.crashed()) {
            close(fd);
            return no_effect;
        }
        int rc = gate.pass(FaultKind::close, false);
        close(fd);  // a failed close still releases the descriptor
        return rc;
    };
    auto fstat = host.fstat;
    host.fstat = [gate, fstat](int fd, HostStat* st) {
        int rc = gate.pass(FaultKind::fstat, false);
        return rc != 0 ? rc : fstat(fd, st);
    };
    // Not passed on to the real host: the snapshot reads through the running system, which shows
    // written data whether or not it has reached the disk.
    host.sync = [gate](int) { return gate.pass(FaultKind::sync, false); };
}

// The members a disk image is reached through. The local-time conversions
// are not failed: they compute, and reach no medium.
void wrap_images(Host& host, const Gate& gate) {
    auto open_image = host.open_image;
    host.open_image = [gate, open_image](const std::string& p, int* fd, bool* writable) {
        int rc = gate.pass(FaultKind::open_image, false, p);
        if (rc == 0) rc = open_image(p, fd, writable);
        if (rc == 0) gate.injector->image_fds.insert(*fd);
        // What an operation left waiting goes to the image as it ends, in
        // the destructors that end it too.
        if (rc == 0) gate.injector->quiet_stops = true;
        return rc;
    };
    auto pread_at = host.pread_at;
    host.pread_at = [gate, pread_at](int fd, std::uint64_t pos, void* buf, std::size_t n, std::size_t* got) {
        *got = 0;
        int rc = gate.pass(FaultKind::read_at, false);
        return rc != 0 ? rc : pread_at(fd, pos, buf, n, got);
    };
    auto pwrite_at = host.pwrite_at;
    host.pwrite_at = [gate, pwrite_at](int fd, std::uint64_t pos, const void* buf, std::size_t n, std::size_t* put) {
        *put = 0;
        int rc = gate.pass(FaultKind::write_at, true);
        return rc != 0 ? rc : pwrite_at(fd, pos, buf, n, put);
    };
    auto try_lock = host.try_lock_image;
    host.try_lock_image = [gate, try_lock](int fd, bool exclusive) {
        int rc = gate.pass(FaultKind::lock_image, false);
        return rc != 0 ? rc : try_lock(fd, exclusive);
    };
    auto unlock = host.unlock_image;
    host.unlock_image = [gate, unlock](int fd) {
        // A stopped run's locks go with its descriptors.
        if (gate.crashed()) return unlock(fd);
        int rc = gate.pass(FaultKind::unlock_image, false);
        return rc != 0 ? rc : unlock(fd);
    };
}

// A write-back that fails as a full medium would: LibDsk stops part-way
// and leaves a file cut short at `path`.
using WriteDiskette = std::function<int(const std::string&, const ArchivalDiskette&)>;

// Writes the diskette for real, then cuts the file to half, so 1000 bytes become 500, and gives
// the planned error whatever the write returned. A file whose size cannot be read is left as it
// is.
int failed_diskette_write(const WriteDiskette& write, const std::string& path, const ArchivalDiskette& disk,
                          int error) {
    if (write(path, disk) == 0) {
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        if (!ec) fs::resize_file(path, size / 2, ec);
    }
    return error;
}

// An archival image's members. A stop before the write-back leaves the
// image as it was; the work given to run_apart is done here, as the child
// would do it, and what it sends is checked against the limit as the
// child's would be.
void wrap_diskettes(Host& host, const Gate& gate) {
    host.run_apart = [gate](const std::function<std::string()>& work, unsigned, std::size_t limit, std::string* out) {
        out->clear();
        gate.injector->quiet_stops = true;  // an archival image is being opened
        int rc = gate.pass(FaultKind::run_apart, false);
        if (rc != 0) return rc;
        std::string sent;
        try {
            sent = work();
        } catch (const Crash&) {
            // A stop belongs to run_once; taken for the child's death, it would let the run go on.
            throw;
        } catch (...) {
            return 32;  // the child would have died of it
        }
        if (sent.size() > limit) return 32;
        *out = std::move(sent);
        return 0;
    };
    auto read_diskette = host.read_diskette;
    host.read_diskette = [gate, read_diskette](const std::string& p, std::uint64_t limit, ArchivalDiskette* disk) {
        int rc = gate.pass(FaultKind::read_diskette, false, p);
        return rc != 0 ? rc : read_diskette(p, limit, disk);
    };
    auto write_diskette = host.write_diskette;
    host.write_diskette = [gate, write_diskette](const std::string& p, const ArchivalDiskette& disk) {
        int rc = gate.pass(FaultKind::write_diskette, true, p);
        if (rc != 0) return gate.crashed() ? rc : failed_diskette_write(write_diskette, p, disk, rc);
        return write_diskette(p, disk);
    };
}

// Maps each path below root, without a leading slash, to the file's bytes, or to "/" for a
// directory, so that trees can be compared with == and an empty directory still counts. For
// example, C/SUB gives "/" and C/SUB/F.TXT gives its contents.
std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(entry.path(), root).string();
        tree[rel] = entry.is_directory() ? "/" : read_host_file(entry.path().string());
    }
    return tree;
}

// DOS names ignore case, while the host's may not: f.txt and F.TXT in one directory would be one
// DOS name with two files. The directory part is compared as it stands, and a NUL, which no path
// holds, keeps it apart from the name.
void find_twins(const SweepRun& run, std::vector<std::string>* findings) {
    std::map<std::string, std::string> seen;  // directory + NUL + upper name -> name
    for (const auto& [path, bytes] : run.tree) {
        const std::size_t slash = path.rfind('/');
        const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        auto [it, fresh] = seen.emplace(dir + '\0' + upper_ascii(name), name);
        if (!fresh) findings->push_back(run.label() + ": twin entries " + dir + "/" + it->second + " and " + name);
    }
}

std::set<std::string> lines_of(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
}

// Holds a run to its own claim. One that reports success must leave the tree and output of the
// fault-free run, unless accept takes the difference; one that reports failure must print
// something the fault-free run did not. Twin entries are findings in either case.
void common_checks(const SweepRun& clean, const SweepRun& run, const SweepAccept& accept,
                   std::vector<std::string>* findings) {
    find_twins(run, findings);
    if (run.success) {
        if ((run.tree != clean.tree || run.out != clean.out) && accept && accept(clean, run)) return;
        if (run.tree != clean.tree) {
            std::string differs;
            for (const auto& [path, bytes] : run.tree) {
                auto it = clean.tree.find(path);
                if (it == clean.tree.end() || it->second != bytes) {
                    differs = path;
                    break;
                }
            }
            if (differs.empty()) {
                for (const auto& [path, bytes] : clean.tree) {
                    if (!run.tree.count(path)) {
                        differs = path + " (missing)";
                        break;
                    }
                }
            }
            findings->push_back(run.label() + ": success reported, but " + differs + " differs");
        } else if (run.out != clean.out) {
            findings->push_back(run.label() + ": success reported with other output:\n" + run.out);
        }
        return;
    }
    // A failure says something of its own (a stopped run cannot).
    if (run.crashed) return;
    const std::set<std::string> usual = lines_of(clean.out);
    bool said = false;
    // One line that the fault-free run did not print is enough. A run that printed nothing has no
    // such line and is a finding.
    for (const std::string& line : lines_of(run.out)) said = said || !usual.count(line);
    if (!said) findings->push_back(run.label() + ": failed without a message of its own:\n" + run.out);
}

// Thousands of runs each make and remove a small tree: in memory that takes
// a fraction of what a journalling disk under load takes.
std::string scratch_base() {
    static const std::string base = [] {
        std::error_code ec;
        const char* tmpdir = std::getenv("TMPDIR");
        if (tmpdir && *tmpdir) return std::string(tmpdir);
        return fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm")
                                                                                    : std::string("/tmp");
    }();
    return base;
}

// Carries out one run from nothing: a fresh directory, host and injector, so that no count passes
// from one run to the next. Faults go in after the fake host is made, so calls made while making
// it are not counted. calls may be null; run_sweep asks for the counts of the first run alone.
SweepRun run_once(const SweepScenario& scenario, const FaultPlan& plan, std::array<int, fault_kind_count>* calls) {
    // Declared before the fake host, and so destroyed after it, when the host no longer needs the
    // directory.
    TempDir tmp(scratch_base());
    FakeHost fake = make_fake_host();
    auto injector = std::make_shared<FaultInjector>();
    injector->plan = plan;
    inject_faults(fake.host, injector);
    SweepRun run;
    run.plan = plan;
    try {
        scenario(fake, tmp.path, &run);
    } catch (const Crash&) {
        run.success = false;
    } catch (const ProgramEnd&) {
        run.success = false;
    }
    if (injector->crashed) run.success = false;  // a quiet stop's run went on dead
    run.out = fake.console->out;
    run.fired = injector->fired;
    run.crashed = injector->crashed;
    // The scratch directory's own name says nothing about the fault, so it is cut from the path
    // and /C/F.TXT, say, remains. A bare entry name stays as it is.
    run.fired_path = injector->fired_path.compare(0, tmp.path.size(), tmp.path) == 0
                         ? injector->fired_path.substr(tmp.path.size())
                         : injector->fired_path;
    run.tree = snapshot(tmp.path);
    if (calls) *calls = injector->calls;
    return run;
}

// Whether the run's fault hit the status or the listing of a directory,
// which the resolver still takes for a missing entry.
bool hits_a_directory(const SweepRun& clean, const SweepRun& run) {
    if (!resolver_falls_back_on_errors || !run.fired || run.crashed) return false;
    if (run.plan.kind == FaultKind::list_dir) return true;
    if (run.plan.kind != FaultKind::stat || run.fired_path.empty()) return false;
    // Snapshot paths have no leading slash, so /C/SUB is looked up as C/SUB.
    auto it = clean.tree.find(run.fired_path.substr(1));
    return run.fired_path == "/" || (it != clean.tree.end() && it->second == "/") ||
           run.fired_path.find('/', 1) == std::string::npos;  // a drive's own folder
}

}  // namespace

const char* fault_kind_name(FaultKind kind) { return kind_names[static_cast<int>(kind)]; }

// Tells whether a file may still be there because its deletion was made to fail. An unlink fault
// counts whatever its name; a stat fault counts only if it hit name, given as it was recorded: the
// entry's own name for stat_at, the path below the scratch directory for stat_path.
bool delete_failed(const SweepRun& run, const std::string& name) {
    if (!run.fired || run.crashed) return false;
    if (run.plan.kind == FaultKind::unlink) return true;
    return run.plan.kind == FaultKind::stat && run.fired_path == name;
}

std::string FaultPlan::label() const {
    if (!active) return "fault-free";
    if (crash) return "stopped at change #" + std::to_string(nth);
    return std::string(fault_kind_name(kind)) + " #" + std::to_string(nth) + " fails with " + std::to_string(error);
}

std::string SweepRun::label() const {
    return fired_path.empty() ? plan.label() : plan.label() + " (" + fired_path + ")";
}

// Wraps the members of host in place. Doing it twice to one host with the same injector would put
// two gates in a row and count each call double.
void inject_faults(Host& host, const std::shared_ptr<FaultInjector>& injector) {
    const Gate gate{injector};
    wrap_lookups(host, gate);
    wrap_changes(host, gate);
    wrap_descriptors(host, gate);
    wrap_images(host, gate);
    wrap_diskettes(host, gate);
}

// Keeps the entries below prefix and cuts it from their paths, so C/ turns C/A.TXT into A.TXT. The
// prefix needs its closing slash: C alone would also match CD/A.TXT.
std::map<std::string, std::string> subtree(const std::map<std::string, std::string>& tree, const std::string& prefix) {
    std::map<std::string, std::string> part;
    for (const auto& [path, bytes] : tree) {
        if (path.compare(0, prefix.size(), prefix) == 0) part[path.substr(prefix.size())] = bytes;
    }
    return part;
}

// Mounts a copy of the image in memory and lists its files, keeping answers by size and hash of
// the bytes. An image that does not mount gives an empty map, just as a volume without files does,
// so its former files look missing to check_image.
std::map<std::string, std::string> image_files(const std::string& bytes) {
    // A sweep asks again and again about the same few images.
    static std::map<std::pair<std::size_t, std::size_t>, std::map<std::string, std::string>> answers;
    const auto key = std::make_pair(bytes.size(), std::hash<std::string>{}(bytes));
    auto known = answers.find(key);
    if (known != answers.end()) return known->second;
    std::vector<std::uint8_t> copy(bytes.size());
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    std::unique_ptr<Volume> volume;
    if (mount_fat_volume(make_memory_store(make_memory_image(std::move(copy)), false), &volume) != 0) return {};
    return answers[key] = walk_volume(*volume).files;
}

// Fills an image through the emulated machine: a blank one is written to disk, mapped as drive A
// and given the files by DOS path, F.TXT becoming A:\F.TXT. A write that fails throws, so no
// incomplete image is returned.
std::string image_bytes(const FatGeometry& geometry, const std::map<std::string, std::string>& files) {
    TempDir tmp;
    const std::vector<std::uint8_t> blank = make_fat_image(geometry);
    const std::string path = tmp.write_file("made.img", std::string(blank.begin(), blank.end()));
    {
        // The host and its machine end with this block, before the file is read back, so that
        // writes made as they end are in the result.
        FakeHost fake = make_fake_host();
        map_image_drive(fake.machine, 'A', {path});
        for (const auto& [name, bytes] : files) {
            if (write_dos_file(fake.machine, "A:\\" + name, bytes) != 0) {
                throw std::runtime_error("cannot write " + name);
            }
        }
    }
    return read_host_file(path);
}

namespace {
int fsck_runs = 0;
}  // namespace

// offset is where the volume starts in bytes; fsck.fat gets the bytes from there on. It is not
// part of the key, so the same bytes must come with the same offset each time.
std::string image_fsck(const std::string& bytes, std::uint64_t offset) {
    static std::map<std::pair<std::size_t, std::size_t>, std::string> answers;  // by size and hash
    const auto key = std::make_pair(bytes.size(), std::hash<std::string>{}(bytes));
    auto known = answers.find(key);
    if (known != answers.end()) return known->second;
    ++fsck_runs;
    TempDir tmp(scratch_base());
    const std::string path = tmp.write_file("volume.img", bytes.substr(static_cast<std::size_t>(offset)));
    std::string report = fsck_report(path);
    // The scratch path differs from run to run; the report is about the image.
    for (std::size_t at = report.find(path); at != std::string::npos; at = report.find(path, at)) {
        report.replace(at, path.size(), "IMAGE");
    }
    return answers[key] = report;
}

int image_fsck_runs() { return fsck_runs; }

// Accepts a report only if each line is of a known harmless kind, where fsck_only_harmless looks
// for known bad words; a line not foreseen here therefore counts as damage. An empty report
// passes.
bool only_lost_clusters(const std::string& report) {
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) {
        const bool lost = line.find("unused cluster") != std::string::npos ||
                          line.find("Reclaimed") != std::string::npos ||
                          line.find("Leaving filesystem unchanged") != std::string::npos ||
                          // stopped between the FAT copies: the first, written first, is the true one
                          line.find("FATs differ but appear to be intact") != std::string::npos ||
                          line.find("Using first FAT") != std::string::npos ||
                          line == "exit status 1";
        // "/SUB/F.TXT", then "  File size is N bytes, cluster chain length is M bytes." (M > N) and
        // "  Truncating file to N bytes."
        const bool overlong = line.find("cluster chain length is") != std::string::npos ||
                              line.find("Truncating file to") != std::string::npos ||
                              (!line.empty() && line[0] == '/');
        if (!lost && !overlong) return false;
    }
    return true;
}

// Judges the image a run left: it must exist, fsck.fat must have nothing to say beyond what
// only_lost_clusters allows after a stop, and files not meant to be written must keep their bytes.
// An image equal to its start needs no check.
void check_image(const SweepRun& run, const ImageUnderSweep& image, std::vector<std::string>* findings) {
    const std::string label = run.label() + ": " + image.rel + ": ";
    auto it = run.tree.find(image.rel);
    if (it == run.tree.end()) {
        findings->push_back(label + "the image file is gone");
        return;
    }
    if (it->second == image.start) return;
    // fsck.fat takes a while: every image a write fault or a stop left is
    // checked, of the others one in `fsck_every`.
    static int others = 0;
    const bool writes = run.crashed || run.plan.kind == FaultKind::write_at || run.plan.kind == FaultKind::sync;
    // The counter moves only for faults of the other kinds that fired, and the first is checked:
    // with fsck_every 4, numbers 1, 5 and 9. max keeps a 0 from dividing.
    const bool checked = writes || !run.fired || others++ % std::max(image.fsck_every, 1) == 0;
    const std::string report = checked ? image_fsck(it->second, image.offset) : std::string();
    if (!report.empty() && (!run.crashed || !only_lost_clusters(report))) {
        findings->push_back(label + "fsck.fat -n says:\n" + report);
    }
    // The image as it started, read once per sweep (comparing is quicker
    // than hashing the bytes again).
    static std::string last_start;
    static std::map<std::string, std::string> before;
    if (last_start.empty() || last_start != image.start) {
        last_start = image.start;
        before = image_files(image.start);
    }
    const std::map<std::string, std::string> after = image_files(it->second);
    for (const auto& [path, bytes] : before) {
        // Without a written predicate, no file may change. Files that are new in the image are not
        // reported here.
        if (image.written && image.written(path)) continue;
        auto now = after.find(path);
        if (now == after.end() || now->second != bytes) findings->push_back(label + path + " changed, not written");
    }
}

// Converts a diskette image with LibDsk's dsktrans. An empty string stands for a failed conversion
// and is remembered like an answer. missing_fat_tools does not look for dsktrans, so its absence
// has to be checked apart.
std::string dsktrans_bytes(const std::string& bytes, const std::string& from, const std::string& to) {
    static std::map<std::tuple<std::size_t, std::size_t, std::string>, std::string> answers;  // by size, hash, to
    const auto key = std::make_tuple(bytes.size(), std::hash<std::string>{}(bytes), from + "/" + to);
    if (auto known = answers.find(key); known != answers.end()) return known->second;
    TempDir dir(scratch_base());
    const std::string in = dir.write_file("in", bytes), out = dir.path + "/out";
    const RunResult r = run_fat_tool("dsktrans", {"-itype", from, "-otype", to, in, out});
    return answers[key] = r.status == 0 ? read_host_file(out) : std::string();
}

// Gives a copy of the run in which each listed archival file is replaced by its raw sectors, so
// that runs can be compared by what the diskettes hold instead of how the file packs it. A listed
// file that is not in the tree is passed over; one that cannot be converted becomes empty.
SweepRun archival_as_sectors(const SweepRun& run, const std::vector<std::string>& files,
                             const std::string& format) {
    SweepRun sectors = run;
    for (const std::string& rel : files) {
        auto it = sectors.tree.find(rel);
        if (it != sectors.tree.end()) it->second = dsktrans_bytes(it->second, format, "raw");
    }
    return sectors;
}

// Judges an archival image by its sectors. archival is the container as it was at the start,
// image.start its raw sectors. The container is compared first, and only a changed one is
// converted and handed to check_image in its place.
void check_archival_image(const SweepRun& run, const ImageUnderSweep& image, const std::string& archival,
                          const std::string& format, std::vector<std::string>* findings) {
    const std::string beside = image.rel + archival_new_suffix;
    // The new file may stay behind when the run was stopped, or when an unlink was the call that
    // failed.
    if (run.tree.count(beside) && !run.crashed && !(run.fired && run.plan.kind == FaultKind::unlink)) {
        findings->push_back(run.label() + ": " + beside + " left beside the image");
    }
    auto it = run.tree.find(image.rel);
    if (it == run.tree.end()) return check_image(run, image, findings);  // gone
    if (it->second == archival) return;
    SweepRun sectors = run;
    sectors.tree[image.rel] = dsktrans_bytes(it->second, format, "raw");
    if (sectors.tree[image.rel].empty()) {
        findings->push_back(run.label() + ": " + image.rel + " is no whole diskette");
        return;
    }
    check_image(sectors, image, findings);
}

std::string SweepFigures::summary() const {
    std::ostringstream s;
    s << runs << " runs, " << faults << " with the fault injected, " << crashes << " stopped at a change, "
      << findings.size() << " findings, " << deferred.size() << " deferred; calls of the fault-free run:";
    for (int k = 0; k < fault_kind_count; ++k) {
        // Kinds the scenario did not call are left out.
        if (calls[k] != 0) s << " " << kind_names[k] << "=" << calls[k];
    }
    return s.str();
}

// The first run, without faults, gives the result to compare with and the number of calls of each
// kind. Then each call fails in its own run, once for each error number listed for its kind: three
// writes with errors 5 and 28 make six runs. Last, each change gets a run stopped just before it.
// A scenario must make the same calls in the same order each time, or the numbers would hit other
// calls.
SweepFigures run_sweep(const SweepScenario& scenario, const SweepCheck& check,
                       const std::map<FaultKind, std::vector<int>>& errors, const SweepAccept& accept) {
    SweepFigures figures;
    const SweepRun clean = run_once(scenario, FaultPlan{}, &figures.calls);
    ++figures.runs;
    if (!clean.success) {
        figures.findings.push_back("the fault-free run failed:\n" + clean.out);
        return figures;
    }
    auto judge = [&](const SweepRun& run) {
        ++figures.runs;
        if (run.fired) ++figures.faults;
        if (run.crashed) ++figures.crashes;
        std::vector<std::string> found;
        common_checks(clean, run, accept, &found);
        check(clean, run, &found);
        std::vector<std::string>& into = hits_a_directory(clean, run) ? figures.deferred : figures.findings;
        into.insert(into.end(), found.begin(), found.end());
    };
    for (int k = 0; k < static_cast<int>(FaultKind::change); ++k) {
        const FaultKind kind = static_cast<FaultKind>(k);
        auto listed = errors.find(kind);
        // A kind not listed fails with 32; a kind listed with no numbers is not failed at all.
        const std::vector<int> numbers = listed == errors.end() ? std::vector<int>{32} : listed->second;
        for (int n = 1; n <= figures.calls[k]; ++n) {
            for (int error : numbers) judge(run_once(scenario, FaultPlan{true, kind, n, error, false}, nullptr));
        }
    }
    const int changes = figures.calls[static_cast<int>(FaultKind::change)];
    for (int n = 1; n <= changes; ++n) judge(run_once(scenario, FaultPlan{true, FaultKind::change, n, 0, true}, nullptr));
    return figures;
}

}  // namespace kor::testing
