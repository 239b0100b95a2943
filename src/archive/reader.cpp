#include "archive/reader.h"

#include "base/blocks.h"
#include "base/console.h"
#include "base/match.h"
#include "base/names.h"
#include "base/text.h"
#include "lze/lze.h"

namespace arc {

namespace {

// The smallest read-ahead read, after a skip past what was read.
constexpr uint32_t READ_AHEAD_MIN = 4096;

// Places the file's own position at the walk's (the names tables' reader
// moves it too).
bool place(Reader &r) { return file_seek(r.f, r.pos, SEEK_FROM_START) >= 0; }

// Gives up the read-ahead: every read from here on asks the file for what
// the walk needs, at the walk's position. False when the file cannot be
// placed there.
bool read_direct(Reader &r) {
    mem_free(r.buf);
    r.buf = nullptr;
    return place(r);
}

enum class Fill : uint8_t {
    ok,       // the read-ahead holds bytes from the walk's position on
    end,      // the file ends at the walk's position
    direct,   // the read ahead failed: the reader reads directly from now on
    failed,   // not even that: the file cannot be placed
};

// Reads the next part of the file from the walk's position into the
// read-ahead. A read ahead that fails may have failed for bytes the walk
// never needs (a bad part of a disk further on): the walk goes on without
// reading ahead, so that a failure strikes where its bytes are due.
Fill refill(Reader &r) {
    int32_t got = file_read_at(r.f, r.buf, r.window, r.pos);
    if (got < 0) return read_direct(r) ? Fill::direct : Fill::failed;
    r.buf_at = r.pos;
    r.have = uint32_t(got);
    if (r.window < READ_AHEAD) r.window *= 2;
    return got ? Fill::ok : Fill::end;
}

// Reads exactly n bytes at the walk's position: ok, damaged when the file
// ends first, failed when the read fails.
Step read_exact(Reader &r, void *dst, uint32_t n) {
    if (READ_AHEAD == 0 || !r.buf) {
        int32_t got = file_read(r.f, dst, n);
        if (got < 0) return Step::failed;
        r.pos += got;
        return uint32_t(got) == n ? Step::ok : Step::damaged;
    }
    uint8_t *d = static_cast<uint8_t *>(dst);
    while (n) {
        int64_t off = r.pos - r.buf_at;
        if (off < 0 || off >= r.have) {
            Fill s = refill(r);
            if (s == Fill::direct) return read_exact(r, d, n);
            if (s != Fill::ok) return s == Fill::end ? Step::damaged : Step::failed;
            continue;
        }
        uint32_t take = r.have - uint32_t(off) < n ? r.have - uint32_t(off) : n;
        block_copy(d, r.buf + off, take);
        d += take;
        n -= take;
        r.pos += take;
    }
    return Step::ok;
}

// Moves the walk's position to pos (0 <= pos <= length). A skip past what
// was read ahead makes the next read a small one.
Step seek_to(Reader &r, int64_t pos) {
    if (READ_AHEAD == 0 || !r.buf) {
        if (file_seek(r.f, pos, SEEK_FROM_START) < 0) return Step::failed;
        r.pos = pos;
        return Step::ok;
    }
    if (pos > r.buf_at + r.have) r.window = READ_AHEAD_MIN;
    r.pos = pos;
    return Step::ok;
}

} // namespace

void deal_groups(Takes &t, uint32_t slots) {
    t.jobs = 0;
    if (!t.limit || t.groups <= t.limit) {
        for (; t.jobs < t.groups; ++t.jobs) t.job_group[t.jobs] = t.jobs;
    } else {
        uint32_t share = (slots + t.limit - 1) / t.limit, in_job = share;
        for (uint32_t g = 0; g < t.groups; ++g) {
            if (in_job >= share && t.jobs < t.limit) {
                t.job_group[t.jobs++] = g;
                in_job = 0;
            }
            in_job += t.group_len[g];
        }
    }
    t.job_group[t.jobs] = t.groups;
}

uint16_t step_status(Step s) { return s == Step::failed ? ST_OPEN : ST_FORMAT; }

bool record_name_safe(const FileRecord &rec) {
    const char *n = rec.name;
    if (!rec.terminated || n[0] == 0 || str_eq(n, ".") || str_eq(n, "..") || name_is_device(n)) return false;
    for (; *n; ++n) {
        uint8_t c = uint8_t(*n);
        if (c < 32 || c == 127 || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

Step open_archive(Reader &r, const char *name, uint8_t *buf) {
    r = Reader{};
    r.f = file_open_read(name);
    if (r.f == PF_BAD) {
        fail_subject(name, file_last_error());
        return Step::failed;
    }
    r.length = file_length(r.f);
    if (READ_AHEAD) r.buf = static_cast<uint8_t *>(mem_alloc(READ_AHEAD));
    r.window = READ_AHEAD;
    block_fill(buf, 0, SEARCH_WINDOW);
    int32_t got = -1;
    Fill first = READ_AHEAD && r.length >= 0 && r.buf ? refill(r) : Fill::direct;
    if (first == Fill::ok || first == Fill::end) {
        // The search window is the start of the first read ahead.
        got = int32_t(r.have < SEARCH_WINDOW ? r.have : SEARCH_WINDOW);
        if (got > 0) block_copy(buf, r.buf, uint32_t(got));
    } else if (first == Fill::direct && r.length >= 0) {
        got = file_read(r.f, buf, SEARCH_WINDOW);
    }
    if (got < 0) {
        fail_subject(name, file_last_error());
        close_archive(r);
        return Step::failed;
    }
    r.sig_pos = find_signature(buf, uint16_t(got), SIGNATURE, SIGNATURE_LEN);
    if (r.sig_pos == NOT_FOUND) {
        fail_subject(name, 0, "not an archive");
        close_archive(r);
        return Step::damaged;
    }
    return Step::ok;
}

Step read_header(Reader &r) {
    if (seek_to(r, r.sig_pos) != Step::ok) return Step::failed;
    uint8_t h[HEADER_SIZE];
    Step s = read_exact(r, h, HEADER_SIZE);
    if (s != Step::ok) return s;
    r.version = header_version(h);
    return r.version > VERSION_MAX ? Step::damaged : Step::ok;
}

Step next_record(Reader &r, FileRecord &rec) {
    if (r.pos >= r.length) return Step::end;
    r.rec_at = r.pos;
    uint8_t raw[RECORD_SIZE];
    Step s = read_exact(r, raw, RECORD_SIZE);
    if (s != Step::ok) return s;
    get_record(raw, rec);
    return Step::ok;
}

Step skip_chain(Reader &r, uint32_t *packed, uint32_t *blocks) {
    for (bool first = true;; first = false) {
        if (r.pos >= r.length) return first ? Step::damaged : Step::ok;
        uint8_t g[BLOCK_HEADER_SIZE];
        Step s = read_exact(r, g, BLOCK_HEADER_SIZE);
        if (s != Step::ok) return s;
        BlockHeader bh = get_block_header(g);
        if (bh.method > METHOD_LZE) {
            // Not a block: the next record starts here.
            return seek_to(r, r.pos - BLOCK_HEADER_SIZE);
        }
        if (bh.length > r.length - r.pos) {
            *packed += uint32_t(r.length - r.pos);   // the part of the payload that is there
            return Step::damaged;
        }
        if (seek_to(r, r.pos + bh.length) != Step::ok) return Step::failed;
        *packed += bh.length;
        if (blocks) ++*blocks;
    }
}

bool record_is_table(Reader &r, const FileRecord &rec) {
    if (!str_eq(rec.name, TABLE_NAME)) return false;
    uint8_t g[BLOCK_HEADER_SIZE + 4];
    int64_t at = r.pos;
    Step s = read_exact(r, g, sizeof g);
    if (seek_to(r, at) != Step::ok) return false;
    return s == Step::ok && g[0] == METHOD_STORED && (g[1] >= 4 || g[2]) && table_magic_at(g + 3);
}

Step next_selected(Reader &r, const PatternSet &set, FileRecord &rec) {
    for (;;) {
        Step s = next_record(r, rec);
        // The archive ends where a selected file's next part should be.
        if (s == Step::end && PLAT_NAMES_TABLE && r.join.open && r.join.selected) {
            r.join.open = false;
            r.broken = Broken{r.join.item.detail.path, r.join.next, false};
            return Step::broken;
        }
        if (s != Step::ok) return s;
        bool table = record_is_table(r, rec);
        r.named = !table && PLAT_NAMES_TABLE && r.names && names_lookup(r, *r.names, r.rec_at, rec.name, r.item);
        Joined j = Joined::none;
        if constexpr (PLAT_NAMES_TABLE) j = join_step(r, set, rec);
        if (j == Joined::broken) return Step::broken;
        if (j == Joined::selected) return s;
        if (j == Joined::none && !table &&
            (pattern_set_matches(set, rec.name) ||
             (PLAT_NAMES_TABLE && r.named && path_selected(set.pats, r.item.detail.path))))
            return s;
        uint32_t packed = 0;
        s = skip_chain(r, &packed);
        if (s != Step::ok) return s;
    }
}

Step walk_entries(Reader &r, void (*on_record)(void *ctx, const FileRecord &rec), void *ctx,
                  int64_t *whole_end) {
    FileRecord rec;
    *whole_end = r.pos;
    // The end of the file inside an entry is a tear; bytes that are no
    // block where one is due are damage.
    auto torn = [](Step s) { return s == Step::damaged ? Step::torn : s; };
    for (;;) {
        Step s = next_record(r, rec);
        if (s == Step::end) return Step::ok;
        if (s != Step::ok) return torn(s);
        for (uint32_t blocks = chain_blocks(rec.size); blocks; --blocks) {
            uint8_t g[BLOCK_HEADER_SIZE];
            s = read_exact(r, g, BLOCK_HEADER_SIZE);
            if (s != Step::ok) return torn(s);
            BlockHeader bh = get_block_header(g);
            if (bh.method > METHOD_LZE) return Step::damaged;
            if (bh.length > r.length - r.pos) return Step::torn;
            if (seek_to(r, r.pos + bh.length) != Step::ok) return Step::failed;
        }
        *whole_end = r.pos;
        if (on_record) on_record(ctx, rec);
    }
}

void close_archive(Reader &r) {
    if (r.f != PF_BAD) file_close(r.f);
    r.f = PF_BAD;
    if (READ_AHEAD && r.buf) mem_free(r.buf);
    r.buf = nullptr;
}

void damage_line_start(const char *name, bool is_path) {
    con_set_attr(ATTR_LRED);
    con_write("\r\n");
    if (is_path) write_text(name);
    else con_write(name);
    con_write(": ");
}

void damage_line_end(const char *note) {
    con_write(".");
    if (note) {
        con_putc(' ');
        con_write(note);
    }
    con_write("\r\n");
}

void report_bad_file(const FileRecord &rec, const Chain *chain, bool refused, const char *note) {
    damage_line_start(rec.name, false);
    if (refused) con_write("a name that is not created here");
    else if (chain && chain->phase == PHASE_DONE && chain->total != rec.size)
        cprintf("its blocks give %lu bytes, its record %lu", (unsigned long)chain->total, (unsigned long)rec.size);
    else con_write("damaged inside its data");
    damage_line_end(note);
}

namespace {
void closing_line(const char *label, const char *name, const char *figure) {
    con_set_attr(ATTR_GREY);
    con_write(label);
    write_text(name);
    for (uint32_t n = con_text_columns(name, str_len(name)); n < 12; ++n) con_putc(' ');
    con_putc(' ');
    cprintf_attr(ATTR_LRED, "%s\r\n", figure);
}
} // namespace

void not_found_line(const char *name) { closing_line("Not found   ", name, "(none)"); }

void folder_line(const char *name) { closing_line("Folder      ", name, "(use -r)"); }

bool report_not_found(const PatternSet &set) {
    bool missing = false;
    for (uint32_t i = 0; i < set.pats.count; ++i) {
        if (pattern_has_wildcard(set.pats.items[i]) || pattern_set_hit(set, i)) continue;
        not_found_line(set.pats.items[i]);
        missing = true;
    }
    return missing;
}

// ---------------------------------------------------------------- walk

namespace {

void chain_begin(Chain &c, uint32_t size) {
    c = Chain{};
    c.size = size;
    c.phase = PHASE_DATA;
}

bool chain_more(const Chain &c) { return c.phase != PHASE_DONE; }

// The shortest payload that the work stage reads itself where the read
// ahead does not hold it whole: the load stage then reads little more than
// the block headers, and the payloads are read by many jobs at once, each
// straight into its slot, not copied a second time.
constexpr uint32_t DIRECT_MIN = 16384;

// Reads one block header and its payload into in (BUFFER_SIZE bytes): ok
// with *bh set, damaged for a method byte other than 0 or 1, a payload
// longer than the buffer, or a file that ends inside the block. A long
// payload that lies inside the file but not whole in the read-ahead is
// passed over instead, with *direct_at set to where it starts.
Step read_block(Reader &r, uint8_t *in, BlockHeader *bh, int64_t *direct_at) {
    uint8_t g[BLOCK_HEADER_SIZE];
    Step s = read_exact(r, g, BLOCK_HEADER_SIZE);
    if (s != Step::ok) return s;
    *bh = get_block_header(g);
    if (bh->method > METHOD_LZE || bh->length > BUFFER_SIZE) return Step::damaged;
    *direct_at = -1;
    if (READ_AHEAD && r.buf && bh->length >= DIRECT_MIN && bh->length <= r.length - r.pos &&
        r.pos + bh->length > r.buf_at + r.have) {
        *direct_at = r.pos;
        return seek_to(r, r.pos + bh->length);
    }
    return read_exact(r, in, bh->length);
}

// Adds a block that decoded to got bytes from a payload of length bytes:
// damaged when the decoded total would pass 4 GiB.
Step chain_count(Chain &c, uint32_t got, uint16_t length) {
    if (got > 0xFFFFFFFFu - c.total) return Step::damaged;
    c.total += got;
    c.packed += length;
    if (c.phase == PHASE_CLOSING) c.phase = PHASE_DONE;
    else if (c.total >= c.size) c.phase = has_closing_block(c.size) ? PHASE_CLOSING : PHASE_DONE;
    return Step::ok;
}

// The work stage: reads a payload left in the archive, then decodes an LZE
// block; a stored one is its own data.
void decode_work(void *, WalkSlot &s) {
    if (s.kind != WalkKind::block) return;
    if (s.direct_at >= 0) {
        int32_t got = file_read_at(s.src, s.in, s.length, s.direct_at);
        if (got != int32_t(s.length)) {
            s.read_step = got < 0 ? Step::failed : Step::damaged;
            return;
        }
    }
    s.got = s.method == METHOD_LZE ? lze_decompress(s.in, s.out, s.length, BUFFER_SIZE) : s.length;
    if (PLAT_NAMES_TABLE && s.named && s.item.has_sum) s.hash = data_hash(walk_data(s), s.got, 0);
}

// What an LZE block is taken to decode to before it is decoded: the rest of
// its piece, as the add command cuts a file (the closing block is empty).
uint32_t expected_length(const Chain &c) {
    if (c.phase != PHASE_DATA) return 0;
    uint32_t rest = c.size - c.total;
    return rest < PIECE_SIZE ? rest : PIECE_SIZE;
}

Load stop_at(WalkSlot &slot, Step s) {
    slot.kind = WalkKind::stop;
    slot.step = s;
    return Load::last;
}

// The load stage: the next selected file's record, or the next block of its
// chain; Load::none at the end of the archive.
Load load_next(Walker &w, WalkSlot &slot) {
    Reader &r = w.r;
    slot.got = 0;
    slot.status = 0;
    slot.file = PF_BAD;
    slot.took = 0;
    slot.alone = false;
    slot.temp = false;
    if constexpr (PLAT_NAMES_TABLE) {
        slot.named = false;
        slot.hash = 0;
        slot.part_start = slot.more = false;
        slot.part_at = 0;
    }
    if (w.seek_to >= 0) {
        int64_t to = w.seek_to;
        w.seek_to = -1;
        if (seek_to(r, to) != Step::ok) return stop_at(slot, Step::failed);
    }
    if (w.ahead == Ahead::records) {
        Step s = next_selected(r, w.set, slot.rec);
        if (s == Step::end) return Load::none;
        if (s == Step::broken) slot.broken = r.broken;
        if (s != Step::ok) return stop_at(slot, s);
        chain_begin(w.ahead_chain, slot.rec.size);
        w.ahead = Ahead::chain;
        if constexpr (PLAT_NAMES_TABLE) {
            w.ahead_named = r.named;
            if (r.named) w.ahead_item = r.item;
            w.ahead_more = r.more;
            w.ahead_part_at = r.named ? r.item.part_at : 0;
        }
        if (!(PLAT_NAMES_TABLE && r.cont)) {
            slot.kind = WalkKind::file;
            if constexpr (PLAT_NAMES_TABLE) {
                slot.named = r.named;
                if (r.named) slot.item = r.item;
                slot.more = r.more;
            }
            return Load::item;
        }
        // A further entry of the file being loaded: its record needs no
        // slot of its own, its first block starts the entry's chain.
        slot.part_start = true;
    }
    BlockHeader bh;
    Step s = read_block(r, slot.in, &bh, &slot.direct_at);
    if (s != Step::ok) return stop_at(slot, s);
    slot.kind = WalkKind::block;
    slot.src = r.f;
    slot.read_step = Step::ok;
    if constexpr (PLAT_NAMES_TABLE) {
        slot.named = w.ahead_named;
        if (w.ahead_named) slot.item = w.ahead_item;
        slot.more = w.ahead_more;
        slot.part_at = w.ahead_part_at;
    }
    slot.method = bh.method;
    slot.length = bh.length;
    slot.end = r.pos;
    uint32_t expect = bh.method == METHOD_LZE ? expected_length(w.ahead_chain) : bh.length;
    // A total past 4 GiB ends the run at this block, as the delivering side
    // finds: nothing behind it is loaded.
    bool past = chain_count(w.ahead_chain, expect, bh.length) != Step::ok;
    slot.total = w.ahead_chain.total;
    slot.phase = w.ahead_chain.phase;
    if (!chain_more(w.ahead_chain)) w.ahead = Ahead::records;
    return past ? Load::last : Load::item;
}

// The inspect stage: follows the chain in archive order with the real
// decoded lengths. A block that decoded to another length than the load
// stage assumed drops everything loaded behind it, and loading starts again
// behind it, with the chain as it really stands.
Verdict inspect_slot(Walker &w, WalkSlot &slot) {
    switch (slot.kind) {
    case WalkKind::stop:
        slot.status = step_status(slot.step);
        return Verdict::last;
    case WalkKind::file:
        chain_begin(w.chain, slot.rec.size);
        w.file = slot.rec;
        if constexpr (PLAT_NAMES_TABLE) {
            w.named = slot.named;
            if (slot.named) w.item = slot.item;
            w.more = slot.more;
            w.part_at = 0;
        }
        slot.status = w.stages.check ? w.stages.check(w.stages.ctx, slot) : 0;
        return slot.status ? Verdict::last : Verdict::keep;
    case WalkKind::block: break;
    }
    // Its payload could not be read: the walk stops here, as a reader of
    // one block after another would.
    if (slot.read_step != Step::ok) {
        slot.kind = WalkKind::stop;
        slot.step = slot.read_step;
        slot.status = step_status(slot.step);
        return Verdict::last;
    }
    if (PLAT_NAMES_TABLE && slot.part_start) {
        chain_begin(w.chain, slot.rec.size);
        w.file = slot.rec;
        w.item = slot.item;
        w.more = slot.more;
        w.part_at = slot.part_at;
    }
    if (chain_count(w.chain, slot.got, slot.length) != Step::ok) {
        slot.kind = WalkKind::stop;
        slot.status = ST_FORMAT;
        return Verdict::last;
    }
    slot.chain = w.chain;
    slot.rec = w.file;
    if constexpr (PLAT_NAMES_TABLE) {
        slot.named = w.named;
        if (w.named) slot.item = w.item;
        slot.more = w.more;
        slot.part_at = w.part_at;
    }
    slot.file = w.carry;
    slot.temp = w.carry_temp;
    if (w.chain.phase == slot.phase && (w.chain.phase == PHASE_DONE || w.chain.total == slot.total))
        return Verdict::keep;
    w.ahead_chain = w.chain;
    w.ahead = chain_more(w.chain) ? Ahead::chain : Ahead::records;
    w.seek_to = w.r.pos != slot.end ? slot.end : -1;
    // The records behind are read again as they stand behind this chain.
    if constexpr (PLAT_NAMES_TABLE) {
        w.ahead_named = w.named;
        if (w.named) w.ahead_item = w.item;
        w.ahead_more = w.more;
        w.ahead_part_at = w.part_at;
        join_resume(w.r, w.named ? &w.item : nullptr, w.more, w.part_at + w.file.size);
    }
    return Verdict::behind;
}

void show_slot(Walker &w, WalkSlot &slot) {
    const WalkStages &st = w.stages;
    WalkItem item;
    item.rec = &w.rec;
    item.name = w.first.name;
    item.status = slot.status;
    if (slot.kind == WalkKind::file) {
        w.rec = w.first = slot.rec;
        w.done_before = w.packed_before = 0;
        if constexpr (PLAT_NAMES_TABLE) {
            w.shown_named = slot.named;
            if (slot.named) w.shown_item = slot.item;
            w.sum = 0;
        }
    }
    if (PLAT_NAMES_TABLE && slot.kind == WalkKind::block && slot.part_start) {
        w.rec = slot.rec;
        w.done_before += w.last_total;
        w.packed_before += w.last_packed;
    }
    item.shown = PLAT_NAMES_TABLE && w.shown_named ? w.shown_item.detail.path : w.rec.name;
    switch (slot.kind) {
    case WalkKind::stop:
        if (PLAT_NAMES_TABLE && slot.step == Step::broken) {
            item.broken = &slot.broken;
            item.shown = slot.broken.path;
        }
        st.show(st.ctx, Event::fail, item, slot);
        return;
    case WalkKind::file:
        st.show(st.ctx, Event::file, item, slot);
        break;
    case WalkKind::block: {
        item.data = walk_data(slot);
        item.n = slot.got;
        item.chain = &slot.chain;
        w.last_total = slot.chain.total;
        w.last_packed = slot.chain.packed;
        item.done = w.done_before + slot.chain.total;
        item.packed = w.packed_before + slot.chain.packed;
        item.size = w.rec.size;
        bool more = false;
        if constexpr (PLAT_NAMES_TABLE) {
            more = slot.more;
            if (w.shown_named && w.shown_item.kind == ITEM_PART) item.size = w.shown_item.detail.size;
        }
        st.show(st.ctx, Event::block, item, slot);
        if constexpr (PLAT_NAMES_TABLE) {
            if (w.shown_named && w.shown_item.has_sum) {
                // The closing empty block of an entry that another follows
                // is no piece of the file.
                if (!(more && walk_chain_done(slot))) w.sum = chain_sum(w.sum, slot.hash);
                item.sum_bad = walk_file_done(slot) && w.sum != w.shown_item.sum;
            }
        }
        item.more = more;
        if (walk_chain_done(slot)) st.show(st.ctx, Event::file_end, item, slot);
        break;
    }
    }
    w.carry = slot.file;
    w.carry_temp = slot.temp;
}

bool continues_file(const WalkSlot &, const WalkSlot &next) { return next.kind == WalkKind::block; }

// A block's decoding is worth its payload, and a little for the slot
// itself; a record's is nothing.
uint32_t decode_weight(const WalkSlot &s) { return s.kind == WalkKind::block ? s.length + 256u : 0; }

} // namespace

void walk_begin(Walker &w, const Patterns &pats, const WalkStages &stages) {
    if constexpr (PLAT_NAMES_TABLE) {
        w.ahead_named = w.named = w.shown_named = false;
        w.ahead_more = w.more = false;
        w.ahead_part_at = w.part_at = 0;
        w.sum = 0;
        w.names = NamesIndex{};
    }
    w.done_before = w.packed_before = 0;
    // Without its table the set could not tell which names given selected
    // nothing.
    if (!pattern_set_build(&w.set, pats)) complete(ST_MEMORY);
    w.stages = stages;
    pipe_begin(w.pipe, 0, decode_work, stages.take, continues_file, stages.ctx);
    w.pipe.weight = decode_weight;
    w.pipe.takes.limit = stages.take_jobs;
}

Step walk_open(Walker &w, const char *name) { return open_archive(w.r, name, w.pipe.slots[0].in); }

Step walk_header(Walker &w) {
    Step s = read_header(w.r);
    if (s == Step::ok && PLAT_NAMES_TABLE) {
        names_load(w.r, w.names);
        w.r.names = &w.names;
    }
    return s;
}

void walk_run(Walker &w) {
    pipe_run(
        w.pipe, [&w](WalkSlot &slot) { return load_next(w, slot); },
        [&w](WalkSlot &slot) { return inspect_slot(w, slot); }, [](WalkSlot &) {},
        [&w](WalkSlot &slot) { show_slot(w, slot); });
}

void walk_wait(Walker &w) { pipe_wait(w.pipe); }

void walk_each_unshown(Walker &w, void (*fn)(void *ctx, WalkSlot &slot), void *ctx) {
    pipe_each_unshown(w.pipe, [fn, ctx](WalkSlot &slot) { fn(ctx, slot); });
}

void walk_end(Walker &w) {
    pipe_end(w.pipe);
    close_archive(w.r);
    pattern_set_free(&w.set);
    if constexpr (PLAT_NAMES_TABLE) {
        names_free(w.names);
        w.r.names = nullptr;
    }
}

} // namespace arc
