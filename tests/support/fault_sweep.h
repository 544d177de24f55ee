// Fault injection over the fake host, and a sweep that runs one scenario
// with every single call of every kind failing in turn.
//
// A FaultInjector wraps the file-system members of a Host: it counts the
// calls of each kind and makes call N of one kind fail with an error number
// (as a failing medium would), or stops the run at the Nth call that changes
// a file, before it happens, as a kill would (Crash is thrown, and every
// later call fails without touching anything; files are still closed, as
// the dying process's would be). A stopped run never succeeds.
//
// run_sweep runs a scenario once without a fault, counting its calls, then
// once for every N of every kind, then once stopped at every changing call,
// each time on a fresh copy of its files, and hands each outcome to the
// scenario's check. Twin entries (two names of one directory that differ
// only in the case of A-Z) and a success whose files or output differ from
// the fault-free run's are findings of every scenario.
#pragma once

#include "platform/dos/dos_machine.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/fake_host.h"
#include "tests/support/fat_image_builder.h"

namespace kor::testing {

enum class FaultKind {
    stat, list_dir, open, read, write, seek, close, fstat, sync, sync_dir,
    unlink, mkdir, rmdir, rename, replace, set_mtime, set_owner, lock, fs_space,
    truncate,  // a failed write's bytes taken back
    // A disk image's: its opening, positioned reads and writes, its lock and
    // the lock's release (its sync is `sync`, its status `fstat`).
    open_image, read_at, write_at, lock_image, unlock_image,
    // An archival image's: the work in a child process (failed: the child
    // sent nothing whole), the diskette's read there, and its write-back.
    run_apart, read_diskette, write_diskette,
    change,  // any call that changes a file (a write open, write, unlink, ...): the crash points
};
constexpr int fault_kind_count = static_cast<int>(FaultKind::change) + 1;
const char* fault_kind_name(FaultKind kind);

struct FaultPlan {
    bool active = false;
    FaultKind kind = FaultKind::stat;
    int nth = 0;         // the call of that kind (from 1) that fails
    int error = 32;      // what it fails with
    bool crash = false;  // stop the run there instead (kind is then `change`)
    std::string label() const;
};

struct Crash {};

struct FaultInjector {
    FaultPlan plan;
    std::array<int, fault_kind_count> calls{};
    bool fired = false;      // the planned fault happened
    bool crashed = false;    // the run was stopped
    std::string fired_path;  // the host path of the failed call ("" for a descriptor)
    std::set<int> image_fds;  // the disk images open
    // A disk image is written to as an operation ends (an archival image
    // written back, the FAT and entries that waited), in the destructors
    // that end it, where a thrown Crash would end the test: once one is
    // open, a stop throws nothing and the run goes on dead, every later
    // call failing without touching anything.
    bool quiet_stops = false;
};

// Wraps the members of `host` (which must be complete already). sync and
// sync_dir do not reach the medium (they are counted and can fail): the
// sweep is about what the programs do, not about the disk's speed.
// run_apart runs its work in this process: the calls the work makes are
// then counted and failed like any other (a child's counts would die with
// it), and no run forks. The clock (steady_ms, sleep_ms, now_seconds) and
// the local-time conversions cannot fail and are left as they are: no
// sweep scenario waits on a lock another holds.
void inject_faults(Host& host, const std::shared_ptr<FaultInjector>& injector);

// What one run of a scenario left.
struct SweepRun {
    bool success = false;
    std::string out;
    // Every entry below the run's folder: relative path -> bytes ("/" for a
    // directory).
    std::map<std::string, std::string> tree;
    FaultPlan plan;
    bool fired = false;
    bool crashed = false;
    std::string fired_path;  // below the run's folder, from "/"
    std::string label() const;  // the plan and where it hit
};

// Whether the run's fault made the delete of `name` fail: the delete
// itself, or the lookup of the name that comes before it.
bool delete_failed(const SweepRun& run, const std::string& name);

// Lays its files out below `root`, maps its drives on fake.host and runs;
// sets success and out. Crash and ProgramEnd pass through (the sweep takes
// care of them: ProgramEnd is a failure).
using SweepScenario = std::function<void(FakeHost& fake, const std::string& root, SweepRun* run)>;
// Findings about one faulty run, compared with the fault-free one.
using SweepCheck = std::function<void(const SweepRun& clean, const SweepRun& run, std::vector<std::string>* findings)>;

struct SweepFigures {
    int runs = 0;
    int faults = 0;   // runs in which the planned fault happened
    int crashes = 0;  // runs stopped at a changing call
    std::array<int, fault_kind_count> calls{};  // of the fault-free run
    std::vector<std::string> findings;
    // Findings of runs whose fault hit the status or the listing of a
    // directory while the path resolver still takes such a failure for a
    // missing entry (see resolver_falls_back_on_errors): counted apart.
    std::vector<std::string> deferred;
    std::string summary() const;
};

// The path resolver still falls back to the name as written when the
// status or the listing of a directory fails, so such a fault can make a
// name beside the entry it could not read. Until it reports those failures
// as errors, the findings of runs whose fault hit a directory's status or
// listing are deferred rather than failed; set this to false when it does.
constexpr bool resolver_falls_back_on_errors = false;

// Whether a success whose files or output differ from the fault-free run's
// is one the scenario accepts (a failure that the program ignores on
// purpose).
using SweepAccept = std::function<bool(const SweepRun& clean, const SweepRun& run)>;

// `errors`: the error numbers each kind is failed with (32 when absent).
SweepFigures run_sweep(const SweepScenario& scenario, const SweepCheck& check,
                       const std::map<FaultKind, std::vector<int>>& errors = {}, const SweepAccept& accept = {});

// Helpers for checks: the entries of a tree below a prefix ("c/"), and
// whether a path's bytes are one of the allowed versions (absent: "").
std::map<std::string, std::string> subtree(const std::map<std::string, std::string>& tree, const std::string& prefix);

// --- disk images ----------------------------------------------------------
// The bytes of a FAT image of `geometry` holding `files` (DOS path, "SUB\\F"
// -> bytes; folders made on the way), written by the driver through a fake
// host: its stamps are the fake clock's.
std::string image_bytes(const FatGeometry& geometry, const std::map<std::string, std::string>& files);
// The files inside a FAT image's bytes, as the driver reads them from
// memory: DOS path ("SUB\\F.TXT") -> bytes.
std::map<std::string, std::string> image_files(const std::string& bytes);
// fsck.fat -n's complaint lines (fat_tools.h, fsck_report) about an image's
// bytes, its volume at `offset` (a hard disk's partition). Asked once per
// distinct image: runs that leave the same bytes share the answer.
std::string image_fsck(const std::string& bytes, std::uint64_t offset = 0);
// How many times image_fsck has run fsck.fat in this process.
int image_fsck_runs();
// Whether every complaint is one that a write stopped half-way may leave:
// clusters allocated to no file, a chain longer than its file's size, or
// the second FAT copy behind the first (a stop between the two).
bool only_lost_clusters(const std::string& report);

// The invariants of an image file a run may have written (`rel` in its
// tree, `start` its bytes before the run): after an injected failure
// fsck.fat finds nothing (on a sample, see fsck_every), after a stop at
// most lost clusters or an overlong chain; and every file of `start` that `written` does not name is still
// there, byte for byte.
struct ImageUnderSweep {
    std::string rel;
    std::string start;
    std::uint64_t offset = 0;
    std::function<bool(const std::string& dos_path)> written;
    // Every image a write fault or a stop left goes to fsck.fat; of the
    // others (a failed read, status or lock) one in this many.
    int fsck_every = 1;
};
void check_image(const SweepRun& run, const ImageUnderSweep& image, std::vector<std::string>* findings);

// --- archival images ------------------------------------------------------
// Bytes converted by LibDsk's own dsktrans (-itype from -otype to), the
// oracle for archival files: "" when it takes them for no diskette.
// Asked once per distinct input.
std::string dsktrans_bytes(const std::string& bytes, const std::string& from, const std::string& to);
// The invariants of an archival image file (`archival` its bytes before
// the run, `image.start` its sectors): the file is as it was or a whole
// diskette whose sectors, read back by dsktrans as `format`, hold
// check_image's invariants; the new file of a write-back stays beside it
// only after a stop (or a failed delete of it).
void check_archival_image(const SweepRun& run, const ImageUnderSweep& image, const std::string& archival,
                          const std::string& format, std::vector<std::string>* findings);
// The run with each archival file of `files` (rels in its tree) replaced
// by its sectors, as dsktrans reads them in `format`.
SweepRun archival_as_sectors(const SweepRun& run, const std::vector<std::string>& files,
                             const std::string& format);

}  // namespace kor::testing
