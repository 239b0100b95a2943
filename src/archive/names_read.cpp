// Finding and loading the names tables of an archive, and looking up the item
// of each record as the walk reaches it. A table's bytes are read only after
// its record has shown that the archive really holds that many; nothing in a
// table is ever used as a count.
#include "archive/reader.h"

#include "base/console.h"
#include "base/match.h"
#include "base/numfmt.h"
#include "base/text.h"

namespace arc {

namespace {

bool read_at(Reader &r, int64_t at, void *dst, uint32_t n) {
    return file_seek(r.f, at, SEEK_FROM_START) == at && file_read(r.f, dst, n) == int32_t(n);
}

enum class Got : uint8_t { table, other, none, damaged };

// Reads the table whose record starts at rec_at: its data, whole, into a new
// block of memory. table when it is one this reader knows, whose trailer
// names rec_at; other for a table of another version (skipped); none when
// the entry is no table at all; damaged otherwise.
Got load_at(Reader &r, int64_t rec_at, LoadedTable &out) {
    uint8_t raw[RECORD_SIZE];
    if (!read_at(r, rec_at, raw, RECORD_SIZE)) return Got::none;
    FileRecord rec;
    get_record(raw, rec);
    if (!rec.terminated || !str_eq(rec.name, TABLE_NAME)) return Got::none;
    int64_t at = rec_at + RECORD_SIZE;
    uint8_t g[BLOCK_HEADER_SIZE + 4];
    if (!read_at(r, at, g, sizeof g) || g[0] != METHOD_STORED || !table_magic_at(g + 3)) return Got::none;
    // The record's size is believed only as far as the archive holds it.
    uint32_t n = rec.size;
    if (n < TABLE_HEAD_SIZE + TRAILER_SIZE || int64_t(n) > r.length - at) return Got::damaged;
    uint8_t *data = static_cast<uint8_t *>(mem_alloc(n));
    if (!data) return Got::damaged;
    uint32_t got = 0;
    bool ok = true;
    for (;;) {
        if (!read_at(r, at, g, BLOCK_HEADER_SIZE)) {
            ok = false;
            break;
        }
        BlockHeader bh = get_block_header(g);
        at += BLOCK_HEADER_SIZE;
        if (bh.method != METHOD_STORED || bh.length > PIECE_SIZE || bh.length > n - got) {
            ok = false;
            break;
        }
        if (bh.length && (file_read(r.f, data + got, bh.length) != int32_t(bh.length))) {
            ok = false;
            break;
        }
        at += bh.length;
        got += bh.length;
        if (bh.length < PIECE_SIZE) break;
    }
    if (!ok || got != n || table_check(data, n) < 0) {
        mem_free(data);
        return Got::damaged;
    }
    if (table_check(data, n) > 0) {
        mem_free(data);
        return Got::other;
    }
    Trailer t;
    get_trailer(data + n - TRAILER_SIZE, t);
    // Every item parses and every path is one this system may create.
    // Every item parses, and the items are the bytes the writer summed.
    bool fits = t.self_at == uint64_t(rec_at - r.sig_pos);
    uint32_t pos = TABLE_HEAD_SIZE;
    uint64_t sum = 0;
    TableItem it;
    for (int k; fits && (k = next_item(data, n, &pos, it, &sum)) != 0;) fits = k > 0;
    fits = fits && sum == t.items_sum;
    if (!fits) {
        mem_free(data);
        return Got::damaged;
    }
    out.data = data;
    out.n = n;
    return Got::table;
}

// The trailer's previous table of the table just loaded, or 0.
uint64_t previous_of(const LoadedTable &t) {
    Trailer tr;
    get_trailer(t.data + t.n - TRAILER_SIZE, tr);
    return tr.prev_at;
}

void keep(NamesIndex &ix, const LoadedTable &t) {
    if (ix.count == ix.cap) {
        uint32_t cap = ix.cap ? ix.cap * 2 : 8;
        LoadedTable *more = static_cast<LoadedTable *>(mem_alloc(cap * uint32_t(sizeof(LoadedTable))));
        if (!more) {
            mem_free(t.data);
            names_free(ix);
            complete(ST_MEMORY);
        }
        for (uint32_t i = 0; i < ix.count; ++i) more[i] = ix.tables[i];
        if (ix.tables) mem_free(ix.tables);
        ix.tables = more;
        ix.cap = cap;
    }
    ix.tables[ix.count++] = t;
}

void drop_all(NamesIndex &ix) {
    for (uint32_t i = 0; i < ix.count; ++i) mem_free(ix.tables[i].data);
    ix.count = 0;
}

void report_damaged() {
    cprintf_attr(ATTR_LRED, "Damaged names table: its files keep their stored names.\r\n");
}

// From the trailer at the archive's end, one table to the one before it.
// False when the last entry is no table, or the chain breaks: the tables
// are then looked for by a walk.
bool from_trailer(Reader &r, NamesIndex &ix, int64_t first) {
    if (r.length - first < int64_t(RECORD_SIZE + BLOCK_HEADER_SIZE + TABLE_HEAD_SIZE + TRAILER_SIZE)) return false;
    uint8_t raw[TRAILER_SIZE];
    Trailer t;
    if (!read_at(r, r.length - TRAILER_SIZE, raw, TRAILER_SIZE) || !get_trailer(raw, t)) return false;
    uint64_t at = t.self_at;
    for (;;) {
        if (int64_t(at) > r.length - r.sig_pos) return false;
        LoadedTable lt;
        if (load_at(r, int64_t(at) + r.sig_pos, lt) != Got::table) return false;
        keep(ix, lt);
        uint64_t prev = previous_of(lt);
        if (prev == 0) break;
        if (prev - 1 >= at) return false;
        at = prev - 1;
    }
    // Found newest first: archive order is the other way round.
    for (uint32_t i = 0, j = ix.count - 1; i < j; ++i, --j) {
        LoadedTable x = ix.tables[i];
        ix.tables[i] = ix.tables[j];
        ix.tables[j] = x;
    }
    return true;
}

void by_walk(Reader &r, NamesIndex &ix, int64_t first) {
    r.pos = first;
    if (file_seek(r.f, first, SEEK_FROM_START) != first) return;
    FileRecord rec;
    while (next_record(r, rec) == Step::ok) {
        int64_t after = r.pos;
        if (str_eq(rec.name, TABLE_NAME)) {
            LoadedTable lt;
            Got got = load_at(r, r.rec_at, lt);
            if (got == Got::table) keep(ix, lt);
            if (got == Got::damaged) report_damaged();
            if (file_seek(r.f, after, SEEK_FROM_START) != after) return;
        }
        uint32_t packed = 0;
        if (skip_chain(r, &packed) != Step::ok) return;
    }
}

} // namespace

namespace {

// One pattern against the path, part by part.
bool selects(const char *p, const char *q) {
    for (;;) {
        char pp[256], qp[256];
        uint32_t a = 0, b = 0;
        while (p[a] && p[a] != '/' && a + 1 < sizeof pp) { pp[a] = p[a]; ++a; }
        while (q[b] && q[b] != '/' && b + 1 < sizeof qp) { qp[b] = q[b]; ++b; }
        if ((p[a] && p[a] != '/') || (q[b] && q[b] != '/')) return false;   // a part too long to match
        pp[a] = qp[b] = 0;
        if (!name_matches(pp, qp)) return false;
        if (!p[a]) return true;    // every part of the pattern matched
        if (!q[b]) return false;   // the path ends first
        p += a + 1;
        q += b + 1;
    }
}

} // namespace

bool path_selected(const Patterns &pats, const char *path) {
    for (uint32_t i = 0; i < pats.count; ++i)
        if (selects(pats.items[i], path)) return true;
    return false;
}

void path_note(PatternSet &set, const char *path) {
    for (uint32_t i = 0; i < set.pats.count; ++i)
        if (selects(set.pats.items[i], path)) pattern_set_mark(set, i);
}

void report_broken(const Broken &b, const char *note) {
    damage_line_start(b.path, true);
    if (b.misfit) con_write("its parts do not make up its size");
    else cprintf("its part from byte %s on is missing", fmt_thousands64(b.at));
    damage_line_end(note);
}

// ---------------------------------------------------------------- parts

namespace {

Joined broken_at(Reader &r, const TableItem &it, uint64_t at, bool misfit) {
    r.broken = Broken{it.detail.path, at, misfit};
    return Joined::broken;
}

// True when a part of size bytes at at fits its file: within its size, and a
// whole number of pieces unless it is the last.
bool part_fits(const TableItem &it, uint64_t at, uint32_t size) {
    if (at > it.detail.size || size > it.detail.size - at) return false;
    return at + size == it.detail.size || (size != 0 && size % PIECE_SIZE == 0);
}

bool same_file(const TableItem &a, const TableItem &b) {
    return a.detail.size == b.detail.size && a.sum == b.sum && str_eq(a.detail.path, b.detail.path);
}

} // namespace

Joined join_step(Reader &r, const PatternSet &set, const FileRecord &rec) {
    r.cont = r.more = false;
    bool part = r.named && r.item.kind == ITEM_PART;
    Join &j = r.join;
    if (j.open) {
        j.open = false;
        if (part && r.item.part_at == j.next && same_file(r.item, j.item)) {
            if (!part_fits(r.item, j.next, rec.size)) return j.selected ? broken_at(r, j.item, j.next, true) : Joined::passed;
            j.next += rec.size;
            r.cont = true;
            r.more = j.open = j.next < j.item.detail.size;
            return j.selected ? Joined::selected : Joined::passed;
        }
        if (j.selected) return broken_at(r, j.item, j.next, false);
    }
    if (!part) return Joined::none;
    bool selected = pattern_set_matches(set, rec.name) || path_selected(set.pats, r.item.detail.path);
    // A part whose parts before it are not right before it.
    if (r.item.part_at != 0) return selected ? broken_at(r, r.item, 0, false) : Joined::passed;
    if (!part_fits(r.item, 0, rec.size)) return selected ? broken_at(r, r.item, 0, true) : Joined::passed;
    j = Join{rec.size < r.item.detail.size, selected, r.item, rec.size};
    r.more = j.open;
    return selected ? Joined::selected : Joined::passed;
}

void join_resume(Reader &r, const TableItem *item, bool more, uint64_t next) {
    r.join.open = item && more;
    if (!r.join.open) return;
    r.join.selected = true;
    r.join.item = *item;
    r.join.next = next;
}

void report_bad_sum(const char *shown) {
    damage_line_start(shown, true);
    con_write("its data differ from its checksum");
    damage_line_end(nullptr);
}

void names_load(Reader &r, NamesIndex &ix) {
    ix = NamesIndex{};
    if constexpr (!PLAT_NAMES_TABLE) return;
    int64_t first = r.pos;
    if (!from_trailer(r, ix, first)) {
        drop_all(ix);
        by_walk(r, ix, first);
    }
    r.pos = first;
    if (file_seek(r.f, first, SEEK_FROM_START) != first) r.pos = r.length;   // the walk then reads nothing
}

bool names_lookup(const Reader &r, NamesIndex &ix, int64_t rec_at, const char *name, TableItem &out) {
    uint64_t want = uint64_t(rec_at - r.sig_pos);
    // A record asked for again, after the walk went back: from the start.
    if (want < ix.asked) {
        ix.at_table = ix.at_pos = 0;
        ix.has_next = false;
    }
    ix.asked = want;
    for (;;) {
        if (!ix.has_next) {
            if (ix.at_table >= ix.count) return false;
            const LoadedTable &t = ix.tables[ix.at_table];
            if (ix.at_pos == 0) ix.at_pos = TABLE_HEAD_SIZE;
            if (next_item(t.data, t.n, &ix.at_pos, ix.next) <= 0) {
                ++ix.at_table;
                ix.at_pos = 0;
                continue;
            }
            ix.has_next = true;
        }
        if ((ix.next.kind != ITEM_FILE && ix.next.kind != ITEM_PART) || ix.next.rec_at < want) {
            ix.has_next = false;
            continue;
        }
        if (ix.next.rec_at > want) return false;
        ix.has_next = false;
        // A path this system must not create (a '..', a drive, a device
        // where there are devices) leaves the file under its record's name.
        if (ix.next.name_check != name_check(name) || !path_is_safe(ix.next.detail.path, plat_has_devices()))
            return false;
        out = ix.next;
        return true;
    }
}

bool names_next_folder(const NamesIndex &ix, uint32_t *table, uint32_t *pos, TableItem &out) {
    for (; *table < ix.count; ++*table, *pos = 0) {
        const LoadedTable &t = ix.tables[*table];
        if (*pos == 0) *pos = TABLE_HEAD_SIZE;
        while (next_item(t.data, t.n, pos, out) > 0)
            if (out.kind == ITEM_FOLDER && path_is_safe(out.detail.path, plat_has_devices())) return true;
    }
    return false;
}

void names_free(NamesIndex &ix) {
    drop_all(ix);
    if (ix.tables) mem_free(ix.tables);
    ix = NamesIndex{};
}

} // namespace arc
