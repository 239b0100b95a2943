// Code that the POSIX and Windows builds share: the name order, the alias
// rule, the DOS time stamp of a calendar time, the directory search built on
// a target's folder listing, and the primitives the shared worker pool asks
// of a target. Hosted code: it uses the C++ standard library.
#pragma once
#include <stdint.h>

#include <atomic>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace hosted {

// ASCII letters folded to upper case: names compare without regard to case
// by this key.
std::string fold(const std::string &s);

// The order in which every hosted search delivers a folder's names: ASCII
// letters without regard to case (compared as lower case), then byte order
// between names that differ only in case.
bool name_less(const std::string &a, const std::string &b);

// The alias rule. A name that a record cannot hold as it is gets the first
// letters of its stem (blanks and points dropped, any other character that an
// alias cannot hold made '_'), a tilde and the lowest number that makes it
// unique, and the first three characters of its extension (what follows the
// last point, unless that point starts the name), kept likewise: for
// instance longname_beta.txt -> longna~1.txt; any character that DOS does
// not take in a name (base/names.h) becomes '_'. Unique means without regard
// to case against every name taken so far. Costs one hash look-up per number
// tried, and numbers already given for the same stem are not tried again.
class Aliases {
public:
    void take(const std::string &name) { taken_.insert(fold(name)); }
    // A record holds name: no record after it may hold it again, in any case.
    void store(const std::string &name) {
        std::string f = fold(name);
        taken_.insert(f);
        stored_.insert(std::move(f));
    }
    // Room for n more names taken and stored, made at once rather than as
    // the sets grow.
    void reserve(size_t n) {
        taken_.reserve(taken_.size() + 2 * n);
        stored_.reserve(stored_.size() + n);
    }
    // True when a record already holds name, in any case.
    bool stored(const std::string &name) const { return stored_.count(fold(name)) != 0; }
    // A unique alias for name, itself taken from then on; empty when every
    // number is used up.
    std::string make(const std::string &name);
    void clear() {
        taken_.clear();
        stored_.clear();
        next_.clear();
    }

private:
    std::unordered_set<std::string> taken_;
    std::unordered_set<std::string> stored_;   // the names records hold
    std::unordered_map<std::string, uint32_t> next_;   // per stem and extension
};

// Packs a local calendar time: a year before 1980 gives 1 January 1980 at
// midnight; one after 2107 the same day and time of 2107.
void pack_stamp(int year, int month, int day, int hour, int minute, int second, uint16_t &date,
                uint16_t &time);

// ---------------------------------------------------------------- search
// What the shared search asks of a target (posix/files.cpp,
// windows/search.cpp).

// A regular file found, as the target describes it.
struct Described {
    std::string path;   // what to open it by, whole
    std::string rel;    // how the names table gives it: the folder as found, '/' between parts
    uint8_t attr = 0;
    uint64_t size = 0;
    uint16_t date = 0, time = 0;
    uint8_t mode_kind = 0;   // FileDetail's
    uint32_t mode = 0;
    int64_t mtime_ns = 0;
    uint64_t dev = 0, node = 0;   // FindData's identity (0: none)
    bool folder = false;   // not a file but a folder itself (no link to one): set where describe is false
                           // (rel, mode_kind, mode and mtime_ns are then the folder's)
};

// -r: the search adds every folder the patterns select, with all below it.
extern bool walk_folders;

// A found file's path as the names table keeps it: relative, with a leading
// '/' and every "." and ".." part dropped (the target drops a drive first).
std::string table_path(const std::string &rel);

// Length of the folder part of a pattern, its separator included (0 when the
// pattern names the current folder).
size_t folder_part(const std::string &pattern);
// The key under which one folder is listed once, however the patterns spell it.
std::string folder_key(const std::string &folder);
// How a folder's listing went.
enum class Listing : uint8_t { LISTED, NO_FOLDER, UNREADABLE, NO_MEMORY };
// Lists the folder named by a pattern's folder part: every entry's name ("."
// and ".." may be among them).
Listing list_folder(const std::string &folder, std::vector<std::string> &names);
// Describes names[index] of the last listing: false unless it is a regular
// file or a link to one; where it is a folder and no link, false with folder
// set (and attr, for the hidden bit, and rel, mode and time for the names
// table). Called on several threads at once, for different names of one
// listing.
bool describe(const std::string &folder, size_t index, const std::string &name, Described &out);

// ---------------------------------------------------------------- break
// A user's break (Ctrl-C, a request to end, the terminal or console going
// away), as both hosted targets keep it (hosted/breaks.cpp).
// Takes the handler that break_install was given; called on the main thread.
void break_arm(void (*handler)(uint16_t));
// Notes a break; safe in a signal handler and on any thread. True when one
// was already pending.
bool break_note();
// Notes that the screen's text can no longer be written: the run ends at the
// next poll as by a break, with status 3, and break_status says 3 from then on.
void break_note_output();
// 3 once break_note_output was called, else 100.
uint16_t break_status();
// Runs the handler, once, when a break is pending and the caller is the main
// thread outside a job; called at every file and console call.
void poll_break();

// ---------------------------------------------------------------- workers
// The primitives of the shared worker pool (hosted/workers.cpp), one
// implementation per target: sleeping on a word until it changes, and
// threads that run for the rest of the process.
enum Cond { WORK_READY, WORK_DONE };
// Sleeps while word still holds seen, or until a wake-up for c (which may
// come for nothing: the caller looks again).
void pool_sleep(Cond c, std::atomic<uint32_t> &word, uint32_t seen);
// Wakes about n of the threads sleeping on word for c (all where n is their
// number or more); the caller has changed word first.
void pool_rouse(Cond c, std::atomic<uint32_t> &word, uint32_t n);
// Starts a thread running fn; false when none can be started.
bool pool_spawn(void (*fn)());
// The cores the process may run on; at least 1.
uint32_t pool_cores();
// Called once the pool's threads are started (Windows ends them at exit).
void pool_started();
// Makes every worker leave its wait and return (for a target that ends its
// threads at exit); no batch may be under way.
void pool_quit();
// True when no batch of the workers is under way, so that the calling
// thread may start one of its own.
bool pool_idle();
// True while the calling thread runs a job of a batch (a break is not acted
// on there: the command's clean-up waits for the batch).
bool in_job();

} // namespace hosted
