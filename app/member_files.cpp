/*
 * Turns a list record into the files it stands for, and judges whether a name stays inside the
 * application directory. The two are separate: member_files returns names unjudged, so its caller
 * has to ask stays_in_application. Table order decides the order of the files returned.
 */
#include "app/member_files.h"

#include <algorithm>
#include <array>

#include "common/ascii.h"

namespace kor::app {

namespace {

struct KindRow {
    std::string_view kind;
    std::string_view extension;
};

// Searched top to bottom; every matching row is used.
constexpr std::array<KindRow, 8> kind_table{{
    {"STORY", "._ST"},
    {"IMAGE", "._IM"},
    {"RGBIMAGE", "._ID"},
    {"FONT", "._FN"},
    {"AUDIO", "._AU"},
    {"AUDIO", "._AD"},
    {"PROFILE", "._UP"},
    {"DOSFILE", ""},
}};

// The most rows one kind matches: what MemberFiles must hold.
constexpr std::size_t most_rows_of_one_kind() {
    std::size_t most = 0;
    for (const KindRow& row : kind_table) {
        std::size_t rows = 0;
        for (const KindRow& other : kind_table) rows += other.kind == row.kind ? 1 : 0;
        most = std::max(most, rows);
    }
    return most;
}
// member_files appends without a bounds check, so a third row for one kind has to fail here.
static_assert(most_rows_of_one_kind() <= max_member_files);

// Its records carry the whole file name, extension included.
constexpr std::string_view dos_program_kind = "DOSPGM";

bool is_dots_only(std::string_view component) {
    // A single "." passes, as it stays in the same directory.
    return component.size() >= 2 && component.find_first_not_of('.') == std::string_view::npos;
}

}  // namespace

bool stays_in_application(std::string_view name) {
    if (name.find(':') != std::string_view::npos) return false;
    if (!name.empty() && (name[0] == '\\' || name[0] == '/')) return false;
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    for (auto start = name.begin();; ++start) {
        const auto end = std::find_if(start, name.end(), separator);
        // Components are judged without resolving them: SUB\..\X is refused at its second one.
        if (is_dots_only(std::string_view(start, end))) return false;
        if (end == name.end()) return true;
        // The loop's ++start then steps over this separator; after a trailing one the last
        // component is empty and passes.
        start = end;
    }
}

MemberFiles member_files(const bill::ListRecord& record) {
    MemberFiles files;
    if (!bill::is_member_record(record)) return files;
    if (equal_no_case(record.kind, dos_program_kind)) {
        files.files[files.count++] = {record.file_name, ""};
        return files;
    }
    for (const KindRow& row : kind_table) {
        if (equal_no_case(record.kind, row.kind)) files.files[files.count++] = {record.file_name, row.extension};
    }
    return files;
}

}  // namespace kor::app
