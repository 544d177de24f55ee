// libFuzzer target: an arbitrary file rewritten as a bill, in place and as a
// disk transfer's temporary copy, each on a copy of its own. A bill that is
// refused or ends the program must be left byte for byte as it was.
// With KOR_BILL_SEEDS=DIR set, writes the seed corpus into DIR and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bill/bill_format.h"
#include "bill/bill_rewrite.h"
#include "common/program_end.h"
#include "tests/support/bill_builder.h"
#include "tests/support/bill_seeds.h"
#include "tests/support/fake_host.h"

namespace {

kor::testing::TempDir& scratch() {
    static kor::testing::TempDir dir;
    return dir;
}

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "bill rewrite: %s\n", what);
        std::abort();
    }
}

// The rewrite's result, or 100 + the status the program ended with.
int rewrite(const kor::Console& console, const std::string& file, const std::string& own,
            kor::bill::RewritePolicy policy) {
    try {
        return kor::bill::rewrite_bill(console, file, own, policy);
    } catch (const kor::ProgramEnd& end) {
        check(end.status == 1, "a failure must not end with status 0");
        return 100 + end.status;
    }
}

void check_rewritten(const std::string& before, const std::string& after, const std::string& own) {
    check(after.size() == before.size(), "a rewrite changed the size");
    check(after.compare(0, 36, before, 0, 36) == 0, "a rewrite changed the header's first bytes");
    check(after.compare(36, own.size() + 1, own + '\0') == 0, "own path not recorded");
}

void in_place(const kor::Console& console, const std::string& bytes) {
    const std::string host_path = scratch().path + "/c/FZ.!ap/FZ._bm";
    const std::string dos_path = "C:\\FZ.!ap\\FZ._bm";
    kor::testing::write_bill_file(host_path, bytes);
    const int rc = rewrite(console, dos_path, dos_path, kor::bill::RewritePolicy::in_place);
    const std::string after = kor::testing::read_host_file(host_path);
    if (rc == 0) {
        check_rewritten(bytes, after, dos_path);
    } else {
        check(after == bytes, "a refused in-place bill was changed");
    }
}

void disk_transfer(const kor::Console& console, const std::string& bytes) {
    const std::string host_path = scratch().path + "/a/FZ.!";
    kor::testing::write_bill_file(host_path, bytes);
    kor::testing::write_bill_file(scratch().path + "/a/FZ.!ap/VOLUME", "1\n");
    const std::string own = "A:\\FZ.!ap\\FZ._bm";
    const int rc = rewrite(console, "A:\\FZ.!", own, kor::bill::RewritePolicy::disk_transfer);
    const bool overflow = kor::testing::host_file_exists(host_path) == false;
    if (rc == 0) {
        check_rewritten(bytes, kor::testing::read_host_file(host_path), own);
    } else if (!overflow) {
        check(kor::testing::read_host_file(host_path) == bytes, "a refused temporary copy was changed");
    } else {
        check(rc == 101, "the temporary copy vanished without the overflow ending");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kor::testing::write_seeds_if_asked();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kor::testing::FakeHost fake = kor::testing::make_fake_host();
    kor::testing::map_drive(fake.host, 'C', {scratch().path + "/c"});
    kor::testing::map_drive(fake.host, 'A', {scratch().path + "/a"});
    fake.console->memory = size % 2 == 0 ? 65535 : 100;  // the 512-byte fallback too
    fake.host.sync = [](int) { return 0; };  // the disk's speed is not the fuzzer's concern
    const kor::Console console = fake.with(kor::catalogue_a());
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    in_place(console, bytes);
    disk_transfer(console, bytes);
    return 0;
}
