// The folders of an archive's names tables as extraction gives them back
// (targets with names tables only). A folder is made when a pattern selects
// its path, or when something extraction makes lies below it. All of them
// are made once the files are written, and their modes and times are set
// after that, deepest first: a file created in a folder changes the
// folder's time, and a folder without write permission still receives its
// files and folders. Making them is the platform's folder_make, which
// follows no link on the way and stays below the current folder; the paths
// are those the reader found safe (path_is_safe).
#pragma once
#include <stdint.h>

#include "archive/reader.h"

namespace arc {

struct FolderEntry {
    const char *path;      // into a loaded table
    uint32_t len;
    uint32_t depth;        // its parts
    FileDetail detail;     // of the last table that gives the path
    bool chosen;           // to be made and given its detail
    bool stands;           // made already: something made lies in it
};

// Plain data: a Folders that was never loaded holds nothing.
struct Folders {
    FolderEntry *items;
    uint32_t count;
    uint32_t *slots;       // hash table of 1 + index, 0 empty
    uint32_t mask;         // its size - 1 (a power of two)
    uint32_t *order;       // count indexes, for the deepest-first pass
    uint32_t *starts;      // max_depth + 2 counters
    uint32_t max_depth;
};

// Indexes every folder item of the loaded tables, one entry per path (a
// path given again, by a later run's table, takes that table's mode and
// time). False when there is no memory for it. The tables must stay loaded
// while the entries are used.
bool folders_load(Folders &f, const NamesIndex &ix);
// path is made (or kept, standing): every folder on its way (each of its
// parts but the last) stands and is to get its mode and time.
void folders_below(Folders &f, const char *path);
// Marks the folders a pattern selects by path (path_selected), with every
// folder on their way.
void folders_choose(Folders &f, const Patterns &pats);
// Makes the folders marked, then gives each its mode and time, deepest
// first. 0 when all were made; ST_CREATE with *failed naming the path that
// could not be made (a file or a link where it belongs); the modes and
// times of the others are set all the same.
uint16_t folders_make(Folders &f, const char **failed);
void folders_free(Folders &f);

// The folder items of the loaded tables that the set's patterns select by
// path: each is noted in the set (path_note), as a name given that names a
// folder has found something. The number of such items.
uint32_t names_note_folders(const NamesIndex &ix, PatternSet &set);

} // namespace arc
