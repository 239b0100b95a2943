// DOS files and directory search through INT 21h. Handles are DOS's own
// 16-bit handles. Buffers and names are handed to DOS as normalised
// segment:offset pairs, so a transfer of up to 65520 bytes is one call.
#include "contract/platform.h"
#include "platform/dos/dos.h"

#include "base/text.h"

namespace {

// The canonical name (TRUENAME) of each handle this program opened, so that
// file_same can tell two spellings of one file apart from two files: one
// for each entry of the program's handle table (20, which it never
// enlarges). The table lives on the heap, taken at the first open, so that
// it leaves the program's one segment to code and stack.
const int kHandles = 20;
typedef char OpenName[128];
OpenName *open_names = nullptr;

// False, with the failure noted, when the table cannot be had: nothing is
// opened or created then.
bool names_ready();

bool canonical(const char *name, char *out) {
    DosRegs r = dos::regs(0x6000);
    r.ds = dos::seg_of(name);
    r.si = dos::off_of(name);
    r.es = dos::seg_of(out);
    r.di = dos::off_of(out);
    dos_int21(&r);
    if (!dos::carry(r)) return true;
    // No TRUENAME (DOS 2): the name as given, upper-cased.
    int i = 0;
    for (; name[i] && i < 127; ++i) out[i] = (name[i] >= 'a' && name[i] <= 'z') ? char(name[i] - 32) : name[i];
    out[i] = 0;
    return true;
}

FileFailure last_failure = FILE_NONE;

bool names_ready() {
    if (open_names) return true;
    open_names = static_cast<OpenName *>(mem_alloc(sizeof(OpenName) * kHandles));
    if (!open_names) {
        last_failure = FILE_NO_MEMORY;
        return false;
    }
    for (int i = 0; i < kHandles; ++i) open_names[i][0] = 0;
    return true;
}

// The reason for a failed open or create, from DOS's error code.
FileFailure failure_of(uint16_t code) {
    switch (code) {
    case 0x50: return FILE_TAKEN;        // file exists (create new)
    case 0x04: return FILE_NO_HANDLES;   // too many open files
    case 0x08: return FILE_NO_MEMORY;
    case 0x02:
    case 0x03: return FILE_ABSENT;       // file or path not found
    default: return FILE_REFUSED;
    }
}

pfile remember(const DosRegs &r, const char *name) {
    last_failure = dos::carry(r) ? failure_of(r.ax) : FILE_NONE;
    if (dos::carry(r)) return PF_BAD;
    pfile f = r.ax;
    if (f < kHandles && !canonical(name, open_names[f])) open_names[f][0] = 0;
    return f;
}

pfile open_mode(const char *name, uint16_t ax) {
    if (!names_ready()) return PF_BAD;
    DosRegs r = dos::regs(ax);
    r.ds = dos::seg_of(name);
    r.dx = dos::off_of(name);
    dos_int21(&r);
    return remember(r, name);
}

// Seeks with INT 21h AH=42h; the new position, or -1.
int64_t seek(pfile f, uint8_t how, uint32_t off) {
    DosRegs r = dos::regs(uint16_t(0x4200 | how));
    r.bx = uint16_t(f);
    r.cx = uint16_t(off >> 16);
    r.dx = uint16_t(off);
    dos_int21(&r);
    if (dos::carry(r)) return -1;
    return int64_t((uint32_t(r.dx) << 16) | r.ax);
}

// One read or write (AH=3Fh or 40h) of at most 65520 bytes; count or -1.
int32_t transfer(uint8_t ah, pfile f, const void *buf, uint16_t n) {
    DosRegs r = dos::regs(uint16_t(ah << 8));
    r.bx = uint16_t(f);
    r.cx = n;
    r.ds = dos::seg_of(buf);
    r.dx = dos::off_of(buf);
    dos_int21(&r);
    return dos::carry(r) ? -1 : int32_t(r.ax);
}

int32_t move(uint8_t ah, pfile f, const void *buf, uint32_t n) {
    if (f < 0) return -1;
    const uint8_t *p = static_cast<const uint8_t *>(buf);
    uint32_t done = 0;
    // A write of 0 bytes would cut the file at the position: never ask it.
    while (done < n) {
        uint32_t left = n - done;
        uint16_t chunk = uint16_t(left > 0xFFF0 ? 0xFFF0 : left);
        int32_t got = transfer(ah, f, p + done, chunk);
        if (got < 0) return done ? int32_t(done) : -1;
        done += uint32_t(got);
        if (uint32_t(got) < chunk) break;   // end of file, or the disk is full
    }
    return int32_t(done);
}

} // namespace

pfile file_open_read(const char *name) { return open_mode(name, 0x3D00); }

pfile file_open_append(const char *name) {
    pfile f = open_mode(name, 0x3D02);
    if (f != PF_BAD && seek(f, 2, 0) < 0) {
        file_close(f);
        return PF_BAD;
    }
    return f;
}

namespace {
// Creates with AH=3Ch (replacing) or 5Bh (only a new file). Only the
// read-only, hidden, system and archive bits: a stored 08h or 10h would make
// a volume label or fail as a directory.
pfile create(uint16_t ax, const char *name, uint8_t a) {
    if (!names_ready()) return PF_BAD;
    DosRegs r = dos::regs(ax);
    r.cx = uint16_t(a & 0x27);
    r.ds = dos::seg_of(name);
    r.dx = dos::off_of(name);
    dos_int21(&r);
    return remember(r, name);
}
} // namespace

FileFailure file_last_failure() { return last_failure; }

// DOS's error codes have no texts of the system's: the numbered message
// stands alone.
int32_t file_last_error() { return 0; }

const char *plat_error_text(int32_t) { return nullptr; }

pfile file_create(const char *name, uint8_t a) { return create(0x3C00, name, a); }

// DOS 3 and later refuse with "file exists" (50h) whatever stands there; a
// device name opens the device, which the callers keep out by name.
pfile file_create_new(const char *name, uint8_t a) { return create(0x5B00, name, a); }

// DOS's rename (AH=56h) does not replace: the old file is deleted first, so
// for the moment between the two calls only `from` holds the data, and a
// rename that then fails leaves it there. A read-only `to` is not deleted,
// and the call fails with nothing changed.
int file_replace(const char *from, const char *to) {
    DosRegs r = dos::regs(0x4100);
    r.ds = dos::seg_of(to);
    r.dx = dos::off_of(to);
    dos_int21(&r);
    if (dos::carry(r) && r.ax != 2) return -1;   // 2: there was no old file
    r = dos::regs(0x5600);
    r.ds = dos::seg_of(from);
    r.dx = dos::off_of(from);
    r.es = dos::seg_of(to);
    r.di = dos::off_of(to);
    dos_int21(&r);
    return dos::carry(r) ? -1 : 0;
}

// One program runs at a time.
int file_lock(pfile f) { return f < 0 ? -1 : 0; }

int32_t file_read(pfile f, void *buf, uint32_t n) { return move(0x3F, f, buf, n); }

// No threads here: the position is the file's only one.
int32_t file_read_at(pfile f, void *buf, uint32_t n, int64_t offset) {
    if (file_seek(f, offset, SEEK_FROM_START) < 0) return -1;
    return move(0x3F, f, buf, n);
}

int32_t file_write(pfile f, const void *buf, uint32_t n) { return move(0x40, f, buf, n); }

int64_t file_seek(pfile f, int64_t offset, int whence) {
    if (f < 0) return -1;
    if (whence == SEEK_FROM_START) {
        if (offset < 0 || offset > int64_t(0xFFFFFFFFu)) return -1;
        return seek(f, 0, uint32_t(offset));
    }
    if (offset < -int64_t(0x80000000u) || offset > int64_t(0x7FFFFFFF)) return -1;
    return seek(f, 1, uint32_t(int32_t(offset)));
}

int64_t file_tell(pfile f) { return f < 0 ? -1 : seek(f, 1, 0); }

int64_t file_length(pfile f) {
    int64_t here = file_tell(f);
    if (here < 0) return -1;
    int64_t end = seek(f, 2, 0);
    seek(f, 0, uint32_t(here));
    return end;
}

int file_truncate(pfile f, int64_t len) {
    if (file_seek(f, len, SEEK_FROM_START) < 0) return -1;
    // A write of 0 bytes cuts the file at the position.
    DosRegs r = dos::regs(0x4000);
    r.bx = uint16_t(f);
    r.cx = 0;
    dos_int21(&r);
    return dos::carry(r) ? -1 : 0;
}

void file_close(pfile f) {
    if (f < 0) return;
    DosRegs r = dos::regs(0x3E00);
    r.bx = uint16_t(f);
    dos_int21(&r);
    if (f < kHandles && open_names) open_names[f][0] = 0;
}

int file_delete(const char *name) {
    DosRegs r = dos::regs(0x4100);
    r.ds = dos::seg_of(name);
    r.dx = dos::off_of(name);
    dos_int21(&r);
    return dos::carry(r) ? -1 : 0;
}

void file_set_time(pfile f, uint16_t dos_date, uint16_t dos_time) {
    if (f < 0) return;
    DosRegs r = dos::regs(0x5701);
    r.bx = uint16_t(f);
    r.cx = dos_time;
    r.dx = dos_date;
    dos_int21(&r);
}

bool file_same(pfile f, const char *name) {
    if (f < 0 || f >= kHandles || !open_names || !open_names[f][0]) return false;
    char other[128];
    if (!canonical(name, other)) return false;
    const char *a = open_names[f];
    const char *b = other;
    while (*a && *a == *b) { ++a; ++b; }
    return *a == *b;
}

// The search gives no identity here: the name is looked at.
bool file_is_found(pfile f, const FindData &found) { return file_same(f, found.path); }

pfile file_open_sized(const char *name, int64_t *length) {
    pfile f = file_open_read(name);
    *length = f == PF_BAD ? -1 : file_length(f);
    return f;
}

// ---------------------------------------------------------------- search

namespace {

// The disk transfer area that find first / find next fill.
struct Dta {
    uint8_t reserved[21];
    uint8_t attr;
    uint16_t time, date;
    uint32_t size;
    char name[13];
} __attribute__((packed));
static_assert(sizeof(Dta) == 43, "DOS find record");

Dta dta;
uint8_t search_mask = 0;

// The search is DOS's own: each pattern goes to find first / find next as it
// stands, so the add command selects what DIR shows on DOS (a pattern without
// a point, such as "*", selects the names without an extension). The
// patterns are searched one after the other; the DOS command line gives one.
const char *const *patterns = nullptr;
uint32_t pattern_count = 0;
uint32_t current = 0;         // the pattern being searched
uint32_t dir_len = 0;
SearchFailure search_failure = SEARCH_DONE;
// The search's paths. They live on the heap, taken at the first search and
// kept for the run, to keep the program's one segment free for code and
// stack.
struct SearchBuffers {
    char dir_part[260];
    char search_path[264];
    char found_path[264];     // FindData.path of the file last delivered
};
SearchBuffers *buffers = nullptr;

uint32_t folder_length(const char *pattern) {
    uint32_t n = 0;
    for (uint32_t i = 0; pattern[i]; ++i)
        if (pattern[i] == '\\' || pattern[i] == '/' || pattern[i] == ':') n = i + 1;
    return n;
}

// Sets up the search of pattern i: false when it does not fit the path
// buffer.
bool open_pattern(uint32_t i) {
    current = i;
    const char *p = patterns[i];
    dir_len = folder_length(p);
    // A pattern that does not fit is refused, never cut.
    SearchBuffers &b = *buffers;
    if (!str_copy(b.search_path, p, sizeof b.search_path) || dir_len + 13 > sizeof b.search_path) {
        search_failure = SEARCH_UNREADABLE;
        return false;
    }
    for (uint32_t k = 0; k < dir_len; ++k) b.dir_part[k] = p[k];
    b.dir_part[dir_len] = 0;
    return true;
}

// The first pattern from i on that can be searched; pattern_count when none.
uint32_t next_pattern(uint32_t i) {
    while (i < pattern_count && !open_pattern(i)) ++i;
    return i;
}

void set_dta() {
    DosRegs r = dos::regs(0x1A00);
    r.ds = dos::seg_of(&dta);
    r.dx = dos::off_of(&dta);
    dos_int21(&r);
}

// Takes the current find record when it names a file the mask admits.
bool take(FindData *out) {
    if (dta.attr & 0x18) return false;                // directory, volume label
    if (dta.attr & 0x06 & ~search_mask) return false;  // hidden, system not asked for
    uint32_t i = 0;
    for (; i < 12 && dta.name[i]; ++i) out->name[i] = dta.name[i];
    out->name[i] = 0;
    out->attr = dta.attr;
    out->size = dta.size;
    out->big = false;
    out->id = 0;
    out->dev = out->node = 0;
    out->date = dta.date;
    out->time = dta.time;
    SearchBuffers &b = *buffers;
    uint32_t p = 0;
    for (; p < dir_len; ++p) b.found_path[p] = b.dir_part[p];
    for (uint32_t k = 0; out->name[k]; ++k) b.found_path[p++] = out->name[k];
    b.found_path[p] = 0;
    out->path = b.found_path;
    return true;
}

// Goes on with the search (find first when `first`), from pattern to
// pattern, until a file is taken or every pattern is done.
bool step(bool first, FindData *out) {
    while (current < pattern_count) {
        set_dta();
        DosRegs r = dos::regs(first ? 0x4E00 : 0x4F00);
        r.cx = search_mask;
        if (first) {
            r.ds = dos::seg_of(buffers->search_path);
            r.dx = dos::off_of(buffers->search_path);
        }
        dos_int21(&r);
        first = false;
        if (!dos::carry(r)) {
            if (take(out)) return true;
            continue;
        }
        current = next_pattern(current + 1);
        first = true;
    }
    return false;
}

} // namespace

bool find_first(const char *const *list, uint32_t count, uint8_t mask, FindData *out) {
    find_close();
    search_failure = SEARCH_DONE;
    if (!buffers) buffers = static_cast<SearchBuffers *>(mem_alloc(sizeof(SearchBuffers)));
    if (!buffers) {
        search_failure = SEARCH_NO_MEMORY;
        return false;
    }
    patterns = list;
    pattern_count = count;
    search_mask = uint8_t(mask & 0x27);
    current = next_pattern(0);
    return step(true, out);
}

bool find_next(FindData *out) { return step(false, out); }

void find_close() { current = pattern_count = 0; }

// The search delivers DOS's own 8.3 names, which a record always holds as
// they are, so no alias is ever made and the names already stored need no
// noting.
void find_taken(const char *) {}

SearchFailure find_failure() { return search_failure; }

// DOS's search takes no list of names to report.
const char *find_missing(uint32_t) { return nullptr; }
bool find_missing_folder(uint32_t) { return false; }

// ---------------------------------------------------------------- temporaries
// DOS can make no file without a name: a temporary file is a new file of the
// form ZRXnnnnn.$$$ beside the one it is to replace, and the commit renames
// it. With no workers there is one at a time. Nothing tells whether another
// program holds such a file, so none is swept.

namespace {
const uint32_t TEMP_PATH = 80;   // the folder part of the name it replaces
pfile temp_file = PF_BAD;
char temp_name[TEMP_PATH + 13];
} // namespace

pfile file_create_temp(const char *name, uint8_t attr) {
    uint32_t dir = 0;
    for (uint32_t n = 0; name[n]; ++n)
        if (name[n] == '\\' || name[n] == '/' || name[n] == ':') dir = n + 1;
    if (temp_file != PF_BAD || dir > TEMP_PATH) {
        last_failure = FILE_NO_HANDLES;
        return PF_BAD;
    }
    for (uint32_t i = 0; i < dir; ++i) temp_name[i] = name[i];
    const char form[] = "ZRX00000.$$$";
    for (uint32_t i = 0; i < sizeof form; ++i) temp_name[dir + i] = form[i];
    for (uint16_t id = 1; id < 1000; ++id) {
        for (uint16_t k = 0, v = id; k < 3; ++k, v = uint16_t(v / 10)) temp_name[dir + 7 - k] = char('0' + v % 10);
        temp_file = file_create_new(temp_name, attr);
        if (temp_file != PF_BAD || last_failure != FILE_TAKEN) break;
    }
    return temp_file;
}

void file_discard_temp(pfile f) {
    file_close(f);
    if (f == PF_BAD || f != temp_file) return;
    temp_file = PF_BAD;
    file_delete(temp_name);
}

int file_commit_temp(pfile f, const char *to) {
    file_close(f);
    if (f == PF_BAD || f != temp_file) return -1;
    temp_file = PF_BAD;
    // A failed rename after the old file went leaves the new one the only
    // copy: it stays under its temporary name.
    return file_replace(temp_name, to);
}

void file_sweep_temps(const char *) {}
