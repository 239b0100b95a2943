// Loops over the bytes of buffers (buf_alloc), written once over the build's
// memory-access policy (target_access.h): plain loads and stores on the
// hosted builds, segment registers on DOS. Pointers to memory the core reads
// directly (its own variables, mem_alloc) may be passed wherever a buffer
// is taken, never the other way round.
#pragma once
#include <stdint.h>

#include "base/access.h"
#include "target_access.h"

// Fills the n bytes at dst with v.
inline void block_fill(uint8_t *dst, uint8_t v, uint32_t n) {
    [[maybe_unused]] TargetAccess::Scope scope;
    auto d = TargetAccess::enter<A_OUT>(dst);
    uint32_t i = 0;
    for (uint32_t w = v * 0x01010101u; i + 4 <= n; i += 4) store<uint32_t>(d + i, w);
    for (; i < n; ++i) store<uint8_t>(d + i, v);
}

// Copies n bytes from src to dst, which do not overlap.
inline void block_copy(uint8_t *dst, const uint8_t *src, uint32_t n) {
    [[maybe_unused]] TargetAccess::Scope scope;
    auto d = TargetAccess::enter<A_OUT>(dst);
    auto s = TargetAccess::enter<A_IN>(src);
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) store<uint32_t>(d + i, load<uint32_t>(s + i));
    for (; i < n; ++i) store<uint8_t>(d + i, load<uint8_t>(s + i));
}

// Copies n bytes of the core's own memory at src into the buffer at dst.
inline void block_put(uint8_t *dst, const void *src, uint32_t n) {
    [[maybe_unused]] TargetAccess::Scope scope;
    auto d = TargetAccess::enter<A_OUT>(dst);
    const uint8_t *s = static_cast<const uint8_t *>(src);
    for (uint32_t i = 0; i < n; ++i) store<uint8_t>(d + i, s[i]);
}
