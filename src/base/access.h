// Memory-access policies: how the codec and the loops over a block reach the
// bytes of a heap buffer.
//
// A loop over buffers is written once, as a template over a policy A, and
// reaches each buffer through a cursor of its own:
//
//   typename A::Scope scope;            // for as long as the cursors are used
//   auto in = A::template enter<A_IN>(src);        // const uint8_t *src
//   auto t = A::template enter<A_AUX>(table->pos); // uint32_t *
//   uint8_t b = load<uint8_t>(in + 5);  // a value of any width at a cursor
//   store<uint16_t>(out, v);
//   uint32_t w = load<uint32_t>(t + i); // t + i: the i-th element
//   in += 3; ptrdiff_t d = end - in; in < end ...   // as with pointers
//   uint32_t k = A::pos(in);            // a number that orders the positions
//                                       // of one block and counts bytes
//
// A role (A_IN, A_OUT, A_AUX) names one of at most three buffers that a loop
// reaches at the same time; every cursor of one role points into the same
// buffer. A cursor never leaves its buffer, and no offset it forms reaches
// 64 KB past the start of the buffer's segment, so a buffer of up to 65528
// bytes can be a memory segment of its own.
//
// PlainAccess, here, is the hosted builds' policy: cursors are the pointers
// themselves and everything compiles to plain loads and stores. The DOS
// build's policy reaches each role through a segment register of its own;
// a checking policy for the host's tests fails on any offset at or above
// 64 KB. Each build picks its policy in target_access.h (TargetAccess).
#pragma once
#include <stdint.h>
#include <stddef.h>

enum : int { A_IN = 0, A_OUT = 1, A_AUX = 2 };

struct PlainAccess {
    template <int R, class T> using Ptr = T *;
    // Nothing to set up or put back.
    struct Scope {};
    template <int R, class T> static T *enter(T *p) { return p; }
    template <class T> static uint32_t pos(const T *p) { return uint32_t(uintptr_t(p)); }
};

// A value of type V at p, of any alignment.
template <class V, class T> inline V load(const T *p) {
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
template <class V, class T> inline void store(T *p, V v) { __builtin_memcpy(p, &v, sizeof v); }

// A cursor that is an offset into a segment: the policies that reach memory
// segment by segment build theirs from it. S says how a value is read and
// written at an offset (static load<V>(off), store<V>(off, v)); T is the
// element type, which steps and differences count in.
template <class S, class T> struct SegPtr {
    uint32_t off;

    SegPtr operator+(ptrdiff_t k) const { return {uint32_t(off + k * ptrdiff_t(sizeof(T)))}; }
    SegPtr operator-(ptrdiff_t k) const { return {uint32_t(off - k * ptrdiff_t(sizeof(T)))}; }
    ptrdiff_t operator-(SegPtr o) const { return ptrdiff_t(int32_t(off - o.off)) / ptrdiff_t(sizeof(T)); }
    SegPtr &operator+=(ptrdiff_t k) { return *this = *this + k; }
    SegPtr &operator-=(ptrdiff_t k) { return *this = *this - k; }
    SegPtr &operator++() { return *this += 1; }
    SegPtr operator++(int) {
        SegPtr was = *this;
        *this += 1;
        return was;
    }
    bool operator==(SegPtr o) const { return off == o.off; }
    bool operator!=(SegPtr o) const { return off != o.off; }
    bool operator<(SegPtr o) const { return off < o.off; }
    bool operator<=(SegPtr o) const { return off <= o.off; }
    bool operator>(SegPtr o) const { return off > o.off; }
    bool operator>=(SegPtr o) const { return off >= o.off; }
};

template <class V, class S, class T> inline V load(SegPtr<S, T> p) { return S::template load<V>(p.off); }
template <class V, class S, class T> inline void store(SegPtr<S, T> p, V v) { S::template store<V>(p.off, v); }
