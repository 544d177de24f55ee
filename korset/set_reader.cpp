#include "korset/set_reader.h"

#include "bill/saved_form.h"
#include "common/ascii.h"

namespace kor::korset {

namespace {

std::string number_text(const SetVolume& volume) { return std::to_string(volume.number); }

struct Reader {
    const std::vector<SetVolume>& volumes;
    SetReading& out;
    std::size_t v = 0;             // the volume in the drive
    Handling* last = nullptr;      // the handling of last_file, whose parts grow
    std::string last_name;         // last_file, in the form found; empty at start
    bool last_comes_again = false; // last_file is named again further on

    // The form of `given` that `volume` holds (the name, then its saved form).
    const SetFile* lookup(const SetVolume& volume, const std::string& given, std::string* form) const {
        if (!volume.present) return nullptr;
        if (const SetFile* file = volume.find(given)) {
            *form = given;
            return file;
        }
        const std::string saved = saved_form_of(given);
        if (const SetFile* file = volume.find(saved)) {
            *form = saved;
            return file;
        }
        return nullptr;
    }

    void append(std::size_t u, const SetFile& file) {
        const std::string where = " on volume " + number_text(volumes[u]);
        if (last->outcome == Outcome::empty) {
            // The restore did not copy the empty file, so it has nothing to append to.
            out.problems.push_back(last_name + " is empty where it begins, yet continues" + where +
                                   ": the restore fails there");
        } else if (file.size == 0) {
            out.problems.push_back(last_name + ": its continuation" + where + " is empty");
        }
        last->parts.push_back({u, file.size, file.tag});
    }

    // Changes to each following volume, appending last_file's continuations
    // held there, until one holds `given`. Nothing changes when none does.
    bool search_onwards(const std::string& given, std::size_t* found_at, const SetFile** found, std::string* form) {
        std::vector<std::pair<std::size_t, const SetFile*>> appends;
        std::size_t without_it = volumes.size();
        for (std::size_t u = v + 1; u < volumes.size(); ++u) {
            std::string ignored;
            if (const SetFile* part = last == nullptr ? nullptr : lookup(volumes[u], last_name, &ignored)) {
                appends.emplace_back(u, part);
            } else if (without_it == volumes.size()) {
                without_it = u;
            }
            if (const SetFile* file = lookup(volumes[u], given, form)) {
                for (const auto& [at, part] : appends) {
                    // A later copy of a file named again may sit on a
                    // volume passed here; only a file not named again
                    // shows a hole in its continuation.
                    if (at > without_it && !last_comes_again) {
                        out.problems.push_back(last_name + ": continued on volume " + number_text(volumes[at]) +
                                               " with no part of it on volume " + number_text(volumes[without_it]));
                    }
                    append(at, *part);
                }
                *found_at = u;
                *found = file;
                return true;
            }
        }
        return false;
    }

    void report_missing(const std::string& given, Handling& handling) {
        handling.outcome = Outcome::missing;
        handling.searched_from = v;
        std::string form;
        for (std::size_t u = 0; u < v; ++u) {
            if (lookup(volumes[u], given, &form)) handling.earlier.push_back(u);
        }
        if (handling.earlier.empty()) {
            out.problems.push_back(given + " is on no volume from volume " + number_text(volumes[v]) + " on");
        } else {
            out.problems.push_back(given + " is on volume " + number_text(volumes[handling.earlier.front()]) +
                                   ", before volume " + number_text(volumes[v]) +
                                   " where the restore looks for it: out of walk order");
        }
    }

    // One listed file, as copy_listed_file handles it.
    Handling handle(const std::string& given, bool comes_again) {
        Handling handling;
        if (!last_name.empty() && (equal_no_case(given, last_name) || equal_no_case(saved_form_of(given), last_name))) {
            handling.outcome = Outcome::same_as_previous;
            handling.found = last_name;
            return handling;
        }
        std::string form;
        std::size_t at = v;
        const SetFile* file = v < volumes.size() ? lookup(volumes[v], given, &form) : nullptr;
        if (file == nullptr && !search_onwards(given, &at, &file, &form)) {
            report_missing(given, handling);
            return handling;
        }
        v = at;
        handling.outcome = file->size == 0 ? Outcome::empty : Outcome::copied;
        handling.found = form;
        handling.parts.push_back({at, file->size, file->tag});
        last_name = form;
        last_comes_again = comes_again;
        return handling;
    }

    // finish_volume_set: every volume up to the end marker continues last_file.
    void finish() {
        while (v < volumes.size() && !volumes[v].last) {
            if (v + 1 >= volumes.size()) return;  // no end marker: the caller says so
            ++v;
            std::string ignored;
            const SetFile* part = last == nullptr ? nullptr : lookup(volumes[v], last_name, &ignored);
            if (part == nullptr) {
                out.problems.push_back("the end marker is not on volume " + number_text(volumes[v - 1]) +
                                       ", and volume " + number_text(volumes[v]) + " holds no continuation of " +
                                       last_name + ": the restore stops there");
                return;
            }
            append(v, *part);
        }
        out.complete = v < volumes.size();
    }
};

// Whether each mention's file is named again after some other file: a
// mention k at least two after j whose name, or its saved form, is j's name
// or j's saved form (compared without case). Found from the last place of
// each name and of each saved form, not by comparing every pair (a set of
// thousands of files would take seconds).
std::vector<bool> named_again(const std::vector<ReaderMention>& mentions) {
    std::vector<std::string> names, saved;
    std::map<std::string, std::size_t> last_name, last_saved;
    for (std::size_t k = 0; k < mentions.size(); ++k) {
        names.push_back(upper_ascii(mentions[k].looked_for));
        saved.push_back(upper_ascii(saved_form_of(mentions[k].looked_for)));
        last_name[names[k]] = k;
        last_saved[saved[k]] = k;
    }
    const auto after = [](const std::map<std::string, std::size_t>& last, const std::string& key, std::size_t j) {
        const auto it = last.find(key);
        return it != last.end() && it->second >= j + 2;
    };
    std::vector<bool> again(mentions.size());
    for (std::size_t j = 0; j < mentions.size(); ++j) {
        again[j] = after(last_name, names[j], j) || after(last_name, saved[j], j) || after(last_saved, saved[j], j);
    }
    return again;
}

}  // namespace

std::string name_key(std::string_view name) {
    std::string key;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view component = name.substr(start, end - start);
        if (component.size() > 1 && component.back() == '.') component.remove_suffix(1);
        if (!component.empty() && component != ".") key += (key.empty() ? "" : "\\") + upper_ascii(component);
        start = end + 1;
    }
    return key;
}

void SetVolume::add(SetFile file) {
    const std::string key = name_key(file.name);
    files[key] = std::move(file);
}

const SetFile* SetVolume::find(std::string_view name) const {
    auto it = files.find(name_key(name));
    return it == files.end() ? nullptr : &it->second;
}

std::string saved_form_of(std::string_view name) {
    std::string saved(name);
    bill::to_saved_form(saved);
    return saved;
}

SetReading read_set(const std::vector<SetVolume>& volumes, std::string_view bill_name,
                    const std::vector<ReaderMention>& mentions) {
    SetReading out;
    out.mentions.resize(mentions.size());
    Reader reader{volumes, out, 0, nullptr, {}, false};
    if (volumes.empty()) return out;
    std::string bill(bill_name);
    std::string form;
    if (!reader.lookup(volumes[0], bill, &form)) {
        out.bill.outcome = Outcome::missing;
        out.problems.push_back("no bill " + bill + " (nor " + saved_form_of(bill) + ") on volume " +
                               number_text(volumes[0]));
        return out;
    }
    out.bill = reader.handle(form, false);
    reader.last = &out.bill;
    const std::vector<bool> again = named_again(mentions);
    for (std::size_t j = 0; j < mentions.size(); ++j) {
        if (!mentions[j].stays) {
            out.mentions[j].outcome = Outcome::outside;
            continue;
        }
        out.mentions[j] = reader.handle(mentions[j].looked_for, again[j]);
        const Outcome outcome = out.mentions[j].outcome;
        if (outcome == Outcome::copied || outcome == Outcome::empty) reader.last = &out.mentions[j];
    }
    reader.finish();
    return out;
}

}  // namespace kor::korset
