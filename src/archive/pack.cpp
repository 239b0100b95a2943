#include "archive/pack.h"

#include "base/text.h"

namespace arc {

uint32_t pack_piece(const uint8_t *piece, uint16_t n, uint16_t method, uint8_t *block,
                    LzeTable *table) {
    uint8_t *payload = block + BLOCK_HEADER_SIZE;
    if (method == METHOD_LZE && n > 0) {
        uint16_t c = lze_compress(piece, payload, n, table);
        if (c < n) {
            put_block_header(block, METHOD_LZE, c);
            return BLOCK_HEADER_SIZE + c;
        }
    }
    put_block_header(block, METHOD_STORED, n);
    mem_copy(payload, piece, n);
    return BLOCK_HEADER_SIZE + n;
}

} // namespace arc
