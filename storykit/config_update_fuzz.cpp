// Arbitrary bytes as C:\CONFIG.SYS through the media pre-scan and the
// update pass. The first byte chooses the run:
//   bit 0 install mode, bit 1 audio, bit 2 video, bit 3 serial,
//   bit 4 removable target, bits 5-6 machine mode (3 counts as 1),
//   bit 7 the update question answered N instead of Y.
// Besides the sanitizers' findings, a failed update that leaves
// C:\CONFIG.SYS changed, a staging file left behind, or a media name over
// its buffer is a finding.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/program_end.h"
#include "storykit/config_update.h"
#include "storykit/media_dir.h"
#include "tests/support/fake_host.h"

namespace {

using namespace kor;
using namespace kor::storykit;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// One drive C: for the whole session, emptied before each input.
kor::testing::TempDir& c_drive() {
    static kor::testing::TempDir dir;
    return dir;
}

void empty_drive(const std::string& path) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
        std::filesystem::remove_all(entry.path(), ec);
    }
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
    const std::string& root = c_drive().path;
    empty_drive(root);
    c_drive().make_dir("SYSTEM.!kr");
    c_drive().write_file("CONFIG.SYS", config);

    kor::testing::FakeHost fake = kor::testing::make_fake_host();
    kor::testing::map_drive(fake.host, 'C', {root});
    // What the update forces to the disk is not the fuzzer's concern; the
    // disk's speed would be its pace.
    fake.host.sync = [](int) { return 0; };
    int mode = (flags >> 5) & 3;
    fake.host.machine_mode = mode == 3 ? 1 : mode;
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
    check(!kor::testing::host_file_exists(root + "/CONFIG.!!"));
    // 1 and a declined or needless update leave it as it was; -1 only follows a change.
    if (rc == 1 || !in.config.config_changed) check(kor::testing::read_host_file(root + "/CONFIG.SYS") == config);
    return 0;
}
