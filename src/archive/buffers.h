// The heap buffers a command owns for its run, and the ring of slots through
// which the add, extract and test commands read ahead while the workers pack
// or decode.
#pragma once
#include <stdint.h>

#include "archive/format.h"
#include "base/console.h"
#include "platform/platform.h"

namespace arc {

struct Buffers {
    uint8_t *in = nullptr;
    uint8_t *out = nullptr;
};

// Takes count (1 or 2) buffers of BUFFER_SIZE bytes, in then out; ends the run
// with status 4 when the heap cannot give them.
inline Buffers take_buffers(int count) {
    Buffers b;
    b.in = static_cast<uint8_t *>(mem_alloc(BUFFER_SIZE));
    if (b.in && count > 1) b.out = static_cast<uint8_t *>(mem_alloc(BUFFER_SIZE));
    if (!b.in || (count > 1 && !b.out)) {
        if (b.in) mem_free(b.in);
        complete(ST_MEMORY);
    }
    return b;
}

inline void give_back(Buffers &b) {
    if (b.in) mem_free(b.in);
    if (b.out) mem_free(b.out);
    b.in = b.out = nullptr;
}

// ---------------------------------------------------------------- slots
//
// A slot is one piece or block on its way through a command: the main thread
// reads it into the slot's in buffer, a job of a batch turns it into the out
// buffer, and the main thread writes it, always in the order it was read.

// Most jobs in one batch, and most slots a command holds.
constexpr uint32_t MAX_BATCH = 64;
constexpr uint32_t MAX_SLOTS = 2 * MAX_BATCH;

// Jobs per batch: two per worker, so that a slow block holds up little of a
// batch; 1 where there are no threads.
inline uint32_t batch_size() {
    uint32_t t = work_threads();
    if (t < 2) return 1;
    return t > MAX_BATCH / 2 ? MAX_BATCH : 2 * t;
}

// Takes the slots: a table of wanted slots (S is a plain struct with the
// buffer pointers in and out), each with two buffers of BUFFER_SIZE bytes.
// With one slot wanted, or when the heap cannot give the table or all of its
// buffers, the caller's own `one` is the only slot: exactly the two buffers
// of a command without reading ahead. Ends the run with status 4 when not
// even those can be had. Returns the table and sets *count.
template <class S> S *take_slots(uint32_t wanted, S &one, uint32_t *count) {
    one = S{};
    if (wanted > 1) {
        S *table = static_cast<S *>(mem_alloc(uint32_t(sizeof(S)) * wanted));
        uint32_t got = 0;
        if (table) {
            for (; got < wanted; ++got) {
                table[got] = S{};
                table[got].in = static_cast<uint8_t *>(mem_alloc(BUFFER_SIZE));
                table[got].out = table[got].in ? static_cast<uint8_t *>(mem_alloc(BUFFER_SIZE)) : nullptr;
                if (!table[got].out) {
                    if (table[got].in) mem_free(table[got].in);
                    break;
                }
            }
            if (got == wanted) {
                *count = wanted;
                return table;
            }
            while (got) {
                --got;
                mem_free(table[got].in);
                mem_free(table[got].out);
            }
            mem_free(table);
        }
    }
    Buffers b = take_buffers(2);
    one.in = b.in;
    one.out = b.out;
    *count = 1;
    return &one;
}

// Gives back what take_slots took. No job may be running on the slots.
template <class S> void give_slots(S *slots, uint32_t count, S &one) {
    if (!slots) return;
    for (uint32_t i = 0; i < count; ++i) {
        if (slots[i].in) mem_free(slots[i].in);
        if (slots[i].out) mem_free(slots[i].out);
        slots[i].in = slots[i].out = nullptr;
    }
    if (slots != &one) mem_free(slots);
}

// The order of the slots: from head on, `ready` slots whose jobs have run
// (the next to be written is head), `busy` slots of the batch under way, and
// `queued` slots read but not yet handed to the workers; the rest are free.
// One batch is under way at a time.
struct Ring {
    uint32_t size = 1;       // slots
    uint32_t batch = 1;      // most jobs in one batch
    uint32_t head = 0;
    uint32_t ready = 0, busy = 0, queued = 0;
    uint32_t base = 0;       // slot of the batch's job 0
    work_fn fn = nullptr;    // the job: fn(ctx, i) works on slot ring_job_slot(i)
    void *ctx = nullptr;
};

inline void ring_init(Ring &r, uint32_t size, uint32_t batch, work_fn fn, void *ctx) {
    r = Ring{};
    r.size = size;
    r.batch = batch < size ? batch : size;
    r.fn = fn;
    r.ctx = ctx;
}

inline uint32_t ring_at(const Ring &r, uint32_t k) {
    uint32_t i = r.head + k;
    return i >= r.size ? i - r.size : i;
}

// The slot that job i of the batch under way works on.
inline uint32_t ring_job_slot(const Ring &r, uint32_t i) {
    uint32_t s = r.base + i;
    return s >= r.size ? s - r.size : s;
}

// True when another slot may be read now: a free slot, and no more queued
// than one batch takes (so reading does not run far ahead of the workers).
inline bool ring_can_read(const Ring &r) {
    return r.ready + r.busy + r.queued < r.size && r.queued < r.batch;
}

// The slot the next read fills; ring_read_done queues it.
inline uint32_t ring_next_free(const Ring &r) { return ring_at(r, r.ready + r.busy + r.queued); }
inline void ring_read_done(Ring &r) { ++r.queued; }

// Waits for the batch under way, if any: its slots become ready.
inline void ring_wait(Ring &r) {
    if (!r.busy) return;
    work_wait();
    r.ready += r.busy;
    r.busy = 0;
}

// Hands the queued slots (one batch at most) to the workers, unless a batch
// is under way or nothing is queued.
inline void ring_start(Ring &r) {
    if (r.busy || !r.queued) return;
    uint32_t n = r.queued < r.batch ? r.queued : r.batch;
    r.base = ring_at(r, r.ready);
    r.busy = n;
    r.queued -= n;
    work_start(r.fn, r.ctx, n);
}

// The head slot has been written: it is free again.
inline void ring_pop(Ring &r) {
    r.head = ring_at(r, 1);
    --r.ready;
}

// Drops every slot behind the head (waiting for the batch under way first),
// so that reading starts again right behind it.
inline void ring_drop_behind_head(Ring &r) {
    ring_wait(r);
    r.ready = r.ready ? 1 : 0;
    r.queued = 0;
}

} // namespace arc
