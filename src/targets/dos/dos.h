// Internal links between the DOS platform files.
//
// The program is one 64 KB segment (CS = DS = ES = SS = its PSP); a pointer
// is a 32-bit offset from that segment's base. Heap blocks lie above it and
// are reached in flat real mode (flat.S). A DOS or BIOS service that takes a
// buffer gets it as segment:offset, normalised so that the offset is below 16.
#pragma once
#include <stdint.h>

// Register image for the interrupt calls of intcall.S.
struct DosRegs {
    uint16_t ax, bx, cx, dx, si, di, ds, es;
    uint16_t flags;
};

extern "C" {
void dos_int21(DosRegs *r);
void dos_int10(DosRegs *r);
void dos_int16(DosRegs *r);
void dos_int12(DosRegs *r);
void dos_far_copy(void *dst, uint16_t src_seg, uint32_t src_off, uint32_t n);
uint32_t dos_flat_enter();
void dos_break_entry();
void dos_critical_entry();
[[noreturn]] void dos_start();
void dos_on_break();
// Linker-script symbols.
extern char __stack_bottom[], __stack_top[];
}

namespace dos {

extern uint16_t psp;            // the program's segment
extern bool flat;               // flat real mode is on: the heap is usable
extern uint8_t ver_major, ver_minor;

inline uint32_t addr(const void *p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }
inline uint16_t seg_of(const void *p) { return uint16_t(psp + (addr(p) >> 4)); }
inline uint16_t off_of(const void *p) { return uint16_t(addr(p) & 15); }

// A register image with DS and ES set to the program's segment.
inline DosRegs regs(uint16_t ax) {
    DosRegs r = {};
    r.ax = ax;
    r.ds = r.es = psp;
    return r;
}
inline bool carry(const DosRegs &r) { return (r.flags & 1) != 0; }

// Loads the 4 GB limits again after a service that may have gone through
// protected mode (a disk cache in extended memory), where that is possible.
void flat_refresh();

// Reads one byte at seg:off.
uint8_t peek8(uint16_t seg, uint16_t off);

// Fills the stack below the start-up frame with a paint; stack_intact is
// false once anything has written over the guard bytes at its bottom.
void stack_paint();
bool stack_intact();

// Console start-up: screen size, page, cursor position and shape.
void console_start();
// Puts the cursor shape back as the program found it.
void console_restore();

} // namespace dos
