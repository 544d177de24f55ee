// libFuzzer target: an arbitrary file rewritten as a bill, in place and as a
// disk transfer's temporary copy, each on a diskette of its own in memory
// (no host file is written for an input). A bill that is refused or ends
// the program must be left byte for byte as it was.
// With KOR_BILL_SEEDS=DIR set, writes the seed corpus into DIR and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dos/dos_machine.h"
#include "bill/bill_format.h"
#include "bill/bill_rewrite.h"
#include "platform/dos/dos_files.h"
#include "tests/support/bill_seeds.h"
#include "tests/support/fake_host.h"
#include "tests/support/memory_drive.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "bill rewrite: %s\n", what);
        std::abort();
    }
}

// A drive in the state every input starts from, made once: the smallest
// diskette (it holds the longest input the run scripts make, -max_len, and
// is the quickest to reset) with the application directory in place.
kor::testing::MemoryDrive prepared_drive(char letter) {
    kor::testing::MemoryDrive drive = kor::testing::make_memory_drive(160);
    kor::testing::FakeHost fake = kor::testing::make_fake_host();
    kor::testing::attach_memory_drive(fake.machine, letter, drive);
    check(kor::dir_make(fake.machine, std::string(1, letter) + ":\\FZ.!ap") == 0, "no application directory");
    if (letter == 'A') {
        check(kor::testing::write_dos_file(fake.machine, "A:\\FZ.!ap\\VOLUME", "1\n") == 0, "no volume marker");
    }
    kor::testing::keep_start_state(drive);
    return drive;
}

kor::testing::MemoryDrive& drive(char letter) {
    static kor::testing::MemoryDrive c = prepared_drive('C');
    static kor::testing::MemoryDrive a = prepared_drive('A');
    return letter == 'C' ? c : a;
}

// Puts the input on a drive; false when it is longer than the diskette
// holds (beyond the run scripts' -max_len), which is no finding.
bool put(kor::DosMachine& machine, const char* path, const std::string& bytes) {
    const int rc = kor::testing::write_dos_file(machine, path, bytes);
    check(rc == 0 || rc == 28, "the input could not be written");
    return rc == 0;
}

// The rewrite's result, or 100 + the message of the fault it threw.
int rewrite(kor::DosMachine& machine, const std::string& file, const std::string& own,
            kor::bill::RewritePolicy policy) {
    try {
        return kor::bill::rewrite_bill(machine, file, own, policy);
    } catch (const kor::bill::BillFault& fault) {
        check(fault.message >= 2851 && fault.message <= 2853, "a fault without its message");
        return 100 + fault.message;
    }
}

void check_rewritten(const std::string& before, const std::string& after, const std::string& own) {
    check(after.size() == before.size(), "a rewrite changed the size");
    check(after.compare(0, 36, before, 0, 36) == 0, "a rewrite changed the header's first bytes");
    check(after.compare(36, own.size() + 1, own + '\0') == 0, "own path not recorded");
}

void in_place(kor::DosMachine& machine, const std::string& bytes) {
    const std::string path = "C:\\FZ.!ap\\FZ._bm";
    if (!put(machine, path.c_str(), bytes)) return;
    const int rc = rewrite(machine, path, path, kor::bill::RewritePolicy::in_place);
    const std::string after = kor::testing::dos_file_bytes(machine, path);
    if (rc == 0) {
        check_rewritten(bytes, after, path);
    } else {
        check(after == bytes, "a refused in-place bill was changed");
    }
}

void disk_transfer(kor::DosMachine& machine, const std::string& bytes) {
    const std::string path = "A:\\FZ.!";
    if (!put(machine, path.c_str(), bytes)) return;
    const std::string own = "A:\\FZ.!ap\\FZ._bm";
    const int rc = rewrite(machine, path, own, kor::bill::RewritePolicy::disk_transfer);
    check(kor::file_exists(machine, path), "the rewrite removed the temporary copy: that is the transfer's to do");
    if (rc == 0) {
        check_rewritten(bytes, kor::testing::dos_file_bytes(machine, path), own);
    } else if (rc < 100) {
        check(kor::testing::dos_file_bytes(machine, path) == bytes, "a refused temporary copy was changed");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kor::testing::write_seeds_if_asked();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kor::testing::FakeHost fake = kor::testing::make_fake_host();
    for (char letter : {'C', 'A'}) {
        kor::testing::reset_memory_drive(drive(letter));
        kor::testing::attach_memory_drive(fake.machine, letter, drive(letter));
    }
    fake.console->memory = size % 2 == 0 ? 65535 : 100;  // the 512-byte fallback too
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    in_place(fake.machine, bytes);
    disk_transfer(fake.machine, bytes);
    return 0;
}
