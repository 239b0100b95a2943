// Internal links between the DOS platform files.
//
// The compact model (dos.ld): a code segment (CS) and a data segment (DS = ES
// = SS), where a pointer is a 16-bit offset held in 32 bits. A buffer
// (buf_alloc) is a DOS memory block of its own, its pointer a far address:
// segment in the high 16 bits, offset in the low 16 (the access policy in
// access/target_access.h reaches it). A DOS or BIOS service that takes a
// buffer gets its segment and offset directly, normalised so that the offset
// is below 16.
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
void dos_far_copy(uint32_t dst_seg, uint32_t dst_off, uint32_t src_seg, uint32_t src_off,
                  uint32_t n);
void dos_break_entry();
void dos_critical_entry();
// Called by the start-up code with the program segment prefix's segment.
[[noreturn]] void dos_start(uint32_t psp);
void dos_on_break();
// Linker-script symbols.
extern char __stack_bottom[], __stack_top[], __heap_start[], __heap_end[];
}

namespace dos {

extern uint16_t psp;            // the program segment prefix
extern uint16_t data_seg;       // DS = ES = SS
extern uint16_t code_seg;       // CS
extern uint8_t ver_major, ver_minor;

inline uint32_t addr(const void *p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }
// The linear address of a pointer: a far address, or an offset into the
// data segment.
inline uint32_t linear(const void *p) {
    uint32_t a = addr(p);
    uint32_t seg = (a >> 16) ? (a >> 16) : data_seg;
    return (seg << 4) + (a & 0xFFFF);
}
inline uint16_t seg_of(const void *p) { return uint16_t(linear(p) >> 4); }
inline uint16_t off_of(const void *p) { return uint16_t(linear(p) & 15); }
// The far address of the block of DOS memory at segment seg.
inline void *far_block(uint16_t seg) { return reinterpret_cast<void *>(uintptr_t(uint32_t(seg) << 16)); }

// A register image with DS and ES set to the data segment.
inline DosRegs regs(uint16_t ax) {
    DosRegs r = {};
    r.ax = ax;
    r.ds = r.es = data_seg;
    return r;
}
inline bool carry(const DosRegs &r) { return (r.flags & 1) != 0; }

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
