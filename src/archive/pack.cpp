/*
 * Leaves room for the header and puts the payload straight behind it, filling in the header once
 * method and length are settled.
 */
#include "archive/pack.h"

#include "base/blocks.h"

namespace arc {

namespace {
void put_header_at(uint8_t *block, uint8_t method, uint16_t length) {
    uint8_t h[BLOCK_HEADER_SIZE];
    put_block_header(h, method, length);
    block_put(block, h, BLOCK_HEADER_SIZE);
}
} // namespace

uint32_t pack_piece(const uint8_t *piece, uint16_t n, uint16_t method, uint8_t *block,
                    LzeTable *table) {
    uint8_t *payload = block + BLOCK_HEADER_SIZE;
    if (method == METHOD_LZE && n > 0) {
        uint16_t c = lze_compress(piece, payload, n, table);
        // A tie is stored: 100 bytes encoded to 100 become a 103-byte stored block, the copy
        // overwriting the encoder's output.
        if (c < n) {
            put_header_at(block, METHOD_LZE, c);
            return BLOCK_HEADER_SIZE + c;
        }
    }
    put_header_at(block, METHOD_STORED, n);
    block_copy(payload, piece, n);
    return BLOCK_HEADER_SIZE + n;
}

} // namespace arc
