// POSIX primitives of the shared worker pool (hosted/workers.cpp): a mutex,
// two condition variables, detached threads, and the cores of the process's
// affinity mask.
#include "platform/hosted/hosted.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace {
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t conds[2] = {PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER};

void *run(void *fn) {
    reinterpret_cast<void (*)()>(fn)();
    return nullptr;
}
} // namespace

namespace hosted {

void pool_lock() { pthread_mutex_lock(&lock); }
void pool_unlock() { pthread_mutex_unlock(&lock); }
void pool_wait(Cond c) { pthread_cond_wait(&conds[c], &lock); }
void pool_wake_all(Cond c) { pthread_cond_broadcast(&conds[c]); }
void pool_wake(Cond c, uint32_t n) {
    while (n--) pthread_cond_signal(&conds[c]);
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
