// An in-memory platform for the fuzz targets: files live in a table in this
// process, the console is a counter, and a run that ends through the
// completion routine comes back to the caller with its status instead of
// ending the process. Nothing is read from or written to the disk.
//
// The file system enforces what the commands promise about what they write:
// with bare_names_only set, creating, appending to or deleting a name that
// is not a bare name of the current folder aborts the process (a finding),
// and so does creating a file over one that is open for reading.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace memfs {

struct Created {
    std::string name;   // as the command gave it
    uint8_t attr;
    std::string data;   // the bytes written through that handle, in order
};

// Empties the file system and the logs; the next run starts from nothing.
// Aborts when a previous run left handles open.
void reset(bool bare_names_only = true);
// Puts a file in place (replacing one of the same name).
void put(const char *name, const uint8_t *data, size_t n, uint8_t attr = 32);
// Every file_create of the last runs, in order, less the files a run
// removed again.
const std::vector<Created> &created();
// Bytes written to the console since the last reset.
uint64_t console_bytes();
// The folders made (folder_make, which always succeeds here) and given a
// mode and time (folder_set_detail), in the order asked, since the last
// reset; each is its path with "make " or "set " in front.
const std::vector<std::string> &folder_calls();

// Calls fn(ctx), which runs a command. Returns the status the run ended with
// through plat_exit, or 0 when fn returned (the front end then ends the run
// with status 0). Handles the command left open are closed, as a process
// exit would close them.
int run(void (*fn)(void *), void *ctx);

}  // namespace memfs
