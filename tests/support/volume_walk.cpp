/*
 * Traverses a volume depth first, gathering file contents and counts of entries and failures in
 * one WalkResult handed down the recursion. A failure is counted and the walk goes on, so a
 * damaged volume still yields what could be read.
 */
#include "tests/support/volume_walk.h"

#include <memory>
#include <vector>

namespace kor::testing {

namespace {

void read_whole(Volume& volume, const VolumePath& path, const std::string& name, WalkResult* out) {
    std::unique_ptr<VolumeFile> file;
    if (volume.open(path, OpenHow::read, 0, &file) != 0) {
        ++out->errors;
        return;
    }
    std::string bytes;
    char buf[4096];
    while (true) {
        std::size_t got = 0;
        if (file->read(buf, sizeof buf, &got) != 0) {
            ++out->errors;
            break;
        }
        // Zero bytes with a successful status means the end of the file.
        if (got == 0) break;
        bytes.append(buf, got);
    }
    file->close();
    // Also reached after a failed read, so the map may hold just the part read before the error.
    out->files[name] = bytes;
}

void walk(Volume& volume, const VolumePath& dir, std::size_t depth, std::size_t max_entries, std::size_t max_depth,
          WalkResult* out) {
    std::vector<std::string> names;
    if (volume.list(dir, &names) != 0) {
        ++out->errors;
        return;
    }
    for (const std::string& name : names) {
        // The count is shared by all levels, so reaching the limit also ends the loops of the
        // parent directories.
        if (out->entries >= max_entries) return;
        ++out->entries;
        VolumePath path = dir;
        path.push_back(name);
        std::string text;
        for (const std::string& part : path) text += (text.empty() ? "" : "\\") + part;
        HostStat st;
        if (volume.stat(path, &st) != 0) {
            ++out->errors;
        } else if (st.is_dir) {
            // A directory at the depth limit is counted but not listed, and that is no error.
            if (depth < max_depth) walk(volume, path, depth + 1, max_entries, max_depth, out);
        } else {
            read_whole(volume, path, text, out);
        }
    }
}

}  // namespace

WalkResult walk_volume(Volume& volume, std::size_t max_entries, std::size_t max_depth) {
    WalkResult out;
    walk(volume, {}, 0, max_entries, max_depth, &out);
    return out;
}

VolumePath volume_path(const std::string& path) {
    VolumePath parts;
    std::string part;
    for (char c : path) {
        // Empty components are dropped: "\\SUB//A.TXT" gives SUB and A.TXT.
        if (c == '\\' || c == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

}  // namespace kor::testing
