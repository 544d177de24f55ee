#include "platform/volume/folder_file.h"

#include <algorithm>
#include <cstring>

namespace kor {

namespace {

constexpr int shrunk = 32;  // a read failure, as the copy reports it

struct FolderFile final : VolumeFile {
    Host& host;
    int fd;
    bool read_only;
    std::shared_ptr<std::uint64_t> changes;
    bool have_status = false;
    HostStat status;
    bool capped = false;
    std::uint64_t left = 0;  // bytes still to be read, when capped

    // Read-ahead: ahead[ahead_pos..ahead_len) are the next bytes of the
    // file; after them the file ends (ahead_end) or its read failed
    // (ahead_error). Only for a file read straight through: the first seek
    // ends it, since a reader that seeks (a bill's walk) would have a whole
    // block read for each of its records.
    bool read_ahead = false;
    std::vector<char> ahead;
    std::size_t ahead_len = 0;
    std::size_t ahead_pos = 0;
    bool ahead_end = false;
    int ahead_error = 0;

    // Write-behind: bytes taken but not yet written out.
    std::uint64_t taken = 0;
    std::vector<char> behind;

    FolderFile(Host& h, int f, const FolderFileOptions& o)
        : host(h), fd(f), read_only(o.read_only), changes(o.changes) {
        if (o.status != nullptr) {
            have_status = true;
            status = *o.status;
        }
        capped = read_only && have_status;
        left = capped ? status.size : 0;
        read_ahead = capped && status.size >= large_file_bytes;
    }
    ~FolderFile() override {
        if (fd >= 0) close();  // result deliberately ignored: close() is how a caller learns it
    }

    int read_direct(void* buf, std::size_t n, std::size_t* got) {
        int rc = host.read(fd, buf, n, got);
        if (capped) {
            if (*got > left) *got = static_cast<std::size_t>(left);  // grown since: not ours to copy
            left -= *got;
            // Ended before the size it had when it was opened: cut short
            // under the copy, whose target would pass for the whole file.
            if (rc == 0 && *got < n && left > 0) return shrunk;
        }
        return rc;
    }

    // Refills the read-ahead block once it is used up.
    void refill(std::size_t at_least) {
        const std::size_t want = std::max(at_least, large_file_bytes);
        if (ahead.size() < want) ahead.resize(want);
        std::size_t got = 0;
        int rc = read_direct(ahead.data(), want, &got);
        if (rc == 0 && got < want) ahead_end = true;
        ahead_error = rc;
        ahead_len = got;
        ahead_pos = 0;
    }

    int read(void* buf, std::size_t n, std::size_t* got) override {
        if (!read_ahead) return read_direct(buf, n, got);
        *got = 0;
        char* out = static_cast<char*>(buf);
        while (*got < n) {
            if (ahead_pos == ahead_len) {
                // A failure is reported by the read that reaches it, so that
                // nothing past the failing place is taken for data.
                if (ahead_error != 0) return ahead_error;
                if (ahead_end) return 0;
                refill(n - *got);
                continue;
            }
            std::size_t take = std::min(n - *got, ahead_len - ahead_pos);
            std::memcpy(out + *got, ahead.data() + ahead_pos, take);
            ahead_pos += take;
            *got += take;
        }
        return 0;
    }

    int flush_behind() {
        if (behind.empty()) return 0;
        std::size_t put = 0;
        int rc = host.write(fd, behind.data(), behind.size(), &put);
        behind.clear();
        return rc;
    }

    int write(const void* buf, std::size_t n, std::size_t* put) override {
        if (changes) ++*changes;
        *put = 0;
        if (behind.empty() && taken + n <= large_file_bytes) {
            taken += n;
            return host.write(fd, buf, n, put);
        }
        const char* in = static_cast<const char*>(buf);
        behind.insert(behind.end(), in, in + n);
        taken += n;
        *put = n;
        if (behind.size() < large_file_bytes) return 0;
        return flush_behind();
    }

    int seek(std::uint64_t pos) override {
        if (int rc = flush_behind()) return rc;
        read_ahead = false;
        ahead_len = 0;
        ahead_pos = 0;
        ahead_end = false;
        ahead_error = 0;
        if (capped) left = pos < status.size ? status.size - pos : 0;
        return host.seek(fd, pos);
    }

    int info(HostStat* out) override {
        if (int rc = flush_behind()) return rc;
        if (read_only && have_status) {
            *out = status;
            return 0;
        }
        return host.fstat(fd, out);
    }

    int set_stamp(std::int64_t sec, std::int64_t nsec) override {
        if (int rc = flush_behind()) return rc;
        if (changes) ++*changes;
        return host.set_mtime(fd, sec, nsec);
    }

    int sync() override {
        if (int rc = flush_behind()) return rc;
        return host.sync(fd);
    }

    int take_owner_and_mode(const HostStat& like) override {
        if (int rc = flush_behind()) return rc;
        return host.set_owner_and_mode(fd, like);
    }

    int cut_back(std::uint64_t size) override {
        behind.clear();  // all past the cut: never written out
        if (changes) ++*changes;
        return host.truncate(fd, size);
    }

    int close() override {
        int rc = flush_behind();
        int closed = host.close(fd);
        fd = -1;
        return rc != 0 ? rc : closed;
    }

    int copy_from(VolumeFile& source, std::size_t n, std::size_t* moved, bool* unsupported) override {
        *moved = 0;
        auto* from = dynamic_cast<FolderFile*>(&source);
        // Only from where both files stand on the disk: nothing read ahead
        // or held back may be skipped over.
        if (from == nullptr || from->ahead_len > 0 || from->ahead_end || from->ahead_error != 0 ||
            !behind.empty()) {
            *unsupported = true;
            return 0;
        }
        if (from->capped && from->left < n) n = static_cast<std::size_t>(from->left);
        if (changes) ++*changes;
        int rc = host.copy_range(from->fd, fd, n, moved, unsupported);
        if (from->capped) {
            from->left -= *moved;
            if (rc == 0 && !*unsupported && *moved < n) rc = shrunk;
        }
        taken += *moved;
        return rc;
    }
};

}  // namespace

std::unique_ptr<VolumeFile> make_folder_file(Host& host, int fd, const FolderFileOptions& options) {
    return std::make_unique<FolderFile>(host, fd, options);
}

}  // namespace kor
