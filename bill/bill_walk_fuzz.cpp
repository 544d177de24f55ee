// libFuzzer target: an arbitrary file opened as a bill and walked, from a
// diskette in memory (no host file is written for an input).
// With KOR_BILL_SEEDS=DIR set, writes the seed corpus into DIR and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bill/bill_walk.h"
#include "tests/support/bill_seeds.h"
#include "tests/support/fake_host.h"
#include "tests/support/memory_drive.h"

namespace {

// One drive for the whole process, blanked before each input. The smallest
// diskette holds the longest input the run scripts make (-max_len) and is
// the quickest to blank.
kor::testing::MemoryDrive& drive() {
    static kor::testing::MemoryDrive d = kor::testing::make_memory_drive(160);
    return d;
}

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "bill walk: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kor::testing::write_seeds_if_asked();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kor::testing::FakeHost fake = kor::testing::make_fake_host();
    kor::testing::reset_memory_drive(drive());
    kor::testing::attach_memory_drive(fake.machine, 'C', drive());
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const int put = kor::testing::write_dos_file(fake.machine, "C:\\FZ._bm", bytes);
    if (put == 28) return 0;  // longer than the diskette holds (beyond the run scripts' -max_len)
    check(put == 0, "the bill could not be written");
    try {
        kor::bill::BillFile bill;
        const int rc = kor::bill::open_bill(fake.machine, "C:\\FZ._bm", kor::bill::BillAccess::read, {}, &bill);
        check(rc == 0 || rc == 2619, "open result");
        if (rc == 0) {
            kor::bill::walk_bill(fake.host, bill, [](const kor::bill::ListRecord& record) {
                check(record.flag.size() <= 2 && record.kind.size() <= 8 && record.name.size() <= 64,
                      "field longer than its width");
                check(record.file_name.size() <= record.name.size(), "file name longer than the name");
                return 0;
            });
        }
    } catch (const kor::bill::BillFault& fault) {
        check(fault.message >= 2851 && fault.message <= 2853, "a fault without its message");
    }
    return 0;
}
