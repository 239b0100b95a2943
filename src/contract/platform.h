// The one interface between the core and the machine.
//
// The core (cli, lze, archive, sfx glue, screens, bench) includes no system
// header; everything it needs from the outside world is declared here (with
// the DOS forms of contract/dos_forms.h) and implemented once per target
// under src/platform/<target>/. The contract includes nothing else of ours:
// what a target reports, it reports in its own terms (FileFailure,
// SearchFailure), and the layer above turns that into a status.
//
// Conventions:
// - Functions that move bytes return the count moved (>= 0) or -1 on failure,
//   so a failed read is never mistaken for data and a short or failed write
//   (a full disk) can be told from success.
// - A file handle is a small non-negative number; PF_BAD marks none.
// - Text is code page 437 bytes.
#pragma once
#include <stdint.h>
#include <stddef.h>

// ---------------------------------------------------------------- console
// Bytes written go to the console screen at the cursor in the current
// attribute (where a target's standard output is not a screen, its text may
// go there as plain lines instead: see con_is_stream). Control bytes follow
// one set of rules on every target:
//   CR (13) cursor to column 0 of its row, nothing cleared;
//   LF (10) cursor down one row, same column;
//   BS (8)  cursor one column left, never past column 0;
//   BEL (7) a beep, cursor unmoved;
//   any other byte is painted and the cursor moves right; past the last
//   column it goes to column 0 of the next row; below the bottom row the
//   window scrolls up one row and the cursor stays on the bottom row.
void con_set_attr(uint8_t attr);          // 0..15 foreground on black
void con_write(const char *s);            // NUL-terminated
void con_write_n(const char *s, uint32_t n);
void con_putc(char c);
// Text in UTF-8 (a path of the names table), painted at the cursor in the
// current attribute as the target can show it: where the console shows
// Unicode, each character in the columns a terminal gives it (a combining
// mark none, an East Asian wide character two, never split by the wrap at
// the last column), else a substitute. A byte of no valid sequence and a
// control character (CR, LF, ESC, C1 ...) are never acted on: each shows as
// one painted character, never as a cursor move or a sequence.
void con_write_text(const char *s, uint32_t n);
// The columns that con_write_text(s, n) takes at a cursor that is not at
// the last column.
uint32_t con_text_columns(const char *s, uint32_t n);
void con_clear();                         // blanks in current attr, cursor home
void con_cursor(uint8_t shape);           // 0 hidden, 2 normal
// Waits for one key and returns its character byte without echo.
// ESC is 27; a key with no character (arrow, function key) is 0. Where the
// input has ended, every read gives 27.
uint8_t con_key();

// ---------------------------------------------------------------- files
typedef int32_t pfile;
const pfile PF_BAD = -1;

enum { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1 };

pfile file_open_read(const char *name);
// file_open_read, and the file's length as the open found it in *length (-1
// where it cannot be told), where the target tells both in one step.
pfile file_open_sized(const char *name, int64_t *length);
// Opens an existing file for writing with the position at its end.
pfile file_open_append(const char *name);
// Creates the file, replacing an existing one, with DOS attribute bits
// (1 read-only, 2 hidden, 4 system, 32 archive). The handle is writable even
// when the attributes say read-only. A name that is a symbolic link is
// replaced, never followed. Fails when an existing file cannot be replaced
// (for instance it is read-only).
pfile file_create(const char *name, uint8_t attr);
int32_t file_read(pfile f, void *buf, uint32_t n);        // count, or -1
// Reads up to n bytes from offset on, without using the file's position
// (where the target has none to spare, it moves it), so that several jobs
// may read one file at once: count (less at the end of the file), or -1.
int32_t file_read_at(pfile f, void *buf, uint32_t n, int64_t offset);
int32_t file_write(pfile f, const void *buf, uint32_t n); // count, or -1
// True when all n bytes were written.
inline bool file_write_all(pfile f, const void *buf, uint32_t n) { return file_write(f, buf, n) == int32_t(n); }
// Returns the new position, or -1.
int64_t file_seek(pfile f, int64_t offset, int whence);
int64_t file_tell(pfile f);                                // -1 on failure
int64_t file_length(pfile f);                              // -1 on failure
// Cuts the file to len bytes and places the position there; 0 or -1.
int file_truncate(pfile f, int64_t len);
void file_close(pfile f);
int file_delete(const char *name);                         // 0 or -1
// Gives an open file its DOS date and time, where the target keeps them.
void file_set_time(pfile f, uint16_t dos_date, uint16_t dos_time);
// True when name refers to the very file that f has open (same device and
// inode, or the target's equivalent), whatever case or path spells it.
bool file_same(pfile f, const char *name);

// Safe replacement and exclusive writers.
// file_open_read and file_open_append open regular files only: a folder, a
// FIFO, a device is refused at once, without waiting for a peer.
// file_create never writes through a link: a symbolic link, or a file with
// more than one name, is replaced by a new file, and the file it led to keeps
// its contents.
//
// Creates the file only when nothing of that name exists (no file, link or
// folder in any case); never follows or writes through a link. Attributes as
// for file_create. PF_BAD otherwise (FILE_TAKEN when the name is in use).
pfile file_create_new(const char *name, uint8_t attr);
// Puts the complete, closed file `from` in the place of `to`, in one step
// where the target can, removing the old `to`; a link at `to` is replaced,
// never followed, so the file it led to is unchanged. Fails, changing
// nothing, when `to` cannot be replaced (read-only, a folder). 0 or -1.
int file_replace(const char *from, const char *to);
// A file that is to take name's place once it is complete, in name's folder:
// a file without a name where the target can make one (nothing of it stays
// if the process dies), else one under a hidden name of the target's own,
// held while the process lives. Attributes as for file_create. PF_BAD when
// it cannot be made. It is either committed or discarded, which closes it.
pfile file_create_temp(const char *name, uint8_t attr);
// Puts the complete temporary file f in the place of `to`, as file_replace
// does, and closes it. Fails, changing nothing, when `to` cannot be
// replaced; f is then discarded. 0 or -1.
int file_commit_temp(pfile f, const char *to);
// Closes the temporary file f and removes it: whatever stood in the place it
// was made for stays as it was.
void file_discard_temp(pfile f);
// Removes the hidden temporary files that runs which could not clean up
// (killed, or the power gone) left in name's folder, each only when no
// process holds it.
void file_sweep_temps(const char *name);
// Takes an exclusive writer's lock on an open archive for the rest of the run
// (until it is closed). Another writer holding it is waited for a few seconds.
// Take it before reading the file's length or end: the other writer may have
// changed them meanwhile. 0 when held, -1 when another writer keeps it.
int file_lock(pfile f);
// Why the last open, create or replace that failed did so.
enum FileFailure : uint8_t {
    FILE_NONE = 0,       // nothing has failed
    FILE_ABSENT,         // nothing of that name, or a folder on its path is missing
    FILE_TAKEN,          // file_create_new: the name is in use
    FILE_NOT_REGULAR,    // a folder, a FIFO or a device stands where a file was meant
    FILE_REFUSED,        // no access, read-only, a full or failing disk
    FILE_IN_USE,         // another writer has the file open (where the target says so)
    FILE_NO_HANDLES,     // the process or the system has no file handles left
    FILE_NO_MEMORY,      // the system ran out of memory (while looking the name up)
};
// Each thread has its own: jobs on the workers open and create files too.
FileFailure file_last_failure();
// The system's own code for the last open, create, replace, read or write
// of this thread that failed (errno, GetLastError), 0 where the target has
// none; plat_error_text tells it in words.
int32_t file_last_error();
// The system's description of an error code (strerror and its kin), or
// nullptr where the target has none or for 0. Valid until the next call.
const char *plat_error_text(int32_t code);

// ---------------------------------------------------------------- search
struct FindData {
    char name[13];      // bare name (or unique 8.3 alias), NUL-terminated
    uint8_t attr;       // DOS attribute byte
    uint32_t size;      // length in bytes (low 32 bits; see big)
    bool big;           // the file is 4 GiB or larger
    uint16_t date;      // local DOS date
    uint16_t time;      // local DOS time
    const char *path;   // what to open the file by (the name, or the pattern's
                        // directory joined with it), whole; valid until the
                        // next find_next or find_close
    uint32_t id;        // the file's number in this search, for find_detail
    // The file's identity as the search found it (device and node where the
    // target has them), for file_is_found; both 0 where it has none.
    uint64_t dev, node;
};
// One search at a time. Delivers the regular files whose names match any of
// the patterns (a pattern's folder part names the folder; on the hosted
// targets its last part selects names as base/match.h's rule does, on DOS as
// DOS's own search does, which is what DIR shows there) and whose attributes fit
// the mask (hidden/system/read-only/archive bits as DOS filters them; 39 =
// all ordinary files), in a stable order. Every name is delivered once: two
// names of one file (links) are two files. On the hosted targets a link to a
// regular file counts under its own name; folders, dangling links and special
// files are passed over; a name that a record cannot hold as it is
// (base/names.h), or that a name given before in this search or to
// find_taken already is in some case, is delivered by an 8.3 alias, unique
// without regard to case among the names of the folders searched, the names
// given and the names given to find_taken; every hosted target gives a folder
// the same names.
// Returns false when there is no (further) file, or on a failure
// (find_failure tells which).
bool find_first(const char *const *patterns, uint32_t count, uint8_t mask,
                FindData *out);
bool find_next(FindData *out);
void find_close();
// True when the file the search delivered as found is the very file that f
// has open: by the identity the search saw where it has one (asking the
// system nothing more about the name), else as file_same(f, found.path).
bool file_is_found(pfile f, const FindData &found);

// ---------------------------------------------------------------- search: names
// A name already stored in the archive being appended to: no name the next
// search gives equals it (without regard to case). Called before find_first.
void find_taken(const char *name);
// Why find_first or find_next returned false.
enum SearchFailure : uint8_t {
    SEARCH_DONE = 0,      // there is no (further) file: nothing failed
    SEARCH_UNREADABLE,    // a folder cannot be read, or a path is too long for the target
    SEARCH_NO_MEMORY,     // no memory for the search
};
SearchFailure find_failure();
// Once the search has delivered its last file: the index-th pattern without
// wildcards that selected no file, in the order given; nullptr past the last.
// Valid until find_close.
const char *find_missing(uint32_t index);
// True when find_missing(index) names a folder, which the search walks only
// when the run was asked to (the hosted -r); false where there is none.
bool find_missing_folder(uint32_t index);

// ---------------------------------------------------------------- names
// What the names table keeps of a file beyond its record.
enum : uint8_t { MODE_NONE = 0, MODE_POSIX = 1, MODE_WINDOWS = 2 };
struct FileDetail {
    const char *path;     // relative, UTF-8, '/' between parts, no "." or ".." part
    uint8_t mode_kind;    // MODE_POSIX: mode holds the permission bits (07777);
    uint32_t mode;        // MODE_WINDOWS: the file's attribute word
    int64_t mtime_ns;     // last write, nanoseconds since 1970-01-01 UTC
    uint64_t size;
};
// The targets whose platform_traits.h sets PLAT_NAMES_TABLE write a names
// table after each add run's files and apply it when they read; only they
// define the functions of this part (the core calls none of them elsewhere).
//
// XXH3-64 of n bytes with the seed; 0 where there are no names tables. Safe
// on any thread.
uint64_t data_hash(const void *p, uint32_t n, uint64_t seed);
// What the current search knows of the file it delivered as FindData.id:
// its path as found and its detail; valid until find_close. False for an id
// it never gave.
bool find_detail(uint32_t id, FileDetail *out);
// A record name for the part-th entry (0 the first) of the file the current
// search delivered as id, which is stored as several entries: an 8.3 alias
// of the file's name, unique as every name the search gives, and the same
// for the same id and part until find_close. Writes it into out (13 bytes);
// false when no alias is left for that name or there is no memory.
bool find_part_name(uint32_t id, uint32_t part, char *out);
// The folders the current search walked into (under the hosted -r: each
// folder the patterns selected and every one below it, never a link to
// one), index-th in the order walked, a folder before those inside it; with
// the path as find_detail gives paths, and its mode and time. False past
// the last. Valid until find_close.
bool find_folder(uint32_t index, FileDetail *out);
// Creates a file at a relative path below the current folder (parts split
// by '/'), making the folders on its way that are missing; never follows a
// link on the way or at the name. Otherwise as file_create_new (FILE_TAKEN
// when the name is in use).
pfile file_create_path(const char *path, uint8_t attr);
// Makes the folder at a relative path below the current folder, and those
// on its way, as file_create_path does; an existing folder is fine. 0 or -1.
int folder_make(const char *path);
// Gives an open file the mode and the time of d, where the target keeps them
// (a mode of the other kind is mapped: read-only stays read-only).
void file_set_detail(pfile f, const FileDetail &d);
// Gives the folder at a relative path the mode and time of d, not following
// a link there. 0 or -1.
int folder_set_detail(const char *path, const FileDetail &d);
// True where the system has device names (CON, NUL, ...) that a path must
// not reach.
bool plat_has_devices();
// True when the system's names can spell path's bytes: any bytes on POSIX;
// on Windows, whose names are UTF-16, UTF-8 (an unpaired surrogate as its
// own three bytes, as the search gives it).
bool plat_can_name(const char *path);

// ---------------------------------------------------------------- heap
// Memory the core reads and writes as it does any other.
void *mem_alloc(uint32_t n);   // nullptr on failure
void mem_free(void *p);
// A buffer of up to 65528 bytes that the core reaches only through its
// memory-access policy (base/access.h) and the file calls: the 65528-byte
// buffers of the commands, the encoder's table. Each is a block of its own
// that starts a 64 KB segment (on DOS a memory block of DOS's own, far from
// the program's data). nullptr on failure.
void *buf_alloc(uint32_t n);
void buf_free(void *p);

// ---------------------------------------------------------------- clock
uint32_t clock_ticks();        // advances 18 times a second
// Returns once at least n ticks have passed, leaving the processor to other
// work meanwhile where the target has any to give it to.
void clock_pause(uint32_t n);

// ---------------------------------------------------------------- system
struct SysFigures {
    const char *os;            // "DOS", "Windows", "Linux", ...
    uint32_t major, minor;     // version
    uint32_t total_k, free_k;  // memory figures in KB as the banner shows
};
void sys_figures(SysFigures *out);

// The command line as the target delivers it: true when the shell has already
// expanded wildcards, so every argument after the archive name is a pattern.
bool plat_patterns_are_list();
// Extra spellings of the information switches on this target (after
// upper-casing): returns 1 for the help menu, 2 for the information screen,
// 0 otherwise.
int plat_switch(const char *arg);
// How the banner's hint spells the switches that open the help (which 1)
// and the information screen (which 2): "/?" and "/*" where the command line
// reaches the program as typed; where a shell would expand "/*", the
// options that stand for them.
const char *plat_switch_word(int which);
// Path by which the running program's own file can be opened, given the
// invocation path.
const char *plat_self_path(const char *argv0);
// The memory model's name in capitals where the target has one (a DOS
// build's), nullptr where there is none.
const char *plat_memory_model();

// ---------------------------------------------------------------- workers
// Independent jobs run on the target's worker threads, so the commands can
// compress and decode many blocks at once and read and write many files.
// One batch is under way at a time. A job may call the files functions on
// files of its own (and file_write on one shared file that no other job of
// the batch touches); the console, the search and the heap are the calling
// thread's alone, and the break handler runs on it only.
typedef void (*work_fn)(void *ctx, uint32_t index);
// How many jobs the target runs at once: the cores the process may use, 1
// where there are no threads.
uint32_t work_threads();
// Starts fn(ctx, i) for every i below count and returns at once; the caller
// may do other work (reading, writing) meanwhile. Where there are no threads
// the jobs run inside work_wait.
void work_start(work_fn fn, void *ctx, uint32_t count);
// Returns when every job of the batch has run. The calling thread runs jobs
// of the batch that no worker has taken yet, so the caller's own core is
// never left idle while it waits.
void work_wait();

// ---------------------------------------------------------------- benchmark
// Fills dst with n bytes of the benchmark's sample (memory from address 0
// where the target allows it, else mixed compressible data of its own).
void bench_sample(uint8_t *dst, uint32_t n);
// Writes the benchmark file's path for the drive letter into out (at least
// 32 bytes).
void bench_path(char drive, char *out);

// ---------------------------------------------------------------- break
// Installs the handler that a user's break (Ctrl-C, Ctrl-Break) calls, with
// the status the run is to end with: 100 for a break or a request to end
// (a signal), 3 where the screen's text can no longer be written (its reader
// went away, its disk is full). On targets where a break is noticed at the
// next system call, the handler runs from there; it does not return.
void break_install(void (*handler)(uint16_t status));

// ---------------------------------------------------------------- exit
// Restores the console and ends the process; open files are closed. Where
// the screen's text could not all be written, a run that was to end with 0
// ends with 3.
[[noreturn]] void plat_exit(uint16_t code);

// ---------------------------------------------------------------- shell
// What a shell user's command line and terminal offer beyond the DOS-style
// command line. Targets without them answer false and do nothing.

// True where options (-h, --help, --version, -y, -n, -C DIR, -q) may come
// before the command word.
bool plat_takes_options();
// What the options asked for.
struct ShellOptions {
    bool help = false;
    bool version = false;
    bool info = false;             // --info: the information screen
    bool quiet = false;
    bool force = false;            // -f: a file that is no archive may be replaced
    bool keep = false;             // -n, -k: extraction keeps every existing file
    bool nul = false;              // -0: the list's names end in NUL, not a line end
    uint8_t answer = 0;            // 'y', 'n' or 0
    uint8_t colour = 0;            // --color: COLOUR_AUTO, _NEVER or _ALWAYS
    const char *dir = nullptr;     // -C
    const char *wrong = nullptr;   // the first option not understood
};
// Reads the options from argv[1] on, getopt-style (-yq grouped, -C DIR or
// -CDIR, "--" ends them); options may also stand between the command word
// and the archive, and then the command word is moved up to stand just
// before the archive. Returns the index of the command word: 1, with
// nothing set, where the target takes no options.
int plat_options(int argc, char **argv, ShellOptions *o);
// Writes n bytes to standard output as they are, beside the console's text
// (no conversion, no colour): the list command's names. False when they
// cannot be written (a closed output, a full disk).
bool out_write(const char *s, uint32_t n);
// The usage text's lines for those options (CR LF line ends; "" where there
// are none).
const char *plat_options_help();
// Notes the file a failure concerns and why (the system's code, see
// plat_error_text; else why, in words; else nothing), for the closing
// message of the error that ends the run. The first note of a run stands.
// Targets that show the numbered message alone keep nothing.
void plat_note_failure(const char *name, int32_t reason, const char *why);
// The note as the line the closing message shows beside the numbered one
// ("notes.txt: Permission denied"), or nullptr when there is none.
const char *plat_failure_line();
// True where names keep the case they were typed in; false where the
// arguments are upper-cased.
bool plat_keeps_case();
// Makes dir the current folder for the rest of the run. A relative path in
// path (a NUL-terminated buffer of cap bytes) is first rewritten so that it
// still names the same file from there. Returns false, with nothing changed,
// when the folder cannot be entered or the rewritten path does not fit.
bool plat_enter_folder(const char *dir, char *path, uint32_t cap);
// Rewrites name (cap bytes) to the spelling of the existing file that opening
// it would use, where the target finds files whatever their case; leaves it
// as it is when there is no such file or nothing to rewrite.
void plat_name_in_use(char *name, uint32_t cap);
// While on, console writes are dropped (the cursor stays where it was).
void con_quiet(bool on);
// Whether the screen is painted in colour: auto (a terminal that can, unless
// NO_COLOR is set), never, or always (also where the text is a stream of
// lines). Called before the first write; targets with a colour screen of
// their own ignore it.
enum : uint8_t { COLOUR_AUTO = 0, COLOUR_NEVER = 1, COLOUR_ALWAYS = 2 };
void con_colour(uint8_t mode);
// The closing message of the run follows, for status: writes show again, and
// where the screen's text is a stream of lines, a failure's message is
// copied to standard error as well.
void con_closing(uint16_t status);
// True when the screen's text is a stream of plain lines (standard output
// is not a terminal) rather than a screen painted in place.
bool con_is_stream();

// The core's entry point, called by each target's start-up code with the
// argument vector (argv[0] is the invocation path). Never returns.
[[noreturn]] void zorax_main(int argc, char **argv);
