// The walk over an archive that the extract, test and view commands share:
// open and find the header, read the selected records one by one, pass over
// a chain or read it block by block. Every step is guarded: nothing is read past a
// buffer, every step consumes bytes (so no input makes the walk loop), and an
// archive that ends inside an entry is reported as damaged.
#pragma once
#include <stdint.h>

#include "archive/format.h"
#include "archive/names_table.h"
#include "archive/pipeline.h"
#include "base/console.h"
#include "base/match.h"
#include "base/patterns.h"
#include "contract/platform.h"
#include "target_access.h"

namespace arc {

enum class Step : uint8_t {
    ok,        // the step delivered what was asked
    end,       // no further record: the walk has reached the end of the file
    damaged,   // the bytes do not form an archive (status 5)
    failed,    // the archive could not be read (status 2)
    torn,      // walk_entries: the file ends inside an entry, everything before it whole (status 5)
    broken,    // next_selected: a selected file stored as several entries lacks one, or its
               // entries do not follow one another or fit its size (status 5; Reader.broken)
};

// The status that ends the run for a step that is neither ok nor end.
uint16_t step_status(Step s);

// Bytes read ahead of the walk in one read of the archive, where the target
// has them (target_access.h) and the heap gives them: the records and block
// headers of many small files are then taken from memory, not read a few
// bytes at a time. A reader without it reads each piece from the file.
constexpr uint32_t READ_AHEAD = TARGET_READ_AHEAD;

// The names tables of an archive, loaded whole (hosted targets), and where
// the walk stands in them: their items come in archive order, as the records
// they name do.
struct LoadedTable {
    uint8_t *data;
    uint32_t n;
};
// Plain data, set up by names_load: it costs the DOS build nothing.
struct NamesIndex {
    LoadedTable *tables;
    uint32_t count, cap;
    uint32_t at_table, at_pos;   // the next item to look at
    TableItem next;
    bool has_next;
    uint64_t asked;              // the last record asked for (a lower one starts over)
};

// A file stored as several entries (items of ITEM_PART), as the walk meets
// them: its parts must come one right after another, from byte 0 of the
// file on, each but the last a whole number of pieces, the last ending at
// the file's size. Plain data, like NamesIndex.
struct Join {
    bool open;          // the last record read was a part that another is to follow
    bool selected;      // the file is selected (by its path or its first record's name)
    TableItem item;     // its first part's item
    uint64_t next;      // where in the file the next part starts
};

// Why a file stored as several entries cannot be given back (Step::broken).
struct Broken {
    const char *path;   // the file's path
    uint64_t at;        // where in the file the part that is missing starts
    bool misfit;        // rather: a part is no whole number of pieces, or passes the file's end
};

struct Reader {
    pfile f = PF_BAD;
    int64_t length = 0;      // file length when opened
    int64_t pos = 0;         // position of the next byte to read
    uint16_t sig_pos = 0;    // offset of the archive header (stub length)
    uint16_t version = 0;
    // The read-ahead: have bytes of the file from buf_at on (buf is nullptr
    // without one), and how much the next read asks for (less after a skip
    // past what was read, more again as reads go on in order, so that
    // passing over large payloads reads little of them). The file's own
    // position is not kept in step with pos while there is a read-ahead.
    uint8_t *buf = nullptr;
    uint32_t have = 0, window = 0;
    int64_t buf_at = 0;
    int64_t rec_at;          // where the last record read starts (value-initialised with the rest)
    // Set by the reading commands where the target keeps names tables: the
    // walk then selects by path too and hands each record its item.
    NamesIndex *names;
    TableItem item;          // the item of the last record next_selected gave
    bool named;              //   (false: it has none)
    bool cont;               //   it continues the file of the record before (a further part)
    bool more;               //   it is a part of a file that another entry continues
    Join join;
    Broken broken;           // what Step::broken found
};

// Opens the archive, takes its read-ahead, reads its first 20000 bytes into
// buf (zeroed first; at least SEARCH_WINDOW bytes) and finds the signature. ok with r.sig_pos set;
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

// Reads records until one that the set selects, passing over the chains
// of the others and every names table: the one record loop of the commands
// that read. A pattern selects a record by its name, or by the path its
// names table item gives (path_selected). ok with rec set (and r.item, where
// r.names is set) and the walk placed at its chain; end, damaged or failed
// as next_record and skip_chain give them (a names table cut short is
// damage like any other entry).
// The entries of a file stored as several are selected together: by the
// file's path or by its first record's name (the names of the others select
// nothing alone). r.cont and r.more tell where a record stands among them;
// broken when a selected file's next part is not the next record (or the
// archive ends first), or a part does not fit, with r.broken set.
Step next_selected(Reader &r, const PatternSet &set, FileRecord &rec);
// Where the record next_selected just read and looked up (r.named, r.item)
// stands among the parts of a file stored as several entries; r.join
// follows them.
enum class Joined : uint8_t {
    none,       // the record is no part: it stands alone
    selected,   // a part of a selected file
    passed,     // a part of a file not selected
    broken,     // a selected file's parts break off here (r.broken)
};
Joined join_step(Reader &r, const PatternSet &set, const FileRecord &rec);
// After the walk goes back to an earlier place (a block that decoded to
// another length): the records from there on are read as they were right
// behind the record of the file being walked, whose item is *item (nullptr:
// none) and which another part follows when more, from the file's byte next.
void join_resume(Reader &r, const TableItem *item, bool more, uint64_t next);

// Passes over the block chain that follows a record without reading any
// payload, adding the payload lengths to *packed and the blocks passed to
// *blocks (where given). The chain ends at a group whose first byte is not a
// method (the next record, which is left unread) or at the end of the file.
// damaged when the file ends inside a block (the payload bytes that are there
// are added) or right after the record, which always has a block.
Step skip_chain(Reader &r, uint32_t *packed, uint32_t *blocks = nullptr);

// The number of blocks the add command writes for a file of size bytes:
// size div 65400 + 1.
inline uint32_t chain_blocks(uint32_t size) { return size / PIECE_SIZE + 1; }

// True when a record's name may be created in the current folder on every
// build: the field holds its NUL, the name is not empty, "." or "..", holds
// no folder or drive separator and no control byte (0 to 31, 127), and is
// not a device's name. Extraction refuses any other as hostile (status 5),
// and the test command reports what extraction would refuse.
bool record_name_safe(const FileRecord &rec);

// Walks every entry from the walk's position (behind the header) to the end
// of the file: each record is read and its chain passed over by the number
// of blocks its size gives (chain_blocks, as the add command writes them)
// without reading a payload; on_record(ctx, rec), where given, is called for
// each whole entry in archive order. ok when the file ends right behind a
// whole entry; torn when it ends inside one (a record, a block header or a
// payload cut short: what a writer killed in the middle leaves), with
// *whole_end the end of the last whole entry (or of the header); damaged
// when a group that is no block stands where a block is due; failed when
// the archive cannot be read.
Step walk_entries(Reader &r, void (*on_record)(void *ctx, const FileRecord &rec), void *ctx,
                  int64_t *whole_end);

void close_archive(Reader &r);

// True when the record just read is a names table: its name is TABLE_NAME
// and its first block is stored and begins with the table's magic. The walk
// stays where it was.
bool record_is_table(Reader &r, const FileRecord &rec);

// True when a pattern selects the path: its parts, split by '/', match the
// path's first parts one by one (base/match.h), so a pattern that matches a
// folder selects everything below it.
bool path_selected(const Patterns &pats, const char *path);
// Notes the path as taken: every pattern of the set that selects it has hit
// (pattern_set_note, for paths).
void path_note(PatternSet &set, const char *path);

// Finds and loads the archive's names tables, where the target keeps them,
// from the trailer at the archive's end, else by a walk over the records;
// a damaged table is reported on the screen and left out. r is placed
// behind the header again. Ends the run with status 4 when there is no
// memory for them.
void names_load(Reader &r, NamesIndex &ix);
// The item for the record at rec_at (from the archive's start) holding name:
// true with it in out when the table names that record under that name.
// Records are asked for in archive order; one before the last asked for
// makes the look-up start over from the first table.
bool names_lookup(const Reader &r, NamesIndex &ix, int64_t rec_at, const char *name, TableItem &out);
// The next folder item of the tables, from *table and *pos (both 0 at
// first): true with it in out.
bool names_next_folder(const NamesIndex &ix, uint32_t *table, uint32_t *pos, TableItem &out);
void names_free(NamesIndex &ix);

enum : uint8_t { PHASE_DATA, PHASE_CLOSING, PHASE_DONE };

// A selected file's chain as read so far.
struct Chain {
    uint32_t size = 0;       // recorded size
    uint32_t total = 0;      // decoded bytes so far
    uint32_t packed = 0;     // payload bytes so far
    uint8_t phase = 0;       // internal: data blocks, closing block, done
};

// A damage line: "\r\n<name>: " in light red (a path as text of the
// system's, a record name as it is stored), then the reason, then
// damage_line_end: "." and the note, where given, and the line's end.
void damage_line_start(const char *name, bool is_path);
void damage_line_end(const char *note);

// The line that names a selected file before the run ends with 5 at it,
// after its progress line: its name is refused (hostile), its blocks give
// another total than its record (where chain is given and complete), or its
// chain is damaged. note, where given, follows on the same line.
void report_bad_file(const FileRecord &rec, const Chain *chain, bool refused, const char *note);
// The same for a file whose data differ from its names table's checksum,
// named by the path shown.
void report_bad_sum(const char *shown);
// The same for a file stored as several entries that cannot be given back
// whole (Step::broken): its path, and which part is missing or that they do
// not make up its size.
void report_broken(const Broken &b, const char *note);

// A name given without wildcards that selected nothing, as a file's closing
// line with "(none)" where its figure would stand.
void not_found_line(const char *name);
// A folder given by name that was not walked, with "(use -r)" there.
void folder_line(const char *name);
// Reports, as the add command does, each pattern of the set without
// wildcards that matched none of the names noted in it (pattern_set_note)
// ("Not found" lines); true when there was one.
bool report_not_found(const PatternSet &set);

// ---------------------------------------------------------------- walk
//
// The walk of the extract and test commands, on the pipeline: the blocks of
// the selected files are loaded in archive order, decoded many at once on
// the target's workers, checked in archive order, handed to the command's
// take stage (writing the files, on the workers) and shown in archive order.
// A file's chain is read block by block until the decoded bytes reach the
// recorded size, then, for a size that is a non-zero multiple of 65400, the
// closing empty block. A method byte other than 0 or 1, a payload longer
// than a buffer, a file that ends inside a block, or a decoded total past
// 4 GiB is damage. The walk loads ahead taking each LZE block to decode to
// the rest of its piece (as the add command writes it); a block that decodes
// to another length, which only a damaged or foreign archive holds, sends
// the loading back to the byte behind that block, so what the command sees
// is exactly the walk of one block after another.
// A file stored as several entries is one file to the command: one file
// event, the blocks of all its entries, and a file_end for each entry's
// chain (item.more but for the last), each against its own record.

enum class Event : uint8_t {
    file,       // a selected file starts: item.rec; item.status when the command refused it
    block,      // its next block, decoded: item.data, item.n, item.chain
    file_end,   // an entry's chain is complete: item.chain; item.more when the file goes on
    fail,       // the walk stopped: item.status ends the run (item.broken: why, for Step::broken)
};

struct WalkItem {
    const FileRecord *rec = nullptr;   // the current entry's record
    const char *name = nullptr;        // the name the file's lines show: its first record's
    const char *shown = nullptr;       // its path where the table gives one, else its name
    bool sum_bad = false;              // file_end: its data differ from the table's checksum
    bool more = false;                 // file_end: another entry of the file follows
    const uint8_t *data = nullptr;
    uint32_t n = 0;
    const Chain *chain = nullptr;      // the current entry's totals up to this block
    FileCount done = 0, packed = 0;    // the file's decoded and payload bytes up to this block,
    FileCount size = 0;                //   of its length (chain and record, for a file of one entry)
    const Broken *broken = nullptr;    // fail: the file of several entries that ends the run
    uint16_t status = 0;
};

// What one slot of the walk holds.
enum class WalkKind : uint8_t {
    file,    // a selected file's record: rec
    block,   // a block of its chain: read into in, decoded into out
    stop,    // the walk stops here with step
};

struct WalkSlot : SlotBuffers {
    WalkKind kind = WalkKind::block;
    Step step = Step::ok;     // stop: why
    uint16_t status = 0;      // the status that ends the run here (a stop, a refused record)
    FileRecord rec = {};      // file; a block: its file's (given by the inspect stage)
    uint8_t method = 0;       // block: its header
    uint16_t length = 0;
    int64_t end = 0;          //   archive position behind it
    uint32_t total = 0;       //   the chain behind it as the load stage counted it
    uint8_t phase = 0;
    uint32_t got = 0;         //   decoded length (the work stage's)
    // A long payload that the load stage left in the archive: the work
    // stage reads it into in from direct_at (src the archive), and a read
    // that fails or comes up short is read_step (ok otherwise).
    int64_t direct_at = -1;
    pfile src = PF_BAD;
    Step read_step = Step::ok;
    Chain chain;              //   the chain behind it as it really stands (checked)
    // The command's: the file its take stage writes (carried from one slot
    // of a file to the next), what the take made of the slot, and a record
    // that must wait for everything before it to be shown.
    pfile file = PF_BAD;
    uint8_t took = 0;
    bool alone = false;
    bool temp = false;        // its file is a temporary one, to take an existing file's place
    // The file's names table item (named), for its record and every block.
    // (Set by the load stage where there are names tables, untouched elsewhere.)
    TableItem item;
    bool named;
    uint64_t hash;            // a block of a file with a checksum: XXH3-64 of its data
    // A block of a file stored as several entries: the first of a further
    // entry's chain (rec: that entry's record), and whether another entry
    // follows its own; where its entry starts in the file. A stop: why.
    bool part_start;
    bool more;
    uint64_t part_at;
    Broken broken;
    int32_t error = 0;        // the system's code for a write of the take that failed
};

// The check stage of the commands that read without writing (test, list):
// a record that extraction would refuse as hostile is damage there too.
inline uint16_t refuse_unsafe_record(void *, WalkSlot &slot) { return record_name_safe(slot.rec) ? 0 : ST_FORMAT; }

// What a slot's file is called on this disk: its table path, or its record's name.
inline const char *walk_target(const WalkSlot &s) {
    return PLAT_NAMES_TABLE && s.named ? s.item.detail.path : s.rec.name;
}

// The decoded bytes of a block slot.
inline const uint8_t *walk_data(const WalkSlot &s) { return s.method == METHOD_LZE ? s.out : s.in; }
inline bool walk_chain_done(const WalkSlot &s) { return s.kind == WalkKind::block && s.chain.phase == PHASE_DONE; }
// The chain done is its file's last: the file is complete.
inline bool walk_file_done(const WalkSlot &s) { return walk_chain_done(s) && !(PLAT_NAMES_TABLE && s.more); }

// Where the load stage of the walk stands.
enum class Ahead : uint8_t {
    records,   // between files: the next load looks for a selected record
    chain,     // inside a selected file's chain
};

// What a command does with the walk's slots.
struct WalkStages {
    void *ctx = nullptr;
    // Main thread, in archive order, when a selected record has been read
    // and before anything of it is taken: 0, or the status that ends the
    // run at it. May set slot.alone. nullptr: every record is accepted.
    uint16_t (*check)(void *ctx, WalkSlot &slot) = nullptr;
    // On a worker: takes one slot; prev is the one before it in the same
    // file (nullptr where the job starts), whose file it carries on. False
    // stops the file's job. nullptr: nothing to take.
    bool (*take)(void *ctx, WalkSlot &slot, const WalkSlot *prev) = nullptr;
    // Most take jobs at once (0: one per file); the files of a batch are
    // then shared out among that many jobs, each taking its files in turn.
    uint32_t take_jobs = 0;
    // Main thread, in archive order, once the slot is taken: what the user
    // sees of it. A refused file must end the run; after a fail event
    // nothing more is shown.
    void (*show)(void *ctx, Event e, const WalkItem &item, WalkSlot &slot) = nullptr;
};

// The walk's state, owned by the command for its run; only w.r (the archive
// being read) is the command's to look at.
struct Walker {
    Reader r;
    PatternSet set = {};
    Pipeline<WalkSlot> pipe;
    WalkStages stages;
    // the load stage
    Ahead ahead = Ahead::records;
    Chain ahead_chain;
    // (The names state below is set up by walk_begin where there are names
    // tables, and left alone elsewhere.)
    TableItem ahead_item;   // the item of the file being loaded, for its blocks' work
    bool ahead_named;
    bool ahead_more;        // the entry being loaded is a part that another follows
    uint64_t ahead_part_at; //   and starts there in its file
    int64_t seek_to = -1;     // where the next load reads from; -1: where the last one ended
    // the inspect stage
    Chain chain;
    FileRecord file = {};     // the record of the chain being inspected
    TableItem item;           // its names table item
    bool named;
    bool more;                // as ahead_more, for the chain being inspected
    uint64_t part_at;
    // the show stage
    FileRecord rec = {};      // the record of the entry shown
    FileRecord first;         // the record of the file's first entry
    pfile carry = PF_BAD;     // the file of the last slot shown
    bool carry_temp = false;  //   and whether it is a temporary one
    TableItem shown_item;
    bool shown_named;
    uint64_t sum;             // the checksum of the file shown, so far
    FileCount done_before, packed_before;  // its bytes in the entries before the one shown
    uint32_t last_total, last_packed;      // the chain of the last block shown
    NamesIndex names;
};

// Takes the walk's buffers: a slot per block in flight (as many as the
// target's workers can use), or exactly two buffers on a target without
// threads, and prepares the patterns. Ends the run with status 4 when not
// even those buffers can be had.
void walk_begin(Walker &w, const Patterns &pats, const WalkStages &stages);
// open_archive and read_header on the walk's reader (w.r).
Step walk_open(Walker &w, const char *name);
Step walk_header(Walker &w);
// Walks the archive to its end, calling the command's stages; returns when
// the walk has reached the end of the archive.
void walk_run(Walker &w);
// Waits for the batch under way, if any: once it returns, no job touches
// a slot or a file until the walk goes on.
void walk_wait(Walker &w);
// Calls fn, in archive order, on every slot taken and not yet shown (the
// one being shown excepted; their take jobs ran beside its own): what a
// command undoes when the run ends at a slot or by a break. Call it once
// the batch under way has been waited for.
void walk_each_unshown(Walker &w, void (*fn)(void *ctx, WalkSlot &slot), void *ctx);
// Waits for the workers, closes the archive and gives the buffers and the
// prepared patterns back.
void walk_end(Walker &w);

} // namespace arc
