// POSIX primitives of the shared worker pool (hosted/workers.cpp): sleeping
// on a word through the futex calls, detached threads, and the cores of the
// process's affinity mask.
#include "platform/hosted/hosted.h"

#include <climits>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
void *run(void *fn) {
    reinterpret_cast<void (*)()>(fn)();
    return nullptr;
}

// The word as the futex calls take it: a lock-free atomic of 32 bits is laid
// out as the plain value.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
uint32_t *address(std::atomic<uint32_t> &word) { return reinterpret_cast<uint32_t *>(&word); }
} // namespace

namespace hosted {

void pool_sleep(Cond, std::atomic<uint32_t> &word, uint32_t seen) {
    // Returns at once where the word no longer holds seen; a signal or a
    // wake-up for nothing returns too, and the caller looks again.
    syscall(SYS_futex, address(word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void pool_rouse(Cond, std::atomic<uint32_t> &word, uint32_t n) {
    syscall(SYS_futex, address(word), FUTEX_WAKE_PRIVATE, n > uint32_t(INT_MAX) ? INT_MAX : int(n), nullptr, nullptr, 0);
}

bool pool_spawn(void (*fn)()) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t t;
    bool ok = pthread_create(&t, &attr, run, reinterpret_cast<void *>(fn)) == 0;
    pthread_attr_destroy(&attr);
    return ok;
}

uint32_t pool_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return uint32_t(CPU_COUNT(&set));
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? uint32_t(n) : 1;
}

// The threads are left to the process exit.
void pool_started() {}

} // namespace hosted
