#include "tests/support/fake_host.h"

#include "platform/posix/piped_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kor::testing {

namespace fs = std::filesystem;

namespace {

int next_input_byte(FakeConsole& c) {
    if (c.input_pos >= c.input.size()) return -1;
    return static_cast<unsigned char>(c.input[c.input_pos++]);
}

// The same pipe rules as the real host's, over the scripted bytes.
bool fake_read_line(FakeConsole& c, int capacity, std::string* line) {
    return read_piped_line([&c] { return next_input_byte(c); }, capacity, line);
}

int fake_read_key(FakeConsole& c, bool wait) {
    if (!c.typed_ahead.empty()) {
        int key = c.typed_ahead.front();
        c.typed_ahead.pop_front();
        return key;
    }
    if (!wait) return key_none;
    int b = next_input_byte(c);
    return b < 0 ? key_end : b;
}

}  // namespace

FakeHost make_fake_host() {
    FakeHost fake;
    fake.console = std::make_shared<FakeConsole>();
    fake.console->self_path = std::string(KOR_BIN_DIR) + "/fake-program";
    fill_posix_ops(&fake.host);
    std::shared_ptr<FakeConsole> c = fake.console;
    fake.host.out = [c](const std::string& bytes) { c->out += bytes; };
    fake.host.err = [c](const std::string& bytes) { c->err += bytes; };
    fake.host.read_line = [c](int capacity, std::string* line) { return fake_read_line(*c, capacity, line); };
    fake.host.read_key = [c](bool wait) { return fake_read_key(*c, wait); };
    fake.host.bell = [c] { ++c->bells; };
    fake.host.now_seconds = [c] { return c->now; };
    fake.host.available_memory = [c] { return c->memory.value_or(65535); };
    fake.host.getenv = [c](const std::string& name) -> std::optional<std::string> {
        auto it = c->env.find(name);
        if (it == c->env.end()) return std::nullopt;
        return it->second;
    };
    fake.host.self_path = [c] { return c->self_path; };
    fake.host.machine_mode = 1;
    return fake;
}

TempDir::TempDir() : TempDir([] {
    const char* base = std::getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp");
}()) {}

TempDir::TempDir(const std::string& base) {
    std::string pattern = base + "/kor-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);  // best effort: a test's scratch space
}

std::string TempDir::make_dir(const std::string& rel) const {
    std::string p = path + "/" + rel;
    fs::create_directories(p);
    return p;
}

std::string TempDir::write_file(const std::string& rel, const std::string& bytes) const {
    std::string p = path + "/" + rel;
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

void map_drive(Host& host, char letter, const std::vector<std::string>& volumes) {
    for (const std::string& v : volumes) fs::create_directories(v);
    Drive* drive = drive_of(host.drives, letter);
    if (drive == nullptr) throw std::invalid_argument("drive letter");
    drive->mapped = true;
    drive->volumes = volumes;
    drive->current = 0;
}

std::string read_host_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool host_file_exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

void set_host_mtime(const std::string& path, std::int64_t sec) {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(sec);
    times[0].tv_nsec = 0;
    times[1].tv_sec = static_cast<time_t>(sec);
    times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::int64_t host_mtime(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    return st.st_mtim.tv_sec;
}

}  // namespace kor::testing
