// The few platform functions that the fuzz targets' core code reaches, over
// the C library: the heap and the data hash. A target that needs more adds it here.
#include <stdlib.h>

#include "contract/platform.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

void *mem_alloc(uint32_t n) { return malloc(n ? n : 1); }
void mem_free(void *p) { free(p); }
void *buf_alloc(uint32_t n) { return n > 0xFFF8 ? nullptr : aligned_alloc(0x10000, 0x10000); }
void buf_free(void *p) { free(p); }
uint64_t data_hash(const void *p, uint32_t n, uint64_t seed) { return XXH3_64bits_withSeed(p, n, seed); }
