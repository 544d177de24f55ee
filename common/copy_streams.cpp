#include "common/copy_streams.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/core/interrupts.h"

namespace kor {

namespace {

template <typename Stream>
char* area(Stream& stream) {
    return stream.buffer != nullptr ? stream.buffer : stream.default_area.data();
}

// One read from the file. A short read means the file has ended: the host
// returns fewer bytes than asked only there.
std::size_t read_file(InStream& stream, char* out, std::size_t n) {
    std::size_t got = 0;
    if (int rc = file_read(stream.file, out, n, &got); rc != 0) {
        stream.error = true;
        stream.error_number = rc;
        return 0;
    }
    if (got < n) stream.at_end = true;
    return got;
}

constexpr std::size_t write_granule = 4096;

// The first `n` gathered bytes go to the file; the rest moves to the front.
void write_out(OutStream& stream, std::size_t n) {
    if (int rc = file_write(stream.file, std::string_view(area(stream), n)); rc != 0) {
        stream.error = true;
        stream.error_number = rc;
        return;
    }
    stream.pos += n;
    std::memmove(area(stream), area(stream) + n, stream.len - n);
    stream.len -= n;
}

// How much of a full buffer to write so that the write ends on a granule
// boundary: all of it when it already does or the buffer is smaller.
std::size_t aligned_part(const OutStream& stream) {
    if (stream.size < write_granule) return stream.len;
    std::size_t over = static_cast<std::size_t>((stream.pos + stream.len) % write_granule);
    return stream.len - over;
}

}  // namespace

void stream_install(InStream& stream, char* buffer, std::size_t size) {
    stream.buffer = buffer;
    stream.size = buffer != nullptr ? size : default_stream_buffer;
}

void stream_install(OutStream& stream, char* buffer, std::size_t size) {
    stream.buffer = buffer;
    stream.size = buffer != nullptr ? size : default_stream_buffer;
}

std::size_t stream_read(InStream& stream, char* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n && !stream.error) {
        if (stream.pos < stream.len) {
            std::size_t take = std::min(stream.len - stream.pos, n - done);
            std::memcpy(out + done, area(stream) + stream.pos, take);
            stream.pos += take;
            done += take;
        } else if (stream.at_end) {
            break;
        } else if (n - done >= stream.size) {
            // A request the size of the buffer or more would only be copied
            // through it: read straight into the caller's block.
            done += read_file(stream, out + done, n - done);
        } else {
            stream.len = read_file(stream, area(stream), stream.size);
            stream.pos = 0;
        }
    }
    return done;
}

void stream_write(OutStream& stream, const char* bytes, std::size_t n) {
    while (n > 0 && !stream.error) {
        std::size_t take = std::min(stream.size - stream.len, n);
        std::memcpy(area(stream) + stream.len, bytes, take);
        stream.len += take;
        bytes += take;
        n -= take;
        if (stream.len == stream.size) write_out(stream, aligned_part(stream));
    }
}

constexpr std::uint64_t kernel_copy_from = 1 << 20;  // smaller files gain nothing
constexpr std::size_t kernel_step = 8 << 20;

bool stream_copy_in_kernel(InStream& in, OutStream& out, int* result, int* signal, const HostStat* in_status) {
    *result = 0;
    if (in.pos < in.len || in.at_end || in.error || out.len > 0 || out.error) return false;
    HostStat st;
    if (in_status != nullptr) st = *in_status;
    else if (file_info(in.file, &st) != 0) return false;
    if (st.size < kernel_copy_from) return false;
    for (bool first = true;; first = false) {
        // Between steps, as between blocks: a signal stops the copy as a failure.
        if ((*signal = take_interrupt()) != 0) {
            *result = 32;
            return true;
        }
        std::size_t moved = 0;
        bool unsupported = false;
        if (int rc = file_copy_range(in.file, out.file, kernel_step, &moved, &unsupported)) {
            // The kernel does not tell which side failed; either fails the copy alike.
            in.error = true;
            in.error_number = rc;
            out.error = true;
            out.error_number = rc;
            *result = 32;
            return true;
        }
        if (unsupported) {
            if (first) return false;
            in.error = true;  // cannot happen after a first success; never leave a short copy
            in.error_number = 32;
            *result = 32;
            return true;
        }
        out.pos += moved;
        if (moved < kernel_step) break;
    }
    in.at_end = true;
    return true;
}

bool stream_flush(OutStream& stream) {
    if (stream.len > 0 && !stream.error) write_out(stream, stream.len);
    stream.len = 0;
    return !stream.error;
}

}  // namespace kor
