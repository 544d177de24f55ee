#include "platform/core/errors.h"

#include <cerrno>

namespace kor {

int translate_errno(int e, ErrnoContext context) {
    switch (e) {
        case 0: return 0;
        case ENOENT:
        case ENOTDIR: return 2;
        case E2BIG: return 7;
        case ENOEXEC: return 8;
        case EBADF: return 9;
        case ENOMEM: return 12;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ENOTEMPTY:
        case EBUSY: return 13;
        // Making a directory that exists is "permission denied" on the
        // original system; elsewhere an existing name is "file exists".
        case EEXIST: return context == ErrnoContext::make_dir ? 13 : 17;
        case EXDEV: return 18;
        case EINVAL:
        case ENAMETOOLONG: return 22;
        case EMFILE:
        case ENFILE: return 24;
        case ENOSPC:
        case EDQUOT: return 28;
        case EIO: return 32;
        case EDOM: return 33;
        case ERANGE:
        case EFBIG: return 34;
        case EDEADLK: return 36;
        default: return 22;
    }
}

}  // namespace kor
