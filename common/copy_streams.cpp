#include "common/copy_streams.h"

#include <algorithm>
#include <cstring>
#include <string_view>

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

bool stream_flush(OutStream& stream) {
    if (stream.len > 0 && !stream.error) write_out(stream, stream.len);
    stream.len = 0;
    return !stream.error;
}

}  // namespace kor
