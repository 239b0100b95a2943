// The decoder's entry points: lze/decoder.h instantiated over the build's
// memory-access policy (TargetAccess), with the machine's natural word, and
// with 4-byte words for the tests of the DOS build's path.
#include "lze/decoder.h"
#include "lze/lze.h"
#include "target_access.h"

uint16_t lze_decompress(const uint8_t *src, uint8_t *dst, uint16_t n, uint32_t dst_cap) {
    return lze_codec::decompress<TargetAccess, size_t>(src, dst, n, dst_cap);
}

uint16_t lze_decompress_w32(const uint8_t *src, uint8_t *dst, uint16_t n, uint32_t dst_cap) {
    return lze_codec::decompress<TargetAccess, uint32_t>(src, dst, n, dst_cap);
}
