/*
 * Carries out file, directory and drive operations on DOS paths by resolving each path to a volume
 * and a path on it, then handing the work to that volume. An open DosFile owns the volume's handle
 * and a read-ahead buffer: text reads take their bytes through the buffer to translate line ends,
 * binary reads empty it and then go to the handle directly. Since the handle may therefore stand
 * further on than the caller has read, seeking and range copying must take the buffer into
 * account. Most functions return 0 or an error number.
 */
#include "platform/dos/dos_files.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "platform/dos/dos_path.h"
#include "platform/core/ascii.h"
#include "platform/core/errors.h"

namespace kor {

namespace {

constexpr std::size_t text_chunk = 4096;
// Held in 64 bits so that it can be compared with a volume's 64-bit sizes before they are
// narrowed.
constexpr std::uint64_t saturated = std::numeric_limits<std::uint32_t>::max();

// A path that cannot be resolved (drive not mapped or not ready) is a file
// that is not there.
int resolve_or_missing(DosMachine& machine, std::string_view path, DosTarget* target) {
    return resolve_dos_path(machine, path, target) == 0 ? 0 : 2;
}

// Only a success is remembered, so several operations on one PathOnce share a single resolution,
// while a failed one is tried again at the next call.
int resolve_once(PathOnce& path) {
    if (path.resolved) return 0;
    if (int rc = resolve_or_missing(path.machine, path.path, &path.target)) return rc;
    path.resolved = true;
    return 0;
}

OpenHow open_how(FileMode mode) {
    switch (mode) {
        case FileMode::read: return OpenHow::read;
        case FileMode::write: return OpenHow::write;
        case FileMode::write_new: return OpenHow::write_new;
        case FileMode::append: return OpenHow::append;
        case FileMode::read_write: return OpenHow::read_write;
    }
    return OpenHow::read;
}

// Makes at least `want` bytes available in the read-ahead buffer, unless the
// file ends first. Returns false on a read error.
bool fill(DosFile& file, std::size_t want) {
    // Used bytes are dropped only once they make up half the buffer, so an erase moves no more
    // bytes than it removes. With 4096 bytes buffered that happens from position 2048 on, not at
    // each byte read.
    if (file.read_pos > 0 && file.read_pos >= file.read_buffer.size() / 2) {
        file.read_buffer.erase(0, file.read_pos);
        file.read_pos = 0;
    }
    while (file.read_buffer.size() - file.read_pos < want) {
        char chunk[text_chunk];
        std::size_t got = 0;
        if (file.handle->read(chunk, sizeof chunk, &got) != 0) {
            file.error = true;
            return false;
        }
        // The end of the file is no error: the result is true with fewer than `want` bytes there,
        // and the caller has to check what it got.
        if (got == 0) break;
        file.read_buffer.append(chunk, got);
    }
    return true;
}

// The next byte of the file as the program sees it: for text files CR LF
// reads as LF and Ctrl-Z ends the file. -1 at the end, -2 on error.
int next_byte(DosFile& file) {
    if (file.at_end) return -1;
    // Text needs two bytes in view: when a CR is the last byte of a 4096-byte chunk, its LF is
    // still in the file, and without the look ahead the pair would come out as CR and LF
    // separately.
    if (!fill(file, file.text ? 2 : 1)) return -2;
    if (file.read_pos >= file.read_buffer.size()) {
        file.at_end = true;
        return -1;
    }
    unsigned char c = static_cast<unsigned char>(file.read_buffer[file.read_pos++]);
    if (!file.text) return c;
    if (c == 0x1A) {
        // The mark stays set, so later calls keep answering -1 although bytes after the Ctrl-Z may
        // still be buffered; a seek clears it.
        file.at_end = true;
        return -1;
    }
    // A CR before any other byte, or as the last byte of the file, is passed on unchanged.
    if (c == '\r' && file.read_pos < file.read_buffer.size() && file.read_buffer[file.read_pos] == '\n') {
        ++file.read_pos;
        return '\n';
    }
    return c;
}

}  // namespace

DosFile::DosFile(DosFile&& other) noexcept { *this = std::move(other); }

DosFile& DosFile::operator=(DosFile&& other) noexcept {
    if (this != &other) {
        // The file held so far is closed before its handle is overwritten, and its close result is
        // dropped. The moved handle leaves `other` without one, so the file keeps a single owner.
        if (is_open()) file_close(*this);
        handle = std::move(other.handle);
        text = other.text;
        at_end = other.at_end;
        error = other.error;
        read_buffer = std::move(other.read_buffer);
        read_pos = other.read_pos;
    }
    return *this;
}

DosFile::~DosFile() {
    if (is_open()) file_close(*this);  // result deliberately ignored: nobody is left to tell
}

// Ties the end of the operation to the scope, so an early return cannot leave out the matching
// end_file_operation.
FileOperation::FileOperation(DosMachine& h) : machine(h) { begin_file_operation(machine); }
FileOperation::~FileOperation() { end_file_operation(machine); }

int file_open(DosMachine& machine, std::string_view path, FileMode mode, bool text, DosFile* file,
              std::uint32_t permissions) {
    PathOnce once(machine, path);
    return file_open(once, mode, text, file, permissions);
}

int file_open(PathOnce& path, FileMode mode, bool text, DosFile* file, std::uint32_t permissions) {
    if (int rc = resolve_once(path)) return rc;
    const DosTarget& target = path.target;
    std::unique_ptr<VolumeFile> handle;
    if (int rc = target.volume->open(target.path, open_how(mode), permissions, &handle)) return rc;
    // The old file is closed only after the new one has opened: when resolving or opening fails,
    // *file is still the file it was. The flags and the buffer are then reset, so nothing read
    // from the old file reaches the new one.
    if (file->is_open()) file_close(*file);
    file->handle = std::move(handle);
    file->text = text;
    file->at_end = false;
    file->error = false;
    file->read_buffer.clear();
    file->read_pos = 0;
    return 0;
}

// Reaching the end is not an error: the result is 0 and *got is less than n, down to 0. After a
// failure *got still counts the bytes already placed in buf. A failed read gives 32 in text mode,
// but the handle's own error number in binary mode.
int file_read(DosFile& file, void* buf, std::size_t n, std::size_t* got) {
    *got = 0;
    char* out = static_cast<char*>(buf);
    if (file.text) {
        while (*got < n) {
            int c = next_byte(file);
            if (c == -2) return 32;
            if (c < 0) break;
            out[(*got)++] = static_cast<char>(c);
        }
        return 0;
    }
    // Binary: whatever was read ahead first, then straight from the host.
    std::size_t ahead = std::min(n, file.read_buffer.size() - file.read_pos);
    std::copy_n(file.read_buffer.data() + file.read_pos, ahead, out);
    file.read_pos += ahead;
    *got = ahead;
    if (*got < n && !file.at_end) {
        std::size_t more = 0;
        if (int rc = file.handle->read(out + *got, n - *got, &more)) {
            file.error = true;
            return rc;
        }
        *got += more;
        // A short read counts as the end, and later binary reads do not ask the handle again until
        // a seek. For n = 10 with 3 bytes read ahead and 5 from the handle, *got is 8 and the mark
        // is set.
        if (*got < n) file.at_end = true;
    }
    return 0;
}

// `size` leaves room for a terminating zero as fgets does: 80 gives at most 79 bytes, the line
// feed included, and a longer line continues in the next call. An empty line with result 0 means
// the end of the file, provided size is at least 2; with 0 or 1 nothing is read.
int file_gets(DosFile& file, std::size_t size, std::string* line) {
    line->clear();
    while (line->size() + 1 < size) {
        int c = next_byte(file);
        if (c == -2) return 32;
        if (c < 0) break;
        line->push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return 0;
}

int file_write(DosFile& file, std::string_view bytes) {
    // Declared outside the block because `bytes` is made to point into it and is still used by the
    // write below.
    std::string translated;
    if (file.text) {
        translated.reserve(bytes.size() + bytes.size() / 16);
        for (char c : bytes) {
            // Each LF gets its CR whatever stands before it: "a\nb" goes out as 4 bytes, and a CR
            // LF in the input becomes CR CR LF.
            if (c == '\n') translated.push_back('\r');
            translated.push_back(c);
        }
        bytes = translated;
    }
    std::size_t put = 0;
    int rc = file.handle->write(bytes.data(), bytes.size(), &put);
    if (rc != 0) file.error = true;
    return rc;
}

// `pos` counts bytes as stored, not as a text read delivers them: a CR LF counts as two. The
// buffer has to go because it belongs to the old position. Clearing at_end lets reading go on
// after a Ctrl-Z or the end; the error flag is left as it is.
int file_seek(DosFile& file, std::uint64_t pos) {
    file.read_buffer.clear();
    file.read_pos = 0;
    file.at_end = false;
    return file.handle->seek(pos);
}

// The handle is released even when closing it fails, so the error is reported once: a second close
// gives 9, and the destructor has nothing left to close.
int file_close(DosFile& file) {
    if (!file.is_open()) return 9;
    int rc = file.handle->close();
    file.handle.reset();
    file.read_buffer.clear();
    file.read_pos = 0;
    return rc;
}

int file_copy_range(DosFile& in, DosFile& out, std::size_t n, std::size_t* moved, bool* unsupported) {
    *moved = 0;
    *unsupported = true;
    // Result 0 with *unsupported still true tells the caller to copy by reading and writing
    // instead. Text files need their bytes translated, and bytes waiting in the read-ahead buffer
    // would be skipped, as the handle already stands behind them.
    if (!in.is_open() || !out.is_open() || in.text || out.text || in.read_pos < in.read_buffer.size()) return 0;
    int rc = out.handle->copy_from(*in.handle, n, moved, unsupported);
    // The failure may lie at either end, so both files are marked.
    if (rc != 0) {
        in.error = true;
        out.error = true;
    }
    return rc;
}

// Like the other calls on an open file below, this answers 9 for a closed one before touching its
// handle.
int file_sync(DosFile& file) {
    if (!file.is_open()) return 9;
    return file.handle->sync();
}

int file_cut_back(DosFile& file, std::uint64_t size) {
    if (!file.is_open()) return 9;
    return file.handle->cut_back(size);
}

int file_info(DosFile& file, HostStat* out) {
    if (!file.is_open()) return 9;
    return file.handle->info(out);
}

int file_take_owner_and_mode(DosFile& file, const HostStat& like) {
    if (!file.is_open()) return 9;
    return file.handle->take_owner_and_mode(like);
}

bool same_file(DosMachine& machine, std::string_view a, std::string_view b) {
    PathOnce first(machine, a), second(machine, b);
    return same_file(first, second);
}

// Compares device and inode, so two spellings of one file match. If either path cannot be looked
// up the answer is false, as for a copy target that does not exist yet. The resolved paths stay in
// `a` and `b` for the caller's next step.
bool same_file(PathOnce& a, PathOnce& b) {
    HostStat sa, sb;
    return file_stat(a, &sa) == 0 && file_stat(b, &sb) == 0 && sa.device == sb.device && sa.inode == sb.inode;
}

int file_stat(DosMachine& machine, std::string_view path, HostStat* out) {
    PathOnce once(machine, path);
    return file_stat(once, out);
}

int file_stat(PathOnce& path, HostStat* out) {
    if (int rc = resolve_once(path)) return rc;
    return path.target.volume->stat(path.target.path, out);
}

// Any failure counts as absent, also a drive that is not ready.
bool file_exists(DosMachine& machine, std::string_view path) {
    HostStat st;
    return file_stat(machine, path, &st) == 0;
}

int file_delete(DosMachine& machine, std::string_view path) {
    DosTarget target;
    if (int rc = resolve_or_missing(machine, path, &target)) return rc;
    return target.volume->remove(target.path);
}

// Both ends on one volume: a rename cannot cross drives or media.
int two_targets(DosMachine& machine, std::string_view from, std::string_view to, DosTarget* a, DosTarget* b) {
    if (int rc = resolve_or_missing(machine, from, a)) return rc;
    if (int rc = resolve_or_missing(machine, to, b)) return rc;
    // Compares the volume objects themselves, not the drive letters; different ones give 18 before
    // anything is renamed.
    return a->volume == b->volume ? 0 : 18;
}

int file_rename(DosMachine& machine, std::string_view from, std::string_view to) {
    DosTarget a, b;
    if (int rc = two_targets(machine, from, to, &a, &b)) return rc;
    return a.volume->rename(a.path, b.path);
}

int file_replace(DosMachine& machine, std::string_view from, std::string_view to) {
    DosTarget a, b;
    if (int rc = two_targets(machine, from, to, &a, &b)) return rc;
    return a.volume->replace(a.path, b.path);
}

int dir_make(DosMachine& machine, std::string_view path) {
    DosTarget target;
    if (int rc = resolve_or_missing(machine, path, &target)) return rc;
    return target.volume->make_dir(target.path);
}

int dir_remove(DosMachine& machine, std::string_view path) {
    DosTarget target;
    if (int rc = resolve_or_missing(machine, path, &target)) return rc;
    return target.volume->remove_dir(target.path);
}

int dir_list(DosMachine& machine, std::string_view path, std::vector<std::string>* names) {
    names->clear();
    DosTarget target;
    if (int rc = resolve_or_missing(machine, path, &target)) return rc;
    if (int rc = target.volume->list(target.path, names)) {
        // Drops what was listed before the failure, so an error comes with an empty list and not
        // with part of one.
        names->clear();
        return rc;
    }
    // A listing in a fixed order makes everything built on it repeatable.
    std::sort(names->begin(), names->end());
    return 0;
}

int get_stamp(DosMachine& machine, std::string_view path, WriteStamp* out) {
    PathOnce once(machine, path);
    return get_stamp(once, out);
}

int get_stamp(PathOnce& path, WriteStamp* out) {
    HostStat st;
    if (int rc = file_stat(path, &st)) return rc;
    out->sec = st.mtime_sec;
    out->nsec = st.mtime_nsec;
    return 0;
}

int set_stamp(DosMachine& machine, std::string_view path, WriteStamp stamp) {
    DosTarget target;
    if (int rc = resolve_or_missing(machine, path, &target)) return rc;
    return target.volume->set_stamp(target.path, stamp.sec, stamp.nsec);
}

int set_file_stamp(DosFile& file, WriteStamp stamp) {
    if (!file.is_open()) return 9;
    return file.handle->set_stamp(stamp.sec, stamp.nsec);
}

// Has no result to return, so a closed file is passed over silently, where set_file_stamp answers
// 9.
void file_stamp_writes(DosFile& file, WriteStamp stamp) {
    if (file.is_open()) file.handle->stamp_writes_with(stamp.sec, stamp.nsec);
}

// Either pointer may be null when the caller wants one figure only. Both figures are zeroed first,
// so every error return leaves 0 in them.
int drive_space(DosMachine& machine, char letter, std::uint32_t* free_bytes, std::uint32_t* total_bytes) {
    if (free_bytes) *free_bytes = 0;
    if (total_bytes) *total_bytes = 0;
    int rc = 0;
    Volume* volume = drive_volume(machine, letter, &rc);
    if (volume == nullptr) return rc;
    std::uint64_t free64 = 0, total64 = 0;
    if (volume->space(&free64, &total64) != 0) return err_not_ready;
    // Saturate rather than wrap, so that a modern disk never looks full or small.
    if (free_bytes) *free_bytes = static_cast<std::uint32_t>(std::min(free64, saturated));
    // A total of exactly 4,294,967,296 bytes would wrap to 0; it is reported as 4,294,967,295.
    if (total_bytes) *total_bytes = static_cast<std::uint32_t>(std::min(total64, saturated));
    return 0;
}

int drive_cluster(DosMachine& machine, char letter, std::uint32_t* bytes) {
    *bytes = 0;
    int rc = 0;
    Volume* volume = drive_volume(machine, letter, &rc);
    if (volume == nullptr) return rc;
    return volume->cluster_size(bytes) != 0 ? err_not_ready : 0;
}

// Gives 1 for removable, 0 for fixed and -1 for a letter that is not mapped. The letter and the
// drive's settings are tried first, so the volume is fetched only when they do not decide; if it
// cannot be had, the drive counts as fixed.
int drive_removable(DosMachine& machine, char letter) {
    const Drive* drive = drive_of(machine.drives, letter);
    if (drive == nullptr || !drive->mapped) return -1;
    const char upper = upper_ascii(letter);
    if (upper == 'A' || upper == 'B' || drive->removable || drive->volumes.size() > 1) return 1;
    int rc = 0;
    Volume* volume = drive_volume(machine, letter, &rc);
    return volume != nullptr && volume->removable() == 1 ? 1 : 0;
}

void release_media(DosMachine& machine) { forget_directories(machine); }

void media_change(DosMachine& machine, char letter) {
    // Comes before the checks below, so the directories are forgotten even when the drive has no
    // other volume to change to.
    forget_directories(machine);  // whatever was seen may have been on the old medium
    Drive* drive = drive_of(machine.drives, letter);
    if (drive == nullptr || !drive->mapped || drive->volumes.size() < 2) return;
    // Steps through the set in a ring: with three volumes the index goes 0, 1, 2 and back to 0.
    drive->current = (drive->current + 1) % drive->volumes.size();
}

bool current_directory(DosMachine& machine, std::string* dos_path) {
    std::string cwd;
    // The call only tests that there is a working directory; its host path is not used further. On
    // failure *dos_path is left untouched.
    if (!machine.host.getcwd || !machine.host.getcwd(&cwd)) return false;
    char letter = current_drive(machine);
    // The root stands in when drive_current_dir supplies nothing, as its result is not checked:
    // drive C then gives "C:\".
    std::string dos_dir = "\\";
    drive_current_dir(machine, letter, nullptr, &dos_dir);
    *dos_path = std::string(1, letter) + ":" + dos_dir;
    return true;
}

// The components of an absolute host path with "." and ".." folded
// lexically (symbolic links are not resolved).
static std::vector<std::string> lexical_parts(const std::string& path) {
    std::vector<std::string> parts;
    std::string current;
    // Runs one step past the last character so that the final component is ended as if a slash
    // followed. "/srv/c/../d//x" gives srv, d, x.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (current == "..") {
                // A ".." at the root has nothing to remove and is dropped, so "/../a" gives a.
                if (!parts.empty()) parts.pop_back();
            } else if (!current.empty() && current != ".") {
                parts.push_back(current);
            }
            current.clear();
        } else {
            current.push_back(path[i]);
        }
    }
    return parts;
}

// Turns the host path a program was started by into a DOS path on the mapped drive that contains
// it. A bare name, a relative path without a known working directory and a path under no drive
// come back unchanged.
std::string dos_argv0(DosMachine& machine, const std::string& argv0) {
    if (argv0.find('/') == std::string::npos) return argv0;
    std::string cwd;
    bool have_cwd = machine.host.getcwd && machine.host.getcwd(&cwd);
    // `p` must not be empty, as its first character is read: argv0 holds a slash by now, and empty
    // volumes are skipped in the loop before this is called.
    auto absolute = [&](const std::string& p) { return p[0] == '/' ? p : cwd + "/" + p; };
    if (argv0[0] != '/' && !have_cwd) return argv0;
    std::vector<std::string> parts = lexical_parts(absolute(argv0));

    char best = 0;
    std::size_t best_depth = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string volume = current_volume(machine.drives, letter);
        if (volume.empty() || (volume[0] != '/' && !have_cwd)) continue;
        std::vector<std::string> root = lexical_parts(absolute(volume));
        // Whole components are compared, so /srv/c does not contain /srv/cd/prog. The size test
        // must come first, as std::equal reads root.size() parts; it also leaves at least one
        // component for the name. The deepest root wins: with C on /srv and D on /srv/kor,
        // /srv/kor/bin/prog becomes D:\bin\prog. Equal depths keep the earlier letter, and best ==
        // 0 lets in a drive on "/", whose depth is 0.
        if (root.size() < parts.size() && std::equal(root.begin(), root.end(), parts.begin()) &&
            (best == 0 || root.size() > best_depth)) {
            best = letter;
            best_depth = root.size();
        }
    }
    if (best == 0) return argv0;
    std::string dos = std::string(1, best) + ":";
    for (std::size_t i = best_depth; i < parts.size(); ++i) dos += "\\" + parts[i];
    return dos;
}

}  // namespace kor
