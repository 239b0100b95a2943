// The decoder on any bytes with any capacity, in both its word widths: it
// must stay inside both buffers (they are allocated to the byte, so the
// sanitizer sees any stray access) and agree with the plain model, bytes and
// count.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "lze_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    // Three bytes choose the capacity, 0 .. 131071; the rest is the payload.
    uint32_t cap = data[0] | (data[1] << 8) | ((data[2] & 1) << 16);
    size_t n = size - 3;
    if (n > 65535) n = 65535;
    std::vector<uint8_t> payload(data + 3, data + 3 + n);
    // Nothing may be written at or past 65535, whatever the capacity.
    std::vector<uint8_t> want = lze_ref::decompress(payload.data(), uint32_t(n), cap);
    for (auto decode : {lze_decompress, lze_decompress_w32}) {
        std::vector<uint8_t> dst(cap < 65535 ? cap : 65535);
        uint16_t got = decode(payload.data(), dst.data(), uint16_t(n), cap);
        if (got != want.size() || (got && memcmp(dst.data(), want.data(), got) != 0)) abort();
    }
    return 0;
}
