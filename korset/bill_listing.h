// A bill of materials as korset shows it: every visual the list walk
// reaches, in walk order, with its list records and the files each record
// stands for (the names appxfer looks for).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/host.h"
#include "platform/dos/dos_machine.h"

namespace kor::korset {

struct ListedFile {
    std::string looked_for;  // inside the application folder: "CASTLE._ST"
    // False for a name that would lead out of the application folder:
    // appxfer reports it missing and never looks for it.
    bool stays = true;
};

struct ListedRecord {
    std::string flag;  // as read; "F..." marks a member
    std::string kind;
    std::string name;  // the file-name field cut at its first white space
    std::vector<ListedFile> files;  // none for a record that is no member
};

struct ListedVisual {
    std::size_t entry = 0;  // its directory entry
    std::string id;         // the 7 raw bytes
    bool is_list = false;   // "APLL   ": its records are walked
    std::vector<ListedRecord> records;
};

struct BillListing {
    std::vector<ListedVisual> visuals;
};

// One file the walk asks for, in walk order, with where it came from.
struct Mention {
    std::size_t visual = 0;
    std::size_t record = 0;
    std::size_t file = 0;
    std::string looked_for;
    bool stays = true;
};

// More list records than this in one bill is taken for a damaged bill.
constexpr std::size_t max_listed_records = 100000;

// Reads the bill at `path`. True with *listing filled; false with *error
// saying what is wrong with it ("cannot be opened", "its signature is
// wrong", "it ends early (...)"), the bill reader's own message included
// where it gave one. Prints nothing.
bool read_bill_listing(DosMachine& machine, std::string_view path, BillListing* listing, std::string* error);

std::vector<Mention> mentions_of(const BillListing& listing);

}  // namespace kor::korset
