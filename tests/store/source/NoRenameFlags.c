// Preloaded into keelfill-seed by the tests, this makes every rename with flags fail as it does on a file system that
// takes none (FUSE, NFS): renameat2 with RENAME_NOREPLACE or RENAME_EXCHANGE says EINVAL, a plain one goes through.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>

typedef int (*Renameat2)(int, const char*, int, const char*, unsigned int);

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
    if (flags != 0) {
        errno = EINVAL;
        return -1;
    }
    const Renameat2 real = (Renameat2)dlsym(RTLD_NEXT, "renameat2");
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(fromFolder, from, toFolder, to, flags);
}
