// DOS start-up: the machine's facts, the critical-error handler, the console,
// and the argument vector from the command tail; then the core.
#include "contract/platform.h"
#include "platform/dos/dos.h"

namespace {

char tail[128];
char self_path[128];
char *args[64];

uint16_t segment_cs() {
    uint16_t s;
    asm volatile("movw %%cs, %0" : "=r"(s));
    return s;
}

uint16_t segment_ds() {
    uint16_t s;
    asm volatile("movw %%ds, %0" : "=r"(s));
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

} // namespace

void dos_start(uint32_t psp) {
    dos::psp = uint16_t(psp);
    dos::code_seg = segment_cs();
    dos::data_seg = segment_ds();
    dos::stack_paint();
    DosRegs v = dos::regs(0x3000);
    dos_int21(&v);
    dos::ver_major = uint8_t(v.ax);
    dos::ver_minor = uint8_t(v.ax >> 8);
    // Critical errors fail the call that met them (DOS restores the vector
    // at exit).
    DosRegs c = dos::regs(0x2524);
    c.ds = dos::code_seg;
    c.dx = uint16_t(reinterpret_cast<uintptr_t>(&dos_critical_entry));
    dos_int21(&c);
    dos::console_start();
    find_self_path();
    int argc = split_tail();
    zorax_main(argc, args);
}
