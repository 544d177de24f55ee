// Test-only: an Installer on the fake host, with drives in a scratch folder
// and helpers to lay out files and to fake the size of a drive.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/messages.h"
#include "storykit/installer.h"
#include "tests/support/fake_host.h"

namespace kor::storykit::testing {

using kor::testing::FakeHost;
using kor::testing::TempDir;

struct InstallerFixture {
    FakeHost fake = kor::testing::make_fake_host();
    TempDir root;
    Installer installer;
    // Faked capacity and free bytes by host volume; other volumes ask the host.
    std::map<std::string, std::uint64_t> total_bytes;
    std::map<std::string, std::uint64_t> free_bytes;

    InstallerFixture() {
        installer.console = fake.with(catalogue_b());
        auto real_space = fake.host.fs_space;
        fake.host.fs_space = [this, real_space](const std::string& path, std::uint64_t* free, std::uint64_t* total) {
            int rc = real_space(path, free, total);
            if (auto it = total_bytes.find(path); it != total_bytes.end()) *total = it->second;
            if (auto it = free_bytes.find(path); it != free_bytes.end()) *free = it->second;
            return rc;
        };
        // Drives are fixed unless the drive rules say otherwise (A:, B:, sets).
        fake.host.removable_media = [](const std::string&) { return 0; };
    }

    // The host folder of volume `n` (from 1) of a drive.
    std::string volume(char letter, int n = 1) const {
        return root.path + "/" + std::string(1, letter) + std::to_string(n);
    }
    // Maps a drive to `count` volumes.
    void map(char letter, int count = 1) {
        std::vector<std::string> volumes;
        for (int n = 1; n <= count; ++n) volumes.push_back(volume(letter, n));
        kor::testing::map_drive(fake.machine, letter, volumes);
    }
    // Writes a file below a volume; `rel` uses "/".
    std::string write(char letter, const std::string& rel, const std::string& bytes, int n = 1) const {
        return root.write_file(volume(letter, n).substr(root.path.size() + 1) + "/" + rel, bytes);
    }
    bool exists(char letter, const std::string& rel, int n = 1) const {
        return kor::testing::host_file_exists(volume(letter, n) + "/" + rel);
    }
    std::string read(char letter, const std::string& rel, int n = 1) const {
        return kor::testing::read_host_file(volume(letter, n) + "/" + rel);
    }
    // The working directory is the root of a drive's first volume.
    void work_in(char letter) {
        std::string dir = volume(letter);
        fake.host.getcwd = [dir](std::string* cwd) {
            *cwd = dir;
            return true;
        };
    }
    void input(const std::string& bytes) { fake.console->input = bytes; }
    const std::string& out() const { return fake.console->out; }
    Settings& settings() { return installer.settings; }
};

}  // namespace kor::storykit::testing
