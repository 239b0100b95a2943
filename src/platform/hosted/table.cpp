// What the hosted builds share for the names table: they write and read it,
// and hash file data with XXH3-64 (Debian's libxxhash-dev, used header-only
// so that the Windows cross build needs no library of its own): faster than
// a CRC-32C by the processor's own instruction in our measurement, 64 bits
// wide, and the same on every processor.
#include "contract/platform.h"

#define XXH_INLINE_ALL
#include <xxhash.h>


uint64_t data_hash(const void *p, uint32_t n, uint64_t seed) { return XXH3_64bits_withSeed(p, n, seed); }
