/*
 * A forward byte-by-byte search of a buffer that gives the offset of the first match, or
 * NOT_FOUND.
 */
#include "archive/format.h"
#include "base/blocks.h"

namespace arc {

uint16_t find_signature(const uint8_t *buf, uint16_t n, const char *pattern, uint16_t plen) {
    if (plen == 0 || plen > n) return NOT_FOUND;
    [[maybe_unused]] TargetAccess::Scope scope;
    auto b = TargetAccess::enter<A_IN>(buf);
    // With i in 32 bits, i + plen cannot wrap at 65536.
    for (uint32_t i = 0; i + plen <= n; ++i) {
        uint16_t k = 0;
        while (k < plen && load<uint8_t>(b + (i + k)) == uint8_t(pattern[k])) ++k;
        if (k == plen) return uint16_t(i);
    }
    return NOT_FOUND;
}

} // namespace arc
