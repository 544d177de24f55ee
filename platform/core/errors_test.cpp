/*
 * Checks translate_errno against a table of host errors, calling it for each row once with the
 * default context and once with make_dir.
 */
#include "platform/core/errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace kor {
namespace {

TEST(TranslateErrno, EveryHostErrorHasItsCatalogueNumber) {
    struct Case {
        int host_errno;
        // The macro itself expands to a plain number, so the name is kept as text for failure
        // messages.
        const char* name;
        int general;
        int make_dir;
    };
    // EEXIST is the one row whose two columns differ, 17 and 13; a change that lets the context
    // affect another listed error fails here.
    const Case cases[] = {
        {ENOENT, "ENOENT", 2, 2},       {ENOTDIR, "ENOTDIR", 2, 2},
        {E2BIG, "E2BIG", 7, 7},         {ENOEXEC, "ENOEXEC", 8, 8},
        {EBADF, "EBADF", 9, 9},         {ENOMEM, "ENOMEM", 12, 12},
        {EACCES, "EACCES", 13, 13},     {EPERM, "EPERM", 13, 13},
        {EROFS, "EROFS", 13, 13},       {EISDIR, "EISDIR", 13, 13},
        {ENOTEMPTY, "ENOTEMPTY", 13, 13}, {EBUSY, "EBUSY", 13, 13},
        {EEXIST, "EEXIST", 17, 13},     {EXDEV, "EXDEV", 18, 18},
        {EINVAL, "EINVAL", 22, 22},     {ENAMETOOLONG, "ENAMETOOLONG", 22, 22},
        {EMFILE, "EMFILE", 24, 24},     {ENFILE, "ENFILE", 24, 24},
        {ENOSPC, "ENOSPC", 28, 28},     {EDQUOT, "EDQUOT", 28, 28},
        {EIO, "EIO", 32, 32},           {EDOM, "EDOM", 33, 33},
        {ERANGE, "ERANGE", 34, 34},     {EFBIG, "EFBIG", 34, 34},
        {EDEADLK, "EDEADLK", 36, 36},
        // Anything unlisted must still be a catalogue number, never the errno.
        {ELOOP, "ELOOP", 22, 22},       {ETIMEDOUT, "ETIMEDOUT", 22, 22},
        {ENOSYS, "ENOSYS", 22, 22},
    };
    for (const Case& c : cases) {
        // Leaving the context out also checks that the default argument is the general one.
        EXPECT_EQ(translate_errno(c.host_errno), c.general) << c.name;
        EXPECT_EQ(translate_errno(c.host_errno, ErrnoContext::make_dir), c.make_dir) << c.name << " (make dir)";
    }
}

}  // namespace
}  // namespace kor
