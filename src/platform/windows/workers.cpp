// Windows primitives of the shared worker pool (hosted/workers.cpp): sleeping
// on a word as a condition variable under a slim reader/writer lock taken
// exclusively, and threads that are ended before the process exits, so that
// none is torn down inside a wait (wine reports that on standard error).
#include "platform/hosted/hosted.h"

#include <stdlib.h>
#include <windows.h>

namespace {
SRWLOCK lock = SRWLOCK_INIT;
CONDITION_VARIABLE conds[2] = {CONDITION_VARIABLE_INIT, CONDITION_VARIABLE_INIT};
HANDLE workers[64];          // an affinity mask names at most 64 processors
uint32_t worker_count = 0;

DWORD WINAPI run(LPVOID fn) {
    reinterpret_cast<void (*)()>(fn)();
    return 0;
}

// At exit, once no batch is under way: every worker leaves its wait and ends.
void stop_pool() {
    hosted::pool_quit();
    for (uint32_t i = 0; i < worker_count; ++i) {
        WaitForSingleObject(workers[i], INFINITE);
        CloseHandle(workers[i]);
    }
    worker_count = 0;
}
} // namespace

namespace hosted {

void pool_sleep(Cond c, std::atomic<uint32_t> &word, uint32_t seen) {
    AcquireSRWLockExclusive(&lock);
    if (word.load(std::memory_order_acquire) == seen) SleepConditionVariableSRW(&conds[c], &lock, INFINITE, 0);
    ReleaseSRWLockExclusive(&lock);
}

void pool_rouse(Cond c, std::atomic<uint32_t> &word, uint32_t n) {
    // The lock is passed through once the word has changed: a thread that
    // found the old value under it is in its wait by now, and is woken.
    (void)word;
    AcquireSRWLockExclusive(&lock);
    ReleaseSRWLockExclusive(&lock);
    if (n >= 64) WakeAllConditionVariable(&conds[c]);
    else
        while (n--) WakeConditionVariable(&conds[c]);
}

bool pool_spawn(void (*fn)()) {
    if (worker_count >= 64) return false;
    HANDLE t = CreateThread(nullptr, 0, run, reinterpret_cast<LPVOID>(fn), 0, nullptr);
    if (!t) return false;
    workers[worker_count++] = t;
    return true;
}

uint32_t pool_cores() {
    uint32_t n = 0;
    DWORD_PTR mine = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &mine, &system))
        for (; mine; mine &= mine - 1) ++n;
    if (!n) {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        n = si.dwNumberOfProcessors ? si.dwNumberOfProcessors : 1;
    }
    return n;
}

void pool_started() {
    if (worker_count) atexit(stop_pool);
}

} // namespace hosted
