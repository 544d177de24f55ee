#include "platform/fat/image_mount.h"

#include <utility>

#include "platform/core/errors.h"
#include "platform/fat/fat_volume.h"
#include "platform/fat/vhd_store.h"
#include "platform/fat/archival_image.h"

namespace kor {

namespace {

// A mount's own handle on an image file that other mounts may share.
struct SharedStore final : ImageStore {
    std::shared_ptr<ImageStore> image;

    int read_at(std::uint64_t offset, void* buf, std::size_t n) override { return image->read_at(offset, buf, n); }
    int write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
        return image->write_at(offset, buf, n);
    }
    int write_growing(std::uint64_t offset, const void* buf, std::size_t n) override {
        return image->write_growing(offset, buf, n);
    }
    std::uint64_t size() override { return image->size(); }
    bool writable() override { return image->writable(); }
    int version(ImageVersion* out) override { return image->version(out); }
    int seal(ImageVersion* out) override { return image->seal(out); }
    int lock(bool exclusive) override { return image->lock(exclusive); }
    void unlock() override { image->unlock(); }
    int sync() override { return image->sync(); }
    // The image stays open for *finish, so that it can complete the sync
    // once this mount is gone (the drive has moved to its next medium).
    int start_sync(std::function<int()>* finish) override {
        if (!image->start_writeback()) return ImageStore::start_sync(finish);
        *finish = [kept = image] { return kept->sync(); };
        return 0;
    }
    std::uint64_t device() override { return image->device(); }
    std::uint64_t inode() override { return image->inode(); }
    void reopen() override { image->reopen(); }
    bool block_device() override { return image->block_device(); }
    int device_removable() override { return image->device_removable(); }
};

// The open image file with this identity, or null.
std::shared_ptr<ImageStore> find_open(OpenImages& open, const HostStat& st) {
    std::shared_ptr<ImageStore> found;
    std::vector<std::weak_ptr<ImageStore>> live;
    for (const std::weak_ptr<ImageStore>& weak : open.stores) {
        std::shared_ptr<ImageStore> store = weak.lock();
        if (!store) continue;  // every user of it is gone
        live.push_back(store);
        if (!found && store->device() == st.device && store->inode() == st.inode) found = store;
    }
    open.stores = std::move(live);
    return found;
}

// What a programs' lock on the image needs of the host, copied: the volume
// may outlive the host record that mounted it.
struct RegionLocker {
    std::function<int(const std::string&, std::string*)> real_path;
    std::function<int(const std::string&, int*)> open_root;
    std::function<int(int, const std::string&, int, std::uint32_t, int*)> open_at;
    std::function<int(int, HostStat*)> fstat;
    std::function<int(int)> close;
    std::function<int(int, std::uint64_t)> lock_region;
    std::string path;
    std::weak_ptr<ImageStore> image;

    // A descriptor of the image file the store has open, for the lock alone.
    int open_image(ImageStore& store, int* fd) const {
        std::string real;
        if (int rc = real_path(path, &real)) return rc;
        const std::size_t slash = real.rfind('/');
        if (slash == std::string::npos) return 2;
        int dir = -1;
        if (int rc = open_root(slash == 0 ? "/" : real.substr(0, slash), &dir)) return rc;
        const int rc = open_at(dir, real.substr(slash + 1), host_read_write, 0, fd);
        close(dir);
        if (rc != 0) return rc;
        HostStat st;
        const int st_rc = fstat(*fd, &st);
        if (st_rc == 0 && st.device == store.device() && st.inode == store.inode()) return 0;
        close(*fd);
        *fd = -1;
        return st_rc != 0 ? st_rc : 32;  // the path names another file than the one in use
    }

    int operator()(std::uint64_t place, int* fd) const {
        *fd = -1;
        std::shared_ptr<ImageStore> store = image.lock();
        // A device has no regular file to lock a byte of: the programs'
        // own locks are not taken on one.
        if (!store || !store->writable() || !lock_region || store->block_device()) return 0;
        if (int rc = open_image(*store, fd)) return rc;
        const int rc = lock_region(*fd, lock_region_base + place);
        if (rc != 0) {
            close(*fd);
            *fd = -1;
        }
        return rc;
    }
};

RegionLocker make_locker(Host& host, const std::string& path, const std::shared_ptr<ImageStore>& image) {
    return RegionLocker{host.real_path, host.open_root, host.open_at, host.fstat,
                        host.close,     host.lock_region, path,      image};
}

int mount_shared(Host& host, const std::string& path, const std::shared_ptr<ImageStore>& image,
                 std::unique_ptr<Volume>* out) {
    auto shared = std::make_unique<SharedStore>();
    shared->image = image;
    std::unique_ptr<ImageStore> store = std::move(shared);
    // A VHD's disk lies inside the file: the driver sees the disk.
    if (looks_like_vhd(*store) && open_vhd_store(std::move(store), &store) != 0) return err_not_ready;
    return mount_fat_volume(host, std::move(store), out, make_locker(host, path, image)) == 0 ? 0 : err_not_ready;
}

}  // namespace

int mount_image_volume(Host& host, const std::string& path, OpenImages& open, std::unique_ptr<Volume>* out) {
    // The image's path comes from the drive map, like a folder volume's;
    // everything inside the image is the driver's to check.
    HostStat st;
    std::shared_ptr<ImageStore> image;
    if (host.stat_path(path, &st) == 0) image = find_open(open, st);
    if (image) return mount_shared(host, path, image, out);
    std::unique_ptr<ImageStore> opened;
    if (open_image_file(host, path, &opened) != 0) return err_not_ready;
    image = std::move(opened);
    int rc = mount_shared(host, path, image, out);
    // No FAT layout in the file's bytes: an archival image holds its
    // sectors in a format of its own.
    if (rc != 0 && open_archival_image(host, path, &opened) == 0) {
        image = std::move(opened);
        rc = mount_shared(host, path, image, out);
    }
    if (rc == 0) open.stores.push_back(image);
    return rc;
}

}  // namespace kor
