// The system calls a program makes on one image file, traced by strace: what
// the durability tests check (the image synced after its last write).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"

namespace kor::testing {

struct ImageTrace {
    std::string skipped;  // why no trace could be made (no strace, tracing refused); "" when made
    RunResult run;
    // The calls that touched the image, in order: "pwrite64", "fsync", ...
    // (a failed call with " failed" appended).
    std::vector<std::string> calls;

    // The last write of the image is followed by a sync of it (and at least
    // one write was made).
    bool synced_after_last_write() const;
};

// Runs `program` under strace, its argument 0 being `argv0` when not empty,
// tracing the writes and syncs of the file at `image`.
ImageTrace trace_image_calls(const std::string& image, const std::string& program,
                             const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                             const std::string& cwd, const std::string& input, const std::string& argv0 = "");

}  // namespace kor::testing
