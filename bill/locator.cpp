/*
 * Builds application locators by stripping a path of its colon and separators, and finds the
 * directory a bill lies in. The two locator functions start from different paths but must agree on
 * the result, including the shorter form for names that begin with "_".
 */
#include "bill/locator.h"

#include <vector>

#include "common/ascii.h"

namespace kor::bill {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool has_drive(std::string_view path) { return path.size() >= 2 && path[1] == ':'; }

std::vector<std::string_view> components(std::string_view dir) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Runs one step past the end so that a last component without a trailing separator is still
    // stored; the size test comes first to keep dir[i] in range. Empty components are dropped,
    // which the front() calls on a part rely on.
    for (std::size_t i = 0; i <= dir.size(); ++i) {
        if (i == dir.size() || is_separator(dir[i])) {
            if (i > start) {
                parts.push_back(dir.substr(start, i - start));
            }
            start = i + 1;
        }
    }
    return parts;
}

}  // namespace

std::string locator_from_temp_name(std::string_view temp_name) {
    std::string result;
    for (std::size_t i = 0; i < temp_name.size(); ++i) {
        if (i != 1 && temp_name[i] != '\\') {
            result += temp_name[i];
        }
    }
    // "A:\_SYS.!" has become "A_SYS.!" here, and loses its ".!".
    if (result.size() >= 2 && result[1] == '_') {
        result.resize(result.size() - 2);
    } else {
        result += "ap";
    }
    return result;
}

std::string bill_directory(std::string_view bill_path) {
    const std::size_t last = bill_path.find_last_of("\\/");
    if (last == std::string_view::npos) {
        return has_drive(bill_path) ? std::string(bill_path.substr(0, 2)) : std::string();
    }
    return std::string(bill_path.substr(0, last));
}

std::string locator_from_bill_path(std::string_view bill_path, char current_drive) {
    char letter = current_drive;
    std::string_view rest = bill_path;
    if (has_drive(bill_path)) {
        letter = bill_path[0];
        rest = bill_path.substr(2);
    }
    const std::size_t last = rest.find_last_of("\\/");
    const std::string_view dir = last == std::string_view::npos ? std::string_view() : rest.substr(0, last);
    std::vector<std::string_view> parts = components(dir);
    // A "_" application keeps no extension in its locator, as the disk
    // transfer records it (its temporary name loses ".!" with the "_" rule).
    if (!parts.empty() && parts.front().front() == '_') {
        // The "_" is looked for in the first component but the extension is cut from the last:
        // "C:\_A\B.x\F" gives "C_AB".
        std::string_view& name = parts.back();
        const std::size_t dot = name.rfind('.');
        if (dot != std::string_view::npos) {
            name = name.substr(0, dot);
        }
    }
    std::string result(1, upper_ascii(letter));
    for (std::string_view part : parts) {
        result += part;
    }
    return result;
}

}  // namespace kor::bill
