// Archival diskette images through Debian's LibDsk, which opens the files
// itself, by path.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/core/ascii.h"
#include "platform/posix/posix_internal.h"

#ifdef KOR_HAVE_LIBDSK
extern "C" {
#include <libdsk.h>
}
#endif

namespace kor {

#ifndef KOR_HAVE_LIBDSK

void fill_posix_diskettes(Host* host) {
    host->read_diskette = [](const std::string&, std::uint64_t, ArchivalDiskette*) { return 2823; };
    host->write_diskette = [](const std::string&, const ArchivalDiskette&) { return 32; };
}

#else

namespace {

// Drivers that take any file of the right size: raw sector files are
// mounted as they are, without LibDsk.
constexpr std::array<const char*, 9> not_archival = {"raw",    "rawoo",  "rawob",    "logical", "floppy",
                                                     "remote", "rcpmfs", "nanowasp", "myz80"};

// The largest sector any format holds is 16 KiB (size code 7).
constexpr std::size_t sector_room = 64 * 1024;

bool is_archival_driver(const std::string& name) {
    return !name.empty() &&
           std::none_of(not_archival.begin(), not_archival.end(), [&](const char* raw) { return name == raw; });
}

bool has_cfi_name(const std::string& path) {
    return path.size() >= 4 && upper_ascii(path.substr(path.size() - 4)) == ".CFI";
}

std::uint64_t sector_count(const DSK_GEOMETRY& g) {
    return std::uint64_t{g.dg_cylinders} * g.dg_heads * g.dg_sectors;
}

DisketteGeometry from_libdsk(const DSK_GEOMETRY& g) {
    DisketteGeometry out;
    out.cylinders = g.dg_cylinders;
    out.heads = g.dg_heads;
    out.sectors = g.dg_sectors;
    out.sector_size = static_cast<std::uint32_t>(std::min<std::size_t>(g.dg_secsize, 0xFFFFFFFFu));
    out.sidedness = static_cast<std::int32_t>(g.dg_sidedness);
    out.first_sector = g.dg_secbase;
    out.data_rate = static_cast<std::int32_t>(g.dg_datarate);
    out.rw_gap = g.dg_rwgap;
    out.format_gap = g.dg_fmtgap;
    out.recording_mode = g.dg_fm;
    out.no_multitrack = g.dg_nomulti;
    out.no_skip = g.dg_noskip;
    return out;
}

DSK_GEOMETRY to_libdsk(const DisketteGeometry& g) {
    DSK_GEOMETRY out{};
    out.dg_sidedness = static_cast<dsk_sides_t>(g.sidedness);
    out.dg_cylinders = g.cylinders;
    out.dg_heads = g.heads;
    out.dg_sectors = g.sectors;
    out.dg_secbase = g.first_sector;
    out.dg_secsize = g.sector_size;
    out.dg_datarate = static_cast<dsk_rate_t>(g.data_rate);
    out.dg_rwgap = static_cast<dsk_gap_t>(g.rw_gap);
    out.dg_fmtgap = static_cast<dsk_gap_t>(g.format_gap);
    out.dg_fm = g.recording_mode;
    out.dg_nomulti = g.no_multitrack;
    out.dg_noskip = g.no_skip;
    return out;
}

// Every sector in logical order (cylinder, then head): the raw image's.
int read_sectors(DSK_PDRIVER drv, const DSK_GEOMETRY& g, std::uint64_t limit, ArchivalDiskette* disk) {
    if (g.dg_secsize == 0 || g.dg_secsize > 8192 || g.dg_sidedness != SIDES_ALT) return 2823;
    const std::uint64_t total = sector_count(g) * g.dg_secsize;
    if (total == 0 || total > limit) return 2823;
    disk->bytes.assign(total, 0);
    // A damaged image's sector can be larger than the geometry says, and the
    // driver copies all of it: it lands in room to spare, of which the
    // geometry's part is taken.
    std::vector<std::uint8_t> sector(sector_room, 0);
    for (std::uint64_t s = 0; s < sector_count(g); ++s) {
        if (dsk_lread(drv, &g, sector.data(), static_cast<dsk_lsect_t>(s)) != DSK_ERR_OK) return 2823;
        std::memcpy(disk->bytes.data() + s * g.dg_secsize, sector.data(), g.dg_secsize);
    }
    return 0;
}

int read_diskette(const std::string& path, std::uint64_t limit, ArchivalDiskette* disk) {
    DSK_PDRIVER drv = nullptr;
    if (dsk_open(&drv, path.c_str(), has_cfi_name(path) ? "cfi" : nullptr, nullptr) != DSK_ERR_OK) return 2823;
    const char* name = dsk_drvname(drv);
    disk->driver = name != nullptr ? name : "";
    int rc = is_archival_driver(disk->driver) ? 0 : 2823;
    DSK_GEOMETRY g{};
    if (rc == 0 && dsk_getgeom(drv, &g) != DSK_ERR_OK) rc = 2823;
    if (rc == 0) rc = read_sectors(drv, g, limit, disk);
    if (rc == 0) disk->geometry = from_libdsk(g);
    char* comment = nullptr;
    if (rc == 0 && dsk_get_comment(drv, &comment) == DSK_ERR_OK && comment != nullptr) disk->comment = comment;
    (void)dsk_close(&drv);
    return rc;
}

int write_diskette(const std::string& path, const ArchivalDiskette& disk) {
    DSK_GEOMETRY g = to_libdsk(disk.geometry);
    if (disk.bytes.size() != sector_count(g) * g.dg_secsize) return 32;
    // LibDsk opens the name itself and would follow a link: the file is
    // made here first, new and no link, and LibDsk only writes into it.
    const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made < 0) return 32;
    (void)::close(made);
    DSK_PDRIVER drv = nullptr;
    if (dsk_creat(&drv, path.c_str(), disk.driver.c_str(), nullptr) != DSK_ERR_OK) return 32;
    int rc = 0;
    if (!disk.comment.empty()) (void)dsk_set_comment(drv, disk.comment.c_str());
    for (dsk_pcyl_t c = 0; rc == 0 && c < g.dg_cylinders; ++c) {
        for (dsk_phead_t h = 0; rc == 0 && h < g.dg_heads; ++h) {
            if (dsk_apform(drv, &g, c, h, 0xE5) != DSK_ERR_OK) rc = 32;
        }
    }
    for (std::uint64_t s = 0; rc == 0 && s < sector_count(g); ++s) {
        if (dsk_lwrite(drv, &g, disk.bytes.data() + s * g.dg_secsize, static_cast<dsk_lsect_t>(s)) != DSK_ERR_OK) {
            rc = 32;
        }
    }
    if (dsk_close(&drv) != DSK_ERR_OK) rc = 32;
    return rc;
}

}  // namespace

void fill_posix_diskettes(Host* host) {
    host->read_diskette = read_diskette;
    host->write_diskette = write_diskette;
}

#endif

}  // namespace kor
