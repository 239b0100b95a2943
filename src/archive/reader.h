// The walk over an archive that the extract, test and view commands share:
// open and find the header, read the records one by one, pass over a chain or
// read it block by block. Every step is guarded: nothing is read past a
// buffer, every step consumes bytes (so no input makes the walk loop), and an
// archive that ends inside an entry is reported as damaged.
#pragma once
#include <stdint.h>

#include "archive/format.h"
#include "platform/platform.h"

namespace arc {

enum class Step : uint8_t {
    ok,        // the step delivered what was asked
    end,       // no further record: the walk has reached the end of the file
    damaged,   // the bytes do not form an archive (status 5)
    failed,    // the archive could not be read (status 2)
};

// The status that ends the run for a step that is neither ok nor end.
uint16_t step_status(Step s);

struct Reader {
    pfile f = PF_BAD;
    int64_t length = 0;      // file length when opened
    int64_t pos = 0;         // position of the next byte to read
    uint16_t sig_pos = 0;    // offset of the archive header (stub length)
    uint16_t version = 0;
};

// Opens the archive, reads its first 20000 bytes into buf (zeroed first; at
// least SEARCH_WINDOW bytes) and finds the signature. ok with r.sig_pos set;
// failed when it cannot be opened or read; damaged when there is no signature
// (the archive is closed again then).
Step open_archive(Reader &r, const char *name, uint8_t *buf);

// Reads the archive header at r.sig_pos. ok with r.version set and the walk
// placed behind the header; damaged for a version above 299 or a header cut
// short.
Step read_header(Reader &r);

// Reads the next file record. end once the position has reached the length
// seen at open; damaged when the file ends inside the record.
Step next_record(Reader &r, FileRecord &rec);

// Passes over the block chain that follows a record without reading any
// payload, adding the payload lengths to *packed. The chain ends at a group
// whose first byte is not a method (the next record, which is left unread)
// or at the end of the file. damaged when the file ends inside a block or
// right after the record, which always has a block.
Step skip_chain(Reader &r, uint32_t *packed);

void close_archive(Reader &r);

// Reading one file's chain block by block, decoding LZE blocks: for the
// extract and test commands.
struct Chain {
    uint32_t size = 0;       // recorded size
    uint32_t total = 0;      // decoded bytes so far
    uint32_t packed = 0;     // payload bytes so far
    uint8_t phase = 0;       // internal: data blocks, closing block, done
};

void chain_begin(Chain &c, uint32_t size);
// True while the chain has a block left to read: blocks are read until the
// decoded bytes reach the recorded size, then, for a size that is a non-zero
// multiple of 65400, the closing empty block.
bool chain_more(const Chain &c);
// Reads the next block of the chain into in (BUFFER_SIZE bytes) and, for an
// LZE block, decodes it into out (BUFFER_SIZE bytes). ok with *data and *n
// naming the decoded piece; damaged for a method byte other than 0 or 1, a
// payload longer than the buffer, or a file that ends inside the block.
Step chain_next(Reader &r, Chain &c, uint8_t *in, uint8_t *out, const uint8_t **data,
                uint32_t *n);

} // namespace arc
