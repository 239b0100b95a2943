// Turning one piece of a file into one block of the archive.
#pragma once
#include <stdint.h>

#include "archive/format.h"
#include "lze/lze.h"

namespace arc {

// Room pack_piece needs for a block: the header, the longest piece, and the
// encoder's slack behind it. A record and such a block fit one buffer, so
// that a file's record and its first block leave in one write.
constexpr uint32_t BLOCK_ROOM = BLOCK_HEADER_SIZE + PIECE_SIZE + LZE_DST_SLACK;
static_assert(RECORD_SIZE + BLOCK_ROOM <= BUFFER_SIZE);

// Builds the block for the n-byte piece (n at most 65400) at block: the
// 3-byte block header and its payload. With method 1 the piece is offered to
// the LZE encoder (working in table) and kept compressed only when that is
// shorter; otherwise (method 0, no gain, an empty piece) it is stored as it
// is. block needs room for 3 + n + LZE_DST_SLACK bytes and must not overlap
// the piece. Returns the block's length (3 + payload length). The block
// depends on the piece and the method alone, so pieces may be packed in any
// order and on any thread, each call with a table of its own.
uint32_t pack_piece(const uint8_t *piece, uint16_t n, uint16_t method, uint8_t *block,
                    LzeTable *table);

} // namespace arc
