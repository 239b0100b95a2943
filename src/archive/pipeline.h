// The pipeline of the add, extract and test commands. Items (the pieces of
// the files being added, the blocks of the archive being read) pass through
// the stages of the command, each its own function:
//
//   load     fills the next free slot: decides what the slot holds (a piece
//            of a file, a block of the archive read from it). Main thread,
//            in order.
//   work     turns the slot's in buffer into its out buffer (reads and packs
//            a piece, decodes a block). A job on the target's workers, many
//            slots at once, in any order; it touches nothing but its slot.
//   inspect  looks at each worked slot in order and may cut the run short
//            behind it or have everything behind it loaded again. Main.
//   take     hands the slot on (writes the block to the archive, writes the
//            piece of a file being extracted). Jobs on the workers: the slots
//            of one group (the command says which slots join the one before)
//            are taken one after another in order by one job, many groups at
//            once (a command may cap the take jobs of a batch: neighbouring
//            groups then share a job, one after another); a take that fails
//            stops its group.
//   show     everything the user sees of the slot (progress lines, the
//            failure that ends the run), in load order, once it is taken.
//            Main.
//
// A round hands the inspected slots to take jobs and the loaded ones to work
// jobs in one batch of the workers, loads the next slots while the batch is
// under way, then shows the taken slots and inspects the worked ones. So the
// archive is written while the next slots are read and packed, and the order
// the user sees is kept by the main thread alone.
#pragma once
#include <stdint.h>

#include "archive/buffers.h"
#include "archive/format.h"
#include "base/console.h"
#include "contract/platform.h"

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

// What an inspection found.
enum class Verdict : uint8_t {
    keep,     // the slot goes on to be taken
    last,     // the slot goes on to be taken; everything behind it is dropped and nothing more is loaded
    again,    // the slot and everything behind it are dropped; loading goes on from its place
    behind,   // the slot goes on; everything behind it is dropped and loading goes on behind it
};

// The order of the slots: from head on, `taking` slots in the take jobs of
// the batch under way (taken and to be shown once it has run), `worked`
// slots whose work has run (to be inspected), `ready` inspected slots for
// the next batch's take jobs, `busy` slots in its work jobs, and `queued`
// slots loaded for the batch after; the rest are free.
struct Ring {
    uint32_t size = 1;       // slots
    uint32_t batch = 1;      // most slots taken, and most worked, in one batch
    uint32_t head = 0;
    uint32_t taking = 0, worked = 0, ready = 0, busy = 0, queued = 0;
    uint32_t busy_at = 0;    // ring offset of the batch's first work job
};

// Most slots worked in one batch.
constexpr uint32_t MAX_BATCH = 64;

// The take stage of the batch under way: group g is group_len[g] slots
// from ring offset group_at[g]; job j takes the groups from job_group[j] up
// to job_group[j + 1].
struct Takes {
    uint32_t limit = 0;   // most take jobs in one batch; 0: one job per group
    uint32_t groups = 0, jobs = 0;
    uint32_t group_at[MAX_BATCH];
    uint32_t group_len[MAX_BATCH];
    uint32_t job_group[MAX_BATCH + 1];
};

// Deals the batch's groups (of slots slots in all) out to its take jobs:
// one each, or, where the take jobs are capped, runs of neighbouring groups
// of about as many slots.
void deal_groups(Takes &t, uint32_t slots);   // one copy for every pipeline, in reader.cpp

// The work jobs of the batch under way: job j works the busy slots from
// work_at[j] up to work_at[j + 1] (offsets from the batch's first).
struct Works {
    uint32_t jobs = 0;
    uint32_t at[MAX_BATCH + 1];
};

// About the least work a job is worth waking a thread for, in bytes of a
// piece decoded: slots that weigh less (short blocks, records) share a job
// with their neighbours, so that a batch of small items wakes few threads;
// a heavier slot is a job of its own, so that the jobs of a batch stay many
// and even.
constexpr uint32_t JOB_WEIGHT = 16384;

// A pipeline over slots of type S (a struct derived from SlotBuffers). It
// must stay where pipe_begin found it until pipe_end.
template <class S> struct Pipeline {
    S *slots = nullptr;
    S one;                   // the only slot where there is no reading ahead
    uint32_t count = 0;
    Ring ring;
    Feed feed = Feed::open;
    void (*work)(void *ctx, S &slot) = nullptr;
    // Takes one slot on a worker; prev is the slot before it in its group
    // (nullptr for a group's first). False stops the group.
    bool (*take)(void *ctx, S &slot, const S *prev) = nullptr;
    // Where set, called by each take job once it has taken its slots (or
    // stopped): what the takes held back goes out here.
    void (*taken)(void *ctx) = nullptr;
    // True when next is taken in the same job as prev, right after it.
    bool (*joins)(const S &prev, const S &next) = nullptr;
    void *ctx = nullptr;
    // What a loaded slot's work is worth in bytes (see JOB_WEIGHT); nullptr:
    // every slot is a job of its own.
    uint32_t (*weight)(const S &slot) = nullptr;
    Takes takes;
    Works works;
    bool in_flight = false;
    bool showing = false;    // the head slot is being shown
};

// Slots per batch: four per worker, and never fewer than 16, so that a slow
// item holds up little of a batch and the wait at each batch's end is paid
// seldom; 1 where there are no threads.
inline uint32_t batch_size() {
    uint32_t t = work_threads();
    if (t < 2) return 1;
    if (t > MAX_BATCH / 4) return MAX_BATCH;
    return t < 4 ? 16 : 4 * t;
}

namespace pipe_detail {

inline uint32_t ring_at(const Ring &r, uint32_t k) {
    uint32_t i = r.head + k;
    while (i >= r.size) i -= r.size;
    return i;
}

template <class S> void give(S &s) {
    if (s.in) buf_free(s.in);
    if (s.out) buf_free(s.out);
    if (s.scratch) buf_free(s.scratch);
    s.in = s.out = nullptr;
    s.scratch = nullptr;
}

template <class S> bool alloc_slot_buffers(S &s, uint32_t scratch) {
    s = S{};
    s.in = static_cast<uint8_t *>(buf_alloc(BUFFER_SIZE));
    s.out = s.in ? static_cast<uint8_t *>(buf_alloc(BUFFER_SIZE)) : nullptr;
    s.scratch = s.out && scratch ? buf_alloc(scratch) : nullptr;
    if (s.out && (s.scratch || !scratch)) return true;
    give(s);
    return false;
}

// Deals the batch's busy slots out to its work jobs: runs of neighbouring
// slots, each closed once it weighs JOB_WEIGHT.
template <class S> void deal_works(Pipeline<S> &p) {
    Works &w = p.works;
    const Ring &r = p.ring;
    w.jobs = 0;
    uint32_t sum = 0;
    for (uint32_t k = 0; k < r.busy; ++k) {
        if (k == 0 || sum >= JOB_WEIGHT) {
            w.at[w.jobs++] = k;
            sum = 0;
        }
        uint32_t wt = p.weight ? p.weight(p.slots[ring_at(r, r.busy_at + k)]) : JOB_WEIGHT;
        sum += wt < JOB_WEIGHT ? wt : JOB_WEIGHT;
    }
    w.at[w.jobs] = r.busy;
}

// Job i of a batch: the take jobs first (so that the long one, writing the
// archive, starts at once), then the work jobs.
template <class S> void job(void *ctx, uint32_t i) {
    Pipeline<S> &p = *static_cast<Pipeline<S> *>(ctx);
    const Takes &t = p.takes;
    if (i < t.jobs) {
        for (uint32_t g = t.job_group[i]; g < t.job_group[i + 1]; ++g) {
            const S *prev = nullptr;
            for (uint32_t k = 0; k < t.group_len[g]; ++k) {
                S &s = p.slots[ring_at(p.ring, t.group_at[g] + k)];
                if (!p.take(p.ctx, s, prev)) break;
                prev = &s;
            }
        }
        if (p.taken) p.taken(p.ctx);
        return;
    }
    const Works &w = p.works;
    for (uint32_t k = w.at[i - t.jobs]; k < w.at[i - t.jobs + 1]; ++k)
        p.work(p.ctx, p.slots[ring_at(p.ring, p.ring.busy_at + k)]);
}

} // namespace pipe_detail

// Takes the slots: three batches' worth (one being taken, one being worked,
// one being loaded), each with its two buffers and scratch bytes of scratch
// memory. With one slot wanted, or when the heap cannot give them all, the
// pipeline's own single slot is the only one: exactly the memory of a
// command without reading ahead. Ends the run with status 4 when not even
// that can be had. take may be nullptr: the slots are then taken as they are.
template <class S>
void pipe_begin(Pipeline<S> &p, uint32_t scratch, void (*work)(void *, S &),
                bool (*take)(void *, S &, const S *), bool (*joins)(const S &, const S &), void *ctx) {
    p.work = work;
    p.take = take;
    p.joins = joins;
    p.ctx = ctx;
    p.feed = Feed::open;
    p.one = S{};
    p.in_flight = false;
    p.showing = false;
    uint32_t batch = batch_size();
    uint32_t wanted = batch > 1 ? 3 * batch : 1;
    p.slots = nullptr;
    if (wanted > 1) {
        S *table = static_cast<S *>(mem_alloc(uint32_t(sizeof(S)) * wanted));
        uint32_t got = 0;
        if (table) {
            while (got < wanted && pipe_detail::alloc_slot_buffers(table[got], scratch)) ++got;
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
        if (!pipe_detail::alloc_slot_buffers(p.one, scratch)) complete(ST_MEMORY);
        p.slots = &p.one;
        p.count = 1;
    }
    p.ring = Ring{};
    p.ring.size = p.count;
    p.ring.batch = p.count > 1 ? p.count / 3 : 1;
}

// Waits for the batch under way, if any.
template <class S> void pipe_wait(Pipeline<S> &p) {
    if (!p.in_flight) return;
    work_wait();
    p.in_flight = false;
}

// Waits for the workers and gives back what pipe_begin took.
template <class S> void pipe_end(Pipeline<S> &p) {
    if (!p.slots) return;
    pipe_wait(p);
    for (uint32_t i = 0; i < p.count; ++i) pipe_detail::give(p.slots[i]);
    if (p.slots != &p.one) mem_free(p.slots);
    p.slots = nullptr;
}

// The k-th slot from the head.
template <class S> S &pipe_at(Pipeline<S> &p, uint32_t k) { return p.slots[pipe_detail::ring_at(p.ring, k)]; }

// Calls fn on every slot taken and not yet shown, in order (the one being
// shown excepted).
template <class S, class F> void pipe_each_unshown(Pipeline<S> &p, F fn) {
    for (uint32_t k = p.showing ? 1 : 0; k < p.ring.taking; ++k) fn(pipe_at(p, k));
}

// Runs the pipeline to its end: rounds until the feed has closed and every
// loaded slot has been shown. load(S &) -> Load, inspect(S &) -> Verdict,
// drop(S &) gives up a slot an inspection dropped (it was loaded, maybe
// worked, never taken), show(S &) shows a taken slot and may end the run.
template <class S, class L, class I, class D, class Sh>
void pipe_run(Pipeline<S> &p, L load, I inspect, D drop, Sh show) {
    Ring &r = p.ring;
    auto top_up = [&] {
        uint32_t used = r.taking + r.worked + r.ready + r.busy;
        while (p.feed == Feed::open && used + r.queued < r.size && r.queued < r.batch) {
            Load got = load(pipe_at(p, used + r.queued));
            if (got == Load::none) {
                p.feed = Feed::ended;
                break;
            }
            ++r.queued;
            if (got == Load::last) p.feed = Feed::stopped;
        }
    };
    for (;;) {
        if (!r.ready && !r.queued) top_up();
        if (!r.ready && !r.queued) return;
        // One batch: take jobs for the ready slots, work jobs for the queued.
        Takes &t = p.takes;
        t.groups = 0;
        if (p.take) {
            for (uint32_t k = 0; k < r.ready; ++k) {
                if (k == 0 || !p.joins(pipe_at(p, k - 1), pipe_at(p, k))) {
                    t.group_at[t.groups] = k;
                    t.group_len[t.groups++] = 0;
                }
                ++t.group_len[t.groups - 1];
            }
        }
        deal_groups(t, r.ready);
        r.taking = r.ready;
        r.ready = 0;
        r.busy = r.queued;
        r.queued = 0;
        r.busy_at = r.taking;
        pipe_detail::deal_works(p);
        if (t.jobs + p.works.jobs) {
            work_start(pipe_detail::job<S>, &p, t.jobs + p.works.jobs);
            p.in_flight = true;
        }
        top_up();   // while the batch is under way
        pipe_wait(p);
        // Show the taken slots, in order.
        while (r.taking) {
            p.showing = true;
            show(pipe_at(p, 0));
            p.showing = false;
            r.head = pipe_detail::ring_at(r, 1);
            --r.taking;
        }
        // Inspect the worked ones, in order.
        r.worked = r.busy;
        r.busy = 0;
        while (r.worked) {
            S &s = pipe_at(p, r.ready);
            Verdict v = inspect(s);
            if (v != Verdict::again) {
                ++r.ready;
                --r.worked;
            }
            if (v == Verdict::keep) continue;
            // Everything behind is dropped.
            for (uint32_t k = 0; k < r.worked + r.queued; ++k) drop(pipe_at(p, r.ready + k));
            r.worked = r.queued = 0;
            p.feed = v == Verdict::last ? Feed::stopped : Feed::open;
        }
    }
}

} // namespace arc
