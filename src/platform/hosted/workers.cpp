// The worker pool of the hosted builds: one smaller than the set of cores the
// process may run on, started on first use and kept for the run. The thread
// that waits for a batch runs jobs of it too, so a batch never has more
// threads than cores: a worker woken beside a busy caller would otherwise
// queue behind another worker on one core while the caller's core goes idle
// once it waits. The target gives the lock, the conditions and the threads.
#include "platform/platform.h"
#include "platform/hosted/hosted.h"

namespace {

using namespace hosted;

work_fn batch_fn = nullptr;
void *batch_ctx = nullptr;
uint32_t batch_count = 0;
uint32_t next_index = 0;
uint32_t finished = 0;
uint32_t threads = 0;
bool pool_up = false;
bool quit = false;
thread_local bool in_a_job = false;

// Runs the batch's next job; called and returns with the lock held.
void run_one() {
    uint32_t i = next_index++;
    work_fn fn = batch_fn;
    void *ctx = batch_ctx;
    pool_unlock();
    in_a_job = true;
    fn(ctx, i);
    in_a_job = false;
    pool_lock();
    if (++finished == batch_count) pool_wake_all(WORK_DONE);
}

void worker() {
    pool_lock();
    for (;;) {
        while (!quit && next_index >= batch_count) pool_wait(WORK_READY);
        if (quit) break;
        run_one();
    }
    pool_unlock();
}

void start_pool() {
    if (pool_up) return;
    pool_up = true;
    uint32_t n = work_threads();
    for (uint32_t i = 1; i < n; ++i)
        if (!pool_spawn(worker)) break;
    pool_started();
}

} // namespace

namespace hosted {
bool in_job() { return in_a_job; }

void pool_quit() {
    pool_lock();
    quit = true;
    pool_wake_all(WORK_READY);
    pool_unlock();
}
} // namespace hosted

uint32_t work_threads() {
    if (!threads) threads = pool_cores();
    return threads;
}

void work_start(work_fn fn, void *ctx, uint32_t count) {
    start_pool();
    pool_lock();
    batch_fn = fn;
    batch_ctx = ctx;
    batch_count = count;
    finished = 0;
    next_index = 0;
    // With one core there are no workers: the jobs wait for work_wait,
    // which runs them in order.
    if (work_threads() > 1) pool_wake_all(WORK_READY);
    pool_unlock();
}

void work_wait() {
    start_pool();
    pool_lock();
    while (next_index < batch_count) run_one();
    while (finished < batch_count) pool_wait(WORK_DONE);
    batch_count = 0;
    next_index = 0;
    pool_unlock();
}
