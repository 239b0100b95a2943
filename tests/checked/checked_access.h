// The checking memory-access policy of the host's tests: cursors are offsets
// into 64 KB segments, as on DOS, where a segment is the 64 KB-aligned
// stretch of host memory that holds the pointer a cursor was entered with.
// Every load and store checks that it lies wholly below the segment's 64 KB
// limit (an offset that went below 0 wraps to a huge one and fails too) and
// ends the process with a line naming the offset otherwise, as a real CPU
// would fault where DOSBox and QEMU read on. Buffers handed to it must start
// in a 64 KB-aligned block (checked_block), so that offsets count as DOS's
// do, from the start of a block that DOS gives whole.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/access.h"

namespace checked_detail {

// The segment each role's cursors are in, per thread (jobs on the workers
// run their own loops).
inline thread_local uintptr_t base[3];

[[noreturn]] inline void fault(int role, uint32_t off, uint32_t size) {
    fprintf(stderr, "checked access: %u bytes at offset 0x%x of segment %d pass its 64 KB limit\n",
            size, off, role);
    abort();
}

template <int R> struct Segment {
    template <class V> static V load(uint32_t off) {
        if (off > 0x10000 - sizeof(V)) fault(R, off, uint32_t(sizeof(V)));
        V v;
        memcpy(&v, reinterpret_cast<const void *>(base[R] + off), sizeof v);
        return v;
    }
    template <class V> static void store(uint32_t off, V v) {
        if (off > 0x10000 - sizeof(V)) fault(R, off, uint32_t(sizeof(V)));
        memcpy(reinterpret_cast<void *>(base[R] + off), &v, sizeof v);
    }
};

} // namespace checked_detail

struct CheckedAccess {
    template <int R, class T> using Ptr = SegPtr<checked_detail::Segment<R>, T>;
    struct Scope {};
    template <int R, class T> static Ptr<R, T> enter(T *p) {
        uintptr_t a = reinterpret_cast<uintptr_t>(p);
        checked_detail::base[R] = a & ~uintptr_t(0xFFFF);
        return {uint32_t(a & 0xFFFF)};
    }
    template <class S, class T> static uint32_t pos(SegPtr<S, T> p) { return p.off; }
};

// A 64 KB block aligned to 64 KB, as a DOS memory block of a whole segment
// is; free it with free().
inline uint8_t *checked_block() {
    return static_cast<uint8_t *>(aligned_alloc(0x10000, 0x10000));
}
