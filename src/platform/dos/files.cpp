// DOS files and directory search through INT 21h. Handles are DOS's own
// 16-bit handles. Buffers and names are handed to DOS as normalised
// segment:offset pairs, so a transfer of up to 65520 bytes is one call.
#include "platform/platform.h"
#include "platform/dos/dos.h"

namespace {

// The canonical name (TRUENAME) of each handle this program opened, so that
// file_same can tell two spellings of one file apart from two files.
const int kHandles = 32;
char open_names[kHandles][128];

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

pfile remember(const DosRegs &r, const char *name) {
    if (dos::carry(r)) return PF_BAD;
    pfile f = r.ax;
    if (f < kHandles && !canonical(name, open_names[f])) open_names[f][0] = 0;
    return f;
}

pfile open_mode(const char *name, uint16_t ax) {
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
    dos::flat_refresh();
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

pfile file_create(const char *name, uint8_t a) {
    DosRegs r = dos::regs(0x3C00);
    // Only the read-only, hidden, system and archive bits: a stored 08h or
    // 10h would make a volume label or fail as a directory.
    r.cx = uint16_t(a & 0x27);
    r.ds = dos::seg_of(name);
    r.dx = dos::off_of(name);
    dos_int21(&r);
    return remember(r, name);
}

int32_t file_read(pfile f, void *buf, uint32_t n) { return move(0x3F, f, buf, n); }

// No threads here: the position is the file's only one.
int32_t file_read_at(pfile f, void *buf, uint32_t n, int64_t offset) {
    if (file_seek(f, offset, SEEK_FROM_START) < 0) return -1;
    return move(0x3F, f, buf, n);
}

pfile file_create_new(const char *name, uint8_t a) {
    DosRegs r = dos::regs(0x5B00);
    r.cx = uint16_t(a & 0x27);
    r.ds = dos::seg_of(name);
    r.dx = dos::off_of(name);
    dos_int21(&r);
    return remember(r, name);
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
    if (f < kHandles) open_names[f][0] = 0;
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
    if (f < 0 || f >= kHandles || !open_names[f][0]) return false;
    char other[128];
    if (!canonical(name, other)) return false;
    const char *a = open_names[f];
    const char *b = other;
    while (*a && *a == *b) { ++a; ++b; }
    return *a == *b;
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
char dir_part[260];
uint32_t dir_len = 0;
uint8_t search_mask = 0;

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
    out->date = dta.date;
    out->time = dta.time;
    uint32_t p = 0;
    for (; p < dir_len && p < sizeof out->path - 1; ++p) out->path[p] = dir_part[p];
    for (uint32_t k = 0; out->name[k] && p < sizeof out->path - 1; ++k) out->path[p++] = out->name[k];
    out->path[p] = 0;
    return true;
}

bool step(uint16_t ax, const char *pattern, FindData *out) {
    for (;;) {
        set_dta();
        DosRegs r = dos::regs(ax);
        r.cx = search_mask;
        if (pattern) {
            r.ds = dos::seg_of(pattern);
            r.dx = dos::off_of(pattern);
        }
        dos_int21(&r);
        if (dos::carry(r)) return false;
        if (take(out)) return true;
        ax = 0x4F00;
        pattern = nullptr;
    }
}

} // namespace

// DOS takes one pattern: the start-up code keeps wildcards, so the front end
// never hands over more than one, and only the first is searched.
bool find_first(const char *const *patterns, uint32_t count, uint8_t mask, FindData *out) {
    if (count == 0) return false;
    const char *pattern = patterns[0];
    dir_len = 0;
    for (uint32_t i = 0; pattern[i] && i < sizeof dir_part - 1; ++i) {
        dir_part[i] = pattern[i];
        if (pattern[i] == '\\' || pattern[i] == '/' || pattern[i] == ':') dir_len = i + 1;
    }
    search_mask = uint8_t(mask & 0x27);
    return step(0x4E00, pattern, out);
}

bool find_next(FindData *out) { return step(0x4F00, nullptr, out); }

void find_close() {}
