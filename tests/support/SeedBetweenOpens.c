// Preloaded by the tests into a reader of the projection (keelfill, or a test program), this runs the containing
// application's stand-in between the reader's opens of vault files, or just after a listing of a tree's folder has
// begun, so that runs replace the projection at chosen points of a read however fast the read is. Each run ends before
// the reader goes on; opens and listings of other threads wait meanwhile. Inert unless KEEL_RUNS_TREE is set. The
// variables are read at every open, so a test program may change them:
//   KEEL_RUNS_TREE     the tree whose vault files and listings are counted ("business-autofill"), wherever its folder
//                      now lies
//   KEEL_RUNS_AT       the counted opens of its vault files that a run comes before ("1,2")
//   KEEL_RUNS_LISTED   the counted listings of its folder that a run comes after, once the listing is open and before
//                      anything is read from it ("1")
//   KEEL_RUNS_COMMAND  the run's program and arguments, one a line; "{}" in an argument stands for the run's number,
//                      counted from 1. Its output goes to /dev/null, and a run that fails is said on standard error.

#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

typedef int (*OpenAt)(int, const char*, int, ...);

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int opens;    // counted opens since the last reset
static int listings; // counted listings since the last reset
static int runs;     // runs made since the last reset

// The number of runs made since the last reset, for a test program that has this library preloaded.
__attribute__((visibility("default"))) int keel_runs_made(void) {
    pthread_mutex_lock(&lock);
    const int made = runs;
    pthread_mutex_unlock(&lock);
    return made;
}

// Counts opens and runs from zero again.
__attribute__((visibility("default"))) void keel_runs_reset(void) {
    pthread_mutex_lock(&lock);
    opens = listings = runs = 0;
    pthread_mutex_unlock(&lock);
}

// Whether `list` ("1,4,5") holds the number.
static int listed(const char* list, int number) {
    while (*list) {
        char* end = NULL;
        const long n = strtol(list, &end, 10);
        if (end == list)
            return 0;
        if (n == number)
            return 1;
        list = *end == ',' ? end + 1 : end;
    }
    return 0;
}

// The path of what `name` names relative to `folder` (`name` absent: the folder itself), as the kernel gives it: a
// folder removed meanwhile ends with " (deleted)". Empty when it cannot be told.
static void pathOf(int folder, const char* name, char* path, size_t size) {
    path[0] = '\0';
    if (!name || name[0] != '/') {
        char link[64];
        ssize_t n = -1;
        if (folder == AT_FDCWD) {
            if (getcwd(path, size))
                n = (ssize_t)strlen(path);
        } else {
            snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
            n = readlink(link, path, size - 1);
        }
        if (n < 0) {
            path[0] = '\0';
            return;
        }
        path[n] = '\0';
    }
    if (name)
        snprintf(path + strlen(path), size - strlen(path), "%s%s", name[0] == '/' ? "" : "/", name);
}

// Whether the path lies below the tree's folder, also when that folder has been removed meanwhile.
static int inTree(const char* path, const char* tree) {
    char within[NAME_MAX + 8], removed[NAME_MAX + 20];
    snprintf(within, sizeof within, "/%s/", tree);
    snprintf(removed, sizeof removed, "/%s (deleted)/", tree);
    return strstr(path, within) || strstr(path, removed);
}

// Whether the path is the tree's folder itself.
static int isTree(const char* path, const char* tree) {
    char end[NAME_MAX + 20];
    const size_t length = strlen(path);
    for (int removed = 0; removed < 2; ++removed) {
        snprintf(end, sizeof end, removed ? "/%s (deleted)" : "/%s", tree);
        const size_t n = strlen(end);
        if (length >= n && strcmp(path + length - n, end) == 0)
            return 1;
    }
    return 0;
}

// Runs the command for run `number` and waits for it.
static void runCommand(const char* command, int number) {
    char* text = strdup(command);
    char* argv[64];
    int numbered[64]; // the argument was made with the number, and is freed
    int argc = 0;
    for (char* line = strtok(text, "\n"); line && argc < 63; line = strtok(NULL, "\n"), ++argc) {
        char* hole = strstr(line, "{}");
        numbered[argc] = hole != NULL;
        argv[argc] = line;
        if (hole) {
            argv[argc] = malloc(strlen(line) + 16);
            sprintf(argv[argc], "%.*s%d%s", (int)(hole - line), line, number, hole + 2);
        }
    }
    argv[argc] = NULL;

    // The run's environment: this one without the library and its settings, so that the run is a plain one.
    size_t count = 0;
    while (environ[count])
        ++count;
    char** env = calloc(count + 1, sizeof *env);
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i)
        if (strncmp(environ[i], "LD_PRELOAD=", 11) != 0 && strncmp(environ[i], "KEEL_RUNS_", 10) != 0)
            env[kept++] = environ[i];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int status = -1;
    if (argc > 0 && posix_spawn(&pid, argv[0], &actions, NULL, argv, env) == 0)
        while (waitpid(pid, &status, 0) < 0)
            ;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fprintf(stderr, "keel runs between opens: run %d did not succeed (status %d)\n", number, status);
    posix_spawn_file_actions_destroy(&actions);
    free(env);
    for (int i = 0; i < argc; ++i)
        if (numbered[i])
            free(argv[i]);
    free(text);
}

// Counts what `name` names relative to `folder` when `matches` takes it for the tree's, and makes a run where the
// schedule in the variable `schedule` lists the count.
static void countAndRun(const char* schedule, int (*matches)(const char*, const char*), int* counted, int folder,
                        const char* name) {
    const char* tree = getenv("KEEL_RUNS_TREE");
    const char* at = getenv(schedule);
    const char* command = getenv("KEEL_RUNS_COMMAND");
    if (!tree || !at || !command)
        return;
    char path[PATH_MAX * 2];
    pathOf(folder, name, path, sizeof path);
    if (!matches(path, tree))
        return;
    pthread_mutex_lock(&lock);
    if (listed(at, ++*counted))
        runCommand(command, ++runs);
    pthread_mutex_unlock(&lock);
}

static void beforeOpen(int folder, const char* name, int flags) {
    if (!(flags & O_DIRECTORY))
        countAndRun("KEEL_RUNS_AT", inTree, &opens, folder, name);
}

static void listingBegun(int folder, const char* name) {
    countAndRun("KEEL_RUNS_LISTED", isTree, &listings, folder, name);
}

static int realOpenAt(const char* symbol, int folder, const char* name, int flags, mode_t mode) {
    const OpenAt real = (OpenAt)dlsym(RTLD_NEXT, symbol);
    return real(folder, name, flags, mode);
}

static mode_t modeOf(int flags, va_list arguments) {
    return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

__attribute__((visibility("default"))) int openat(int folder, const char* name, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    beforeOpen(folder, name, flags);
    return realOpenAt("openat", folder, name, flags, mode);
}

__attribute__((visibility("default"))) int openat64(int folder, const char* name, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    beforeOpen(folder, name, flags);
    return realOpenAt("openat64", folder, name, flags, mode);
}

__attribute__((visibility("default"))) int __openat_2(int folder, const char* name, int flags) {
    beforeOpen(folder, name, flags);
    return realOpenAt("openat", folder, name, flags, 0);
}

__attribute__((visibility("default"))) int __openat64_2(int folder, const char* name, int flags) {
    beforeOpen(folder, name, flags);
    return realOpenAt("openat64", folder, name, flags, 0);
}

__attribute__((visibility("default"))) DIR* opendir(const char* name) {
    typedef DIR* (*OpenDir)(const char*);
    DIR* listing = ((OpenDir)dlsym(RTLD_NEXT, "opendir"))(name);
    if (listing)
        listingBegun(AT_FDCWD, name);
    return listing;
}

__attribute__((visibility("default"))) DIR* fdopendir(int folder) {
    typedef DIR* (*FdOpenDir)(int);
    DIR* listing = ((FdOpenDir)dlsym(RTLD_NEXT, "fdopendir"))(folder);
    if (listing)
        listingBegun(folder, NULL);
    return listing;
}
