// The copy engine's streams: a source read and a target written through
// buffers that the engine sizes itself, so that the host sees few large reads
// and writes whatever block size the copy loop uses. The target's writes end
// on 4096-byte boundaries of the file where the buffer allows: file systems
// handle a write that ends inside a fresh block far more slowly. A failed
// read or write sets the stream's error flag, which stays set, as a stream's
// error indicator does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/dos/dos_files.h"

namespace kor {

// Used when the engine installs no buffer of its own.
constexpr std::size_t default_stream_buffer = 512;

struct InStream {
    DosFile file;
    char* buffer = nullptr;  // nullptr: the default area
    std::size_t size = default_stream_buffer;
    std::size_t pos = 0;
    std::size_t len = 0;
    bool at_end = false;
    bool error = false;
    int error_number = 0;  // the failed read's error number
    // Only ever read after it was filled: left as it is, not zeroed, since
    // a stream is made for every file copied.
    std::array<char, default_stream_buffer> default_area;
};

struct OutStream {
    DosFile file;
    char* buffer = nullptr;  // nullptr: the default area
    std::size_t size = default_stream_buffer;
    std::size_t len = 0;
    std::uint64_t pos = 0;  // the file offset the gathered bytes go to
    bool error = false;
    int error_number = 0;  // the failed write's error number
    std::array<char, default_stream_buffer> default_area;  // as InStream's
};

// Full buffering with `buffer` of `size` bytes; nullptr keeps the default area.
void stream_install(InStream& stream, char* buffer, std::size_t size);
void stream_install(OutStream& stream, char* buffer, std::size_t size);

// Up to n bytes; fewer only at the end of the file or after an error.
std::size_t stream_read(InStream& stream, char* out, std::size_t n);
// Gathers bytes; writes out when the buffer is full. Set stream.pos first
// when the file does not start empty (an append).
void stream_write(OutStream& stream, const char* bytes, std::size_t n);
// Writes out what is gathered. false when that (or an earlier write) failed.
bool stream_flush(OutStream& stream);

// Where both streams are plain files of host folders, nothing is buffered
// yet and the source is large, moves the whole rest of the source to the
// target in the kernel, in large steps, and returns true: the copy loop has
// nothing left to do (*result 0, or 32 after a failed read or write, with
// both error flags set, or after a signal, *signal set). false where that
// cannot be done, nothing moved. `in_status`: the open source's status where
// the caller has just asked for it (else it is asked for here).
bool stream_copy_in_kernel(InStream& in, OutStream& out, int* result, int* signal,
                           const HostStat* in_status = nullptr);

}  // namespace kor
