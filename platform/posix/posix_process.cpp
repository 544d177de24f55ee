// Processes and devices of the real host: starting a program without a
// shell, work done in a child process, our own executable, removable media.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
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

// A pipe's whole transfer, retried over short counts and signals.
bool get_all(int fd, void* data, std::size_t n) {
    auto* p = static_cast<std::uint8_t*>(data);
    while (n > 0) {
        const ssize_t got = ::read(fd, p, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// The child's half: the work's bytes sent whole, after their count, or
// nothing. _exit: the parent's buffers and destructors are the parent's.
[[noreturn]] void run_child(int fd, const std::function<std::string()>& work, unsigned seconds) {
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd >= 0) (void)::dup2(null_fd, 2);
    (void)::alarm(seconds);  // work caught in a loop ends
    int status = 1;
    try {
        const std::string bytes = work();
        const std::uint64_t n = bytes.size();
        if (write_fully(fd, &n, sizeof n) && write_fully(fd, bytes.data(), bytes.size())) status = 0;
    } catch (...) {
    }
    ::_exit(status);
}

int run_apart(const std::function<std::string()>& work, unsigned seconds, std::size_t limit, std::string* out) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return 32;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return 32;
    }
    if (child == 0) {
        ::close(ends[0]);
        run_child(ends[1], work, seconds);
    }
    ::close(ends[1]);
    std::uint64_t n = 0;
    bool whole = get_all(ends[0], &n, sizeof n) && n <= limit;
    if (whole) {
        out->assign(static_cast<std::size_t>(n), '\0');
        whole = get_all(ends[0], out->data(), out->size());
    }
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (whole && WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
    out->clear();
    return 32;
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

bool write_fully(int fd, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (n > 0) {
        const ssize_t put = ::write(fd, p, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

void fill_posix_process(Host* host) {
    host->spawn = spawn_and_wait;
    host->run_apart = run_apart;
    host->self_path = own_executable;
    host->removable_media = removable_under;
}

}  // namespace kor
