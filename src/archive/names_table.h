// The names table: what an add run knows of its files beyond their records,
// written after them as one more ordinary entry (a record and stored blocks)
// named TABLE_NAME. Readers that know it apply it; every other reader sees a
// file. docs/names-table.md gives the bytes.
//
// Everything here works on bytes in memory and trusts nothing it reads: every
// length is checked against what remains, unknown tags and kinds are passed
// over, and no count is read at all.
#pragma once
#include <stdint.h>

#include "contract/platform.h"
#include "platform_traits.h"

namespace arc {

// Byte counts of a whole file: 64 bits where a file may be stored as several
// entries (the targets with names tables), else a record's 32 bits.
template <bool> struct FileCountOf { using type = uint32_t; };
template <> struct FileCountOf<true> { using type = uint64_t; };
using FileCount = FileCountOf<PLAT_NAMES_TABLE>::type;

// The table's record name: a DOS name without an extension, so that readers
// whose "*.*" selects only names with a point leave it alone.
constexpr char TABLE_NAME[] = "ZRXNAMES";
constexpr uint8_t TABLE_MAGIC[4] = {'Z', 'R', 'X', 'N'};
constexpr uint8_t TRAILER_MAGIC[4] = {'Z', 'R', 'X', 'E'};
constexpr uint16_t TABLE_VERSION = 1;
constexpr uint32_t TABLE_HEAD_SIZE = 8;      // magic, version, flags
constexpr uint32_t TRAILER_SIZE = 32;        // the table's last bytes
constexpr uint32_t ITEM_HEAD_SIZE = 17;      // kind, length, record offset, name check

// ITEM_PART: one entry of a file stored as several (a file longer than a
// record's size can tell): the file's item with the part's offset in it.
enum : uint8_t { ITEM_FILE = 1, ITEM_FOLDER = 2, ITEM_PART = 3 };
enum : uint8_t {
    TAG_PATH = 1, TAG_MODE = 2, TAG_ATTRS = 3, TAG_MTIME = 4, TAG_SIZE = 5, TAG_SUM = 6, TAG_PART = 7,
};

// One item as parsed; path points into the table's bytes and is
// NUL-terminated there. Plain data: holding one costs the DOS build's
// structures no code to set up.
struct TableItem {
    uint8_t kind;
    uint64_t rec_at;            // its record's offset from the archive header
    uint32_t name_check;        // name_check() of the name its record holds
    FileDetail detail;          // detail.path is the item's path
    bool has_sum;
    uint64_t sum;
    uint64_t part_at;           // ITEM_PART: where its record's bytes start in the file
};

struct Trailer {
    uint64_t self_at;           // this table's record, from the archive header
    uint64_t prev_at;           // the table before it, plus 1; 0 when there is none
    uint64_t items_sum;         // chain_sum over the XXH3-64 of each item's bytes, in order
    uint32_t length;            // the table's data length (its record's size)
};

// FNV-1a (32 bits) of the NUL-terminated name: an item applies to the record
// at its offset only when this matches the name the record holds.
uint32_t name_check(const char *name);

// A file's checksum, one piece after another: start from 0 and fold in the
// XXH3-64 of each piece (65400 bytes, the last one shorter and possibly
// empty) as chain_sum(sum, data_hash(piece, n, 0)).
uint64_t chain_sum(uint64_t sum, uint64_t piece_hash);

// Bytes the item takes (with_sum for a file's checksum; an ITEM_PART item
// holds one, and its offset).
uint32_t item_size(const FileDetail &d, bool with_sum, uint8_t kind = ITEM_FILE);
// Writes the item at p (item_size bytes); returns the count. part_at: an
// ITEM_PART item's offset in its file.
uint32_t put_item(uint8_t *p, uint8_t kind, uint64_t rec_at, uint32_t check, const FileDetail &d,
                  bool with_sum, uint64_t sum, uint64_t part_at = 0);
// A folder's item: its path, mode and time, no record (offset and name
// check 0), no size, no checksum. Bytes it takes, and writes them at p.
uint32_t folder_item_size(const FileDetail &d);
uint32_t put_folder_item(uint8_t *p, const FileDetail &d);
void put_table_head(uint8_t *p);
// True when the 4 bytes at p are the table's magic.
inline bool table_magic_at(const uint8_t *p) {
    return p[0] == TABLE_MAGIC[0] && p[1] == TABLE_MAGIC[1] && p[2] == TABLE_MAGIC[2] && p[3] == TABLE_MAGIC[3];
}
void put_trailer(uint8_t *p, const Trailer &t);
// True when the 24 bytes are a trailer; t filled then.
bool get_trailer(const uint8_t *p, Trailer &t);

// Checks the table's head and trailer (n bytes, the whole table's data): 0
// when the table is one this reader knows, 1 when it is a table of another
// version (skipped without a word), -1 when it is no table or a damaged one.
int table_check(const uint8_t *p, uint32_t n);

// Parses the next item from *pos (TABLE_HEAD_SIZE at first) of a checked
// table: 1 with it set and *pos behind it, 0 at the items' end, -1 for bytes
// that do not form an item (a length past the end, a path without its NUL or
// with a NUL inside, a field of the wrong size, an ITEM_PART item without its
// size, checksum or offset). Items of unknown kinds come
// back with their kind for the caller to pass over.
// With sum given, the item's bytes are folded into *sum (chain_sum of their
// XXH3-64), as the trailer's items_sum is made.
int next_item(const uint8_t *p, uint32_t n, uint32_t *pos, TableItem &it, uint64_t *sum = nullptr);

// True when a table path may be created below the folder being extracted
// into: relative, parts split by '/', none empty, "." or "..", no '\' or ':',
// no control byte, no part ending in a point or blank where devices exist
// (Windows drops them), no device name where devices exist, and bytes that
// the system's names can spell (plat_can_name).
bool path_is_safe(const char *path, bool devices);

} // namespace arc
