// DOS heap, clock, system figures, benchmark sample, break handler, worker
// jobs and exit.
#include "platform/platform.h"
#include "targets/dos/dos.h"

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

// Each block is its own DOS memory block, placed by DOS above the program.
// Without flat real mode nothing above the program's 64 KB can be reached,
// so every request fails.
void *mem_alloc(uint32_t n) {
    if (!dos::flat || n > 0xFFFF0) return nullptr;
    DosRegs r = dos::regs(0x4800);
    r.bx = uint16_t(n ? (n + 15) >> 4 : 1);
    dos_int21(&r);
    if (dos::carry(r) || r.ax <= dos::psp) return nullptr;
    return reinterpret_cast<void *>(uintptr_t(uint32_t(r.ax - dos::psp) << 4));
}

void mem_free(void *p) {
    if (!p) return;
    DosRegs r = dos::regs(0x4900);
    r.es = dos::seg_of(p);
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
    if (dos::flat) {
        dos_far_copy(dst, 0, 0, n);
        return;
    }
    for (uint32_t done = 0; done < n;) {
        uint32_t chunk = n - done > 0x8000 ? 0x8000 : n - done;
        dos_far_copy(dst + done, uint16_t(done >> 4), 0, chunk);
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

// One 64 KB segment for code, data and stack, the heap above it through
// 32-bit offsets in flat real mode.
const char *plat_memory_model() { return "FLAT REAL"; }
