// The DOS build's memory-access policy (base/access.h): each role's buffer is
// a memory segment of its own, reached through a segment register that
// nothing else uses: the input through FS, the output through GS, the third
// (the encoder's table) through ES, which the scope gives back when it ends,
// since the compiled code expects ES = DS for its string instructions. Every
// access is one instruction with a segment override, whose address the
// compiler forms as it would for the same offset in the data segment (so
// base, index and displacement come for free), with 32-bit registers holding
// 16-bit offsets, which real mode and virtual-8086 mode both take.
//
// To the compiler an access is one of the data segment's bytes at that
// offset: it orders the accesses of a loop as it orders those of plain
// memory. Loading a segment register orders against every memory access.
//
// A heap buffer's pointer (buf_alloc) is a far address: its segment in the
// high 16 bits, its offset in the low 16. A pointer below 64 KB is an offset
// into the program's data segment, which a cursor reaches the same way.
#pragma once
#include "base/access.h"

namespace dos_access {

template <int R> struct Segment;

template <class V> inline V &at(uint32_t off) { return *reinterpret_cast<V *>(uintptr_t(off)); }

// One segment register's loads and stores. V of 1, 2 or 4 bytes is one
// instruction; 8 bytes are two.
#define ZORAX_DOS_SEGMENT(ROLE, REG)                                                          \
    template <> struct Segment<ROLE> {                                                        \
        static void set(uint16_t s) { asm volatile("movw %w0, %%" REG : : "r"(s) : "memory"); } \
        template <class V> static V load(uint32_t off) {                                      \
            if constexpr (sizeof(V) == 8) {                                                   \
                return V(load<uint32_t>(off)) | (V(load<uint32_t>(off + 4)) << 32);           \
            } else {                                                                          \
                V v;                                                                          \
                if constexpr (sizeof(V) == 1)                                                 \
                    asm("movb %%" REG ":%1, %0" : "=q"(v) : "m"(at<V>(off)));                 \
                else if constexpr (sizeof(V) == 2)                                            \
                    asm("movw %%" REG ":%1, %0" : "=r"(v) : "m"(at<V>(off)));                 \
                else                                                                          \
                    asm("movl %%" REG ":%1, %0" : "=r"(v) : "m"(at<V>(off)));                 \
                return v;                                                                     \
            }                                                                                 \
        }                                                                                     \
        template <class V> static void store(uint32_t off, V v) {                             \
            if constexpr (sizeof(V) == 8) {                                                   \
                store<uint32_t>(off, uint32_t(v));                                            \
                store<uint32_t>(off + 4, uint32_t(v >> 32));                                  \
            } else if constexpr (sizeof(V) == 1) {                                            \
                asm("movb %1, %%" REG ":%0" : "=m"(at<V>(off)) : "qi"(v));                   \
            } else if constexpr (sizeof(V) == 2) {                                            \
                asm("movw %1, %%" REG ":%0" : "=m"(at<V>(off)) : "ri"(v));                   \
            } else {                                                                          \
                asm("movl %1, %%" REG ":%0" : "=m"(at<V>(off)) : "ri"(v));                   \
            }                                                                                 \
        }                                                                                     \
    };
ZORAX_DOS_SEGMENT(A_IN, "fs")
ZORAX_DOS_SEGMENT(A_OUT, "gs")
ZORAX_DOS_SEGMENT(A_AUX, "es")
#undef ZORAX_DOS_SEGMENT

inline uint16_t data_segment() {
    uint16_t s;
    asm("movw %%ds, %0" : "=r"(s));
    return s;
}

} // namespace dos_access

struct DosAccess {
    template <int R, class T> using Ptr = SegPtr<dos_access::Segment<R>, T>;
    // Puts ES back (the table's role borrows it).
    struct Scope {
        uint16_t es;
        Scope() { asm volatile("movw %%es, %0" : "=r"(es)); }
        ~Scope() { asm volatile("movw %w0, %%es" : : "r"(es) : "memory"); }
    };
    template <int R, class T> static Ptr<R, T> enter(T *p) {
        uint32_t a = uint32_t(reinterpret_cast<uintptr_t>(p));
        uint16_t seg = uint16_t(a >> 16);
        dos_access::Segment<R>::set(seg ? seg : dos_access::data_segment());
        return {a & 0xFFFF};
    }
    template <class S, class T> static uint32_t pos(SegPtr<S, T> p) { return p.off; }
};

using TargetAccess = DosAccess;

// How much of an archive a reader reads ahead: nothing, as a heap block
// outside the buffers' segments holds far less.
constexpr uint32_t TARGET_READ_AHEAD = 0;
