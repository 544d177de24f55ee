#include "common/copy_engine.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <new>
#include <string>

#include "common/ascii.h"
#include "common/copy_streams.h"
#include "common/message_ids.h"
#include "common/program_end.h"
#include "platform/dos/dos_path.h"
#include "platform/core/interrupts.h"

namespace kor {

namespace {

constexpr std::size_t block_cap = 32000;
constexpr std::size_t min_block = 512;
constexpr std::size_t max_dos_path = 127;  // a 128-byte path buffer with its NUL
constexpr int result_stream_error = 32;
constexpr int result_no_stream_buffer = 3;  // what installing a stream buffer failed with
constexpr int result_invalid = 22;

// A buffer sized from the memory free at the moment it is asked for. `data`
// stays null when the amount is below the minimum or the allocation failed;
// `wanted` then tells the two apart.
struct Block {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    bool wanted = false;
};

Block allocate_block(DosMachine& machine, bool capped) {
    Block block;
    std::size_t amount = machine.host.available_memory();
    if (capped) amount = std::min(amount, block_cap);
    if (amount < min_block) return block;
    block.wanted = true;
    block.data.reset(new (std::nothrow) char[amount]);
    if (block.data) block.size = amount;
    return block;
}

// The data block: what was allocated, else the caller's 512-byte area.
struct DataBlock {
    char* data;
    std::size_t size;
};

DataBlock data_block(Block& block, std::array<char, min_block>& fallback) {
    if (block.data) return {block.data.get(), block.size};
    return {fallback.data(), fallback.size()};
}

// Two spellings of one file ("C:\APP\X", "c:\app\.\x", "C:X" in the root)
// would make a copy truncate its own source, or an append feed on its own
// growth; both are refused like the same name.
bool same_name_or_file(PathOnce& a, PathOnce& b) { return equal_no_case(a.path, b.path) || same_file(a, b); }

// The same test for a copy whose source's status is already known.
bool same_name_or_file(PathOnce& to, PathOnce& from, const HostStat* from_status) {
    if (from_status == nullptr) return same_name_or_file(to, from);
    if (equal_no_case(to.path, from.path)) return true;
    HostStat st;
    return file_stat(to, &st) == 0 && st.device == from_status->device && st.inode == from_status->inode;
}

// The source's stamp, from its known status where the caller has it.
int source_stamp(PathOnce& from, const HostStat* from_status, WriteStamp* stamp) {
    if (from_status == nullptr) return get_stamp(from, stamp);
    stamp->sec = from_status->mtime_sec;
    stamp->nsec = from_status->mtime_nsec;
    return 0;
}

// Reads and writes until a block comes back short. 0, or 32 on a read or
// write error or when a signal asks the program to stop (*signal set).
// `in_status`: the open source's status, where the caller has it.
int pump(InStream& in, OutStream& out, DataBlock block, int* signal, const HostStat* in_status = nullptr) {
    int moved = 0;
    if (stream_copy_in_kernel(in, out, &moved, signal, in_status)) return moved;
    for (;;) {
        if ((*signal = take_interrupt()) != 0) return result_stream_error;
        std::size_t got = stream_read(in, block.data, block.size);
        if (in.error) return result_stream_error;
        stream_write(out, block.data, got);
        if (out.error) return result_stream_error;
        if (got != block.size) return 0;
    }
}

// The data still gathered in the target's buffer belongs to the copy: a
// failure to write it out, to force it to the medium when asked, or to
// close, fails the copy rather than leaving a short file reported as
// complete. A copy's stamp goes on the open file once every byte is
// written (*stamped: its result), before it is forced out and closed.
int finish_target(OutStream& out, int result, CopyRun& run, const WriteStamp* stamp = nullptr,
                  int* stamped = nullptr) {
    bool flushed = stream_flush(out);
    if (stamp != nullptr && result == 0 && flushed) *stamped = set_file_stamp(out.file, *stamp);
    int synced = run.sync && result == 0 && flushed ? file_sync(out.file) : 0;
    int closed = file_close(out.file);
    if (result != 0) return result;
    if (!flushed) {
        run.host_error = out.error_number;
        return result_stream_error;
    }
    if (synced != 0 || closed != 0) {
        run.host_error = synced != 0 ? synced : closed;
        return result_stream_error;
    }
    return 0;
}

// The host error behind a failed pump: the read's, else the write's.
void note_stream_error(CopyRun& run, const InStream& in, const OutStream& out) {
    if (in.error) run.host_error = in.error_number;
    else if (out.error) run.host_error = out.error_number;
}

// A copy stopped by a signal ends the program once its clean-up is done.
void end_if_interrupted(int signal) {
    if (signal != 0) throw ProgramEnd{1, signal};
}

// Installs the stream buffers (target first). A buffer that was wanted but
// could not be had fails the copy, as the stream library's install did.
int install_buffers(OutStream& out, Block& target_buffer, InStream& in, Block& source_buffer) {
    if (target_buffer.wanted && !target_buffer.data) return result_no_stream_buffer;
    if (target_buffer.data) stream_install(out, target_buffer.data.get(), target_buffer.size);
    if (source_buffer.wanted && !source_buffer.data) return result_no_stream_buffer;
    if (source_buffer.data) stream_install(in, source_buffer.data.get(), source_buffer.size);
    return 0;
}

// Below the minimum an append uses a 512-byte area of its own for the
// stream, where a plain copy keeps the stream's default buffer.
void install_or_area(OutStream& out, Block& block, std::array<char, min_block>& area) {
    DataBlock use = data_block(block, area);
    stream_install(out, use.data, use.size);
}

void install_or_area(InStream& in, Block& block, std::array<char, min_block>& area) {
    DataBlock use = data_block(block, area);
    stream_install(in, use.data, use.size);
}

// The target as it was before an append: a failed or stopped append
// leaves it so, since the parts joined before (a file continued across
// diskettes) are not this append's to keep half-done or to delete.
struct Before {
    std::uint64_t size;
    WriteStamp stamp;
};

// Cuts the target back through the open file, else, once it is closed, by
// opening it again. Best effort: the append has failed either way.
void cut_back(DosMachine& machine, std::string_view target, DosFile& open_file, const Before& before) {
    DosFile again;
    DosFile* file = &open_file;
    if (!open_file.is_open()) {
        if (file_open(machine, target, FileMode::read_write, false, &again) != 0) return;
        file = &again;
    }
    if (file_cut_back(*file, before.size) == 0) set_file_stamp(*file, before.stamp);
    file_close(*file);
}

// Writes out what the stream gathered, closes the target and gives it back
// its own stamp; on any failure the target is cut back instead.
int finish_append(DosMachine& machine, std::string_view target, OutStream& out, int result, CopyRun& run,
                  const Before& before) {
    if (result == 0 && !stream_flush(out)) {
        run.host_error = out.error_number;
        result = result_stream_error;
    }
    if (result == 0 && run.sync) {
        if (int rc = file_sync(out.file)) {
            run.host_error = rc;
            result = result_stream_error;
        }
    }
    if (result == 0) {
        if (int rc = file_close(out.file)) {
            run.host_error = rc;
            result = result_stream_error;
        }
    }
    if (result == 0) {
        result = set_write_stamp(machine, target, before.stamp);
        run.host_error = result;
    }
    if (result != 0) {
        out.len = 0;  // gathered bytes past the cut: never to be written
        cut_back(machine, target, out.file, before);
    }
    return result;
}

}  // namespace

namespace {

int copy_to(DosMachine& machine, std::string_view target, std::string_view source, FileMode target_mode,
            CopyRun* run_out) {
    FileOperation operation(machine);  // each path is looked up once for all the steps below
    CopyRun local;
    CopyRun& run = run_out != nullptr ? *run_out : local;
    PathOnce to(machine, target), own_from(machine, source);  // and resolved once
    PathOnce& from = run.source_path != nullptr && run.source_path->path == source ? *run.source_path : own_from;
    run.host_error = 0;
    if (same_name_or_file(to, from, run.source_status)) return copy_same_file;
    WriteStamp stamp;
    if (int rc = source_stamp(from, run.source_status, &stamp)) {
        run.host_error = rc;
        return rc;
    }

    // The order of allocation matters: each amount is asked for afresh, so a
    // later buffer sees what the earlier ones took.
    Block target_buffer = allocate_block(machine, true);
    Block source_buffer = allocate_block(machine, true);
    Block data = allocate_block(machine, true);
    std::array<char, min_block> data_area;

    InterruptWatch watch;
    InStream in;
    OutStream out;
    if (int rc = file_open(from, FileMode::read, false, &in.file)) {
        run.host_error = rc;
        return copy_no_source;
    }
    // The copy is as private as its source (less the umask, as cp does).
    HostStat source_status;
    const bool source_known = file_info(in.file, &source_status) == 0;
    const std::uint32_t permissions = source_known ? source_status.permissions & 0777 : new_file_permissions;
    if (int rc = file_open(to, target_mode, false, &out.file, permissions)) {
        run.host_error = rc;
        return copy_no_target;
    }
    file_stamp_writes(out.file, stamp);  // an image's entry then gets it with the data's own write

    int signal = 0;
    int result = install_buffers(out, target_buffer, in, source_buffer);
    if (result == 0) {
        result = pump(in, out, data_block(data, data_area), &signal, source_known ? &source_status : nullptr);
        note_stream_error(run, in, out);
    }
    int stamped = 0;
    result = finish_target(out, result, run, &stamp, &stamped);
    if (result != 0) file_delete(machine, target);  // a half-written copy must not pass for the file
    file_close(in.file);
    end_if_interrupted(signal);
    if (result != 0) return result;
    run.host_error = stamped;
    return stamped;
}

}  // namespace

int copy_file(DosMachine& machine, std::string_view target, std::string_view source, CopyRun* run) {
    return copy_to(machine, target, source, FileMode::write, run);
}

int copy_to_new_file(DosMachine& machine, std::string_view target, std::string_view source, CopyRun* run) {
    return copy_to(machine, target, source, FileMode::write_new, run);
}

int append_file(DosMachine& machine, std::string_view target, std::string_view source, CopyRun* run_out) {
    FileOperation operation(machine);
    PathOnce to(machine, target), from(machine, source);
    CopyRun local;
    CopyRun& run = run_out != nullptr ? *run_out : local;
    run.host_error = 0;
    if (same_name_or_file(to, from)) return copy_same_file;
    WriteStamp stamp;
    if (int rc = get_stamp(to, &stamp)) {
        run.host_error = rc;
        return rc;
    }

    Block source_buffer = allocate_block(machine, true);
    Block target_buffer = allocate_block(machine, true);
    std::array<char, min_block> source_area, target_area, data_area;

    InterruptWatch watch;
    InStream in;
    OutStream out;
    if (int rc = file_open(from, FileMode::read, false, &in.file)) {
        run.host_error = rc;
        return copy_no_source;
    }
    if (int rc = file_open(to, FileMode::append, false, &out.file)) {
        run.host_error = rc;
        return copy_no_target;
    }
    Block data = allocate_block(machine, false);
    HostStat existing;
    if (int rc = file_info(out.file, &existing)) {
        // Without its size a failure could not be taken back: nothing is added.
        file_close(out.file);
        file_close(in.file);
        run.host_error = rc;
        return copy_no_target;
    }
    out.pos = existing.size;

    install_or_area(out, target_buffer, target_area);
    install_or_area(in, source_buffer, source_area);
    int signal = 0;
    int result = pump(in, out, data_block(data, data_area), &signal);
    note_stream_error(run, in, out);
    result = finish_append(machine, target, out, result, run, Before{existing.size, stamp});
    file_close(in.file);
    end_if_interrupted(signal);
    return result;
}

namespace {

// The name (at most 8) and extension (at most 4 with its dot) of the final
// component of `source`.
void final_name(std::string_view source, std::string_view* name, std::string_view* ext) {
    auto at_break = [](char c) { return c == '\\' || c == '/' || c == ':'; };
    const auto cut = std::find_if(source.rbegin(), source.rend(), at_break);
    std::string_view component = source.substr(static_cast<std::size_t>(source.rend() - cut));
    std::size_t dot = component.rfind('.');
    *name = component.substr(0, dot).substr(0, 8);
    *ext = dot == std::string_view::npos ? std::string_view() : component.substr(dot).substr(0, 4);
}

}  // namespace

std::string path_in_dir(std::string_view directory, std::string_view source) {
    std::string_view name, ext;
    final_name(source, &name, &ext);
    std::string path;
    path.reserve(directory.size() + 1 + 8 + 4);
    path += directory;
    path += '\\';
    path += name;
    path += ext;
    return path;
}

std::size_t path_in_dir(std::string_view directory, std::string_view source, std::span<char> out) {
    std::string_view name, ext;
    final_name(source, &name, &ext);
    const std::size_t size = directory.size() + 1 + name.size() + ext.size();
    if (size > out.size()) return size;
    char* at = std::copy(directory.begin(), directory.end(), out.data());
    *at++ = '\\';
    at = std::copy(name.begin(), name.end(), at);
    std::copy(ext.begin(), ext.end(), at);
    return size;
}

int copy_into_dir(DosMachine& machine, std::string_view directory, std::string_view source) {
    std::string target = path_in_dir(directory, source);
    if (target.size() > max_dos_path) return result_invalid;
    return copy_file(machine, target, source);
}

int get_write_stamp(DosMachine& machine, std::string_view path, WriteStamp* stamp) {
    return get_stamp(machine, path, stamp);
}

int set_write_stamp(DosMachine& machine, std::string_view path, WriteStamp stamp) {
    return set_stamp(machine, path, stamp);
}

}  // namespace kor
