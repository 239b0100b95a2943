// The worker pool of the hosted builds: one smaller than the set of cores the
// process may run on, started on first use and kept for the run. The thread
// that waits for a batch runs jobs of it too, so a batch never has more
// threads than cores: a worker woken beside a busy caller would otherwise
// queue behind another worker on one core while the caller's core goes idle
// once it waits. The target gives the threads and a way to sleep on a word
// until it changes.
#include "contract/platform.h"
#include "platform/hosted/hosted.h"

#include <atomic>

namespace {

using namespace hosted;

// The batch under way, in one word so that a claim sees the count of the
// batch it claims from: the batch's number, its job count and the next job
// to claim. Jobs are claimed without a lock, one compare and swap each. The
// batch's function and context are set before its word is published and
// stay until every job of it has finished.
constexpr uint32_t FIELD = 24;
constexpr uint64_t FIELD_MASK = (uint64_t(1) << FIELD) - 1;
std::atomic<uint64_t> state{0};
std::atomic<uint32_t> finished{0};
work_fn batch_fn = nullptr;
void *batch_ctx = nullptr;
// What the sleeping threads wait on: published changes when a batch is
// published (or the pool quits), done when the last job of a batch has run.
std::atomic<uint32_t> published{0};
std::atomic<uint32_t> done{0};
std::atomic<bool> quit{false};
uint32_t threads = 0;
bool pool_up = false;
thread_local bool in_a_job = false;

uint32_t count_of(uint64_t s) { return uint32_t((s >> FIELD) & FIELD_MASK); }
uint32_t next_of(uint64_t s) { return uint32_t(s & FIELD_MASK); }

// The jobs of the batch left to claim.
uint32_t unclaimed() {
    uint64_t s = state.load(std::memory_order_acquire);
    return next_of(s) < count_of(s) ? count_of(s) - next_of(s) : 0;
}

// Threads woken up by the caller of a batch and by each worker that wakes
// for it while jobs remain beyond the one it takes: the wake-ups, each a
// system call that costs the waker a few microseconds, spread over the
// threads as a tree instead of all falling on the thread that loads.
constexpr uint32_t FAN_OUT = 2;

// Claims and runs jobs of the batch until none is left to claim.
void run_jobs() {
    for (;;) {
        uint64_t s = state.load(std::memory_order_acquire);
        uint32_t i = next_of(s), count = count_of(s);
        if (i >= count) return;
        if (!state.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel)) continue;
        in_a_job = true;
        batch_fn(batch_ctx, i);
        in_a_job = false;
        if (finished.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
            done.fetch_add(1, std::memory_order_release);
            pool_rouse(WORK_DONE, done, 1);
        }
    }
}

// A worker sleeps until a batch is published, takes jobs while some are
// left, and sleeps again. What it saw of published is read before it looks
// for jobs, so a batch published meanwhile cuts its sleep short.
void worker() {
    for (;;) {
        uint32_t seen = published.load(std::memory_order_acquire);
        if (quit.load(std::memory_order_acquire)) return;
        uint32_t left = unclaimed();
        if (!left) {
            pool_sleep(WORK_READY, published, seen);
            continue;
        }
        if (left > 1) pool_rouse(WORK_READY, published, left - 1 < FAN_OUT ? left - 1 : FAN_OUT);
        run_jobs();
    }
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

bool pool_idle() { return count_of(state.load(std::memory_order_acquire)) == 0 && !in_a_job; }

void pool_quit() {
    quit.store(true, std::memory_order_release);
    published.fetch_add(1, std::memory_order_release);
    pool_rouse(WORK_READY, published, ~uint32_t(0));
}
} // namespace hosted

uint32_t work_threads() {
    if (!threads) threads = pool_cores();
    return threads;
}

void work_start(work_fn fn, void *ctx, uint32_t count) {
    start_pool();
    // The last batch is over (work_wait saw every job finish): nothing
    // claims until the new word is published.
    batch_fn = fn;
    batch_ctx = ctx;
    finished.store(0, std::memory_order_relaxed);
    uint64_t number = (state.load(std::memory_order_relaxed) >> (2 * FIELD)) + 1;
    state.store(number << (2 * FIELD) | uint64_t(count) << FIELD, std::memory_order_release);
    // With one core there are no workers: the jobs wait for work_wait,
    // which runs them in order. Otherwise a few workers are woken (the
    // caller goes on loading meanwhile), and they wake others while jobs
    // remain: a batch of few jobs does not wake every thread only for most
    // to find nothing.
    if (work_threads() > 1 && count) {
        published.fetch_add(1, std::memory_order_release);
        pool_rouse(WORK_READY, published, count < FAN_OUT ? count : FAN_OUT);
    }
}

void work_wait() {
    start_pool();
    run_jobs();
    uint32_t count = count_of(state.load(std::memory_order_acquire));
    for (;;) {
        uint32_t seen = done.load(std::memory_order_acquire);
        if (finished.load(std::memory_order_acquire) >= count) break;
        pool_sleep(WORK_DONE, done, seen);
    }
    // No batch under way: the next one's word is published afresh.
    uint64_t s = state.load(std::memory_order_relaxed);
    state.store(s >> (2 * FIELD) << (2 * FIELD), std::memory_order_release);
}
