// The record of one run of a program on the DOS layer: the settings read once
// at start-up and the volumes mounted in the drives, beside the operating
// system's procedures it reaches them through. `Host` holds nothing of a run;
// a DosMachine refers to one Host and adds the run's state, so that
// everything which reaches a file through a drive letter takes a DosMachine
// and everything below the DOS layer takes only the Host.
//
// Lifetime: the Host outlives every DosMachine built around it (the program's
// main, or a test's fake, owns both and makes the Host first). A DosMachine
// is not reseated: copies refer to the same Host and share the mounts.
#pragma once

#include <memory>

#include "platform/core/drive_map.h"
#include "platform/core/host.h"

namespace kor {

struct MountTable;  // dos_path.cpp: the volumes now in the drives, mounted on first use

// What the programs tell their callers the machine is; read once from the
// settings. The order is the numbers the programs keep (0, 1, 2).
enum class MachineMode { dos, os2, os2dos };

// The mode as a number (0, 1, 2), as KOR_MACHINE_MODE and the case tables of
// the tests write it: the one place a mode becomes a number.
constexpr int mode_number(MachineMode mode) { return static_cast<int>(mode); }

struct DosMachine {
    explicit DosMachine(Host& procedures) : host(procedures) {}

    Host& host;  // the operating system's procedures; not owned
    DriveMap drives;
    MachineMode mode = MachineMode::os2;

    // The volumes mounted in the drives, with what the resolver keeps of
    // them; shared by copies of this record (made on first use).
    std::shared_ptr<MountTable> mounts;
};

}  // namespace kor
