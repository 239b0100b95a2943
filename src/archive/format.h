// The archive's bytes: the header, the file record, the block header and the
// constants that every writer and reader of archives shares. All multi-byte
// fields are little-endian.
//
//   [prefix: self-extractor stub, L bytes, may be empty]
//   archive header (18)
//   { file record (22), block, block, ... }   one entry per file
//
// A file of n bytes is cut into n div 65400 + 1 pieces of 65400 bytes, the
// last shorter and possibly empty; each piece becomes one block (3-byte block
// header and payload). Nothing follows the last block of the last file.
#pragma once
#include <stdint.h>

#include "contract/dos_forms.h"
#include "base/text.h"

namespace arc {

// The 15 signature characters; the header's signature field is these and a NUL.
constexpr char SIGNATURE[] = "Zorax by Q.W.S.";
constexpr uint16_t SIGNATURE_LEN = 15;
static_assert(sizeof SIGNATURE == SIGNATURE_LEN + 1);

// How a self-extracting archive's stub is named where a file's name would be
// shown (its progress line, its row of the listing).
constexpr char SFX_LABEL[] = "<ZORAX SFX>";

constexpr uint32_t HEADER_SIZE = 18;
constexpr uint16_t VERSION = 251;          // written into every header
constexpr uint16_t VERSION_MAX = 299;      // highest a reader accepts
constexpr uint32_t RECORD_SIZE = 22;
constexpr uint32_t NAME_FIELD = 13;        // 12 characters and a NUL
constexpr uint32_t NAME_CHARS = 12;
constexpr uint32_t BLOCK_HEADER_SIZE = 3;
constexpr uint32_t PIECE_SIZE = 65400;
// A file longer than a record's 32-bit size can tell is stored as several
// entries, each of this many bytes but the last: the largest multiple of the
// piece below 4 GiB, so that the file's pieces are the parts' pieces.
// The hosted readers join them through the names table
// (docs/names-table.md); any other reader sees files.
constexpr uint32_t PART_SIZE = PIECE_SIZE * 65672;
static_assert(PART_SIZE == 4294948800u && PART_SIZE + uint64_t(PIECE_SIZE) > 0xFFFFFFFFu);
constexpr uint32_t SEARCH_WINDOW = 20000;  // the header starts in these bytes
constexpr uint16_t NOT_FOUND = 0xFFFF;     // signature search: no header

// Heap buffers of the commands; a payload of any length a reader accepts fits
// one, and so does a record and a block with the encoder's room (pack.h).
constexpr uint32_t BUFFER_SIZE = 65528;

// A header at this offset or further is reported as a self-extractor stub:
// the test command from 128 on, the view command from 129 on.
constexpr uint16_t STUB_MIN_TEST = 128;
constexpr uint16_t STUB_MIN_VIEW = 129;

enum : uint8_t { METHOD_STORED = 0, METHOD_LZE = 1 };

// Every ordinary file: the attribute bits of contract/dos_forms.h.
constexpr uint8_t SEARCH_MASK = ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE;

struct FileRecord {
    char name[NAME_FIELD];   // always NUL-terminated once decoded
    bool terminated;         // the field held its NUL (a damaged one did not)
    uint8_t attr;
    uint32_t size;
    uint16_t date;           // DOS packed date, local time
    uint16_t time;           // DOS packed time, local time
};

struct BlockHeader {
    uint8_t method;
    uint16_t length;         // payload bytes that follow
};

// Writes the 18-byte archive header.
inline void put_header(uint8_t *p) {
    for (uint32_t i = 0; i < SIGNATURE_LEN + 1; ++i) p[i] = uint8_t(SIGNATURE[i]);
    put_le16(p + 16, VERSION);
}
inline uint16_t header_version(const uint8_t *p) { return get_le16(p + 16); }

// Writes the 22-byte record; the name field is NUL-padded.
inline void put_record(uint8_t *p, const FileRecord &r) {
    uint32_t i = 0;
    for (; i < NAME_CHARS && r.name[i]; ++i) p[i] = uint8_t(r.name[i]);
    for (; i < NAME_FIELD; ++i) p[i] = 0;
    p[13] = r.attr;
    put_le32(p + 14, r.size);
    put_le16(p + 18, r.date);
    put_le16(p + 20, r.time);
}

// Reads a 22-byte record. A name field without a NUL is cut to 12 characters,
// so the name is always a terminated string of at most 12 bytes; terminated
// tells whether the field was whole.
inline void get_record(const uint8_t *p, FileRecord &r) {
    r.terminated = false;
    for (uint32_t i = 0; i < NAME_FIELD; ++i) {
        r.name[i] = char(p[i]);
        if (p[i] == 0) r.terminated = true;
    }
    r.name[NAME_CHARS] = 0;
    r.attr = p[13];
    r.size = get_le32(p + 14);
    r.date = get_le16(p + 18);
    r.time = get_le16(p + 20);
}

inline void put_block_header(uint8_t *p, uint8_t method, uint16_t length) {
    p[0] = method;
    put_le16(p + 1, length);
}
inline BlockHeader get_block_header(const uint8_t *p) { return {p[0], get_le16(p + 1)}; }

// A chain whose recorded size is a non-zero multiple of the piece size ends
// with one more, empty, block.
inline bool has_closing_block(uint32_t size) { return size != 0 && size % PIECE_SIZE == 0; }

// Finds the first occurrence of the pattern (plen bytes) lying wholly within
// the first n bytes of buf (a buffer). Returns its offset, or NOT_FOUND.
uint16_t find_signature(const uint8_t *buf, uint16_t n, const char *pattern, uint16_t plen);

} // namespace arc
