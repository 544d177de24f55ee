#include "korset/set_plan.h"

#include <map>
#include <optional>
#include <set>

#include "common/ascii.h"
#include "korset/set_reader.h"

namespace kor::korset {

namespace {

constexpr std::string_view volume_marker = "volume";
constexpr std::string_view end_marker = "last";
constexpr std::size_t none = static_cast<std::size_t>(-1);
// Planning stops here: a set of more volumes than this is not worth making.
constexpr std::size_t max_planned_volumes = 9999;

// What a failed attempt asks of the next one.
struct Constraints {
    std::set<std::size_t> fresh_before;                // mentions whose file starts a fresh volume
    std::map<std::size_t, std::uint64_t> held_back;    // bytes a volume keeps free
};

struct Attempt {
    Plan plan;
    std::optional<Constraints> retry;  // set: try again under these
    std::vector<SetVolume> content;    // the restore's view of the plan
    std::vector<PlannedPart> parts;    // every part; a SetFile's tag indexes it
};

class Builder {
public:
    Builder(const PlanInput& input, const Constraints& constraints) : in_(input), c_(constraints) {}

    Attempt run();

private:
    const PlanInput& in_;
    const Constraints& c_;
    Attempt a_;
    std::vector<VolumeUsage> usage_;

    std::size_t w() const { return a_.plan.volumes.size() - 1; }
    const VolumeRoom& geometry(std::size_t u) const { return in_.volumes[std::min(u, in_.volumes.size() - 1)]; }
    std::uint32_t cluster(std::size_t u) const { return geometry(u).cluster; }
    std::int64_t room(std::size_t u) const {
        auto held = c_.held_back.find(u);
        const std::uint64_t back = held == c_.held_back.end() ? 0 : held->second;
        return static_cast<std::int64_t>(geometry(u).room) - static_cast<std::int64_t>(back);
    }
    std::int64_t free_after(std::size_t u, const VolumeUsage& usage) const {
        return room(u) - static_cast<std::int64_t>(usage.bytes(cluster(u)));
    }

    bool open_volume();
    void add_part(std::size_t file, std::uint64_t offset, std::uint64_t length);
    bool place(std::size_t file, bool fresh, std::size_t* first_volume);
    bool walk();
    bool close_set();
};

bool Builder::open_volume() {
    const std::size_t u = a_.plan.volumes.size();
    if (u >= max_planned_volumes) {
        a_.plan.fault = PlanFault::too_few_volumes;
        a_.plan.needed = u + 1;
        return false;
    }
    a_.plan.volumes.emplace_back();
    a_.content.push_back(SetVolume{static_cast<int>(u + 1), true, false, {}});
    a_.content.back().add({std::string(volume_marker), marker_text(u + 1).size() + 1, -1});
    VolumeUsage usage;
    usage.add_file(volume_marker, marker_text(u + 1).size() + 1, cluster(u));
    usage_.push_back(usage);
    // A volume that cannot take one cluster of a file besides its folder and
    // marker would be asked for in vain.
    if (free_after(u, usage) < static_cast<std::int64_t>(cluster(u))) {
        a_.plan.fault = PlanFault::volume_too_small;
        return false;
    }
    return true;
}

void Builder::add_part(std::size_t file, std::uint64_t offset, std::uint64_t length) {
    const std::size_t u = w();
    usage_[u].add_file(in_.files[file].name, length, cluster(u));
    a_.plan.volumes[u].parts.push_back({file, offset, length});
    a_.content[u].add({in_.files[file].name, length, static_cast<int>(a_.parts.size())});
    a_.parts.push_back({file, offset, length});
}

// Writes one copy of `file` from the current volume on (from a fresh one
// when asked), continuing it over as many volumes as it needs.
bool Builder::place(std::size_t file, bool fresh, std::size_t* first_volume) {
    if (fresh && !open_volume()) return false;
    const SourceFile& source = in_.files[file];
    std::uint64_t offset = 0;
    *first_volume = none;
    for (;;) {
        const std::size_t u = w();
        VolumeUsage trial = usage_[u];
        trial.add_file(source.name, 0, cluster(u));
        const std::int64_t free = free_after(u, trial);
        const std::uint64_t fits = free < 0 ? 0 : static_cast<std::uint64_t>(free) / cluster(u) * cluster(u);
        const std::uint64_t take = std::min(source.size - offset, fits);
        if (free >= 0 && (take > 0 || source.size == 0)) {
            if (*first_volume == none) *first_volume = u;
            add_part(file, offset, take);
            offset += take;
            if (offset == source.size) return true;
        }
        if (!open_volume()) return false;
    }
}

// The walk, with the restore's own steps alongside: `v` is the volume the
// restore has in the drive, `last_name` its last_file.
bool Builder::walk() {
    std::size_t v = 0;
    std::string last_name = in_.files[0].name;
    std::size_t movable = none;  // the mention whose copy began on volume v
    for (std::size_t j = 0; j < in_.mentions.size(); ++j) {
        const PlanMention& m = in_.mentions[j];
        if (!m.stays) continue;
        if (equal_no_case(m.looked_for, last_name) || equal_no_case(saved_form_of(m.looked_for), last_name)) continue;
        const SetFile* there = a_.content[v].find(m.looked_for);
        if (there == nullptr) there = a_.content[v].find(saved_form_of(m.looked_for));
        if (there != nullptr) {
            const bool whole = there->tag >= 0 && a_.parts[there->tag].file == static_cast<std::size_t>(m.file) &&
                               a_.parts[there->tag].length == in_.files[m.file].size;
            if (whole && w() == v) {
                last_name = there->name;  // the restore copies it again from here
                movable = none;
                continue;
            }
            if (movable != none && c_.fresh_before.count(movable) == 0) {
                a_.retry = c_;
                a_.retry->fresh_before.insert(movable);
            } else {
                a_.plan.fault = PlanFault::cannot_lay_out;
                a_.plan.detail = m.looked_for;
            }
            return false;
        }
        if (!place(static_cast<std::size_t>(m.file), c_.fresh_before.count(j) > 0, &v)) return false;
        last_name = in_.files[m.file].name;
        movable = j;
    }
    return true;
}

bool Builder::close_set() {
    const std::size_t u = w();
    usage_[u].add_file(end_marker, 0, cluster(u));
    if (free_after(u, usage_[u]) < 0) {
        a_.retry = c_;
        a_.retry->held_back[u] += cluster(u);
        return false;
    }
    a_.plan.volumes[u].last = true;
    a_.content[u].last = true;
    a_.content[u].add({std::string(end_marker), 0, -1});
    for (std::size_t k = 0; k < a_.plan.volumes.size(); ++k) a_.plan.volumes[k].used = usage_[k].bytes(cluster(k));
    return true;
}

Attempt Builder::run() {
    if (!open_volume()) return std::move(a_);
    VolumeUsage trial = usage_[0];
    trial.add_file(in_.files[0].name, in_.files[0].size, cluster(0));
    if (free_after(0, trial) < 0) {
        a_.plan.fault = PlanFault::bill_too_big;
        return std::move(a_);
    }
    add_part(0, 0, in_.files[0].size);
    if (walk()) close_set();
    return std::move(a_);
}

// True when the restore, reading the planned set, gets every file it copies
// back whole: its last copy's parts follow on from one another to its size.
bool restores_whole(const PlanInput& in, const Attempt& a) {
    std::vector<ReaderMention> mentions;
    for (const PlanMention& m : in.mentions) mentions.push_back({m.looked_for, m.stays});
    const SetReading reading = read_set(a.content, in.files[0].name, mentions);
    if (!reading.complete || !reading.problems.empty()) return false;
    std::map<std::size_t, const Handling*> final_copy;
    final_copy[0] = &reading.bill;
    for (std::size_t j = 0; j < in.mentions.size(); ++j) {
        const Handling& h = reading.mentions[j];
        if (h.outcome == Outcome::copied || h.outcome == Outcome::empty) final_copy[in.mentions[j].file] = &h;
        if (h.outcome == Outcome::missing) return false;
    }
    for (const auto& [file, handling] : final_copy) {
        std::uint64_t next = 0;
        for (const Part& part : handling->parts) {
            if (part.tag < 0 || a.parts[part.tag].file != file || a.parts[part.tag].offset != next) return false;
            next += a.parts[part.tag].length;
        }
        if (next != in.files[file].size) return false;
    }
    return true;
}

}  // namespace

std::string marker_text(std::size_t number) { return std::to_string(number) + "\n"; }

Plan plan_set(const PlanInput& input) {
    Plan failed;
    if (input.volumes.empty() || input.files.empty()) {
        failed.fault = PlanFault::volume_too_small;
        return failed;
    }
    Constraints constraints;
    // Each retry adds a fresh start before one mention or holds back one
    // more cluster of the final volume; neither can go on for ever.
    const std::size_t max_attempts = 2 * input.mentions.size() + 64;
    for (std::size_t attempt = 0; attempt < max_attempts; ++attempt) {
        Attempt a = Builder(input, constraints).run();
        if (a.retry) {
            constraints = *a.retry;
            continue;
        }
        Plan plan = std::move(a.plan);
        if (plan.fault != PlanFault::none) return plan;
        plan.needed = plan.volumes.size();
        if (!restores_whole(input, a)) {
            plan.fault = PlanFault::cannot_lay_out;
            plan.detail = "the planned set does not read back whole";
            return plan;
        }
        if (plan.needed > input.volumes.size()) plan.fault = PlanFault::too_few_volumes;
        return plan;
    }
    failed.fault = PlanFault::cannot_lay_out;
    failed.detail = "no layout found";
    return failed;
}

}  // namespace kor::korset
