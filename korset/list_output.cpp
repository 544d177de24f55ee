/*
 * Renders one SetView in two forms: lines of text and a single JSON document. Both walk the scans,
 * the bill, the visuals with their records and files, and the problems, building one string and
 * changing nothing in the view. The files of the listing carry no result of their own, so each
 * walk keeps a running counter that pairs them with the mentions of the reading. That pairing
 * holds only if every file is visited once and in order. Sizes are summed from the parts in both
 * forms, so the two agree on them.
 */
#include "korset/list_output.h"

#include <cstdint>
#include <vector>

#include "korset/text_format.h"

namespace kor::korset {

namespace {

// These words become the "status" values of the JSON, so scripts may depend on their spelling. The
// return after the switch catches a value outside the listed enumerators.
const char* outcome_word(Outcome outcome) {
    switch (outcome) {
        case Outcome::copied: return "copied";
        case Outcome::empty: return "empty";
        case Outcome::same_as_previous: return "same_as_previous";
        case Outcome::missing: return "missing";
        case Outcome::outside: return "outside";
    }
    return "missing";
}

// A handling without parts gives 0. Parts of 1,000 and 500 bytes give 1,500.
std::uint64_t restored_size(const Handling& handling) {
    std::uint64_t size = 0;
    for (const Part& part : handling.parts) size += part.size;
    return size;
}

// Parts and earlier finds hold an index into view.volumes, not the number to show. The index is
// not checked here, so it must lie within that vector.
int volume_number(const SetView& view, std::size_t volume) { return view.volumes[volume].number; }

// The handling of the next listed file: the files of the listing come in
// the order of the mentions, so a running count finds each one's handling.
const Handling* next_handling(const SetView& view, std::size_t* j) {
    // The counter moves on even when the mentions have run out, so every later call also yields
    // null and callers must be ready for that.
    const std::size_t at = (*j)++;
    return at < view.reading.mentions.size() ? &view.reading.mentions[at] : nullptr;
}

// Folders add neither to the count nor to the bytes. The count is reset first, so the caller's old
// value does not matter.
std::uint64_t bytes_in(const VolumeScan& scan, std::size_t* files) {
    std::uint64_t bytes = 0;
    *files = 0;
    for (const ScannedFile& file : scan.files) {
        if (file.is_dir) continue;
        ++*files;
        bytes += file.size;
    }
    return bytes;
}

// --- text ---------------------------------------------------------------

std::string pad(std::string text, std::size_t width) {
    // Text already wider than the column is kept whole: the line loses its alignment but no name
    // is cut.
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string pad_left(std::string text, std::size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// The checks run from the volume to its folder to its marker, and the first two failures end the
// line early, since counts mean nothing without a folder.
std::string scan_line(const SetView& view, const VolumeScan& scan) {
    std::string line = drive_spelled(view.app.drive) + " volume " + std::to_string(scan.place) + " (" + scan.where + "): ";
    if (!scan.ready) return line + "not ready";
    if (!scan.has_folder) return line + "no " + view.app.folder_name;
    if (!scan.has_marker) {
        line += "holds " + view.app.folder_name + " without a volume marker";
    } else if (scan.marker < 1) {
        // A marker below 1 is no usable volume number, so its raw text is shown instead.
        line += "holds a volume marker reading '" + scan.marker_text + "'";
    } else {
        line += "holds volume " + std::to_string(scan.marker);
    }
    std::size_t files = 0;
    const std::uint64_t bytes = bytes_in(scan, &files);
    line += ", " + counted(files, "file") + ", " + counted(bytes, "byte");
    if (scan.has_last) line += ", end marker";
    return line;
}

// For a file with parts of 1,000 and 500 bytes on volumes 1 and 2 this gives "volumes 1, 2: 1,000
// + 500". With a single part the size is left out. The bill's line uses this text too.
std::string where_text(const SetView& view, const Handling& handling) {
    switch (handling.outcome) {
        case Outcome::same_as_previous: return "the previous file again: copied once";
        case Outcome::outside: return "never copied: the name leads out of the application";
        case Outcome::missing: {
            std::string text = "MISSING";
            if (!handling.earlier.empty()) {
                // Only the first earlier volume is named here; the JSON lists them all.
                text += " (on volume " + std::to_string(volume_number(view, handling.earlier.front())) +
                        ", before where the restore looks)";
            }
            return text;
        }
        case Outcome::empty:
        case Outcome::copied: break;
    }
    std::string text = handling.parts.size() == 1 ? "volume " : "volumes ";
    std::string sizes;
    for (std::size_t k = 0; k < handling.parts.size(); ++k) {
        text += (k ? ", " : "") + std::to_string(volume_number(view, handling.parts[k].volume));
        sizes += (k ? " + " : "") + with_commas(handling.parts[k].size);
    }
    if (handling.parts.size() > 1) text += ": " + sizes;
    if (handling.outcome == Outcome::empty) text += ", empty: the restore reports it missing";
    return text;
}

std::string file_line(const SetView& view, const ListedRecord& record, const ListedFile& file, const Handling* h) {
    std::string size = "-";
    // The dash stays for a file that was not read or has another outcome, so that it cannot be
    // mistaken for a size of 0.
    if (h != nullptr && (h->outcome == Outcome::copied || h->outcome == Outcome::empty)) size = with_commas(restored_size(*h));
    std::string where = h == nullptr ? "not read" : where_text(view, *h);
    // The found name is added only when it differs from the one looked for. A repeat of the
    // previous file leaves it out.
    if (h != nullptr && !h->found.empty() && h->found != file.looked_for && h->outcome != Outcome::same_as_previous) {
        where += " (as " + h->found + ")";
    }
    return "  " + pad(record.flag, 2) + " " + pad(record.kind, 8) + " " + pad(record.name, 8) + " " +
           pad(file.looked_for, 12) + " " + pad_left(size, 11) + "  " + where + "\n";
}

// --- JSON -----------------------------------------------------------------

std::string json_handling(const SetView& view, const Handling& h) {
    // Gives bare members without the enclosing braces, because the callers append them to an
    // object they have already opened.
    std::string out = "\"status\":" + json_string(outcome_word(h.outcome));
    out += ",\"found\":" + (h.found.empty() ? std::string("null") : json_string(h.found));
    // The sum is written whatever the outcome, where the text form may show a dash; scripts should
    // look at "status" as well.
    out += ",\"size\":" + std::to_string(restored_size(h)) + ",\"parts\":[";
    for (std::size_t k = 0; k < h.parts.size(); ++k) {
        // The separator is wrapped in a std::string because two character pointers cannot be
        // joined with +.
        out += std::string(k ? "," : "") + "{\"volume\":" + std::to_string(volume_number(view, h.parts[k].volume)) +
               ",\"size\":" + std::to_string(h.parts[k].size) + "}";
    }
    out += "],\"earlier\":[";
    for (std::size_t k = 0; k < h.earlier.size(); ++k) {
        out += std::string(k ? "," : "") + std::to_string(volume_number(view, h.earlier[k]));
    }
    return out + "]";
}

std::string json_scan(const VolumeScan& scan) {
    std::size_t files = 0;
    const std::uint64_t bytes = bytes_in(scan, &files);
    std::string out = "{\"place\":" + std::to_string(scan.place) + ",\"where\":" + json_string(scan.where);
    out += std::string(",\"ready\":") + (scan.ready ? "true" : "false");
    out += std::string(",\"folder\":") + (scan.has_folder ? "true" : "false");
    // Null means that there is no marker at all; a marker that is present gives its number even
    // when that is below 1, with its text beside it.
    out += ",\"marker\":" + (scan.has_marker ? std::to_string(scan.marker) : std::string("null"));
    out += ",\"marker_text\":" + (scan.has_marker ? json_string(scan.marker_text) : std::string("null"));
    out += std::string(",\"last\":") + (scan.has_last ? "true" : "false");
    out += ",\"files\":" + std::to_string(files) + ",\"bytes\":" + std::to_string(bytes);
    out += ",\"free_bytes\":" + std::to_string(scan.free_bytes) + ",\"total_bytes\":" + std::to_string(scan.total_bytes);
    return out + "}";
}

// The counter belongs to the caller and runs on from visual to visual. If the first visual lists
// three files, the second starts at the fourth mention.
std::string json_visual(const SetView& view, std::size_t v, std::size_t* j) {
    const ListedVisual& visual = view.listing.visuals[v];
    std::string out = "{\"entry\":" + std::to_string(visual.entry) + ",\"id\":" + json_string(visual.id) +
                      ",\"list\":" + (visual.is_list ? "true" : "false") + ",\"records\":[";
    for (std::size_t r = 0; r < visual.records.size(); ++r) {
        const ListedRecord& record = visual.records[r];
        out += std::string(r ? "," : "") + "{\"flag\":" + json_string(record.flag) + ",\"kind\":" + json_string(record.kind) +
               ",\"name\":" + json_string(record.name) + ",\"files\":[";
        for (std::size_t f = 0; f < record.files.size(); ++f) {
            out += std::string(f ? "," : "") + "{\"looked_for\":" + json_string(record.files[f].looked_for) +
                   ",\"kind\":" + json_string(record.kind);
            // Without a handling the file's object holds just the name looked for and the kind, so
            // "status" may be absent.
            if (const Handling* h = next_handling(view, j)) out += "," + json_handling(view, *h);
            out += "}";
        }
        out += "]}";
    }
    return out + "]}";
}

}  // namespace

std::string list_text(const SetView& view) {
    std::string out = view.app.spelled() + " (" + view.app.dir + "), " + std::to_string(view.scans.size()) +
                      (view.scans.size() == 1 ? " volume in " : " volumes in ") + drive_spelled(view.app.drive) + "\n";
    for (const VolumeScan& scan : view.scans) out += scan_line(view, scan) + "\n";
    // A missing bill gets no line of its own here.
    if (!view.bill_path.empty() && view.reading.bill.outcome != Outcome::missing) {
        out += "bill " + view.bill_path + ": " + counted(restored_size(view.reading.bill), "byte") + ", " +
               where_text(view, view.reading.bill) + "\n";
    }
    std::size_t j = 0;
    for (std::size_t v = 0; v < view.listing.visuals.size(); ++v) {
        const ListedVisual& visual = view.listing.visuals[v];
        out += "visual " + std::to_string(v + 1) + " (entry " + std::to_string(visual.entry) + ")";
        if (!visual.is_list) {
            out += ": id '" + visual.id + "' is no list; its records are not walked\n";
            // The counter does not move for a skipped visual, which relies on such a visual adding
            // nothing to the mentions.
            continue;
        }
        out += ": " + counted(visual.records.size(), "record") + "\n";
        for (std::size_t r = 0; r < visual.records.size(); ++r) {
            const ListedRecord& record = visual.records[r];
            // A record without files still gets a line, but takes no handling, so the counter
            // stays in step.
            if (record.files.empty()) {
                out += "  " + pad(record.flag, 2) + " " + pad(record.kind, 8) + " " + pad(record.name, 8) +
                       " (no file of the application)\n";
            }
            for (std::size_t f = 0; f < record.files.size(); ++f) {
                out += file_line(view, record, record.files[f], next_handling(view, &j));
            }
        }
    }
    for (const std::string& problem : view.problems) out += "problem: " + problem + "\n";
    return out;
}

std::string list_json(const SetView& view) {
    std::string out = "{\"application\":" + json_string(view.app.spelled()) + ",\"folder\":" + json_string(view.app.dir) +
                      ",\"drive\":" + json_string(drive_spelled(view.app.drive)) + ",\"volumes\":[";
    for (std::size_t i = 0; i < view.scans.size(); ++i) out += (i ? "," : "") + json_scan(view.scans[i]);
    out += "],\"set\":[";
    for (std::size_t k = 0; k < view.volumes.size(); ++k) {
        // The no_scan value must be tested before it is used as an index; such a volume of the set
        // has a null place.
        out += std::string(k ? "," : "") + "{\"volume\":" + std::to_string(view.volumes[k].number) + ",\"place\":" +
               (view.volume_scan[k] == no_scan ? std::string("null")
                                               : std::to_string(view.scans[view.volume_scan[k]].place)) +
               "}";
    }
    out += "],\"bill\":";
    if (view.bill_path.empty()) {
        out += "null";
    } else {
        out += "{\"path\":" + json_string(view.bill_path) + std::string(",\"read\":") + (view.bill_read ? "true" : "false");
        // The handling is added only after a successful read, so "status" and its companions are
        // absent when "read" is false.
        if (view.bill_read) out += "," + json_handling(view, view.reading.bill);
        out += "}";
    }
    out += ",\"visuals\":[";
    // One counter serves all visuals; starting it anew for each would pair later files with the
    // wrong mentions.
    std::size_t j = 0;
    for (std::size_t v = 0; v < view.listing.visuals.size(); ++v) out += (v ? "," : "") + json_visual(view, v, &j);
    out += "],\"problems\":[";
    for (std::size_t k = 0; k < view.problems.size(); ++k) out += (k ? "," : "") + json_string(view.problems[k]);
    // Completeness is derived from the problem list alone: one entry there makes it false.
    out += std::string("],\"complete\":") + (view.problems.empty() ? "true" : "false") + "}\n";
    return out;
}

}  // namespace kor::korset
