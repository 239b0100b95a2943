#include "archive/reader.h"

#include "base/match.h"

#include "base/console.h"
#include "base/text.h"
#include "lze/lze.h"

namespace arc {

namespace {

enum : uint8_t { PHASE_DATA, PHASE_CLOSING, PHASE_DONE };

// Reads exactly n bytes at the walk's position: ok, damaged when the file
// ends first, failed when the read fails.
Step read_exact(Reader &r, void *dst, uint32_t n) {
    int32_t got = file_read(r.f, dst, n);
    if (got < 0) return Step::failed;
    r.pos += got;
    return uint32_t(got) == n ? Step::ok : Step::damaged;
}

} // namespace

uint16_t step_status(Step s) { return s == Step::failed ? ST_OPEN : ST_FORMAT; }

Step open_archive(Reader &r, const char *name, uint8_t *buf) {
    r = Reader{};
    r.f = file_open_read(name);
    if (r.f == PF_BAD) return Step::failed;
    r.length = file_length(r.f);
    mem_fill(buf, 0, SEARCH_WINDOW);
    int32_t got = r.length < 0 ? -1 : file_read(r.f, buf, SEARCH_WINDOW);
    if (got < 0) {
        close_archive(r);
        return Step::failed;
    }
    r.sig_pos = find_signature(buf, uint16_t(got), SIGNATURE, SIGNATURE_LEN);
    if (r.sig_pos == NOT_FOUND) {
        close_archive(r);
        return Step::damaged;
    }
    return Step::ok;
}

Step read_header(Reader &r) {
    if (file_seek(r.f, r.sig_pos, SEEK_FROM_START) < 0) return Step::failed;
    r.pos = r.sig_pos;
    uint8_t h[HEADER_SIZE];
    Step s = read_exact(r, h, HEADER_SIZE);
    if (s != Step::ok) return s;
    r.version = header_version(h);
    return r.version > VERSION_MAX ? Step::damaged : Step::ok;
}

Step next_record(Reader &r, FileRecord &rec) {
    if (r.pos >= r.length) return Step::end;
    uint8_t raw[RECORD_SIZE];
    Step s = read_exact(r, raw, RECORD_SIZE);
    if (s != Step::ok) return s;
    get_record(raw, rec);
    return Step::ok;
}

Step skip_chain(Reader &r, uint32_t *packed) {
    for (bool first = true;; first = false) {
        if (r.pos >= r.length) return first ? Step::damaged : Step::ok;
        uint8_t g[BLOCK_HEADER_SIZE];
        Step s = read_exact(r, g, BLOCK_HEADER_SIZE);
        if (s != Step::ok) return s;
        BlockHeader bh = get_block_header(g);
        if (bh.method > METHOD_LZE) {
            // Not a block: the next record starts here.
            r.pos -= BLOCK_HEADER_SIZE;
            return file_seek(r.f, -int64_t(BLOCK_HEADER_SIZE), SEEK_FROM_CURRENT) < 0 ? Step::failed
                                                                                      : Step::ok;
        }
        if (bh.length > r.length - r.pos) return Step::damaged;
        if (file_seek(r.f, bh.length, SEEK_FROM_CURRENT) < 0) return Step::failed;
        r.pos += bh.length;
        *packed += bh.length;
    }
}

void close_archive(Reader &r) {
    if (r.f != PF_BAD) file_close(r.f);
    r.f = PF_BAD;
}

void chain_begin(Chain &c, uint32_t size) {
    c = Chain{};
    c.size = size;
    c.phase = PHASE_DATA;
}

bool chain_more(const Chain &c) { return c.phase != PHASE_DONE; }

Step read_block(Reader &r, uint8_t *in, BlockHeader *bh) {
    uint8_t g[BLOCK_HEADER_SIZE];
    Step s = read_exact(r, g, BLOCK_HEADER_SIZE);
    if (s != Step::ok) return s;
    *bh = get_block_header(g);
    if (bh->method > METHOD_LZE || bh->length > BUFFER_SIZE) return Step::damaged;
    return read_exact(r, in, bh->length);
}

Step chain_count(Chain &c, uint32_t got, uint16_t length) {
    if (got > 0xFFFFFFFFu - c.total) return Step::damaged;
    c.total += got;
    c.packed += length;
    if (c.phase == PHASE_CLOSING) c.phase = PHASE_DONE;
    else if (c.total >= c.size) c.phase = has_closing_block(c.size) ? PHASE_CLOSING : PHASE_DONE;
    return Step::ok;
}

Step chain_next(Reader &r, Chain &c, uint8_t *in, uint8_t *out, const uint8_t **data,
                uint32_t *n) {
    BlockHeader bh;
    Step s = read_block(r, in, &bh);
    if (s != Step::ok) return s;
    uint32_t got = bh.length;
    if (bh.method == METHOD_LZE) {
        got = lze_decompress(in, out, bh.length, BUFFER_SIZE);
        *data = out;
    } else {
        *data = in;
    }
    s = chain_count(c, got, bh.length);
    if (s != Step::ok) return s;
    *n = got;
    return Step::ok;
}

// ---------------------------------------------------------------- walk

namespace {

void decode_job(void *ctx, uint32_t i) {
    Walker &w = *static_cast<Walker *>(ctx);
    WalkSlot &s = w.slots[ring_job_slot(w.ring, i)];
    if (s.step != Step::ok) return;
    s.got = s.method == METHOD_LZE ? lze_decompress(s.in, s.out, s.length, BUFFER_SIZE) : s.length;
}

// What an LZE block is taken to decode to before it is decoded: the rest of
// its piece, as the add command cuts a file (the closing block is empty).
uint32_t expected_length(const Chain &c) {
    if (c.phase != PHASE_DATA) return 0;
    uint32_t rest = c.size - c.total;
    return rest < PIECE_SIZE ? rest : PIECE_SIZE;
}

// The slot ends the reading: the walk stops there with s.
void stop_at(Walker &w, WalkSlot &slot, Step s) {
    slot.step = s;
    w.stopped = true;
    ring_read_done(w.ring);
}

// Reads the next block of a selected file into a free slot, passing over the
// files that are not selected; or notes the end of the archive.
void read_one(Walker &w) {
    Reader &r = w.r;
    WalkSlot &slot = w.slots[ring_next_free(w.ring)];
    slot.step = Step::ok;
    slot.first = false;
    slot.got = 0;
    if (w.seek) {
        w.seek = false;
        r.pos = w.seek_to;
        if (file_seek(r.f, w.seek_to, SEEK_FROM_START) < 0) return stop_at(w, slot, Step::failed);
    }
    while (!w.in_chain) {
        FileRecord rec;
        Step s = next_record(r, rec);
        if (s == Step::end) {
            w.ended = true;
            return;
        }
        if (s == Step::ok && any_matches(w.pats, rec.name)) {
            w.in_chain = true;
            w.first = true;
            w.ahead_rec = rec;
            chain_begin(w.ahead, rec.size);
            break;
        }
        if (s == Step::ok) {
            uint32_t packed = 0;
            s = skip_chain(r, &packed);
        }
        if (s != Step::ok) return stop_at(w, slot, s);
    }
    if (w.first) {
        slot.first = true;
        slot.rec = w.ahead_rec;
        w.first = false;
    }
    BlockHeader bh;
    Step s = read_block(r, slot.in, &bh);
    if (s != Step::ok) return stop_at(w, slot, s);
    slot.method = bh.method;
    slot.length = bh.length;
    slot.end = r.pos;
    uint32_t expect = bh.method == METHOD_LZE ? expected_length(w.ahead) : bh.length;
    // A total past 4 GiB ends the run at this block, as the delivering side
    // finds: nothing behind it is read.
    if (chain_count(w.ahead, expect, bh.length) != Step::ok) w.stopped = true;
    slot.total = w.ahead.total;
    slot.phase = w.ahead.phase;
    if (!chain_more(w.ahead)) w.in_chain = false;
    ring_read_done(w.ring);
}

void top_up(Walker &w) {
    while (!w.ended && !w.stopped && ring_can_read(w.ring)) read_one(w);
}

// Makes the head slot ready: reads ahead, hands read blocks to the workers
// and waits for them. False when the reading has ended and every slot is
// delivered.
bool fill(Walker &w) {
    for (;;) {
        top_up(w);
        ring_start(w.ring);
        if (w.ring.ready) return true;
        if (!w.ring.busy) return false;
        top_up(w);   // while the batch is under way
        ring_wait(w.ring);
    }
}

// The head block decoded to another length than the reading side assumed:
// every block read behind it is dropped and reading starts again behind it,
// with the chain as it really stands.
void read_again_behind(Walker &w, const WalkSlot &head) {
    ring_drop_behind_head(w.ring);
    w.ahead = w.chain;
    w.in_chain = chain_more(w.chain);
    w.first = false;
    w.ended = w.stopped = false;
    w.seek = w.r.pos != head.end;
    w.seek_to = head.end;
}

} // namespace

void walk_begin(Walker &w, const Patterns &pats) {
    w.pats = pats;
    uint32_t batch = batch_size();
    uint32_t wanted = batch > 1 ? 2 * batch : 1;
    w.slots = take_slots(wanted, w.one, &w.count);
    ring_init(w.ring, w.count, w.count > 1 ? w.count / 2 : 1, decode_job, &w);
}

Step walk_open(Walker &w, const char *name) { return open_archive(w.r, name, w.slots[0].in); }

Step walk_header(Walker &w) { return read_header(w.r); }

Event walk_next(Walker &w, WalkItem &item) {
    if (w.held) {
        ring_pop(w.ring);
        w.held = false;
        w.told_file = false;
    }
    item.rec = &w.rec;
    item.chain = &w.chain;
    item.data = nullptr;
    item.n = 0;
    if (w.in_file && !chain_more(w.chain)) {
        w.in_file = false;
        return Event::file_end;
    }
    if (!fill(w)) {
        if (w.ended) return Event::end;
        // Reading stops only at a slot that ends the run; not reached.
        item.status = ST_FORMAT;
        return Event::fail;
    }
    WalkSlot &head = w.slots[w.ring.head];
    if (head.first && !w.told_file) {
        w.told_file = true;
        w.rec = head.rec;
        chain_begin(w.chain, head.rec.size);
        w.in_file = true;
        return Event::file;
    }
    if (head.step != Step::ok) {
        item.status = step_status(head.step);
        return Event::fail;
    }
    if (chain_count(w.chain, head.got, head.length) != Step::ok) {
        item.status = ST_FORMAT;
        return Event::fail;
    }
    if (w.chain.phase != head.phase || (w.chain.phase != PHASE_DONE && w.chain.total != head.total))
        read_again_behind(w, head);
    item.data = head.method == METHOD_LZE ? head.out : head.in;
    item.n = head.got;
    w.held = true;
    return Event::block;
}

void walk_end(Walker &w) {
    ring_wait(w.ring);
    close_archive(w.r);
    give_slots(w.slots, w.count, w.one);
    w.slots = nullptr;
}

} // namespace arc
