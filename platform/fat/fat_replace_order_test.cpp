// The order in which a replacement inside an image reaches the medium, seen
// as the writes and syncs of the image store.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/fat/fat_volume.h"
#include "platform/fat/image_store.h"
#include "tests/support/fat_image_builder.h"

namespace kor {
namespace {

// A 1.44 MB diskette: one reserved sector, two FATs of nine sectors, then
// the root directory of 224 entries.
constexpr std::uint64_t fat_start = 512, root_start = fat_start + 2 * 9 * 512, data_start = root_start + 224 * 32;

enum class Region { fat, directory, data, sync };

struct RecordingStore final : ImageStore {
    std::unique_ptr<ImageStore> inner;
    std::vector<Region>* log;

    int read_at(std::uint64_t offset, void* buf, std::size_t n) override { return inner->read_at(offset, buf, n); }
    int write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
        log->push_back(offset < root_start ? Region::fat : offset < data_start ? Region::directory : Region::data);
        return inner->write_at(offset, buf, n);
    }
    std::uint64_t size() override { return inner->size(); }
    bool writable() override { return inner->writable(); }
    int version(ImageVersion* out) override { return inner->version(out); }
    int lock(bool exclusive) override { return inner->lock(exclusive); }
    void unlock() override { inner->unlock(); }
    int sync() override {
        log->push_back(Region::sync);
        return inner->sync();
    }
    std::uint64_t device() override { return inner->device(); }
    std::uint64_t inode() override { return inner->inode(); }
    void reopen() override { inner->reopen(); }
};

int put(Volume& v, const std::string& name, const std::string& bytes) {
    std::unique_ptr<VolumeFile> f;
    std::size_t done = 0;
    int rc = v.open({name}, OpenHow::write, 0666, &f);
    if (rc == 0) rc = f->write(bytes.data(), bytes.size(), &done);
    if (rc == 0) rc = f->sync();
    const int closed = f ? f->close() : 0;
    return rc != 0 ? rc : closed;
}

// The new entry is forced to the medium before the old file's clusters are
// freed: a power cut between leaves lost clusters, never a name on free
// ones. (The new data and chain were forced by the copy that made them.)
TEST(FatReplaceOrder, TheEntryIsSyncedBeforeTheOldClustersAreFreed) {
    std::vector<Region> log;
    auto store = std::make_unique<RecordingStore>();
    store->inner = make_memory_store(make_memory_image(testing::make_fat_image(testing::diskette_geometry(1440))), true);
    store->log = &log;
    std::unique_ptr<Volume> v;
    ASSERT_EQ(mount_fat_volume(std::move(store), &v), 0);
    ASSERT_EQ(put(*v, "CONFIG.SYS", std::string(3000, 'o')), 0);
    ASSERT_EQ(put(*v, "CONFIG.!!", std::string(5000, 'n')), 0);
    std::uint64_t free_before = 0, total = 0;
    ASSERT_EQ(v->space(&free_before, &total), 0);

    log.clear();
    ASSERT_EQ(v->replace({"CONFIG.!!"}, {"CONFIG.SYS"}), 0);
    const auto sync = std::find(log.begin(), log.end(), Region::sync);
    ASSERT_NE(sync, log.end());
    EXPECT_NE(sync, log.begin()) << "the entries change first";
    EXPECT_TRUE(std::all_of(log.begin(), sync, [](Region r) { return r == Region::directory; }));
    EXPECT_NE(sync + 1, log.end()) << "then the old clusters are freed";
    EXPECT_TRUE(std::all_of(sync + 1, log.end(), [](Region r) { return r == Region::fat; }));

    std::uint64_t free_after = 0;
    ASSERT_EQ(v->space(&free_after, &total), 0);
    EXPECT_EQ(free_after, free_before + 6 * 512) << "the old file's six clusters";
    HostStat st;
    ASSERT_EQ(v->stat({"CONFIG.SYS"}, &st), 0);
    EXPECT_EQ(st.size, 5000u);

    log.clear();
    EXPECT_EQ(v->sync_dir_of({"CONFIG.SYS"}), 0);
    EXPECT_EQ(log, std::vector<Region>{Region::sync}) << "forcing the folder forces the image";
}

}  // namespace
}  // namespace kor
