#include "platform/fat/fat_owners.h"

namespace kor::fat {

namespace {

constexpr std::uint32_t no_owner = 0;

// Claims the chain starting at `head` for it, stopping at the first cluster
// that is claimed already: another chain's makes both damaged, its own is a
// loop (which follow_chain refuses wherever the chain is used).
void claim_chain(FatFs& fs, std::uint32_t head) {
    auto& owners = fs.owners;
    const FatTable& table = fs.table;
    if (owners.head[head] != no_owner) {  // a second entry with this head, or a chain ran into it
        owners.damaged.insert(owners.head[head]);
        owners.damaged.insert(head);
        return;
    }
    std::uint32_t c = head;
    for (std::uint32_t steps = 0; steps < table.cluster_count && is_data_cluster(table, c); ++steps) {
        const std::uint32_t held = owners.head[c];
        if (held == head) return;
        if (held != no_owner) {
            owners.damaged.insert(held);
            owners.damaged.insert(head);
            return;
        }
        owners.head[c] = head;
        const std::uint32_t next = fat_entry(table, c);
        if (is_end_of_chain(table, next)) return;
        c = next;
    }
}

struct Walk {
    std::vector<bool> on_path;  // by cluster: a directory from the root down to the one being read
    std::vector<bool> entered;  // by cluster: a directory whose entries were claimed
};

// Claims the chain of every entry of `dir`; `children` gets the
// subdirectories to enter.
void claim_entries(FatFs& fs, const Directory& dir, Walk& walk, std::vector<std::uint32_t>* children) {
    for (std::uint32_t i = 0; i < dir.entry_count(); ++i) {
        const EntryBytes e = dir.entry(i);
        const EntryKind kind = entry_kind(e);
        if (kind == EntryKind::end) break;
        if (kind != EntryKind::file && kind != EntryKind::directory && kind != EntryKind::unusable) continue;
        const std::uint32_t head = entry_cluster(e);
        if (!is_data_cluster(fs.table, head)) continue;  // empty, or broken at its start
        const bool directory = kind == EntryKind::directory;
        if (directory && walk.on_path[head]) continue;  // leads back: cut, as locate cuts it
        claim_chain(fs, head);
        if (directory && !walk.entered[head]) {
            walk.entered[head] = true;
            children->push_back(head);
        }
    }
}

struct Frame {
    std::uint32_t cluster = 0;
    std::vector<std::uint32_t> children;
    std::size_t next = 0;
};

}  // namespace

int know_owners(FatFs& fs) {
    auto& owners = fs.owners;
    if (owners.known) return 0;
    const std::size_t slots = std::size_t{fs.layout.cluster_count} + 2;
    owners.head.assign(slots, no_owner);
    owners.damaged.clear();
    Walk walk{std::vector<bool>(slots, false), std::vector<bool>(slots, false)};
    Directory dir;
    if (read_directory(fs, 0, &dir) != 0) return 32;
    std::vector<Frame> stack(1);
    claim_entries(fs, dir, walk, &stack.back().children);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.children.size()) {
            walk.on_path[top.cluster] = false;
            stack.pop_back();
            continue;
        }
        const std::uint32_t child = top.children[top.next++];
        // A broken directory chain: its entries cannot be reached.
        if (read_directory(fs, child, &dir) != 0) continue;
        walk.on_path[child] = true;
        Frame frame;
        frame.cluster = child;
        claim_entries(fs, dir, walk, &frame.children);
        stack.push_back(std::move(frame));
    }
    owners.known = true;
    return 0;
}

int chain_sound(FatFs& fs, std::uint32_t head) {
    if (head == 0) return 0;
    if (know_owners(fs) != 0) return 32;
    return fs.owners.damaged.count(head) != 0 ? 32 : 0;
}

bool touches_damaged(const FatFs& fs, std::uint64_t offset, std::size_t n) {
    const auto& owners = fs.owners;
    if (!owners.known || owners.damaged.empty() || n == 0) return false;
    const std::uint64_t data = fs.layout.data_offset();
    const std::uint64_t cb = fs.layout.cluster_bytes();
    if (offset + n <= data) return false;
    const std::uint64_t from = offset < data ? 0 : (offset - data) / cb;
    const std::uint64_t to = (offset + n - 1 - data) / cb;
    for (std::uint64_t k = from; k <= to && k + 2 < owners.head.size(); ++k) {
        const std::uint32_t head = owners.head[k + 2];
        if (head != no_owner && owners.damaged.count(head) != 0) return true;
    }
    return false;
}

void note_claimed(FatFs& fs, std::uint32_t head, const std::vector<std::uint32_t>& clusters) {
    if (!fs.owners.known) return;
    for (std::uint32_t c : clusters) {
        if (c < fs.owners.head.size()) fs.owners.head[c] = head;
    }
}

void note_released(FatFs& fs, const std::vector<std::uint32_t>& clusters) {
    if (!fs.owners.known) return;
    for (std::uint32_t c : clusters) {
        if (c < fs.owners.head.size()) fs.owners.head[c] = no_owner;
    }
}

}  // namespace kor::fat
