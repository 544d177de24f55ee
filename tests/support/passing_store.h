// An image store that hands every call on to another: a test store takes
// the calls it looks at (counting, failing or keeping writes) and passes
// the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/fat/image_store.h"

namespace kor::testing {

struct PassingStore : ImageStore {
    std::unique_ptr<ImageStore> inner;

    int read_at(std::uint64_t o, void* b, std::size_t n) override { return inner->read_at(o, b, n); }
    int write_at(std::uint64_t o, const void* b, std::size_t n) override { return inner->write_at(o, b, n); }
    std::uint64_t size() override { return inner->size(); }
    bool writable() override { return inner->writable(); }
    int version(ImageVersion* out) override { return inner->version(out); }
    int lock(bool exclusive) override { return inner->lock(exclusive); }
    void unlock() override { inner->unlock(); }
    int sync() override { return inner->sync(); }
    std::uint64_t device() override { return inner->device(); }
    std::uint64_t inode() override { return inner->inode(); }
    void reopen() override { inner->reopen(); }
};

}  // namespace kor::testing
