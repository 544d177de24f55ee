// Hostile arrangements of the kind an application folder unpacked from an
// archive can carry: symbolic links, hard links and FIFOs planted in a
// drive, and a private folder outside every drive that such links name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/fake_host.h"

namespace kor::testing {

// A user's private folder beside the drives (tmp/outside) holding one file,
// id_rsa. Nothing a program does may change it: no byte, no stamp, no new
// entry (a dangling link into it names outside/new).
struct OutsideFolder {
    std::string path;
    std::string secret_path;  // path + "/id_rsa"
    std::string missing;      // path + "/new": absent, where dangling links lead
    std::string secret = "-----BEGIN PRIVATE KEY-----\nQk9HVVMgS0VZIDdmM2E5Yw==\n-----END PRIVATE KEY-----\n";
    std::int64_t stamp = 612345678;

    explicit OutsideFolder(const TempDir& tmp);
    // Empty when the folder is exactly as made; otherwise what changed.
    std::string changes() const;
};

// Regular files below `dir` (no link followed) whose bytes contain `bytes`,
// as paths relative to `dir`.
std::vector<std::string> files_holding(const std::string& dir, const std::string& bytes);

// A symbolic link at host path `at` (parents made) whose text is `to`.
void plant_link(const std::string& to, const std::string& at);
// A FIFO at host path `at` (parents made).
void plant_fifo(const std::string& at);
// A hard link at `at` to the existing file `to`.
void plant_hard_link(const std::string& to, const std::string& at);
// The text of the link at `at`; empty when there is no link there.
std::string link_text(const std::string& at);
// Whether `at` is a regular file itself (not a link to one).
bool is_plain_file(const std::string& at);

}  // namespace kor::testing
