// The worker pool of the hosted builds: one smaller than the set of cores the
// process may run on, started on first use and kept for the run. The thread
// that waits for a batch runs jobs of it too, so a batch never has more
// threads than cores: a worker woken beside a busy caller would otherwise
// queue behind another worker on one core while the caller's core goes idle
// once it waits. The target gives the lock, the conditions and the threads.
#include "contract/platform.h"
#include "platform/hosted/hosted.h"

#include <atomic>

namespace {

using namespace hosted;

// The batch under way: its jobs are claimed without the lock, one compare
// and swap each, so that a batch of many small jobs costs the lock and a
// wake-up per batch and per sleeping thread, not per job. state holds the
// batch's number (high half) and the next job to claim (low half); the
// batch's function, context and count are set before its number is
// published and stay until every job of it has finished.
std::atomic<uint64_t> state{0};
std::atomic<uint32_t> finished{0};
work_fn batch_fn = nullptr;
void *batch_ctx = nullptr;
std::atomic<uint32_t> batch_count{0};
uint32_t threads = 0;
bool pool_up = false;
bool quit = false;   // under the lock
thread_local bool in_a_job = false;

// The jobs of the batch left to claim.
uint32_t unclaimed() {
    uint64_t s = state.load(std::memory_order_acquire);
    uint32_t count = batch_count.load(std::memory_order_acquire);
    return uint32_t(s) < count ? count - uint32_t(s) : 0;
}

bool claimable() { return unclaimed() != 0; }

// Threads woken up by the caller of a batch and by each worker that wakes
// for it while jobs remain beyond the one it takes: the wake-ups, each a
// system call that costs the waker a few microseconds, spread over the
// threads as a tree instead of all falling on the thread that loads.
constexpr uint32_t FAN_OUT = 2;

// Claims and runs jobs of the batch until none is left to claim. Called
// without the lock.
void run_jobs() {
    for (;;) {
        uint64_t s = state.load(std::memory_order_acquire);
        uint32_t i = uint32_t(s), count = batch_count.load(std::memory_order_acquire);
        if (i >= count) return;
        if (!state.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel)) continue;
        in_a_job = true;
        batch_fn(batch_ctx, i);
        in_a_job = false;
        if (finished.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
            pool_lock();
            pool_wake_all(WORK_DONE);
            pool_unlock();
        }
    }
}

void worker() {
    pool_lock();
    for (;;) {
        while (!quit && !claimable()) pool_wait(WORK_READY);
        if (quit) break;
        uint32_t more = unclaimed() - 1;
        if (more) pool_wake(WORK_READY, more < FAN_OUT ? more : FAN_OUT);
        pool_unlock();
        run_jobs();
        pool_lock();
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

bool pool_idle() { return batch_count.load(std::memory_order_acquire) == 0 && !in_a_job; }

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
    // The last batch is over (work_wait saw every job finish): nothing
    // claims until the new number is published.
    batch_count.store(0, std::memory_order_release);
    batch_fn = fn;
    batch_ctx = ctx;
    finished.store(0, std::memory_order_release);
    batch_count.store(count, std::memory_order_release);
    uint64_t next = ((state.load(std::memory_order_relaxed) >> 32) + 1) << 32;
    state.store(next, std::memory_order_release);
    // With one core there are no workers: the jobs wait for work_wait,
    // which runs them in order. Otherwise a few workers are woken (the
    // caller goes on loading meanwhile), and they wake others while jobs
    // remain: a batch of few jobs does not wake every thread only for most
    // to find nothing.
    if (work_threads() > 1 && count) pool_wake(WORK_READY, count < FAN_OUT ? count : FAN_OUT);
    pool_unlock();
}

void work_wait() {
    start_pool();
    run_jobs();
    pool_lock();
    while (finished.load(std::memory_order_acquire) < batch_count.load(std::memory_order_acquire))
        pool_wait(WORK_DONE);
    batch_count.store(0, std::memory_order_release);
    pool_unlock();
}
