// Turning one piece of a file into one block of the archive.
#pragma once
#include <stdint.h>

namespace arc {

// Builds the block for the n-byte piece (n at most 65400) at block: the
// 3-byte block header and its payload. With method 1 the piece is offered to
// the LZE encoder and kept compressed only when that is shorter; otherwise
// (method 0, no gain, an empty piece) it is stored as it is. block needs room
// for 3 + n + 32 bytes and must not overlap the piece. Returns the block's
// length (3 + payload length). The block depends on the piece and the method
// alone, so pieces may be packed in any order and on any thread.
uint32_t pack_piece(const uint8_t *piece, uint16_t n, uint16_t method, uint8_t *block);

} // namespace arc
