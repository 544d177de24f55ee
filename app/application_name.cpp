/*
 * Checks application names, recognises application folders and maps between an application
 * directory and its bill's temporary name. That mapping is reversible, apart from case, only with
 * the extension present: A:\_SYS becomes A:\_SYS.!, which leads back to A:\_SYS.!ap.
 */
#include "app/application_name.h"

#include <algorithm>

#include "common/ascii.h"
#include "common/catalogue_a_ids.h"
#include "common/drive_checks.h"

namespace kor::app {

int check_name_syntax(std::string& text) {
    // Trimming comes first because the dot and colon tests below go by position.
    if (int result = trim_blanks(text); result != 0) return result;
    if (text.find_first_of("<>|()%+*?") != std::string::npos) return cat_a::msg_bad_name_syntax;
    if (!text.empty() && text[0] == '.') return cat_a::msg_bad_name_syntax;
    if (std::count(text.begin(), text.end(), '.') > 1) return cat_a::msg_bad_name_syntax;
    if (!starts_with_no_case(text, tape_prefix)) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == ':' && i != 1) return cat_a::msg_bad_name_syntax;
        }
    }
    return 0;
}

bool is_application_folder_name(std::string_view entry) {
    return ends_with_no_case(entry, application_extension) || (!entry.empty() && entry[0] == '_');
}

std::string temp_bill_name(const std::string& target_dir) {
    // Cutting three characters leaves the dot, so A:\MYAPP.!ap becomes A:\MYAPP. before the "!" is
    // added.
    if (ends_with_no_case(target_dir, application_extension)) return target_dir.substr(0, target_dir.size() - 3) + "!";
    std::string dir = target_dir;
    if (!dir.empty() && dir.back() == '.') dir.pop_back();
    return dir + ".!";
}

std::string directory_of_temp_bill(std::string_view temp_bill) { return std::string(temp_bill) + "ap"; }

}  // namespace kor::app
