// What every DOS platform file relies on: the program's segment, the DOS
// version, far reads, and the paint that tells whether the
// stack ran into its last bytes.
#include "platform/dos/dos.h"

uint16_t dos::psp = 0;
uint16_t dos::data_seg = 0;
uint16_t dos::code_seg = 0;
uint8_t dos::ver_major = 0, dos::ver_minor = 0;

namespace {
const uint8_t kStackPaint = 0x5A;
const uint32_t kStackGuard = 512;   // bytes at the stack's bottom that must stay unused
} // namespace

void dos::stack_paint() {
    uint32_t sp;
    asm volatile("movl %%esp, %0" : "=r"(sp));
    uint8_t *lo = reinterpret_cast<uint8_t *>(__stack_bottom);
    uint8_t *hi = reinterpret_cast<uint8_t *>(uintptr_t(sp - 256));
    for (uint8_t *p = lo; p < hi; ++p) *p = kStackPaint;
}

bool dos::stack_intact() {
    const uint8_t *lo = reinterpret_cast<const uint8_t *>(__stack_bottom);
    for (uint32_t i = 0; i < kStackGuard; ++i)
        if (lo[i] != kStackPaint) return false;
    return true;
}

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

