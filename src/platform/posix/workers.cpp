// POSIX worker threads: a pool one smaller than the set of cores the process
// may run on (its affinity mask), started on first use and kept for the run.
// The thread that waits for a batch runs jobs of it too, so a batch never has
// more threads than cores: a worker woken beside a busy caller would
// otherwise queue behind another worker on one core while the caller's core
// goes idle once it waits.
#include "platform/platform.h"
#include "platform/posix/posix.h"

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
thread_local bool in_job = false;

// Runs the batch's next job; called and returns with the lock held.
void run_one() {
    uint32_t i = next_index++;
    work_fn fn = batch_fn;
    void *ctx = batch_ctx;
    pthread_mutex_unlock(&lock);
    in_job = true;
    fn(ctx, i);
    in_job = false;
    pthread_mutex_lock(&lock);
    if (++finished == batch_count) pthread_cond_broadcast(&work_done);
}

void *worker(void *) {
    pthread_mutex_lock(&lock);
    for (;;) {
        while (next_index >= batch_count) pthread_cond_wait(&work_ready, &lock);
        run_one();
    }
    return nullptr;
}

void start_pool() {
    if (pool_started) return;
    pool_started = true;
    uint32_t n = work_threads();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    for (uint32_t i = 1; i < n; ++i) {
        pthread_t t;
        if (pthread_create(&t, &attr, worker, nullptr) != 0) break;
    }
    pthread_attr_destroy(&attr);
}

} // namespace

bool posix_in_job() { return in_job; }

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
    next_index = 0;
    // With one core there are no workers: the jobs wait for work_wait,
    // which runs them in order.
    if (work_threads() > 1) pthread_cond_broadcast(&work_ready);
    pthread_mutex_unlock(&lock);
}

void work_wait() {
    pthread_mutex_lock(&lock);
    while (next_index < batch_count) run_one();
    while (finished < batch_count) pthread_cond_wait(&work_done, &lock);
    batch_count = 0;
    next_index = 0;
    pthread_mutex_unlock(&lock);
}
