// Preloaded into keelfill by the tests, this makes every thread start fail as it does in a process that has used
// up its threads (RLIMIT_NPROC), except the threads Qt starts for itself: Qt's painting waits for its helpers and
// would hang, which is not what is being tested.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <pthread.h>
#include <string.h>

typedef int (*Create)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static int startedByQt(void) {
    void* frames[8];
    const int count = backtrace(frames, 8);
    for (int i = 1; i < count; ++i) {
        Dl_info info;
        if (dladdr(frames[i], &info) && info.dli_fname && strstr(info.dli_fname, "libQt6"))
            return 1;
    }
    return 0;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
    if (!startedByQt())
        return EAGAIN;
    const Create real = (Create)dlsym(RTLD_NEXT, "pthread_create");
    return real ? real(thread, attributes, start, argument) : EAGAIN;
}
