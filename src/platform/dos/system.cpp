// DOS start-up (the argument vector), heap, clock, system figures, benchmark
// sample, break handler, worker jobs and exit.
#include "platform/platform.h"
#include "platform/dos/dos.h"

uint16_t dos::psp = 0;
bool dos::flat = false;
uint8_t dos::ver_major = 0, dos::ver_minor = 0;

namespace {

const uint8_t kStackPaint = 0x5A;
const uint32_t kStackGuard = 512;   // bytes at the stack's bottom that must stay unused

char tail[128];
char self_path[128];
char *args[64];
void (*break_handler)() = nullptr;

uint16_t current_segment() {
    uint16_t s;
    asm volatile("movw %%cs, %0" : "=r"(s));
    return s;
}

// The invocation path that DOS 3 and later put behind the environment block.
void find_self_path() {
    const char fallback[] = "ZORAX.EXE";
    uint32_t n = 0;
    uint16_t env = uint16_t(dos::peek8(dos::psp, 0x2C) | (dos::peek8(dos::psp, 0x2D) << 8));
    if (env && dos::ver_major >= 3) {
        // Strings up to an empty one (the block may hold nothing else), then
        // a word count, then the path.
        const uint16_t limit = 0x7FF0;
        uint16_t off = 0;
        while (off < limit && dos::peek8(env, off)) {
            while (off < limit && dos::peek8(env, off)) ++off;
            ++off;
        }
        ++off;
        uint16_t count = uint16_t(dos::peek8(env, off) | (dos::peek8(env, uint16_t(off + 1)) << 8));
        off = uint16_t(off + 2);
        if (count >= 1 && off < limit)
            for (; n < sizeof self_path - 1; ++n) {
                char c = char(dos::peek8(env, uint16_t(off + n)));
                if (!c) break;
                self_path[n] = c;
            }
    }
    if (n == 0)
        for (; fallback[n]; ++n) self_path[n] = fallback[n];
    self_path[n] = 0;
}

// Splits the command tail at blanks and tabs; wildcards stay as typed.
int split_tail() {
    uint8_t len = dos::peek8(dos::psp, 0x80);
    if (len > 126) len = 126;
    for (uint8_t i = 0; i < len; ++i) tail[i] = char(dos::peek8(dos::psp, uint16_t(0x81 + i)));
    tail[len] = 0;
    int argc = 0;
    args[argc++] = self_path;
    char *p = tail;
    while (*p && argc < int(sizeof args / sizeof args[0]) - 1) {
        while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
        if (!*p) break;
        args[argc++] = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r') ++p;
        if (*p) *p++ = 0;
    }
    args[argc] = nullptr;
    return argc;
}

void paint_stack() {
    uint32_t sp;
    asm volatile("movl %%esp, %0" : "=r"(sp));
    uint8_t *lo = reinterpret_cast<uint8_t *>(__stack_bottom);
    uint8_t *hi = reinterpret_cast<uint8_t *>(uintptr_t(sp - 256));
    for (uint8_t *p = lo; p < hi; ++p) *p = kStackPaint;
}

bool stack_guard_intact() {
    const uint8_t *lo = reinterpret_cast<const uint8_t *>(__stack_bottom);
    for (uint32_t i = 0; i < kStackGuard; ++i)
        if (lo[i] != kStackPaint) return false;
    return true;
}

uint16_t largest_free_paras() {
    DosRegs r = dos::regs(0x4800);
    r.bx = 0xFFFF;
    dos_int21(&r);
    return r.bx;
}

} // namespace

uint8_t dos::peek8(uint16_t seg, uint16_t off) {
    uint8_t v;
    asm volatile("pushw %%es\n\t"
                 "movw %w1, %%es\n\t"
                 "movb %%es:(%w2), %0\n\t"
                 "popw %%es"
                 : "=q"(v)
                 : "r"(seg), "b"(off));
    return v;
}

void dos::flat_refresh() {
    if (flat) dos_flat_enter();
}

void dos_start() {
    dos::psp = current_segment();
    paint_stack();
    DosRegs v = dos::regs(0x3000);
    dos_int21(&v);
    dos::ver_major = uint8_t(v.ax);
    dos::ver_minor = uint8_t(v.ax >> 8);
    dos::flat = dos_flat_enter() != 0;
    // Critical errors fail the call that met them (DOS restores the vector
    // at exit).
    DosRegs c = dos::regs(0x2524);
    c.dx = uint16_t(reinterpret_cast<uintptr_t>(&dos_critical_entry));
    dos_int21(&c);
    dos::console_start();
    find_self_path();
    int argc = split_tail();
    zorax_main(argc, args);
}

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

void break_install(void (*handler)()) {
    break_handler = handler;
    DosRegs r = dos::regs(0x2523);
    r.dx = uint16_t(reinterpret_cast<uintptr_t>(&dos_break_entry));
    dos_int21(&r);
}

void dos_on_break() {
    void (*h)() = break_handler;
    break_handler = nullptr;   // a second break during the handler's output ends at once
    if (h) h();
    plat_exit(100);
}

// ---------------------------------------------------------------- exit

void plat_exit(uint16_t code) {
    dos::console_restore();
    if (!stack_guard_intact()) {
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
