/*
 * Builds a Host whose file operations are the real POSIX ones while console, clock, memory figure
 * and environment come from a FakeConsole. The replaced procedures share that console, so what a
 * test sets there is seen at the next call and what a program writes can be read back. Scratch
 * folders from TempDir serve as volumes once map_drive has tied them to a letter.
 */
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

// Line reads and key reads both advance input_pos, so they take turns on one stream. The unsigned
// cast keeps a 0xFF byte apart from the -1 that marks the end.
int next_input_byte(FakeConsole& c) {
    if (c.input_pos >= c.input.size()) return -1;
    return static_cast<unsigned char>(c.input[c.input_pos++]);
}

// The same pipe rules as the real host's, over the scripted bytes.
bool fake_read_line(FakeConsole& c, int capacity, std::string* line) {
    return read_piped_line([&c] { return next_input_byte(c); }, capacity, line);
}

int fake_read_key(FakeConsole& c, bool wait) {
    // Waiting keys go first even for a blocking read; only when they run out is the scripted input
    // touched.
    if (!c.typed_ahead.empty()) {
        int key = c.typed_ahead.front();
        c.typed_ahead.pop_front();
        return key;
    }
    if (!wait) return key_none;
    int b = next_input_byte(c);
    return b < 0 ? key_end : b;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before. 1970-01-01 becomes year 1969, day 306: era 4, year 369 of it, and 584388 +
    // 134685 + 92 - 3 + 306 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

void civil_from_days(std::int64_t z, LocalTime* t) {
    z += 719468;
    // The shift by 146096 makes the division round down for days before the first era instead of
    // towards zero.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. For day 0, doe is 135080 and (135080 - 92 +
    // 3 - 0) / 365 gives year 369 of the era.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    t->day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t->month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Needs the month set just above: January and February move back into the next calendar year.
    t->year = static_cast<int>(yoe + era * 400 + (t->month <= 2));
}

int fake_local_time(const FakeConsole& c, std::int64_t sec, LocalTime* out) {
    const std::int64_t local = sec + c.utc_offset;
    // Rounds down so that the rest stays within 0 to 86399: second -1 is day -1 with rest 86399,
    // or 23:59:59 on 1969-12-31.
    const std::int64_t day = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    const std::int64_t rest = local - day * 86400;
    civil_from_days(day, out);
    out->hour = static_cast<int>(rest / 3600);
    out->minute = static_cast<int>(rest / 60 % 60);
    out->second = static_cast<int>(rest % 60);
    return 0;
}

int fake_local_seconds(const FakeConsole& c, const LocalTime& t, std::int64_t* sec) {
    *sec = days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second - c.utc_offset;
    return 0;
}

}  // namespace

FakeHost make_fake_host() {
    FakeHost fake;
    fake.console = std::make_shared<FakeConsole>();
    fake.console->self_path = std::string(KOR_BIN_DIR) + "/fake-program";
    // Comes first so that the scripted procedures assigned below stand whatever this call has set.
    fill_posix_ops(&fake.host);
    // Each procedure holds its own share of the console rather than a reference to `fake`, which
    // is about to be returned.
    std::shared_ptr<FakeConsole> c = fake.console;
    fake.host.out = [c](const std::string& bytes) { c->out += bytes; };
    fake.host.err = [c](const std::string& bytes) { c->err += bytes; };
    fake.host.read_line = [c](int capacity, std::string* line) { return fake_read_line(*c, capacity, line); };
    fake.host.read_key = [c](bool wait) { return fake_read_key(*c, wait); };
    fake.host.bell = [c] { ++c->bells; };
    fake.host.now_seconds = [c] { return c->now; };
    fake.host.local_time = [c](std::int64_t sec, LocalTime* out) { return fake_local_time(*c, sec, out); };
    fake.host.local_seconds = [c](const LocalTime& t, std::int64_t* sec) { return fake_local_seconds(*c, t, sec); };
    fake.host.available_memory = [c] { return c->memory.value_or(65535); };
    fake.host.getenv = [c](const std::string& name) -> std::optional<std::string> {
        // Looking up with find adds no entry, and a variable set to an empty string stays distinct
        // from an unset one.
        auto it = c->env.find(name);
        if (it == c->env.end()) return std::nullopt;
        return it->second;
    };
    fake.host.self_path = [c] { return c->self_path; };
    fake.machine.mode = MachineMode::os2;
    return fake;
}

TempDir::TempDir() : TempDir([] {
    const char* base = std::getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp");
}()) {}

TempDir::TempDir(const std::string& base) {
    std::string pattern = base + "/kor-test-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer ending
    // in NUL.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = buf.data();
}

TempDir::~TempDir() {
    // With an error code the removal reports failure without throwing, which in a destructor would
    // end the process.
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

void map_drive(DosMachine& machine, char letter, const std::vector<std::string>& volumes) {
    for (const std::string& v : volumes) fs::create_directories(v);
    map_image_drive(machine, letter, volumes);
}

void map_image_drive(DosMachine& machine, char letter, const std::vector<std::string>& images) {
    const std::vector<std::string>& volumes = images;
    Drive* drive = drive_of(machine.drives, letter);
    // Checked before any change, so an unknown letter leaves the machine's drives as they were.
    if (drive == nullptr) throw std::invalid_argument("drive letter");
    drive->mapped = true;
    drive->volumes = volumes;
    // Mapping again starts over at the first volume, as the old index might lie beyond the new
    // list.
    drive->current = 0;
}

// A missing file reads as an empty string, like an empty one; host_file_exists tells them apart.
std::string read_host_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// An error during the lookup counts as absent.
bool host_file_exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Sets access and modification time alike, with zero nanoseconds.
void set_host_mtime(const std::string& path, std::int64_t sec) {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(sec);
    times[0].tv_nsec = 0;
    times[1].tv_sec = static_cast<time_t>(sec);
    times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Returns whole seconds, or -1 when the file cannot be examined.
std::int64_t host_mtime(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    return st.st_mtim.tv_sec;
}

}  // namespace kor::testing
