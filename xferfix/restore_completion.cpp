#include "xferfix/restore_completion.h"

#include "common/path_parts.h"
#include "bill/bill_rewrite.h"
#include "common/copy_engine.h"
#include "platform/dos_files.h"

namespace kor::xferfix {

namespace {

constexpr int copy_source_missing = 2;
constexpr int msg_cannot_open_bill = 2618;

}  // namespace

std::string restored_bill_path(std::string_view source_bill, std::string_view target_bill) {
    const PathParts source = split_path(source_bill);
    const PathParts target = split_path(target_bill);
    return target.drive + target.dir + source.name + ".!";
}

int complete_restore(const Console& console, std::string_view source_bill, std::string_view target_bill) {
    Host& host = *console.host;
    const std::string restored = restored_bill_path(source_bill, target_bill);
    int rc = copy_file(host, target_bill, restored);
    if (rc != 0) {
        if (rc == copy_source_missing) {
            rc = msg_cannot_open_bill;
        }
        msg_line(console, rc, {restored});
        return 1;
    }
    file_delete(host, restored);  // a restored bill left behind does no harm
    return bill::rewrite_bill(console, target_bill, target_bill, bill::RewritePolicy::in_place) == 0 ? 0 : 1;
}

}  // namespace kor::xferfix
