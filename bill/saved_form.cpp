/*
 * Swaps the underscore after a path's last dot, even one in a directory name, for "!".
 */
#include "bill/saved_form.h"

namespace kor::bill {

int to_saved_form(std::string& path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos) {
        return 0;
    }
    if (dot + 1 < path.size() && path[dot + 1] == '_') {
        path[dot + 1] = '!';
        return 0;
    }
    return 1;
}

}  // namespace kor::bill
