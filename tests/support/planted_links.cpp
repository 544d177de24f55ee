#include "tests/support/planted_links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace kor::testing {

namespace fs = std::filesystem;

OutsideFolder::OutsideFolder(const TempDir& tmp)
    : path(tmp.make_dir("outside")), secret_path(path + "/id_rsa"), missing(path + "/new") {
    tmp.write_file("outside/id_rsa", secret);
    ::chmod(secret_path.c_str(), 0600);
    set_host_mtime(secret_path, stamp);
}

std::string OutsideFolder::changes() const {
    std::string found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(path, ec)) {
        if (entry.path() != secret_path) found += "new entry " + entry.path().filename().string() + "; ";
    }
    struct stat st {};
    if (::lstat(secret_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return found + "id_rsa is gone";
    if (read_host_file(secret_path) != secret) found += "id_rsa's bytes changed; ";
    if (st.st_mtim.tv_sec != stamp) found += "id_rsa's stamp changed; ";
    if ((st.st_mode & 07777) != 0600) found += "id_rsa's mode changed; ";
    return found;
}

std::vector<std::string> files_holding(const std::string& dir, const std::string& bytes) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!fs::is_regular_file(it->symlink_status())) continue;
        if (read_host_file(it->path().string()).find(bytes) != std::string::npos) {
            found.push_back(fs::relative(it->path(), dir).string());
        }
    }
    return found;
}

void plant_link(const std::string& to, const std::string& at) {
    fs::create_directories(fs::path(at).parent_path());
    if (::symlink(to.c_str(), at.c_str()) != 0) throw std::runtime_error("cannot plant a link at " + at);
}

void plant_fifo(const std::string& at) {
    fs::create_directories(fs::path(at).parent_path());
    if (::mkfifo(at.c_str(), 0644) != 0) throw std::runtime_error("cannot plant a FIFO at " + at);
}

void plant_hard_link(const std::string& to, const std::string& at) {
    if (::link(to.c_str(), at.c_str()) != 0) throw std::runtime_error("cannot plant a hard link at " + at);
}

std::string link_text(const std::string& at) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(at, ec))) return "";
    return fs::read_symlink(at, ec).string();
}

bool is_plain_file(const std::string& at) {
    struct stat st {};
    return ::lstat(at.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace kor::testing
