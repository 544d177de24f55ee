// The one translation of host error numbers into the catalogue's numbers.
#pragma once

namespace kor {

// The catalogues' numbers for a drive that holds no usable medium and for a
// letter that names no drive; the host layer answers with them directly.
constexpr int err_not_ready = 2823;
constexpr int err_not_valid = 2824;

enum class ErrnoContext { general, make_dir };

// ENOENT/ENOTDIR 2, E2BIG 7, ENOEXEC 8, EBADF 9, ENOMEM 12,
// EACCES/EPERM/EROFS/EISDIR/ENOTEMPTY/EBUSY 13 (EEXIST too when making a
// directory), EEXIST 17, EXDEV 18, EINVAL/ENAMETOOLONG 22, EMFILE/ENFILE 24,
// ENOSPC/EDQUOT 28, EIO 32, EDOM 33, ERANGE/EFBIG 34, EDEADLK 36, else 22.
int translate_errno(int host_errno, ErrnoContext context = ErrnoContext::general);

}  // namespace kor
