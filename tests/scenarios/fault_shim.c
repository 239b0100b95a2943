/* A preloaded library for the fault scenarios: it changes one file while
 * the program reads it, at a chosen offset, as a failing disk or another
 * program would. The test build makes it (tests/CMakeLists.txt); the tests
 * preload it and set, in the environment:
 *   ZF_PATH    the file, by the end of its path (for instance "/b.bin")
 *   ZF_AT      the offset in that file at which the fault strikes: the first
 *              read() or pread() that starts at or beyond it, or with
 *   ZF_REACH   set, the first that reaches it (as a bad part of a disk
 *              fails every read that takes in its bytes), for a reader that
 *              reads ahead
 *   ZF_DO      what happens then:
 *                eio        this and every later read of the file fails (EIO)
 *                truncate   the file is cut to ZF_LEN bytes, then read
 *                grow       ZF_LEN bytes are appended, then it is read
 *                unlink     its name is removed, then it is read
 * Every other read passes through unchanged. Reads run one at a time, so
 * that a fault strikes every read at or beyond its offset alike, whichever
 * thread of the program reaches the file first.
 *   ZF_NO_TMPFILE  when set, a file system without unnamed files: every
 *              open with O_TMPFILE fails with EOPNOTSUPP. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static ssize_t (*real_read)(int, void *, size_t);
static int fired;
static pthread_mutex_t one_at_a_time = PTHREAD_MUTEX_INITIALIZER;

static int names_target(int fd, const char *want, char *path, size_t cap) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, cap - 1);
    if (n <= 0) return 0;
    path[n] = 0;
    /* A removed file reads back as "<path> (deleted)". */
    const char *tail = " (deleted)";
    size_t tl = strlen(tail);
    if ((size_t)n > tl && strcmp(path + n - tl, tail) == 0) path[n - tl] = 0, n -= (ssize_t)tl;
    size_t wl = strlen(want);
    return (size_t)n >= wl && strcmp(path + n - wl, want) == 0;
}

/* The fault, if it strikes a read of fd at offset at: -1 with errno set
 * when the read is to fail, else 0 (the file changed or not). */
static int strike(int fd, off_t at, size_t count) {
    const char *want = getenv("ZF_PATH"), *what = getenv("ZF_DO");
    char path[4096];
    if (!want || !what || !names_target(fd, want, path, sizeof path)) return 0;
    long long from = atoll(getenv("ZF_AT") ? getenv("ZF_AT") : "0");
    long long len = atoll(getenv("ZF_LEN") ? getenv("ZF_LEN") : "0");
    if (getenv("ZF_REACH") && count) at += (off_t)count - 1;   /* its last byte */
    if (at >= from && strcmp(what, "eio") == 0) {
        errno = EIO;
        return -1;
    }
    if (at >= from && !__atomic_exchange_n(&fired, 1, __ATOMIC_SEQ_CST)) {
        if (strcmp(what, "truncate") == 0) {
            if (truncate(path, (off_t)len) != 0) abort();
        } else if (strcmp(what, "grow") == 0) {
            int w = open(path, O_WRONLY | O_APPEND);
            char chunk[4096];
            memset(chunk, 'G', sizeof chunk);
            for (long long left = len; w >= 0 && left > 0;) {
                size_t n = left < (long long)sizeof chunk ? (size_t)left : sizeof chunk;
                if (write(w, chunk, n) != (ssize_t)n) abort();
                left -= (long long)n;
            }
            if (w < 0) abort();
            close(w);
        } else if (strcmp(what, "unlink") == 0) {
            if (unlink(path) != 0) abort();
        }
    }
    return 0;
}

ssize_t read(int fd, void *buf, size_t count) {
    if (!real_read) real_read = (ssize_t (*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
    pthread_mutex_lock(&one_at_a_time);
    ssize_t r = strike(fd, lseek(fd, 0, SEEK_CUR), count) < 0 ? -1 : real_read(fd, buf, count);
    pthread_mutex_unlock(&one_at_a_time);
    return r;
}

static ssize_t (*real_pread)(int, void *, size_t, off_t);

ssize_t pread(int fd, void *buf, size_t count, off_t offset) {
    if (!real_pread) real_pread = (ssize_t (*)(int, void *, size_t, off_t))dlsym(RTLD_NEXT, "pread");
    pthread_mutex_lock(&one_at_a_time);
    ssize_t r = strike(fd, offset, count) < 0 ? -1 : real_pread(fd, buf, count, offset);
    pthread_mutex_unlock(&one_at_a_time);
    return r;
}

ssize_t pread64(int fd, void *buf, size_t count, off_t offset) { return pread(fd, buf, count, offset); }

static int (*real_open)(const char *, int, ...);

int open(const char *path, int flags, ...) {
    if (!real_open) real_open = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open");
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = (mode_t)va_arg(ap, int);
        va_end(ap);
    }
    if ((flags & O_TMPFILE) == O_TMPFILE && getenv("ZF_NO_TMPFILE")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return real_open(path, flags, mode);
}

int open64(const char *path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = (mode_t)va_arg(ap, int);
        va_end(ap);
    }
    return open(path, flags, mode);
}
