// Arbitrary bytes as C:\CONFIG.SYS through the media pre-scan and the
// update pass. The first byte chooses the run:
//   bit 0 install mode, bit 1 audio, bit 2 video, bit 3 serial,
//   bit 4 removable target, bits 5-6 machine mode (3 counts as 1),
//   bit 7 the update question answered N instead of Y.
// C: is a diskette in memory, so that no host file is written for an input.
// Besides the sanitizers' findings, a failed update that leaves
// C:\CONFIG.SYS changed, a staging file left behind, or a media name over
// its buffer is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/program_end.h"
#include "platform/dos/dos_files.h"
#include "storykit/config_update.h"
#include "storykit/media_dir.h"
#include "tests/support/fake_host.h"
#include "tests/support/memory_drive.h"

namespace {

using namespace kor;
using namespace kor::storykit;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// One drive C: for the whole session, reset before each input to the state
// made once here: the smallest diskette (the quickest to reset) with the
// system directory.
kor::testing::MemoryDrive prepared_drive() {
    kor::testing::MemoryDrive drive = kor::testing::make_memory_drive(160);
    kor::testing::FakeHost fake = kor::testing::make_fake_host();
    kor::testing::attach_memory_drive(fake.machine, 'C', drive);
    check(kor::dir_make(fake.machine, "C:\\SYSTEM.!kr") == 0);
    kor::testing::keep_start_state(drive);
    return drive;
}

kor::testing::MemoryDrive& c_drive() {
    static kor::testing::MemoryDrive drive = prepared_drive();
    return drive;
}

Installer make_installer(kor::testing::FakeHost& fake, std::uint8_t flags) {
    Installer in;
    in.console = fake.with(catalogue_b());
    Settings& s = in.settings;
    s.install_mode = flags & 0x01;
    s.audio_option = flags & 0x02;
    s.video_option = flags & 0x04;
    s.serial_option = flags & 0x08;
    s.media_wanted = s.video_option || s.serial_option;
    s.target_removable = (flags & 0x10) ? 1 : 0;
    s.source_drive = "A:";
    s.target_drive = "C:";
    s.system_dir = "C:\\SYSTEM.!kr";
    return in;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t flags = data[0];
    const std::string config(reinterpret_cast<const char*>(data + 1), size - 1);
    kor::testing::FakeHost fake = kor::testing::make_fake_host();
    kor::testing::reset_memory_drive(c_drive());
    kor::testing::attach_memory_drive(fake.machine, 'C', c_drive());
    check(kor::testing::write_dos_file(fake.machine, "C:\\CONFIG.SYS", config) == 0);
    int mode = (flags >> 5) & 3;
    fake.machine.mode = static_cast<kor::MachineMode>(mode == 3 ? 1 : mode);
    fake.console->input = (flags & 0x80) ? "N\n" : "Y\n";
    Installer in = make_installer(fake, flags);

    int rc = 0;
    try {
        if (in.settings.media_wanted) select_media_directory(in);
        rc = update_config_sys(in);
    } catch (const ProgramEnd&) {
        rc = 1;  // a cancel: nothing may have been replaced either
    }
    check(in.media.media_name.size() <= 143);
    check(!kor::file_exists(fake.machine, "C:\\CONFIG.!!"));
    // 1 and a declined or needless update leave it as it was; -1 only follows a change.
    if (rc == 1 || !in.config.config_changed) {
        check(kor::testing::dos_file_bytes(fake.machine, "C:\\CONFIG.SYS") == config);
    }
    return 0;
}
