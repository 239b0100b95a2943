// The break as the hosted targets keep it: noted from wherever the target
// learns of it (a signal handler, a console control thread), acted on by the
// main thread at its next file or console call.
#include "platform/hosted/hosted.h"

#include <atomic>
#include <thread>

namespace {
std::atomic<void (*)(uint16_t)> break_handler{nullptr};
std::atomic<int> break_pending{0};
std::atomic<int> output_failed{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler sets it");
std::thread::id main_thread;
} // namespace

namespace hosted {

void break_arm(void (*handler)(uint16_t)) {
    main_thread = std::this_thread::get_id();
    break_handler = handler;
}

bool break_note() { return break_pending.exchange(1) != 0; }

void break_note_output() {
    output_failed = 1;
    break_pending = 1;
}

uint16_t break_status() { return output_failed ? 3 : 100; }

// The handler runs on the main thread only, and never inside a job the main
// thread runs while it waits for a batch: the clean-up waits for the batch
// itself. A break noticed elsewhere stays pending for the main thread's next
// call.
void poll_break() {
    if (!break_pending.load(std::memory_order_relaxed) || std::this_thread::get_id() != main_thread || in_job())
        return;
    // The handler's own output must not re-enter.
    if (void (*h)(uint16_t) = break_handler.exchange(nullptr)) h(break_status());
}

} // namespace hosted
