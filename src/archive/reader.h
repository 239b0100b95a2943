// The walk over an archive that the extract, test and view commands share:
// open and find the header, read the records one by one, pass over a chain or
// read it block by block. Every step is guarded: nothing is read past a
// buffer, every step consumes bytes (so no input makes the walk loop), and an
// archive that ends inside an entry is reported as damaged.
#pragma once
#include <stdint.h>

#include "archive/buffers.h"
#include "base/patterns.h"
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

// The two halves of chain_next. read_block reads one block header and its
// payload into in (BUFFER_SIZE bytes): ok with *bh set, damaged for a method
// byte other than 0 or 1, a payload longer than the buffer, or a file that
// ends inside the block. chain_count adds a block that decoded to got bytes
// from a payload of length bytes: damaged when the decoded total would pass
// 4 GiB.
Step read_block(Reader &r, uint8_t *in, BlockHeader *bh);
Step chain_count(Chain &c, uint32_t got, uint16_t length);

// ---------------------------------------------------------------- walk
//
// The walk of the extract and test commands with reading ahead: the blocks of
// the selected files are read in archive order, decoded many at once on the
// target's workers, and handed back one by one in archive order. What the
// command sees is exactly the walk of next_record, skip_chain and chain_next:
// the same files, blocks, totals and failures at the same points. The walk
// reads ahead taking each LZE block to decode to the rest of its piece (as
// the add command writes it); a block that decodes to another length, which
// only a damaged or foreign archive holds, sends the reading back to the
// byte behind that block.

enum class Event : uint8_t {
    file,       // a selected file starts: item.rec
    block,      // its next block, decoded: item.data, item.n, item.chain
    file_end,   // its chain is complete: item.chain
    end,        // the walk reached the end of the archive
    fail,       // the walk stopped: item.status ends the run
};

struct WalkItem {
    const FileRecord *rec = nullptr;   // the current file's record
    const uint8_t *data = nullptr;     // valid until the next walk_next
    uint32_t n = 0;
    const Chain *chain = nullptr;      // the current file's totals so far
    uint16_t status = 0;
};

// One block on its way: read into in, decoded into out. Internal to the walk.
struct WalkSlot {
    uint8_t *in = nullptr;
    uint8_t *out = nullptr;
    Step step = Step::ok;     // not ok: the walk stops here with this
    bool first = false;       // a selected file starts here: rec is its record
    FileRecord rec = {};
    uint8_t method = 0;
    uint16_t length = 0;
    int64_t end = 0;          // archive position behind the block
    uint32_t total = 0;       // the chain as the reading side counted it
    uint8_t phase = 0;        //   behind this block
    uint32_t got = 0;         // decoded length (the job's)
};

// The walk's state, owned by the command for its run; only w.r (the archive
// being read) is the command's to look at.
struct Walker {
    Reader r;
    Patterns pats = {nullptr, 0};
    WalkSlot *slots = nullptr;
    WalkSlot one;
    uint32_t count = 0;
    Ring ring;
    // the reading side
    bool in_chain = false, first = false, ended = false, stopped = false, seek = false;
    int64_t seek_to = 0;
    Chain ahead;
    FileRecord ahead_rec = {};
    // the delivering side
    Chain chain;
    FileRecord rec = {};
    bool in_file = false, told_file = false, held = false;
};

// Takes the walk's buffers: a slot per block in flight (as many as the
// target's workers can use), or exactly two buffers on a target without
// threads. Ends the run with status 4 when not even those can be had.
void walk_begin(Walker &w, const Patterns &pats);
// open_archive and read_header on the walk's reader (w.r).
Step walk_open(Walker &w, const char *name);
Step walk_header(Walker &w);
// The next event of the walk, in archive order. After fail the walk delivers
// nothing more; the command ends the run.
Event walk_next(Walker &w, WalkItem &item);
// Waits for the workers, closes the archive and gives the buffers back.
void walk_end(Walker &w);

} // namespace arc
