#include "platform/volume/folder_volume.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/core/ascii.h"
#include "platform/core/errors.h"
#include "platform/volume/folder_file.h"

namespace kor {

namespace {

// Links followed on the way to one entry, at most (the host's own limit).
constexpr int max_link_hops = 40;
// Directories kept open, at most; past that all but the root are closed.
constexpr std::size_t max_open_dirs = 256;
constexpr std::size_t max_listings = 1024;
constexpr std::size_t max_memo = 64;


std::string key_of(const std::vector<std::string>& names) {
    std::string key;
    for (const std::string& n : names) {
        key += n;
        key.push_back('/');
    }
    return key;
}

// A directory's names on the disk from the root (so ".." is its parent,
// whatever links led to it) with their key_of. Never changed once made, it
// is shared by every place that stands for the directory: a lookup hands
// places around several times for each file.
struct DirNames {
    std::vector<std::string> names;
    std::string key;
};

std::shared_ptr<const DirNames> dir_names(std::vector<std::string> names) {
    auto made = std::make_shared<DirNames>();
    made->key = key_of(names);
    made->names = std::move(names);
    return made;
}

const std::shared_ptr<const DirNames>& root_names() {
    static const std::shared_ptr<const DirNames> root = dir_names({});
    return root;
}

// A directory reached inside the volume and a descriptor that the volume
// owns.
struct Place {
    std::shared_ptr<const DirNames> dir = root_names();
    int fd = -1;

    const std::vector<std::string>& names() const { return dir->names; }
    const std::string& key() const { return dir->key; }
};

// What a path's last component is. `at` and `name` are where the entry
// itself stands; for a link followed inside the volume, `to` and `to_name`
// are where it leads and `st` is the status found there.
struct Found {
    Place at;
    std::string name;  // on the disk, or as written when absent
    bool exists = false;
    bool unusable = false;
    bool is_link = false;
    Place to;
    std::string to_name;
    HostStat st;
};

// A directory's names. A listing is kept while the directory's
// modification time is the one recorded. One of a directory this program
// made itself is complete (every entry in it was made here): within one
// operation a name missing from it is absent without asking the host;
// outside, it is checked like any other, and stays complete while reading
// the directory again shows nothing that this program did not make.
struct Listing {
    bool mtime_known = false;
    std::int64_t mtime_sec = 0;
    std::int64_t mtime_nsec = 0;
    bool complete = false;
    // Every name listed, under its capitals (one entry for each, as a
    // directory this program fills holds a name for each file it makes).
    struct Spellings {
        std::string lowest;               // in byte order
        std::vector<std::string> others;  // the rest, rarely any
        bool has(const std::string& name) const {
            return name == lowest || std::find(others.begin(), others.end(), name) != others.end();
        }
    };
    std::unordered_map<std::string, Spellings> by_upper;
    std::size_t count = 0;  // names listed

    const Spellings* spellings(const std::string& upper) const {
        auto it = by_upper.find(upper);
        return it == by_upper.end() ? nullptr : &it->second;
    }
    // Whether exactly these names are listed.
    bool same_names(const std::unordered_set<std::string>& names) const {
        if (names.size() != count) return false;
        for (const std::string& n : names) {
            const Spellings* known = spellings(upper_ascii(n));
            if (known == nullptr || !known->has(n)) return false;
        }
        return true;
    }
};

void add_name(Listing& listing, const std::string& name) {
    auto [it, inserted] = listing.by_upper.try_emplace(upper_ascii(name));
    Listing::Spellings& known = it->second;
    if (inserted) {
        known.lowest = name;
    } else if (known.has(name)) {
        return;
    } else if (name < known.lowest) {
        known.others.push_back(std::move(known.lowest));
        known.lowest = name;
    } else {
        known.others.push_back(name);
    }
    ++listing.count;
}

bool usable_kind(HostKind kind) { return kind == HostKind::file || kind == HostKind::directory; }

struct FolderVolume final : Volume {
    Host& host;
    std::string root_path;  // as mapped
    std::string root_real;  // fully resolved, for absolute links
    HostStat root_id;       // of the root held open
    std::unordered_map<std::string, int> open_dirs;  // key_of(names) -> descriptor
    std::unordered_map<std::string, Listing> listings;
    // Directories found on the way to a file: parent key, NUL, the name as
    // asked for -> the directory's key, so that the files of one
    // application cost one lookup each, not one per component.
    std::unordered_map<std::string, std::shared_ptr<const DirNames>> found_dirs;
    // What the last lookups found, by the path as asked for: the checks and
    // the open of one operation ask the host once. Trusted only while this
    // program changed nothing on the volume (`changes` counts). The first
    // memo_count slots hold them; the slots stay from one operation to the
    // next, so that keeping a lookup reuses their storage (a map made a
    // node and a copy of the key for each, and a lookup is made for every
    // file).
    struct Memo {
        std::size_t hash = 0;  // of `key`: most slots are passed over on it alone
        std::string key;
        std::uint64_t at_change = 0;
        Found found;
    };
    std::vector<Memo> memo;
    std::size_t memo_count = 0;

    // The checks and the open of one file follow each other: the latest
    // slots are the likeliest and come first.
    Memo* memo_find(const std::string& key, std::size_t h) {
        for (std::size_t i = memo_count; i-- > 0;) {
            if (memo[i].hash == h && memo[i].key == key) return &memo[i];
        }
        return nullptr;
    }
    void memo_clear() { memo_count = 0; }
    std::shared_ptr<std::uint64_t> changes = std::make_shared<std::uint64_t>(0);
    bool in_operation = false;
    // The host files of the images that are volumes of the drives (device,
    // inode): a write through this folder would change a mounted volume
    // under its driver, so none of them is written, replaced, renamed or
    // deleted here.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> image_files;

    bool is_image_file(const Found& f) const {
        if (!f.exists || f.st.kind != HostKind::file) return false;
        return std::find(image_files.begin(), image_files.end(), std::make_pair(f.st.device, f.st.inode)) !=
               image_files.end();
    }

    FolderVolume(Host& h, std::string root, std::string real, int root_fd, const HostStat& id)
        : host(h), root_path(std::move(root)), root_real(std::move(real)), root_id(id) {
        open_dirs.emplace(std::string(), root_fd);
    }
    ~FolderVolume() override {
        for (auto& [key, fd] : open_dirs) host.close(fd);  // nothing was written through them
    }

    Place root() { return Place{root_names(), open_dirs.at(std::string())}; }
    void changed() { ++*changes; }

    // Called at the start of each operation, never during one, so that the
    // descriptors its walks hold stay open until it ends.
    void trim() {
        if (open_dirs.size() >= max_open_dirs) forget_open_dirs();
        if (memo_count >= max_memo) memo_clear();
    }

    // Runs an operation; one that found nothing runs once more when the
    // folder at the root's path is no longer the one held open (the user
    // put another medium there): what was kept belongs to the old one.
    template <typename Operation>
    int run(Operation operation) {
        trim();
        int rc = operation();
        if (rc != 2 || in_operation) return rc;
        HostStat now;
        if (host.stat_path(root_path, &now) != 0 || now.kind != HostKind::directory ||
            (now.device == root_id.device && now.inode == root_id.inode)) {
            return rc;
        }
        int fd = -1;
        if (host.open_root(root_path, &fd) != 0) return rc;
        if (host.fstat(fd, &now) != 0) {
            host.close(fd);
            return rc;
        }
        forget();
        host.close(open_dirs.at(std::string()));
        open_dirs[std::string()] = fd;
        root_id = now;
        return operation();
    }

    // The directory `name` (on the disk, not a link) inside `dir`.
    int enter(const Place& dir, const std::string& name, Place* out) {
        std::vector<std::string> names = dir.names();
        names.push_back(name);
        std::shared_ptr<const DirNames> entered = dir_names(std::move(names));
        auto it = open_dirs.find(entered->key);
        int fd = -1;
        if (it != open_dirs.end()) {
            fd = it->second;
        } else {
            if (int rc = host.open_dir_at(dir.fd, name, &fd)) return rc;
            open_dirs.emplace(entered->key, fd);
        }
        *out = Place{std::move(entered), fd};
        return 0;
    }

    const Listing* listing(const Place& dir, int* rc) {
        *rc = 0;
        const std::string& key = dir.key();
        auto it = listings.find(key);
        if (it != listings.end() && it->second.complete && in_operation) return &it->second;
        HostStat st;
        if ((*rc = host.fstat(dir.fd, &st)) != 0) return nullptr;
        if (it != listings.end() && it->second.mtime_known && it->second.mtime_sec == st.mtime_sec &&
            it->second.mtime_nsec == st.mtime_nsec) {
            return &it->second;
        }
        std::vector<std::string> names;
        if ((*rc = host.list_dir(dir.fd, &names)) != 0) return nullptr;
        bool complete = false;
        if (it != listings.end() && it->second.complete) {
            std::unordered_set<std::string> now(names.begin(), names.end());
            complete = it->second.same_names(now);
        }
        if (listings.size() >= max_listings) listings.clear();
        Listing& l = listings[key];
        l = Listing{true, st.mtime_sec, st.mtime_nsec, complete, {}, 0};
        for (const std::string& n : names) add_name(l, n);
        return &l;
    }

    // The entry of `dir` that `wanted` names: exact, else equal without
    // case, else absent with the name as written. An entry that cannot be
    // read is an error, never "absent": a name made beside it would be a
    // twin of a file that is there.
    int lookup(const Place& dir, const std::string& wanted, std::string* name, bool* exists, HostStat* st) {
        *name = wanted;
        *exists = false;
        auto kept = listings.find(dir.key());
        const bool complete = in_operation && kept != listings.end() && kept->second.complete;
        // Every name listed is in by_upper under its capitals: a name whose
        // capitals are not there is absent, equal without case too.
        std::string upper;
        const Listing::Spellings* known = nullptr;
        if (complete) {
            upper = upper_ascii(wanted);
            known = kept->second.spellings(upper);
            if (known == nullptr) return 0;
        }
        if (!complete || known->has(wanted)) {
            int rc = host.stat_at(dir.fd, wanted, st);
            if (rc == 0) {
                *exists = true;
                return 0;
            }
            if (rc != 2) return rc;
        }
        int rc = 0;
        const Listing* l = listing(dir, &rc);
        if (l == nullptr) return rc;
        if (!complete) upper = upper_ascii(wanted);
        known = l->spellings(upper);
        if (known == nullptr || known->lowest == wanted) return 0;
        rc = host.stat_at(dir.fd, known->lowest, st);
        if (rc == 2) return 0;  // gone since the listing was read
        if (rc != 0) return rc;
        *name = known->lowest;
        *exists = true;
        return 0;
    }

    // Follows the link `name` of `dir` to where it leads inside the volume.
    // 0 with *to_dir, *to_name, *st set, 1 when it is unusable, or an error.
    int follow(const Place& dir, const std::string& name, int* hops, Place* to_dir, std::string* to_name,
               HostStat* st) {
        if (++*hops > max_link_hops) return 1;
        std::string target;
        if (int rc = host.read_link_at(dir.fd, name, &target)) return rc == 2 ? 1 : rc;
        Place cur = dir;
        std::string rest = target;
        if (!target.empty() && target[0] == '/') {
            if (!inside_root(target, &rest)) return 1;
            cur = root();
        }
        std::vector<std::string> parts;
        std::size_t start = 0;
        while (start <= rest.size()) {
            std::size_t slash = rest.find('/', start);
            if (slash == std::string::npos) slash = rest.size();
            std::string part = rest.substr(start, slash - start);
            if (!part.empty() && part != ".") parts.push_back(part);
            start = slash + 1;
        }
        // "a/.." and a trailing ".." leave a directory, not an entry of one:
        // walk them all, then take the last step as the entry.
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const bool last = i + 1 == parts.size();
            if (parts[i] == "..") {
                if (cur.names().empty()) return 1;  // above the volume's root
                std::shared_ptr<const DirNames> up =
                    dir_names(std::vector<std::string>(cur.names().begin(), cur.names().end() - 1));
                cur = Place{up, open_dirs.count(up->key) ? open_dirs.at(up->key) : -1};
                if (cur.fd < 0) return 1;
                if (last) return step_back_to_entry(cur, to_dir, to_name, st);
                continue;
            }
            HostStat here;
            int rc = host.stat_at(cur.fd, parts[i], &here);
            if (rc == 2) return 1;  // dangling
            if (rc != 0) return rc;
            Place next_dir = cur;
            std::string next_name = parts[i];
            if (here.kind == HostKind::link) {
                rc = follow(cur, parts[i], hops, &next_dir, &next_name, &here);
                if (rc != 0) return rc;
            }
            if (!usable_kind(here.kind)) return 1;
            if (last) {
                *to_dir = next_dir;
                *to_name = next_name;
                *st = here;
                return 0;
            }
            if (here.kind != HostKind::directory) return 1;
            if ((rc = enter(next_dir, next_name, &cur)) != 0) return rc == 2 ? 1 : rc;
        }
        // The link names the directory it started from (".", or "a/.."):
        // its entry is one step back up.
        return step_back_to_entry(cur, to_dir, to_name, st);
    }

    // The directory `dir` as an entry of its parent; the root itself is no
    // entry a link may name.
    int step_back_to_entry(const Place& dir, Place* to_dir, std::string* to_name, HostStat* st) {
        if (dir.names().empty()) return 1;
        std::shared_ptr<const DirNames> up =
            dir_names(std::vector<std::string>(dir.names().begin(), dir.names().end() - 1));
        auto it = open_dirs.find(up->key);
        if (it == open_dirs.end()) return 1;
        *to_dir = Place{up, it->second};
        *to_name = dir.names().back();
        int rc = host.stat_at(to_dir->fd, *to_name, st);
        return rc == 2 ? 1 : rc;
    }

    // An absolute link target lies inside when it starts with the root's
    // path as mapped or as fully resolved; *rest is what follows.
    bool inside_root(const std::string& target, std::string* rest) {
        for (const std::string* root_text : {&root_path, &root_real}) {
            const std::string& r = *root_text;
            if (r.empty()) continue;
            if (r == "/") {
                *rest = target.substr(1);
                return true;
            }
            if (target.compare(0, r.size(), r) == 0 && (target.size() == r.size() || target[r.size()] == '/')) {
                *rest = target.substr(r.size());
                return true;
            }
        }
        return false;
    }

    // The memo's key of a path, built in a buffer kept for it: every
    // lookup asks the memo, and only a lookup that is kept copies the key.
    std::string memo_key_buffer;
    const std::string& memo_key(const VolumePath& path) {
        std::string& key = memo_key_buffer;
        key.clear();
        for (const std::string& part : path) {
            key += part;
            key.push_back('\0');
        }
        return key;
    }

    // The directory `wanted` names inside `cur`, remembered once found.
    int step_into(Place& cur, const std::string& wanted, int* hops) {
        std::string key = cur.key();
        key.push_back('\0');
        key += wanted;
        auto known = found_dirs.find(key);
        if (known != found_dirs.end()) {
            auto fd = open_dirs.find(known->second->key);
            if (fd != open_dirs.end()) {
                cur = Place{known->second, fd->second};
                return 0;
            }
        }
        std::string name;
        bool exists = false;
        HostStat st;
        if (int rc = lookup(cur, wanted, &name, &exists, &st)) return rc;
        if (!exists) return 2;
        Place dir = cur;
        if (st.kind == HostKind::link) {
            int rc = follow(cur, name, hops, &dir, &name, &st);
            if (rc == 1) return 2;
            if (rc != 0) return rc;
        }
        if (st.kind != HostKind::directory) return 2;
        if (int rc = enter(dir, name, &cur)) return rc;
        found_dirs[key] = cur.dir;
        return 0;
    }

    // Reaches the directory holding the last component of `path` and finds
    // that component. 2 when a directory on the way is absent or unusable.
    // `as_written`: a directory on the way that is absent is taken with
    // the names as written (f->to has no descriptor then), for host_path.
    // `kept_found`: where a lookup this operation kept stands, *kept_found
    // is set to it and *f is left as it was (the caller only reads it).
    int find(const VolumePath& path, Found* f, bool as_written = false, const Found** kept_found = nullptr) {
        if (path.empty()) return 22;  // the root itself is no entry
        const bool kept_here = in_operation && !as_written;
        // find() is not re-entered, nor the memo changed, before these are used.
        const std::string& key = kept_here ? memo_key(path) : memo_key_buffer;
        const std::size_t h = kept_here ? std::hash<std::string>{}(key) : 0;
        Memo* kept = kept_here ? memo_find(key, h) : nullptr;
        if (kept != nullptr && kept->at_change == *changes) {
            if (kept_found != nullptr) {
                *kept_found = &kept->found;
            } else {
                *f = kept->found;
            }
            return 0;
        }
        Place cur = root();
        int hops = 0;
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            int rc = step_into(cur, path[i], &hops);
            if (rc == 2 && as_written) {
                std::vector<std::string> names = cur.names();
                names.insert(names.end(), path.begin() + static_cast<std::ptrdiff_t>(i), path.end() - 1);
                f->to.dir = dir_names(std::move(names));
                f->to_name = path.back();
                return 0;
            }
            if (rc != 0) return rc;
        }
        f->at = cur;
        if (int rc = lookup(cur, path.back(), &f->name, &f->exists, &f->st)) return rc;
        f->to = cur;
        f->to_name = f->name;
        if (f->exists && f->st.kind == HostKind::link) {
            f->is_link = true;
            int rc = follow(cur, f->name, &hops, &f->to, &f->to_name, &f->st);
            if (rc == 1) f->unusable = true;
            else if (rc != 0) return rc;
        } else if (f->exists && !usable_kind(f->st.kind)) {
            f->unusable = true;
        }
        if (kept_here) {
            if (kept == nullptr) {
                if (memo_count == memo.size()) memo.emplace_back();
                kept = &memo[memo_count++];
                kept->hash = h;
                kept->key = key;
            }
            kept->at_change = *changes;
            kept->found = *f;
        }
        return 0;
    }

    // Keeps a kept listing true after this program made `name` in `dir`.
    void note_made(const Place& dir, const std::string& name) {
        changed();
        auto it = listings.find(dir.key());
        if (it == listings.end()) return;
        add_name(it->second, name);
        if (it->second.complete && in_operation) {
            // Checked against the directory the next time it is asked
            // outside an operation, by reading it again.
            it->second.mtime_known = false;
            return;
        }
        HostStat st;
        if (host.fstat(dir.fd, &st) != 0) {
            listings.erase(it);
            return;
        }
        it->second.mtime_sec = st.mtime_sec;
        it->second.mtime_nsec = st.mtime_nsec;
    }

    void note_gone(const Place& dir, bool directory) {
        changed();
        listings.erase(dir.key());
        if (directory) forget_open_dirs();
    }

    void forget_open_dirs() {
        int root_fd = open_dirs.at(std::string());
        for (auto& [key, fd] : open_dirs) {
            if (!key.empty()) host.close(fd);
        }
        open_dirs.clear();
        open_dirs.emplace(std::string(), root_fd);
        found_dirs.clear();
        memo_clear();
    }

    // --- Volume ---------------------------------------------------------

    int stat(const VolumePath& path, HostStat* out) override {
        return run([&] {
            if (path.empty()) return host.fstat(root().fd, out);
            Found looked_up;
            const Found* f = &looked_up;
            if (int rc = find(path, &looked_up, false, &f)) return rc;
            if (!f->exists || f->unusable) return 2;
            *out = f->st;
            return 0;
        });
    }

    int list(const VolumePath& dir, std::vector<std::string>* names) override {
        return run([&] {
            Place place = root();
            if (!dir.empty()) {
                Found f;
                if (int rc = find(dir, &f)) return rc;
                if (!f.exists || f.unusable || f.st.kind != HostKind::directory) return 2;
                if (int rc = enter(f.to, f.to_name, &place)) return rc;
            }
            return host.list_dir(place.fd, names);
        });
    }

    static int host_flags(OpenHow how) {
        switch (how) {
            case OpenHow::read: return host_read;
            case OpenHow::read_write: return host_read_write;
            case OpenHow::append: return host_append;
            case OpenHow::write: return host_write;
            case OpenHow::write_new: return host_write | host_create_excl;
        }
        return host_read;
    }

    int open_found(Found& f, OpenHow how, std::uint32_t permissions, std::unique_ptr<VolumeFile>* out) {
        const bool reading = how == OpenHow::read;
        if (f.unusable) return reading ? 2 : 13;
        if (f.exists && f.st.kind == HostKind::directory) return 13;
        if (!f.exists && (reading || how == OpenHow::read_write)) return 2;
        if (!reading && is_image_file(f)) return 13;
        int flags = host_flags(how);
        // Emptying a file with other names would change every one of them
        // (a planted link to a file outside the drives, a linked copy of
        // the source): it is made afresh instead, with the old one's
        // permissions and owner, as an overwrite in place keeps them.
        const bool afresh = how == OpenHow::write && f.exists && f.st.links > 1;
        const HostStat replaced = f.st;
        if (afresh) {
            if (int rc = host.unlink_at(f.to.fd, f.to_name)) return rc;
            note_gone(f.to, false);
            f.exists = false;
        }
        if (how == OpenHow::write_new && f.exists) {
            // A file left by an earlier run goes; a link there is no file of ours.
            if (f.is_link) return 13;
            if (int rc = host.unlink_at(f.at.fd, f.name)) return rc;
            note_gone(f.at, false);
            f.exists = false;
            f.to = f.at;
            f.to_name = f.name;
        }
        // A name found absent is made exclusively: whatever appeared there
        // since is refused rather than written through.
        if (!f.exists && how == OpenHow::write) flags |= host_create_excl;
        if (reading) flags |= host_checked;
        if (!reading) changed();
        int fd = -1;
        int rc = host.open_at(f.to.fd, f.to_name, flags, permissions, &fd);
        if (rc == 17) rc = 13;
        if (rc != 0) return rc;
        if (!f.exists) note_made(f.to, f.to_name);
        if (afresh) {
            if (int kept = host.set_owner_and_mode(fd, replaced)) {
                host.close(fd);
                host.unlink_at(f.to.fd, f.to_name);  // an empty stand-in is no file of the user's
                note_gone(f.to, false);
                return kept;
            }
        }
        FolderFileOptions options;
        options.read_only = reading;
        options.status = f.exists ? &f.st : nullptr;
        options.changes = changes;
        *out = make_folder_file(host, fd, options);
        return 0;
    }

    int open(const VolumePath& path, OpenHow how, std::uint32_t permissions,
             std::unique_ptr<VolumeFile>* out) override {
        return run([&] {
            Found f;
            if (int rc = find(path, &f)) return rc;
            int rc = open_found(f, how, permissions, out);
            if (rc != 13 || f.exists || how != OpenHow::write) return rc;
            // Made by another program since it was looked up: look again.
            memo_clear();
            Found again;
            if ((rc = find(path, &again))) return rc;
            return open_found(again, how, permissions, out);
        });
    }

    int remove(const VolumePath& path) override {
        return run([&] {
            Found f;
            if (int rc = find(path, &f)) return rc;
            if (!f.exists) return 2;
            if (f.unusable || f.st.kind == HostKind::directory || is_image_file(f)) return 13;
            changed();
            if (int rc = host.unlink_at(f.at.fd, f.name)) return rc;
            note_gone(f.at, false);
            return 0;
        });
    }

    int make_dir(const VolumePath& path) override {
        return run([&] {
            Found f;
            if (int rc = find(path, &f)) return rc;
            if (f.exists) return 13;
            changed();
            if (int rc = host.mkdir_at(f.at.fd, f.name)) return rc;
            note_made(f.at, f.name);
            std::vector<std::string> names = f.at.names();
            names.push_back(f.name);
            if (listings.size() >= max_listings) listings.clear();
            listings[key_of(names)] = Listing{false, 0, 0, true, {}, 0};
            return 0;
        });
    }

    int remove_dir(const VolumePath& path) override {
        return run([&] {
            Found f;
            if (int rc = find(path, &f)) return rc;
            if (!f.exists) return 2;
            if (f.unusable || f.is_link || f.st.kind != HostKind::directory) return 13;
            changed();
            if (int rc = host.rmdir_at(f.at.fd, f.name)) return rc;
            note_gone(f.at, true);
            return 0;
        });
    }

    // Both ends found; `to` must not exist (rename) or may (replace).
    int two_places(const VolumePath& from, const VolumePath& to, Found* a, Found* b) {
        if (int rc = find(from, a)) return rc;
        if (!a->exists) return 2;
        if (a->unusable) return 13;
        if (int rc = find(to, b)) return rc;
        if (b->unusable) return 13;
        if (is_image_file(*a) || is_image_file(*b)) return 13;
        return 0;
    }

    int rename(const VolumePath& from, const VolumePath& to) override {
        return run([&] {
            Found a, b;
            if (int rc = two_places(from, to, &a, &b)) return rc;
            if (b.exists) return 13;
            changed();
            if (int rc = host.rename_at(a.at.fd, a.name, b.at.fd, b.name, false)) return rc;
            const bool dir = a.st.kind == HostKind::directory;
            note_gone(a.at, dir);
            note_gone(b.at, dir);
            return 0;
        });
    }

    int replace(const VolumePath& from, const VolumePath& to) override {
        return run([&] {
            Found a, b;
            if (int rc = two_places(from, to, &a, &b)) return rc;
            if (a.is_link || a.st.kind != HostKind::file) return 13;
            if (b.exists && b.st.kind != HostKind::file) return 13;
            changed();
            if (b.exists) {
                // The new file takes the place of the old one with its
                // permissions and owner, so that a private file stays private.
                int fd = -1;
                if (int rc = host.open_at(a.at.fd, a.name, host_read, 0, &fd)) return rc;
                int rc = host.set_owner_and_mode(fd, b.st);
                int close_rc = host.close(fd);
                if (rc == 0) rc = close_rc;
                if (rc != 0) return rc;
            }
            if (int rc = host.rename_at(a.at.fd, a.name, b.at.fd, b.name, true)) return rc;
            note_gone(a.at, false);
            note_gone(b.at, false);
            return 0;
        });
    }

    int set_stamp(const VolumePath& path, std::int64_t sec, std::int64_t nsec) override {
        return run([&] {
            Found f;
            if (int rc = find(path, &f)) return rc;
            if (!f.exists || f.unusable) return 2;
            if (is_image_file(f)) return 13;
            changed();
            return host.set_mtime_at(f.to.fd, f.to_name, sec, nsec);
        });
    }

    int lock(const VolumePath& path, int* fd) override {
        *fd = -1;
        return run([&] {
            int held = -1;
            if (path.empty()) {
                if (int rc = host.open_root(root_path, &held)) return rc;
            } else {
                Found f;
                if (int rc = find(path, &f)) return rc;
                if (!f.exists || f.unusable) return 2;
                int rc = f.st.kind == HostKind::directory ? host.open_dir_at(f.to.fd, f.to_name, &held)
                                                          : host.open_at(f.to.fd, f.to_name, host_read, 0, &held);
                if (rc != 0) return rc;
            }
            if (int rc = host.lock_fd(held)) {
                host.close(held);
                return rc;
            }
            *fd = held;
            return 0;
        });
    }

    int sync_dir_of(const VolumePath& path) override {
        return run([&] {
            Place dir = root();
            if (path.size() > 1) {
                Found f;
                if (int rc = find(path, &f)) return rc;
                dir = f.at;
            }
            int rc = host.sync(dir.fd);
            // A file system that cannot sync a directory has nothing more to
            // offer: its renames are as durable as it makes them.
            return rc == 22 || rc == 13 ? 0 : rc;
        });
    }

    int space(std::uint64_t* free_bytes, std::uint64_t* total_bytes) override {
        return host.fs_space(root_path, free_bytes, total_bytes);
    }

    int removable() override { return host.removable_media(root_path) == 1 ? 1 : 0; }

    void forget() override {
        listings.clear();
        forget_open_dirs();
    }

    void begin_operation() override { in_operation = true; }
    void end_operation() override {
        in_operation = false;
        memo_clear();
    }

    void others_may_have_written() override {
        changed();
        memo_clear();
        for (auto& [key, l] : listings) l.complete = false;
    }

    int host_path(const VolumePath& path, std::string* out) {
        trim();
        if (path.empty()) {
            *out = root_path;
            return 0;
        }
        Found f;
        if (int rc = find(path, &f, true)) return rc;
        if (f.unusable) return 2;
        std::string p = root_path == "/" ? std::string() : root_path;
        for (const std::string& n : f.to.names()) p += "/" + n;
        *out = p + "/" + f.to_name;
        return 0;
    }
};

}  // namespace

namespace {

// Every image in any drive's list of volumes, not only the ones in the
// drives now: a later media change puts the others in.
std::vector<std::pair<std::uint64_t, std::uint64_t>> image_files_of_drives(Host& host, const DriveMap& drives) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ids;
    for (const Drive& drive : drives.drives) {
        if (!drive.mapped) continue;
        for (const std::string& path : drive.volumes) {
            HostStat st;
            if (host.stat_path(path, &st) == 0 && st.kind == HostKind::file) ids.emplace_back(st.device, st.inode);
        }
    }
    return ids;
}

}  // namespace

int mount_folder_volume(Host& host, const DriveMap& drives, const std::string& root, std::unique_ptr<Volume>* out) {
    int fd = -1;
    if (host.open_root(root, &fd) != 0) return err_not_ready;
    HostStat id;
    if (host.fstat(fd, &id) != 0) {
        host.close(fd);
        return err_not_ready;
    }
    std::string real;
    if (host.real_path(root, &real) != 0) real.clear();
    auto volume = std::make_unique<FolderVolume>(host, root, real, fd, id);
    volume->image_files = image_files_of_drives(host, drives);
    *out = std::move(volume);
    return 0;
}

int folder_host_path(Volume& volume, const VolumePath& path, std::string* host_path) {
    auto* folder = dynamic_cast<FolderVolume*>(&volume);
    if (folder == nullptr) return 2;
    return folder->host_path(path, host_path);
}

}  // namespace kor
