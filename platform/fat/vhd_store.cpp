#include "platform/fat/vhd_store.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/core/errors.h"

namespace kor {

namespace {

constexpr std::uint64_t sector = 512;
constexpr std::size_t footer_size = 512;
constexpr std::size_t header_size = 1024;
constexpr std::uint32_t unallocated = 0xFFFFFFFF;
constexpr std::uint32_t type_fixed = 2;
constexpr std::uint32_t type_dynamic = 3;
constexpr std::uint32_t smallest_block = 512;
constexpr std::uint32_t largest_block = 1u << 28;

// Field offsets of the footer and the dynamic header (big-endian fields).
namespace footer_at {
constexpr std::size_t data_offset = 16, current_size = 48, disk_type = 60, checksum = 64;
}
namespace header_at {
constexpr std::size_t table_offset = 16, max_entries = 28, block_size = 32, checksum = 36;
}

constexpr char footer_cookie[] = "conectix";
constexpr char header_cookie[] = "cxsparse";

using Footer = std::array<std::uint8_t, footer_size>;
using Header = std::array<std::uint8_t, header_size>;

std::uint64_t get_be(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

void put_be32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 3; i >= 0; --i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}

// One's complement of the byte sum, the checksum field itself left out.
bool checksum_ok(const std::uint8_t* bytes, std::size_t n, std::size_t checksum_at) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i < checksum_at || i >= checksum_at + 4) sum += bytes[i];
    }
    return static_cast<std::uint32_t>(~sum) == get_be(bytes + checksum_at, 4);
}

bool footer_valid(const Footer& f) {
    return std::memcmp(f.data(), footer_cookie, 8) == 0 && checksum_ok(f.data(), f.size(), footer_at::checksum);
}

std::uint64_t round_up(std::uint64_t v, std::uint64_t step) { return (v + step - 1) / step * step; }

// What a VHD file holds, as read at the start of an operation.
struct Layout {
    Footer footer{};
    std::uint32_t type = 0;
    std::uint64_t disk_size = 0;
    // Dynamic only:
    std::uint64_t table_offset = 0;
    std::uint32_t block_size = 0;
    std::uint64_t bitmap_bytes = 0;
    std::vector<std::uint32_t> table;  // the entries the disk uses
    std::uint64_t append_at = 0;       // where a new block goes
    bool footer_at_end = true;         // false: only the copy at the start is
    // Each allocated block's sector bitmap as the file holds it, read at its
    // first write and following the writes since: a small write then costs
    // no read of its bits.
    std::vector<std::vector<std::uint8_t>> bitmaps;  // empty: not read yet

    std::uint64_t block_bytes() const { return bitmap_bytes + block_size; }
};

struct Span {
    std::uint64_t from, to;
};

// True when no two spans overlap.
bool disjoint(std::vector<Span> spans) {
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].from < spans[i - 1].to) return false;
    }
    return true;
}

// Each block inside `limit`, clear of the metadata and of each other.
bool blocks_sound(const Layout& l, std::uint64_t header_offset, std::uint64_t limit) {
    std::vector<Span> spans{{0, footer_size},
                            {header_offset, header_offset + header_size},
                            {l.table_offset, l.table_offset + 4 * std::uint64_t{l.table.size()}}};
    for (std::uint32_t entry : l.table) {
        if (entry == unallocated) continue;
        const std::uint64_t from = std::uint64_t{entry} * sector;
        if (from > limit || l.block_bytes() > limit - from) return false;
        spans.push_back({from, from + l.block_bytes()});
    }
    return disjoint(std::move(spans));
}

// The dynamic header and the table: `limit` is where the footer begins
// (or the file's end when there is none there).
int read_dynamic(ImageStore& file, std::uint64_t limit, Layout* l) {
    const std::uint64_t header_offset = get_be(l->footer.data() + footer_at::data_offset, 8);
    if (header_offset < footer_size || header_offset > limit || header_size > limit - header_offset) {
        return err_not_ready;
    }
    Header h{};
    if (file.read_at(header_offset, h.data(), h.size()) != 0) return err_not_ready;
    if (std::memcmp(h.data(), header_cookie, 8) != 0 || !checksum_ok(h.data(), h.size(), header_at::checksum)) {
        return err_not_ready;
    }
    l->table_offset = get_be(h.data() + header_at::table_offset, 8);
    l->block_size = static_cast<std::uint32_t>(get_be(h.data() + header_at::block_size, 4));
    const std::uint64_t entries = get_be(h.data() + header_at::max_entries, 4);
    const std::uint32_t bs = l->block_size;
    if (bs < smallest_block || bs > largest_block || (bs & (bs - 1)) != 0) return err_not_ready;
    const std::uint64_t used = (l->disk_size + bs - 1) / bs;
    if (entries < used || l->table_offset < footer_size || l->table_offset > limit ||
        used * 4 > limit - l->table_offset) {
        return err_not_ready;
    }
    l->bitmap_bytes = round_up(bs / sector / 8, sector);
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(used * 4));
    if (!raw.empty() && file.read_at(l->table_offset, raw.data(), raw.size()) != 0) return err_not_ready;
    l->table.resize(static_cast<std::size_t>(used));
    l->bitmaps.resize(l->table.size());
    for (std::size_t i = 0; i < l->table.size(); ++i) {
        l->table[i] = static_cast<std::uint32_t>(get_be(raw.data() + 4 * i, 4));
    }
    return blocks_sound(*l, header_offset, limit) ? 0 : err_not_ready;
}

// The footer at the end, or for a dynamic VHD whose end lost it (a crash
// while a block was added) its copy at the start.
int read_layout(ImageStore& file, Layout* out) {
    const std::uint64_t size = file.size();
    if (size < footer_size) return err_not_ready;
    Layout l;
    bool at_end = file.read_at(size - footer_size, l.footer.data(), footer_size) == 0 && footer_valid(l.footer);
    if (!at_end && (file.read_at(0, l.footer.data(), footer_size) != 0 || !footer_valid(l.footer))) {
        return err_not_ready;
    }
    l.type = static_cast<std::uint32_t>(get_be(l.footer.data() + footer_at::disk_type, 4));
    l.disk_size = get_be(l.footer.data() + footer_at::current_size, 8);
    if (l.disk_size > largest_vhd_disk) return err_not_ready;
    if (l.type == type_fixed) {
        if (!at_end || l.disk_size > size - footer_size) return err_not_ready;
        *out = std::move(l);
        return 0;
    }
    if (l.type != type_dynamic) return err_not_ready;  // differencing, or unknown
    const std::uint64_t limit = at_end ? size - footer_size : size;
    if (int rc = read_dynamic(file, limit, &l)) return rc;
    l.append_at = round_up(limit, sector);
    l.footer_at_end = at_end;
    *out = std::move(l);
    return 0;
}

bool all_zero(const std::uint8_t* p, std::size_t n) {
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

struct VhdStore final : ImageStore {
    std::unique_ptr<ImageStore> file;
    Layout layout;
    ImageVersion seen;
    bool loaded = false;
    int depth = 0;

    // Reads the metadata again unless the file's token says it is as read.
    int refresh() {
        ImageVersion now;
        if (file->version(&now) != 0) return 32;
        if (loaded && now.same_as(seen) && seen.settled) return 0;
        loaded = false;
        Layout fresh;
        if (read_layout(*file, &fresh) != 0) return 32;
        layout = std::move(fresh);
        seen = now;
        loaded = true;
        return 0;
    }

    bool inside(std::uint64_t offset, std::size_t n) const {
        return offset <= layout.disk_size && n <= layout.disk_size - offset;
    }

    // Calls io(block, offset within it, offset into the caller's buffer,
    // length) for each block that [offset, offset + n) touches.
    template <typename Io>
    int for_each_block(std::uint64_t offset, std::size_t n, Io io) {
        std::size_t done = 0;
        while (done < n) {
            const std::uint64_t at = offset + done;
            const auto k = static_cast<std::size_t>(at / layout.block_size);
            const std::uint64_t within = at % layout.block_size;
            const auto len = static_cast<std::size_t>(std::min<std::uint64_t>(layout.block_size - within, n - done));
            if (k >= layout.table.size()) return 32;
            if (int rc = io(k, within, done, len)) return rc;
            done += len;
        }
        return 0;
    }

    std::uint64_t data_of(std::size_t k) const { return std::uint64_t{layout.table[k]} * sector + layout.bitmap_bytes; }

    int read_at(std::uint64_t offset, void* buf, std::size_t n) override {
        if (!loaded || !inside(offset, n)) return 32;
        if (layout.type == type_fixed) return file->read_at(offset, buf, n);
        auto* out = static_cast<std::uint8_t*>(buf);
        return for_each_block(offset, n, [&](std::size_t k, std::uint64_t within, std::size_t done, std::size_t len) {
            if (layout.table[k] == unallocated) {
                std::memset(out + done, 0, len);
                return 0;
            }
            return file->read_at(data_of(k) + within, out + done, len);
        });
    }

    // Sets the bitmap bits of the sectors [within, within + len) of block k.
    int mark_written(std::size_t k, std::uint64_t within, std::size_t len) {
        const std::uint64_t at = std::uint64_t{layout.table[k]} * sector;
        std::vector<std::uint8_t>& bits = layout.bitmaps[k];
        if (bits.empty()) {
            bits.resize(static_cast<std::size_t>(layout.bitmap_bytes));
            if (file->read_at(at, bits.data(), bits.size()) != 0) {
                bits.clear();
                return 32;
            }
        }
        const std::uint64_t first = within / sector;
        const std::uint64_t last = (within + len - 1) / sector;
        bool changed = false;
        for (std::uint64_t s = first; s <= last; ++s) {
            const auto bit = static_cast<std::uint8_t>(0x80 >> (s % 8));
            std::uint8_t& byte = bits[static_cast<std::size_t>(s / 8)];
            changed = changed || (byte & bit) == 0;
            byte |= bit;
        }
        if (!changed) return 0;
        const std::uint64_t from = first / 8;
        const int rc = file->write_at(at + from, bits.data() + from, static_cast<std::size_t>(last / 8 - from + 1));
        if (rc != 0) loaded = false;  // the bits held may be ahead of the file's: read again
        return rc;
    }

    // A new block at the end: the block, then its table entry, then the
    // footer, each synced before the next names it.
    int allocate(std::size_t k, std::uint64_t within, const std::uint8_t* data, std::size_t len) {
        const std::uint64_t at = layout.append_at;
        if (at / sector >= unallocated) return 28;  // beyond what a table entry can name
        const std::vector<std::uint8_t> bitmap(static_cast<std::size_t>(layout.bitmap_bytes), 0xFF);
        const std::uint64_t data_at = at + layout.bitmap_bytes;
        const std::uint64_t end = at + layout.block_bytes();
        int rc = file->write_growing(at, bitmap.data(), bitmap.size());
        if (rc == 0) rc = file->write_growing(data_at + within, data, len);
        if (rc == 0 && data_at + within + len < end) {
            // The block's last sector, so that the file holds the whole block
            // even before the footer follows it.
            const std::array<std::uint8_t, sector> zeros{};
            rc = file->write_growing(end - sector, zeros.data(), zeros.size());
        }
        if (rc == 0) rc = file->sync();
        std::array<std::uint8_t, 4> entry{};
        put_be32(entry.data(), static_cast<std::uint32_t>(at / sector));
        if (rc == 0) rc = file->write_at(layout.table_offset + 4 * std::uint64_t{k}, entry.data(), entry.size());
        if (rc != 0) {
            loaded = false;  // whatever reached the file is read again
            return rc == 13 ? 13 : 32;
        }
        // The entry names the block: the sectors are written. A footer that
        // cannot follow leaves the end without one, which the copy at the
        // start stands in for, as after a crash.
        if (file->sync() != 0 || file->write_growing(end, layout.footer.data(), layout.footer.size()) != 0) {
            loaded = false;
        }
        layout.table[k] = static_cast<std::uint32_t>(at / sector);
        layout.append_at = end;
        layout.bitmaps[k] = bitmap;
        return 0;
    }

    int write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
        if (!file->writable()) return 13;
        if (!loaded || !inside(offset, n)) return 32;
        if (layout.type == type_fixed) return file->write_at(offset, buf, n);
        const auto* in = static_cast<const std::uint8_t*>(buf);
        return for_each_block(offset, n, [&](std::size_t k, std::uint64_t within, std::size_t done, std::size_t len) {
            if (layout.table[k] == unallocated) {
                // Zeros are what the missing block reads as already.
                return all_zero(in + done, len) ? 0 : allocate(k, within, in + done, len);
            }
            // The bits first: a bit over a sector not yet written is
            // harmless, and a failure then leaves the disk as it was.
            if (int rc = mark_written(k, within, len)) return rc;
            return file->write_at(data_of(k) + within, in + done, len);
        });
    }

    std::uint64_t size() override { return layout.disk_size; }
    bool writable() override { return file->writable(); }
    int version(ImageVersion* out) override { return file->version(out); }
    // The metadata held follow the store's own writes (a failing one drops
    // them), so the sealed token vouches for them too.
    int seal(ImageVersion* out) override {
        const int rc = file->seal(out);
        if (rc == 0 && loaded && out->settled) seen = *out;
        return rc;
    }

    int lock(bool exclusive) override {
        if (int rc = file->lock(exclusive)) return rc;
        if (depth++ == 0 && refresh() != 0) {
            --depth;
            file->unlock();
            return 32;
        }
        if (exclusive) mend_footer();
        return 0;
    }

    // A dynamic VHD whose end lost its footer (a crash while a block was
    // added) gets it back at the first operation that may write, so that
    // readers that look only at the end find it too.
    void mend_footer() {
        if (layout.type != type_dynamic || layout.footer_at_end || !file->writable()) return;
        if (file->write_growing(layout.append_at, layout.footer.data(), layout.footer.size()) != 0) return;
        layout.footer_at_end = true;
        loaded = false;  // the file changed under the token
        (void)refresh();
    }
    bool lock_timed_out() override { return file->lock_timed_out(); }
    void unlock() override {
        if (depth > 0) --depth;
        file->unlock();
    }
    int sync() override { return file->sync(); }
    std::uint64_t device() override { return file->device(); }
    std::uint64_t inode() override { return file->inode(); }
    void reopen() override {
        file->reopen();
        loaded = false;
    }
};

}  // namespace

bool looks_like_vhd(ImageStore& file) {
    const std::uint64_t size = file.size();
    if (size < footer_size) return false;
    std::array<std::uint8_t, 8> cookie{};
    for (std::uint64_t at : {size - footer_size, std::uint64_t{0}}) {
        if (file.read_at(at, cookie.data(), cookie.size()) == 0 && std::memcmp(cookie.data(), footer_cookie, 8) == 0) {
            return true;
        }
    }
    return false;
}

int open_vhd_store(std::unique_ptr<ImageStore> file, std::unique_ptr<ImageStore>* out) {
    auto store = std::make_unique<VhdStore>();
    store->file = std::move(file);
    if (store->file->lock(false) != 0) return err_not_ready;
    const int rc = store->refresh();
    store->file->unlock();
    if (rc != 0) return err_not_ready;
    *out = std::move(store);
    return 0;
}

}  // namespace kor
