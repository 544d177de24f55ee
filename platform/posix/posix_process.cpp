// Processes and devices of the real host: starting a program without a
// shell, our own executable, removable media.
#include <cerrno>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <vector>

#include "platform/posix/block_device.h"
#include "platform/posix/posix_internal.h"

extern char** environ;

namespace kor {
namespace {

int wait_for_child(pid_t pid) {
    int wstatus = 0;
    for (;;) {
        if (::waitpid(pid, &wstatus, 0) == pid) break;
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
    return -1;
}

// The arguments go to the program one by one: no shell ever sees them, so no
// character of a file name can start another command.
int spawn_and_wait(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env) {
    std::vector<std::string> strings;
    strings.reserve(args.size() + 1);
    strings.push_back(program);
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(strings.size() + 1);
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    // The program's own environment less the variables `env` sets, then those.
    std::vector<std::string> settings = env;
    std::vector<char*> envp;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view own(*entry);
        const std::string_view name = own.substr(0, own.find('='));
        bool replaced = false;
        for (const std::string& setting : settings) {
            replaced = replaced || std::string_view(setting).substr(0, setting.find('=')) == name;
        }
        if (!replaced) envp.push_back(*entry);
    }
    for (std::string& setting : settings) envp.push_back(setting.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return wait_for_child(pid);
}

std::string own_executable() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

int removable_under(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    const dev_t dev = S_ISBLK(st.st_mode) ? st.st_rdev : st.st_dev;  // a device path: the device itself
    return block_device_removable("/sys", major(dev), minor(dev));
}

}  // namespace

void fill_posix_process(Host* host) {
    host->spawn = spawn_and_wait;
    host->self_path = own_executable;
    host->removable_media = removable_under;
}

}  // namespace kor
