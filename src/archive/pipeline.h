// The pipeline of the add, extract and test commands. Items (the pieces of
// the files being added, the blocks of the archive being read) pass through
// three stages, each its own function of the command:
//
//   load   fills the next free slot: decides what the slot holds and reads
//          it (a piece of a file, a block of the archive). Main thread, in
//          order.
//   work   turns the slot's in buffer into its out buffer (packs a piece,
//          decodes a block). A job on the target's workers, many slots at
//          once, in any order; it touches nothing but its own slot.
//   take   hands the head slot on (writes the block, delivers the piece of
//          the file being extracted). Main thread, strictly in load order.
//
// The order is kept here, by the main thread alone: slots are loaded and
// taken in one order around a ring, and only the work stage leaves it. A
// stage that later moves to a thread of its own keeps that contract: the
// pipeline still decides which slot is loaded next and which is taken.
#pragma once
#include <stdint.h>

#include "archive/buffers.h"
#include "archive/format.h"
#include "base/console.h"
#include "platform/platform.h"

namespace arc {

// The buffers of one slot: in and out of BUFFER_SIZE bytes each, and the
// work stage's own scratch memory where the command asks for it (the
// encoder's table), so that no job shares anything with another.
struct SlotBuffers {
    uint8_t *in = nullptr;
    uint8_t *out = nullptr;
    void *scratch = nullptr;
};

// What a load did with the free slot it was given.
enum class Load : uint8_t {
    item,   // the slot holds the next item
    last,   // the slot holds an item that ends the run: nothing behind it is loaded
    none,   // the source has nothing more: the slot stays free
};

// The loading side of a pipeline.
enum class Feed : uint8_t {
    open,      // more items may follow
    ended,     // the source has nothing more
    stopped,   // an item that ends the run has been loaded
};

// The order of the slots: from head on, `ready` slots whose work has run
// (the next to be taken is head), `busy` slots of the batch under way, and
// `queued` slots loaded but not yet handed to the workers; the rest are free.
// One batch is under way at a time.
struct Ring {
    uint32_t size = 1;       // slots
    uint32_t batch = 1;      // most jobs in one batch
    uint32_t head = 0;
    uint32_t ready = 0, busy = 0, queued = 0;
    uint32_t base = 0;       // slot of the batch's job 0
};

// A pipeline over slots of type S (a struct derived from SlotBuffers). It
// must stay where pipe_begin found it until pipe_end.
template <class S> struct Pipeline {
    S *slots = nullptr;
    S one;                   // the only slot where there is no reading ahead
    uint32_t count = 0;
    Ring ring;
    Feed feed = Feed::open;
    void (*work)(void *ctx, S &slot) = nullptr;
    void *ctx = nullptr;
};

// Most jobs in one batch.
constexpr uint32_t MAX_BATCH = 64;

// Jobs per batch: two per worker, so that a slow item holds up little of a
// batch; 1 where there are no threads.
inline uint32_t batch_size() {
    uint32_t t = work_threads();
    if (t < 2) return 1;
    return t > MAX_BATCH / 2 ? MAX_BATCH : 2 * t;
}

namespace pipe_detail {

inline uint32_t ring_at(const Ring &r, uint32_t k) {
    uint32_t i = r.head + k;
    return i >= r.size ? i - r.size : i;
}

template <class S> void give(S &s) {
    if (s.in) mem_free(s.in);
    if (s.out) mem_free(s.out);
    if (s.scratch) mem_free(s.scratch);
    s.in = s.out = nullptr;
    s.scratch = nullptr;
}

template <class S> bool take(S &s, uint32_t scratch) {
    s = S{};
    s.in = static_cast<uint8_t *>(mem_alloc(BUFFER_SIZE));
    s.out = s.in ? static_cast<uint8_t *>(mem_alloc(BUFFER_SIZE)) : nullptr;
    s.scratch = s.out && scratch ? mem_alloc(scratch) : nullptr;
    if (s.out && (s.scratch || !scratch)) return true;
    give(s);
    return false;
}

template <class S> void job(void *ctx, uint32_t i) {
    Pipeline<S> &p = *static_cast<Pipeline<S> *>(ctx);
    uint32_t s = p.ring.base + i;
    p.work(p.ctx, p.slots[s >= p.ring.size ? s - p.ring.size : s]);
}

} // namespace pipe_detail

// Takes the slots: one per item in flight (two batches), each with its two
// buffers and scratch bytes of scratch memory; work(ctx, slot) is the work
// stage. With one slot wanted, or when the heap cannot give them all, the
// pipeline's own single slot is the only one: exactly the memory of a
// command without reading ahead. Ends the run with status 4 when not even
// that can be had.
template <class S>
void pipe_begin(Pipeline<S> &p, uint32_t scratch, void (*work)(void *ctx, S &slot), void *ctx) {
    p.work = work;
    p.ctx = ctx;
    p.feed = Feed::open;
    p.one = S{};
    uint32_t batch = batch_size();
    uint32_t wanted = batch > 1 ? 2 * batch : 1;
    p.slots = nullptr;
    if (wanted > 1) {
        S *table = static_cast<S *>(mem_alloc(uint32_t(sizeof(S)) * wanted));
        uint32_t got = 0;
        if (table) {
            while (got < wanted && pipe_detail::take(table[got], scratch)) ++got;
            if (got == wanted) {
                p.slots = table;
                p.count = wanted;
            } else {
                while (got) pipe_detail::give(table[--got]);
                mem_free(table);
            }
        }
    }
    if (!p.slots) {
        if (!pipe_detail::take(p.one, scratch)) complete(ST_MEMORY);
        p.slots = &p.one;
        p.count = 1;
    }
    p.ring = Ring{};
    p.ring.size = p.count;
    p.ring.batch = p.count > 1 ? p.count / 2 : 1;
}

// Waits for the batch under way, if any: its slots become ready.
template <class S> void pipe_wait(Pipeline<S> &p) {
    Ring &r = p.ring;
    if (!r.busy) return;
    work_wait();
    r.ready += r.busy;
    r.busy = 0;
}

// Waits for the workers and gives back what pipe_begin took.
template <class S> void pipe_end(Pipeline<S> &p) {
    if (!p.slots) return;
    pipe_wait(p);
    for (uint32_t i = 0; i < p.count; ++i) pipe_detail::give(p.slots[i]);
    if (p.slots != &p.one) mem_free(p.slots);
    p.slots = nullptr;
}

// Makes the head slot ready: loads free slots while the feed is open (never
// more than a batch ahead of the workers), hands loaded slots to the workers
// a batch at a time and waits for them, loading on while a batch is under
// way. load(S &slot) is the load stage. False when the feed has closed and
// every slot has been taken.
template <class S, class L> bool pipe_fill(Pipeline<S> &p, L load) {
    Ring &r = p.ring;
    auto top_up = [&] {
        while (p.feed == Feed::open && r.ready + r.busy + r.queued < r.size && r.queued < r.batch) {
            S &slot = p.slots[pipe_detail::ring_at(r, r.ready + r.busy + r.queued)];
            Load got = load(slot);
            if (got == Load::none) {
                p.feed = Feed::ended;
                break;
            }
            ++r.queued;
            if (got == Load::last) p.feed = Feed::stopped;
        }
    };
    for (;;) {
        top_up();
        if (!r.busy && r.queued) {
            uint32_t n = r.queued < r.batch ? r.queued : r.batch;
            r.base = pipe_detail::ring_at(r, r.ready);
            r.busy = n;
            r.queued -= n;
            work_start(pipe_detail::job<S>, &p, n);
        }
        if (r.ready) return true;
        if (!r.busy) return false;
        top_up();   // while the batch is under way
        pipe_wait(p);
    }
}

// The slot to be taken next; valid after pipe_fill returned true.
template <class S> S &pipe_head(Pipeline<S> &p) { return p.slots[p.ring.head]; }

// The head slot has been taken: it is free again.
template <class S> void pipe_pop(Pipeline<S> &p) {
    p.ring.head = pipe_detail::ring_at(p.ring, 1);
    --p.ring.ready;
}

// Drops every slot behind the head (waiting for the batch under way first)
// and opens the feed again, so that loading starts again right behind it.
template <class S> void pipe_reload_behind_head(Pipeline<S> &p) {
    pipe_wait(p);
    p.ring.ready = p.ring.ready ? 1 : 0;
    p.ring.queued = 0;
    p.feed = Feed::open;
}

} // namespace arc
