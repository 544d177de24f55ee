// The files that a bill's list records name, and which of those names stay
// inside the application directory.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "bill/bill_format.h"

namespace kor::app {

// False for a listed name that would lead out of the application directory:
// one with a drive (any ":"), one that starts at a root ("\" or "/"), or one
// with a component of dots only beyond "." (".." and the like).
bool stays_in_application(std::string_view name);

// One file that a list record stands for: its name from the record and the
// extension its kind gives ("" for DOSPGM and DOSFILE).
struct MemberFile {
    std::string_view name;
    std::string_view extension;
};

// The files of one record, held in place: one is listed for every file of
// a bill, and no kind stands for more than two.
constexpr std::size_t max_member_files = 2;
struct MemberFiles {
    std::array<MemberFile, max_member_files> files{};
    std::size_t count = 0;
    const MemberFile* begin() const { return files.data(); }
    const MemberFile* end() const { return files.data() + count; }
};

// The files of one list record, in the order they are copied: none unless
// its flag begins with "F"; DOSPGM names a complete file; the kinds of the
// kind table complete the name with their extension (AUDIO: ._AU and then
// ._AD; DOSFILE: none); other kinds name nothing. The names are views of
// the record's own: valid while `record` is, unchanged.
MemberFiles member_files(const bill::ListRecord& record);

}  // namespace kor::app
