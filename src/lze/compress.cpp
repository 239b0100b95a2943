// The encoder's entry points: lze/encoder.h instantiated over the build's
// memory-access policy (TargetAccess), with the machine's natural word, and
// with 4-byte words for the tests of the DOS build's path.
#include "lze/encoder.h"
#include "lze/lze.h"
#include "target_access.h"

uint16_t lze_compress(const uint8_t *src, uint8_t *dst, uint16_t n, LzeTable *table) {
    return lze_codec::compress<TargetAccess, size_t>(src, dst, n, table);
}

uint16_t lze_compress_w32(const uint8_t *src, uint8_t *dst, uint16_t n, LzeTable *table) {
    return lze_codec::compress<TargetAccess, uint32_t>(src, dst, n, table);
}
