// The encoder on any block, in both its word widths: its payload is the one
// the plain model makes, it writes within n + 32 bytes, and the decoder
// restores the block from it into a buffer of exactly n bytes.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "lze_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint16_t n = uint16_t(size > 65535 ? 65535 : size);
    std::vector<uint8_t> block(data, data + n);
    std::vector<uint8_t> want = lze_ref::compress(block.data(), n);
    // One table for every call: nothing may carry over from one to the next.
    static LzeTable table;
    for (auto encode : {lze_compress, lze_compress_w32}) {
        std::vector<uint8_t> dst(n + LZE_DST_SLACK);
        uint16_t r = encode(block.data(), dst.data(), n, &table);
        if (r == n) {
            if (!want.empty()) abort();
            continue;
        }
        if (r > n || r != want.size() || memcmp(dst.data(), want.data(), r) != 0) abort();
        std::vector<uint8_t> payload(dst.begin(), dst.begin() + r);
        std::vector<uint8_t> back(n);
        if (lze_decompress(payload.data(), back.data(), r, n) != n || back != block) abort();
    }
    return 0;
}
