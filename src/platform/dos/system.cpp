// DOS heap, clock, system figures, benchmark sample, break handler, worker
// jobs and exit.
#include "contract/platform.h"
#include "platform/dos/dos.h"

namespace {

void (*break_handler)(uint16_t) = nullptr;

uint16_t largest_free_paras() {
    DosRegs r = dos::regs(0x4800);
    r.bx = 0xFFFF;
    dos_int21(&r);
    return r.bx;
}

} // namespace



// ---------------------------------------------------------------- heap

// mem_alloc: first fit in the arena at the data segment's end (dos.ld).
// Every block starts with a word that holds its length, header included, a
// multiple of 4, with bit 0 set while it is in use; free neighbours are
// joined as the search passes them.
namespace {
bool arena_ready = false;

uint32_t &head(uint8_t *p) { return *reinterpret_cast<uint32_t *>(p); }
} // namespace

void *mem_alloc(uint32_t n) {
    uint8_t *const start = reinterpret_cast<uint8_t *>(__heap_start);
    uint8_t *const end = reinterpret_cast<uint8_t *>(__heap_end);
    if (!arena_ready) {
        head(start) = uint32_t(end - start);
        arena_ready = true;
    }
    if (n > uint32_t(end - start)) return nullptr;
    uint32_t want = (n + 4 + 3) & ~3u;
    for (uint8_t *p = start; p < end;) {
        uint32_t len = head(p) & ~1u;
        if (!(head(p) & 1)) {
            while (p + len < end && !(head(p + len) & 1)) len += head(p + len);
            if (len >= want) {
                if (len - want >= 8) {
                    head(p + want) = len - want;
                    len = want;
                }
                head(p) = len | 1;
                return p + 4;
            }
            head(p) = len;
        }
        p += len;
    }
    return nullptr;
}

void mem_free(void *p) {
    if (p) head(static_cast<uint8_t *>(p) - 4) &= ~1u;
}

// buf_alloc: each buffer is a DOS memory block of its own, which starts a
// segment: its far address is that segment at offset 0.
void *buf_alloc(uint32_t n) {
    if (n > 0xFFF8) return nullptr;
    DosRegs r = dos::regs(0x4800);
    r.bx = uint16_t(n ? (n + 15) >> 4 : 1);
    dos_int21(&r);
    if (dos::carry(r)) return nullptr;
    return dos::far_block(r.ax);
}

void buf_free(void *p) {
    if (!p) return;
    DosRegs r = dos::regs(0x4900);
    r.es = uint16_t(dos::addr(p) >> 16);
    dos_int21(&r);
}

// ---------------------------------------------------------------- clock

// The BIOS tick count at 0040:006Ch (18.2 a second), made monotonic across
// its reset at midnight.
uint32_t clock_ticks() {
    static uint32_t last = 0, carry_over = 0;
    uint32_t t;
    asm volatile("pushw %%es\n\t"
                 "movw %w1, %%es\n\t"
                 "movl %%es:0x6C, %0\n\t"
                 "popw %%es"
                 : "=r"(t)
                 : "r"(uint16_t(0x40)));
    if (t < last) carry_over += 0x1800B0;   // ticks in a day
    last = t;
    return t + carry_over;
}

// A DOS program has the machine to itself: it waits on the tick count.
void clock_pause(uint32_t n) {
    uint32_t from = clock_ticks();
    while (clock_ticks() - from < n) {}
}

// ---------------------------------------------------------------- system

void sys_figures(SysFigures *out) {
    out->os = "DOS";
    out->major = dos::ver_major;
    out->minor = dos::ver_minor;
    DosRegs r = dos::regs(0);
    dos_int12(&r);
    out->total_k = r.ax;
    out->free_k = uint16_t(largest_free_paras() >> 6);   // paragraphs to KB
}

bool plat_patterns_are_list() { return false; }

int plat_switch(const char *) { return 0; }

const char *plat_switch_word(int which) { return which == 1 ? "/?" : "/*"; }

const char *plat_self_path(const char *argv0) { return argv0; }

// ---------------------------------------------------------------- workers

namespace {
work_fn batch_fn = nullptr;
void *batch_ctx = nullptr;
uint32_t batch_count = 0;
} // namespace

uint32_t work_threads() { return 1; }

void work_start(work_fn fn, void *ctx, uint32_t count) {
    batch_fn = fn;
    batch_ctx = ctx;
    batch_count = count;
}

void work_wait() {
    for (uint32_t i = 0; i < batch_count; ++i) batch_fn(batch_ctx, i);
    batch_count = 0;
}

// ---------------------------------------------------------------- benchmark

// Memory from absolute address 0: the interrupt vectors, the BIOS data and
// the resident DOS.
void bench_sample(uint8_t *dst, uint32_t n) {
    for (uint32_t done = 0; done < n;) {
        uint32_t chunk = n - done > 0x8000 ? 0x8000 : n - done;
        dos_far_copy(dos::seg_of(dst + done), dos::off_of(dst + done), done >> 4, 0, chunk);
        done += chunk;
    }
}

void bench_path(char drive, char *out) {
    const char rest[] = ":\\ZORAX.$$$";
    out[0] = (drive >= 'a' && drive <= 'z') ? char(drive - 32) : drive;
    uint32_t i = 0;
    for (; rest[i]; ++i) out[i + 1] = rest[i];
    out[i + 1] = 0;
}

// ---------------------------------------------------------------- break

void break_install(void (*handler)(uint16_t)) {
    break_handler = handler;
    DosRegs r = dos::regs(0x2523);
    r.ds = dos::code_seg;
    r.dx = uint16_t(reinterpret_cast<uintptr_t>(&dos_break_entry));
    dos_int21(&r);
}

void dos_on_break() {
    void (*h)(uint16_t) = break_handler;
    break_handler = nullptr;   // a second break during the handler's output ends at once
    if (h) h(100);
    plat_exit(100);
}

// ---------------------------------------------------------------- exit

void plat_exit(uint16_t code) {
    dos::console_restore();
    if (!dos::stack_intact()) {
        // The stack ran into its last bytes: bss may be damaged. Say so
        // rather than end as if all went well.
        con_set_attr(12);
        con_write("\r\nInternal error: stack overflow.\r\n");
        code = 255;
    }
    DosRegs r = dos::regs(uint16_t(0x4C00 | (code & 0xFF)));
    dos_int21(&r);
    for (;;) {}
}

// Small code, far data: one code segment, one data segment, and each buffer
// a segment of its own.
const char *plat_memory_model() { return "COMPACT"; }
