// libFuzzer target: arbitrary bytes read as a DOSBox configuration. The
// parser never crashes and never loops; a map it gives holds only
// absolute, non-empty paths on mapped drives; a refusal names a line that
// exists, without its line end, and leaves the map as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/core/dosbox_conf.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "dosbox conf: %s\n", what);
        std::abort();
    }
}

std::size_t line_count(std::string_view text) {
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const kor::DosboxConfPlaces places{"/conf", "/home/u"};
    kor::DriveMap map;
    kor::drive_of(map, 'Z')->mapped = true;  // a marker a refusal must leave
    kor::drive_of(map, 'Z')->volumes = {"/z"};
    kor::DosboxConfError error;
    if (!kor::parse_dosbox_conf(text, places, &map, &error)) {
        check(error.line_number >= 1 && error.line_number <= line_count(text), "refused line out of the text");
        check(error.line.find('\n') == std::string::npos, "refused line holds a line end");
        check(!error.reason.empty(), "refusal without a reason");
        check(kor::current_volume(map, 'Z') == "/z", "a refusal changed the map");
        return 0;
    }
    check(!map.from_working_dir, "a configuration's map is not the working directory's");
    for (const kor::Drive& d : map.drives) {
        check(d.mapped || (d.volumes.empty() && !d.removable), "an unmapped drive holds something");
        if (!d.mapped) continue;
        check(!d.volumes.empty() && d.current == 0, "a mapped drive without its first volume");
        for (const std::string& v : d.volumes) check(!v.empty() && v[0] == '/', "a volume path not absolute");
    }
    return 0;
}
