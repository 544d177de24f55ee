// The record of one run of a program on the DOS layer: the settings read once
// at start-up and the volumes mounted in the drives. The operating system's
// procedures stay in `Host`, which holds nothing of a run; a DosMachine is
// that Host together with the run's state, so that everything which reaches
// a file through a drive letter takes a DosMachine and everything below the
// DOS layer takes only the Host.
#pragma once

#include <memory>

#include "platform/core/drive_map.h"
#include "platform/core/host.h"
#include "platform/dos/dos_machine.h"

namespace kor {

struct MountTable;  // dos_path.cpp: the volumes now in the drives, mounted on first use

// What the programs tell their callers the machine is; read once from the
// settings. The order is the numbers the programs keep (0, 1, 2).
enum class MachineMode { dos, os2, os2dos };

struct DosMachine : Host {
    DriveMap drives;
    MachineMode mode = MachineMode::os2;

    // The volumes mounted in the drives, with what the resolver keeps of
    // them; shared by copies of this record (made on first use).
    std::shared_ptr<MountTable> mounts;
};

}  // namespace kor
