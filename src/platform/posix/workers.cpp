// POSIX worker threads: a pool as large as the set of cores the process may
// run on (its affinity mask), started on first use and kept for the run.
#include "platform/platform.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace {

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t work_ready = PTHREAD_COND_INITIALIZER;
pthread_cond_t work_done = PTHREAD_COND_INITIALIZER;

work_fn batch_fn = nullptr;
void *batch_ctx = nullptr;
uint32_t batch_count = 0;
uint32_t next_index = 0;
uint32_t finished = 0;
uint32_t threads = 0;
bool pool_started = false;

void *worker(void *) {
    pthread_mutex_lock(&lock);
    for (;;) {
        while (next_index >= batch_count) pthread_cond_wait(&work_ready, &lock);
        uint32_t i = next_index++;
        work_fn fn = batch_fn;
        void *ctx = batch_ctx;
        pthread_mutex_unlock(&lock);
        fn(ctx, i);
        pthread_mutex_lock(&lock);
        if (++finished == batch_count) pthread_cond_broadcast(&work_done);
    }
    return nullptr;
}

void start_pool() {
    if (pool_started) return;
    pool_started = true;
    uint32_t n = work_threads();
    if (n < 2) return;   // one core: the caller's thread runs the jobs
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    for (uint32_t i = 0; i < n; ++i) {
        pthread_t t;
        if (pthread_create(&t, &attr, worker, nullptr) != 0) break;
    }
    pthread_attr_destroy(&attr);
}

} // namespace

uint32_t work_threads() {
    if (threads) return threads;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) threads = uint32_t(CPU_COUNT(&set));
    if (!threads) {
        long n = sysconf(_SC_NPROCESSORS_ONLN);
        threads = n > 0 ? uint32_t(n) : 1;
    }
    return threads;
}

void work_start(work_fn fn, void *ctx, uint32_t count) {
    start_pool();
    pthread_mutex_lock(&lock);
    batch_fn = fn;
    batch_ctx = ctx;
    batch_count = count;
    finished = 0;
    // With one core the jobs wait for work_wait, which runs them in order.
    next_index = work_threads() < 2 ? count : 0;
    pthread_cond_broadcast(&work_ready);
    pthread_mutex_unlock(&lock);
}

void work_wait() {
    if (work_threads() < 2) {
        for (uint32_t i = 0; i < batch_count; ++i) batch_fn(batch_ctx, i);
        batch_count = 0;
        return;
    }
    pthread_mutex_lock(&lock);
    while (finished < batch_count) pthread_cond_wait(&work_done, &lock);
    batch_count = 0;
    next_index = 0;
    pthread_mutex_unlock(&lock);
}
