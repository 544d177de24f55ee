#include "app/member_files.h"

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

// Its records carry the whole file name, extension included.
constexpr std::string_view dos_program_kind = "DOSPGM";

bool is_dots_only(std::string_view component) {
    return component.size() >= 2 && component.find_first_not_of('.') == std::string_view::npos;
}

}  // namespace

bool stays_in_application(std::string_view name) {
    if (name.find(':') != std::string_view::npos) return false;
    if (!name.empty() && (name[0] == '\\' || name[0] == '/')) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = name.size();
        if (is_dots_only(name.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

std::vector<MemberFile> member_files(const bill::ListRecord& record) {
    std::vector<MemberFile> files;
    if (!bill::is_member_record(record)) return files;
    if (equal_no_case(record.kind, dos_program_kind)) {
        files.push_back({record.file_name, ""});
        return files;
    }
    for (const KindRow& row : kind_table) {
        if (equal_no_case(record.kind, row.kind)) files.push_back({record.file_name, row.extension});
    }
    return files;
}

}  // namespace kor::app
