/*
 * Copies the configuration line by line from one open file to another, rewriting the statements
 * that need it and adding the missing ones at the end. write_updated_config passes each line to
 * updated_line, which applies the rule of its keyword; the rules also set flags in
 * installer.config and installer.media. missing_config_lines turns flags still unset into new
 * lines, so its answer is complete only after the last line has been read. No flag is cleared
 * here, so what an earlier step set still counts.
 */
#include "storykit/config_pass.h"

#include <algorithm>
#include <string_view>

#include "storykit/config_text.h"
#include "storykit/config_update.h"
#include "storykit/media_dir.h"
#include "storykit/text_helpers.h"

namespace kor::storykit {

namespace {

// What a statement's rule makes of its line.
struct Rewrite {
    // A rule that returns the default leaves its line as it is; `replace` without `changed` is a
    // LIBPATH rebuilt with nothing added.
    bool replace = false;  // `text` takes the line's place
    bool changed = false;  // and that is a change of the configuration
    std::string text;
};

// The DLL directory belongs in the configuration only when the media
// directory was chosen; without it media_dll_dir is empty.
bool dll_dir_wanted(const Installer& installer) {
    const Settings& s = installer.settings;
    return (s.video_option || s.serial_option) && installer.media.selected;
}

// REQUIRES: `line` is not empty, as back() is read first. "LIBPATH=C:\A;" with the entry C:\S
// becomes "LIBPATH=C:\A;C:\S;", without a doubled semicolon.
void append_entry(std::string& line, std::string_view entry) {
    if (line.back() != ';') line.push_back(';');
    line += entry;
    line.push_back(';');
}

void note_driver(Installer& installer, std::string_view path) {
    std::string_view file = driver_file_name(path);
    ConfigFlags& flags = installer.config;
    // Either of the two names stands for audio, so a line with SNDCARD.sys also keeps
    // missing_config_lines from adding SNDDRV_A.sys.
    if (same_text(file, "SNDCARD.sys") || same_text(file, "SNDDRV_A.sys")) {
        flags.audio_seen = true;
    } else if (same_text(file, "VIDCARD.sys")) {
        flags.video_seen = true;
    } else if (same_text(file, "SERPT.sys")) {
        flags.serial_seen = true;
    }
}

Rewrite iopl_rule(Installer& installer, Tokens& tokens) {
    // Set whatever the value is: a line with another value is replaced on the spot, and a second
    // IOPL line must not be added at the end.
    installer.config.iopl_seen = true;
    if (same_text(next_token(tokens, name_delimiters), "YES")) return {};
    return {true, true, "IOPL=YES\n"};
}

Rewrite libpath_rule(Installer& installer, Tokens& tokens) {
    ConfigFlags& flags = installer.config;
    const MediaChoice& media = installer.media;
    const std::string& system_dir = installer.settings.system_dir;
    flags.libpath_seen = true;
    Rewrite r{true, false, "LIBPATH="};
    for (std::string_view entry = next_token(tokens, entry_delimiters); !entry.empty();
         entry = next_token(tokens, entry_delimiters)) {
        if (same_text(entry, system_dir)) flags.system_dir_listed = true;
        if (same_text(entry, media.media_dll_dir)) flags.dll_dir_listed = true;
        r.text += entry;
        r.text.push_back(';');
    }
    if (!flags.system_dir_listed) {
        append_entry(r.text, system_dir);
        r.changed = true;
    }
    if (!flags.dll_dir_listed && dll_dir_wanted(installer)) {
        append_entry(r.text, media.media_dll_dir);
        r.changed = true;
    }
    r.text.push_back('\n');
    return r;
}

Rewrite path_rule(Installer& installer, Tokens& tokens) {
    const std::string& system_dir = installer.settings.system_dir;
    installer.config.path_seen = true;
    // The system directory goes first here, where LIBPATH gets it last. With C:\S and the entries
    // C:\A and C:\B this gives "SET PATH=C:\S;C:\A;C:\B;". If C:\S turns up among the entries, the
    // text built so far is dropped and the line stays.
    Rewrite r{true, true, "SET PATH=" + system_dir + ";"};
    for (std::string_view entry = next_token(tokens, entry_delimiters); !entry.empty();
         entry = next_token(tokens, entry_delimiters)) {
        if (same_text(entry, system_dir)) return {};
        r.text += entry;
        r.text.push_back(';');
    }
    r.text.push_back('\n');
    return r;
}

Rewrite set_rule(Installer& installer, Tokens& tokens) {
    std::string_view name = next_token(tokens, name_delimiters);
    if (same_text(name, "PATH")) return path_rule(installer, tokens);
    if (same_text(name, "MMEDIA")) {
        // Counted as the pre-scan counts it, so that a line naming no usable
        // directory gets a usable SET MMEDIA= after it.
        std::string_view value = next_token(tokens, entry_delimiters);
        if (media_value_counts(value, installer.settings.install_mode)) installer.media.mmedia_found = true;
    }
    return {};
}

// The rule of the line's first token; sets the flags the line stands for.
Rewrite apply_rule(Installer& installer, std::string_view line) {
    Tokens tokens{line};
    std::string_view keyword = next_token(tokens, keyword_delimiters);
    if (same_text(keyword, "DEVICE")) {
        note_driver(installer, next_token(tokens, name_delimiters));
        return {};
    }
    if (same_text(keyword, "IOPL")) return iopl_rule(installer, tokens);
    if (same_text(keyword, "LIBPATH")) return libpath_rule(installer, tokens);
    if (same_text(keyword, "SET")) return set_rule(installer, tokens);
    return {};
}

// The text that stands for one line in the new version.
std::string updated_line(Installer& installer, const ConfigLine& line) {
    // The argument is one more than the limit, so that a result of exactly max_expanded_line
    // characters still fits while a longer one can be told from it.
    std::string expanded = expand_tabs(line.head, max_expanded_line + 1);
    bool fits = line.rest.empty() && expanded.size() <= max_expanded_line;
    // The cut text serves only the rule, so that a line too long to rewrite still sets its flags;
    // what is written for it is the whole original, head and rest.
    if (!fits) expanded.resize(std::min(expanded.size(), max_expanded_line));
    Rewrite r = apply_rule(installer, expanded);
    // A change that cannot be written leaves the line as it was; the
    // closing messages then tell the user to make it by hand.
    const bool kept = !fits || (r.replace && r.text.size() > max_expanded_line);
    if (kept && r.changed) installer.config.manual_change_needed = true;
    if (!fits) return line.head + line.rest;
    if (!r.replace || kept) return expanded;
    if (r.changed) installer.config.config_changed = true;
    return r.text;
}

}  // namespace

std::vector<std::string> missing_config_lines(const Installer& installer) {
    const Settings& s = installer.settings;
    const ConfigFlags& flags = installer.config;
    const MediaChoice& media = installer.media;
    std::vector<std::string> lines;
    if (!flags.iopl_seen) lines.push_back("IOPL=YES\n");
    if (!flags.audio_seen && s.audio_option) {
        lines.push_back(build_config_line("DEVICE=", s.system_dir, "SNDDRV_A.sys"));
    }
    if (!flags.libpath_seen) {
        std::string value = s.system_dir;
        if (dll_dir_wanted(installer)) value += ";" + media.media_dll_dir + ";";
        lines.push_back(build_config_line("LIBPATH=", value, ""));
    }
    if (!flags.path_seen) lines.push_back(build_config_line("SET PATH=", s.system_dir, ""));
    // The lines below name places on the chosen media drive or directory and need a selection;
    // those gathered above are returned in either case.
    if (!s.media_wanted || !media.selected) return lines;
    if (!flags.serial_seen && s.serial_option) {
        lines.push_back(build_config_line("DEVICE=", join_path(media.media_drive, "OS2\\", ""), "SERPT.sys"));
    }
    if (!flags.video_seen && s.video_option) {
        std::string dir = join_path(media.media_drive, media.media_name, "");
        lines.push_back(build_config_line("DEVICE=", dir, "VIDCARD.sys"));
    }
    if (!media.mmedia_found) lines.push_back(build_config_line("SET MMEDIA=", media.media_dir, ""));
    return lines;
}

int write_updated_config(Installer& installer, DosFile& in, DosFile& out) {
    bool line_open = false;  // the last line written has no line end
    ConfigLine line;
    for (;;) {
        if (int rc = read_config_line(in, &line)) return rc;
        // An empty head ends the loop, so a blank line has to arrive with its line end in `head`.
        if (line.head.empty()) break;
        std::string text = updated_line(installer, line);
        if (int rc = file_write(out, text)) return rc;
        line_open = text.back() != '\n';
    }
    std::vector<std::string> missing = missing_config_lines(installer);
    if (missing.empty()) return 0;
    installer.config.config_changed = true;
    // Without this, a last line "SET X=1" lacking its line end would run into the first addition
    // as "SET X=1IOPL=YES".
    if (line_open) {
        if (int rc = file_write(out, "\n")) return rc;
    }
    for (const std::string& text : missing) {
        if (int rc = file_write(out, text)) return rc;
    }
    return 0;
}

}  // namespace kor::storykit
