// Windows worker threads: a pool one smaller than the set of processors the
// process may run on (its affinity mask), started on first use and kept for
// the run. The thread that waits for a batch runs jobs of it too, so a batch
// never has more threads than processors. The workers are ended before the
// process exits, so that none is torn down inside a wait (wine reports that on
// standard error).
#include "platform/platform.h"

#include <stdlib.h>
#include <windows.h>

namespace {

CRITICAL_SECTION lock;
CONDITION_VARIABLE work_ready = CONDITION_VARIABLE_INIT;
CONDITION_VARIABLE work_done = CONDITION_VARIABLE_INIT;

work_fn batch_fn = nullptr;
void *batch_ctx = nullptr;
uint32_t batch_count = 0;
uint32_t next_index = 0;
uint32_t finished = 0;
uint32_t threads = 0;
bool pool_started = false;
bool quit = false;
HANDLE workers[64];          // an affinity mask names at most 64 processors
uint32_t worker_count = 0;

// Runs the batch's next job; called and returns inside the lock.
void run_one() {
    uint32_t i = next_index++;
    work_fn fn = batch_fn;
    void *ctx = batch_ctx;
    LeaveCriticalSection(&lock);
    fn(ctx, i);
    EnterCriticalSection(&lock);
    if (++finished == batch_count) WakeAllConditionVariable(&work_done);
}

DWORD WINAPI worker(LPVOID) {
    EnterCriticalSection(&lock);
    for (;;) {
        while (!quit && next_index >= batch_count) SleepConditionVariableCS(&work_ready, &lock, INFINITE);
        if (quit) break;
        run_one();
    }
    LeaveCriticalSection(&lock);
    return 0;
}

// At exit, once no batch is under way: every worker leaves its wait and ends.
void stop_pool() {
    EnterCriticalSection(&lock);
    quit = true;
    WakeAllConditionVariable(&work_ready);
    LeaveCriticalSection(&lock);
    for (uint32_t i = 0; i < worker_count; ++i) {
        WaitForSingleObject(workers[i], INFINITE);
        CloseHandle(workers[i]);
    }
    worker_count = 0;
}

void start_pool() {
    if (pool_started) return;
    pool_started = true;
    InitializeCriticalSection(&lock);
    uint32_t n = work_threads();
    for (uint32_t i = 1; i < n && worker_count < 64; ++i) {
        HANDLE t = CreateThread(nullptr, 0, worker, nullptr, 0, nullptr);
        if (!t) break;
        workers[worker_count++] = t;
    }
    if (worker_count) atexit(stop_pool);
}

} // namespace

uint32_t work_threads() {
    if (threads) return threads;
    DWORD_PTR mine = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &mine, &system))
        for (; mine; mine &= mine - 1) ++threads;
    if (!threads) {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        threads = si.dwNumberOfProcessors ? si.dwNumberOfProcessors : 1;
    }
    return threads;
}

void work_start(work_fn fn, void *ctx, uint32_t count) {
    start_pool();
    EnterCriticalSection(&lock);
    batch_fn = fn;
    batch_ctx = ctx;
    batch_count = count;
    finished = 0;
    next_index = 0;
    // With one processor there are no workers: the jobs wait for work_wait,
    // which runs them in order.
    if (work_threads() > 1) WakeAllConditionVariable(&work_ready);
    LeaveCriticalSection(&lock);
}

void work_wait() {
    start_pool();
    EnterCriticalSection(&lock);
    while (next_index < batch_count) run_one();
    while (finished < batch_count) SleepConditionVariableCS(&work_done, &lock, INFINITE);
    batch_count = 0;
    next_index = 0;
    LeaveCriticalSection(&lock);
}
