// What appxfer's restore makes of a diskette set, worked out without a
// drive: the same steps over a description of each volume's files. korset
// uses it to list and check a set, and to prove a planned set before it
// writes one.
//
// The restore's rules, as appxfer has them: the bill is copied first from
// volume 1. Each listed file is looked for on the volume in the drive, by
// its name and then its saved form; the same file as the previous one is
// not handled again. A file not on the volume in the drive is looked for on
// the following volumes, and on every volume changed to, the previous file
// ("last_file") is appended when the volume holds it: that is how continued
// files are joined. An empty file is reported missing. After the walk,
// every further volume up to the one with the end marker must hold another
// continuation of the last file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kor::korset {

struct SetFile {
    std::string name;  // as stored, inside the application folder
    std::uint64_t size = 0;
    int tag = -1;      // the caller's own mark (a planned part), carried into Part
};

struct SetVolume {
    int number = 0;        // its number in the set (the marker's)
    bool present = false;  // false: a gap in the set (nothing of it is there)
    bool last = false;     // carries the end marker
    std::map<std::string, SetFile> files;  // by name as a DOS path resolves it

    void add(SetFile file);
    // The file stored under `name`, compared as the DOS path resolver would
    // (A-Z without case, "\" or "/", "." dropped); nullptr if none.
    const SetFile* find(std::string_view name) const;
};

enum class Outcome {
    copied,            // found and copied, continuations appended
    empty,             // found but empty: appxfer reports it missing
    same_as_previous,  // the previous file again: not handled a second time
    missing,           // on none of the volumes looked at
    outside,           // its name leads out of the application: never looked for
};

struct Part {
    std::size_t volume = 0;  // index into the set's volumes
    std::uint64_t size = 0;
    int tag = -1;
};

struct Handling {
    Outcome outcome = Outcome::missing;
    std::string found;        // the name found (its form)
    std::vector<Part> parts;  // where it was copied from, then each continuation
    // missing: the volume the search began at, and the volumes before it
    // that hold the name (the file is out of walk order there).
    std::size_t searched_from = 0;
    std::vector<std::size_t> earlier;
};

struct ReaderMention {
    std::string looked_for;
    bool stays = true;
};

struct SetReading {
    Handling bill;
    std::vector<Handling> mentions;
    std::vector<std::string> problems;  // what the restore would get wrong, in walk order
    bool complete = false;  // reached the end marker, all continuations there
};

// Works through `volumes` (in set order, volume 0 in the drive first) as
// the restore would, for the bill `bill_name` ("MYAPP._bm") and the listed
// files in walk order. A missing file is reported and the reading goes on
// from where it was, so that one fault does not hide the next.
SetReading read_set(const std::vector<SetVolume>& volumes, std::string_view bill_name,
                    const std::vector<ReaderMention>& mentions);

// The name a file inside the application folder goes by, as the DOS path
// resolver finds it: either separator, "." components and a trailing dot of
// a name dropped, A-Z in upper case ("sub/x." -> "SUB\X").
std::string name_key(std::string_view name);

// `name` turned into its saved form (the "_" that begins the extension
// made "!"); the name itself when it has none.
std::string saved_form_of(std::string_view name);

}  // namespace kor::korset
