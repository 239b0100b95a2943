// The platform interface over a file table in memory (see memory_platform.h).
// The heap comes from platform_shim.cpp.
#include "memory_platform.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/match.h"
#include "contract/platform.h"

namespace {

struct File {
    std::string name;
    std::vector<uint8_t> data;
    uint8_t attr = 32;
    uint16_t date = 0, time = 0;
    bool made = false;      // created (or replaced) by the run: found only by its exact name
};

struct Handle {
    int file = -1;          // index into files; -1 when the slot is free
    uint64_t pos = 0;
    bool writable = false;
    int created = -1;       // index into created_log for a file_create handle
    bool locked = false;    // holds the writer's lock (file_lock)
};

std::vector<File> files;
std::vector<Handle> handles;
std::vector<memfs::Created> created_log;
bool bare_only = true;
uint64_t con_count = 0;
FileFailure last_failure = FILE_NONE;

pfile failed(FileFailure why) {
    last_failure = why;
    return PF_BAD;
}

jmp_buf *exit_to = nullptr;
int exit_status = 0;

[[noreturn]] void finding(const char *what, const char *name) {
    fprintf(stderr, "memory platform: %s: '%s'\n", what, name ? name : "");
    abort();
}

char up(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

bool same_ci(const std::string &a, const char *b) {
    size_t n = strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (up(a[i]) != up(b[i])) return false;
    return true;
}

// The file a name refers to: an exact match first, then one that was there
// before the run without regard to case (as the POSIX layer resolves names:
// a name the run made is its own, so files that differ only in case all
// stay). -1 when there is none.
int lookup(const char *name) {
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i].name == name) return int(i);
    for (size_t i = 0; i < files.size(); ++i)
        if (!files[i].made && same_ci(files[i].name, name)) return int(i);
    return -1;
}

bool is_bare(const char *n) {
    if (!*n || strcmp(n, ".") == 0 || strcmp(n, "..") == 0) return false;
    for (; *n; ++n)
        if (*n == '/' || *n == '\\' || *n == ':') return false;
    return true;
}

void check_bare(const char *what, const char *name) {
    if (bare_only && !is_bare(name)) finding(what, name);
}

Handle *handle(pfile f) {
    if (f < 0 || size_t(f) >= handles.size() || handles[size_t(f)].file < 0) return nullptr;
    return &handles[size_t(f)];
}

pfile new_handle(int file, uint64_t pos, bool writable, int created) {
    size_t i = 0;
    while (i < handles.size() && handles[i].file >= 0) ++i;
    if (i == handles.size()) handles.emplace_back();
    handles[i] = Handle{file, pos, writable, created, false};
    return pfile(i);
}

bool open_at_all(int file) {
    for (const Handle &h : handles)
        if (h.file == file) return true;
    return false;
}

// Removes a file from the table; no handle may be open on it.
void erase_file(int i) {
    files.erase(files.begin() + i);
    for (Handle &h : handles)
        if (h.file > i) --h.file;
}

bool open_for_reading(int file) {
    for (const Handle &h : handles)
        if (h.file == file && !h.writable) return true;
    return false;
}

// A pending batch of jobs: they run, in order, inside work_wait.
work_fn batch_fn = nullptr;
void *batch_ctx = nullptr;
uint32_t batch_count = 0;

// Directory search: every file whose name fits one of the patterns by the
// product's own rule (base/match.h), as the platforms' searches deliver them.
std::vector<FindData> found;
std::vector<std::string> found_paths;   // found[i].path points into found_paths[i]
size_t found_next = 0;
std::vector<std::string> folder_log;

} // namespace

namespace memfs {

void reset(bool bare_names_only) {
    for (const Handle &h : handles)
        if (h.file >= 0) finding("handle left open between runs", files[size_t(h.file)].name.c_str());
    files.clear();
    handles.clear();
    created_log.clear();
    found.clear();
    found_next = 0;
    folder_log.clear();
    bare_only = bare_names_only;
    con_count = 0;
    last_failure = FILE_NONE;
}

void put(const char *name, const uint8_t *data, size_t n, uint8_t attr) {
    int i = lookup(name);
    if (i < 0) {
        files.emplace_back();
        i = int(files.size() - 1);
    }
    files[size_t(i)].name = name;
    files[size_t(i)].data.assign(data, data + n);
    files[size_t(i)].attr = attr;
    files[size_t(i)].made = false;
}

const std::vector<Created> &created() { return created_log; }
uint64_t console_bytes() { return con_count; }
const std::vector<std::string> &folder_calls() { return folder_log; }

int run(void (*fn)(void *), void *ctx) {
    jmp_buf here;
    volatile int status = 0;
    exit_to = &here;
    if (setjmp(here) == 0) fn(ctx);
    else status = exit_status;
    exit_to = nullptr;
    batch_fn = nullptr;
    for (Handle &h : handles) h.file = -1;
    return status;
}

} // namespace memfs

// ---------------------------------------------------------------- console

void con_set_attr(uint8_t) {}
void con_write(const char *s) { con_count += strlen(s); }
void con_write_n(const char *s, uint32_t n) {
    // Every byte is looked at, so a count that runs past the text shows.
    volatile uint8_t sink = 0;
    for (uint32_t i = 0; i < n; ++i) sink = sink ^ uint8_t(s[i]);
    con_count += n;
}
void con_putc(char) { ++con_count; }
void con_write_text(const char *s, uint32_t n) { con_write_n(s, n); }
uint32_t con_text_columns(const char *, uint32_t n) { return n; }
void con_clear() {}
void con_cursor(uint8_t) {}
uint8_t con_key() { return 'n'; }
void con_quiet(bool) {}
void con_colour(uint8_t) {}
int plat_options(int, char **, ShellOptions *) { return 1; }
const char *plat_options_help() { return ""; }
bool out_write(const char *, uint32_t) { return true; }
void plat_note_failure(const char *, int32_t, const char *) {}
const char *plat_failure_line() { return nullptr; }
void con_closing(uint16_t) {}

// ---------------------------------------------------------------- files

FileFailure file_last_failure() { return last_failure; }

int32_t file_last_error() { return 0; }

const char *plat_error_text(int32_t) { return nullptr; }

pfile file_open_read(const char *name) {
    int i = lookup(name);
    return i < 0 ? failed(FILE_ABSENT) : new_handle(i, 0, false, -1);
}

pfile file_open_append(const char *name) {
    check_bare("append outside the folder", name);
    int i = lookup(name);
    if (i < 0) return failed(FILE_ABSENT);
    if (files[size_t(i)].attr & 1) return failed(FILE_REFUSED);
    return new_handle(i, files[size_t(i)].data.size(), true, -1);
}

pfile file_create_new(const char *name, uint8_t attr) {
    check_bare("create outside the folder", name);
    if (lookup(name) >= 0) return failed(FILE_TAKEN);
    return file_create(name, attr);
}

int file_replace(const char *from, const char *to) {
    check_bare("replace from outside the folder", from);
    check_bare("replace outside the folder", to);
    int src = lookup(from);
    if (src < 0) {
        last_failure = FILE_ABSENT;
        return -1;
    }
    if (open_at_all(src)) finding("replace with a file still open", from);
    int dst = lookup(to);
    std::string name = to;
    if (dst == src) return 0;
    if (dst >= 0) {
        if (open_at_all(dst)) finding("replace of an open file", to);
        if (files[size_t(dst)].attr & 1) {
            last_failure = FILE_REFUSED;
            return -1;
        }
        name = files[size_t(dst)].name;   // the name keeps its spelling
        erase_file(dst);
        src = lookup(from);
    }
    // The log keeps the files a command left: a replacing file is logged
    // under the name it took.
    for (size_t k = created_log.size(); k-- > 0;)
        if (created_log[k].name == files[size_t(src)].name) {
            created_log[k].name = name;
            break;
        }
    files[size_t(src)].name = name;
    files[size_t(src)].made = true;
    return 0;
}

// Temporary files: new files of a name of their own, renamed or removed.
namespace {
std::vector<std::pair<pfile, std::string>> temp_names;
std::string take_temp(pfile f) {
    for (size_t i = 0; i < temp_names.size(); ++i)
        if (temp_names[i].first == f) {
            std::string n = temp_names[i].second;
            temp_names.erase(temp_names.begin() + long(i));
            return n;
        }
    return std::string();
}
} // namespace

pfile file_create_temp(const char *, uint8_t attr) {
    static unsigned serial = 0;
    for (int tries = 0; tries < 1000; ++tries) {
        char name[16];
        snprintf(name, sizeof name, ".zrx-tmp-%u", ++serial);
        pfile f = file_create_new(name, attr);
        if (f != PF_BAD) {
            take_temp(f);   // one a run ended before its commit left
            temp_names.push_back({f, name});
            return f;
        }
        if (last_failure != FILE_TAKEN) return PF_BAD;
    }
    return PF_BAD;
}

void file_discard_temp(pfile f) {
    std::string n = take_temp(f);
    file_close(f);
    if (!n.empty()) file_delete(n.c_str());
}

int file_commit_temp(pfile f, const char *to) {
    std::string n = take_temp(f);
    file_close(f);
    if (n.empty()) return -1;
    if (file_replace(n.c_str(), to) == 0) return 0;
    file_delete(n.c_str());
    return -1;
}

void file_sweep_temps(const char *) {}

int file_lock(pfile f) {
    Handle *h = handle(f);
    if (!h) return -1;
    for (const Handle &o : handles)
        if (&o != h && o.file == h->file && o.locked) return -1;
    h->locked = true;
    return 0;
}

pfile file_create(const char *name, uint8_t attr) {
    check_bare("create outside the folder", name);
    int i = lookup(name);
    if (i >= 0) {
        if (open_for_reading(i)) finding("create over a file being read", name);
        if (files[size_t(i)].attr & 1) return failed(FILE_REFUSED);
    } else {
        files.emplace_back();
        i = int(files.size() - 1);
        files[size_t(i)].name = name;
    }
    files[size_t(i)].data.clear();
    files[size_t(i)].attr = attr;
    files[size_t(i)].made = true;
    created_log.push_back({name, attr, {}});
    return new_handle(i, 0, true, int(created_log.size() - 1));
}

int32_t file_read_at(pfile f, void *buf, uint32_t n, int64_t offset) {
    return file_seek(f, offset, SEEK_FROM_START) < 0 ? -1 : file_read(f, buf, n);
}

int32_t file_read(pfile f, void *buf, uint32_t n) {
    Handle *h = handle(f);
    if (!h || n > 0x7FFFFFFFu) return -1;
    const std::vector<uint8_t> &d = files[size_t(h->file)].data;
    uint64_t left = h->pos < d.size() ? d.size() - h->pos : 0;
    uint32_t got = uint32_t(left < n ? left : n);
    // The whole destination must be writable, whatever the count delivered.
    if (n) memset(buf, 0xA5, n);
    if (got) memcpy(buf, d.data() + h->pos, got);
    h->pos += got;
    return int32_t(got);
}

int32_t file_write(pfile f, const void *buf, uint32_t n) {
    Handle *h = handle(f);
    if (!h || !h->writable || n > 0x7FFFFFFFu) return -1;
    std::vector<uint8_t> &d = files[size_t(h->file)].data;
    if (d.size() < h->pos + n) d.resize(h->pos + n);
    if (n) memcpy(d.data() + h->pos, buf, n);
    h->pos += n;
    if (h->created >= 0) created_log[size_t(h->created)].data.append(static_cast<const char *>(buf), n);
    return int32_t(n);
}

int64_t file_seek(pfile f, int64_t offset, int whence) {
    Handle *h = handle(f);
    if (!h) return -1;
    int64_t base = whence == SEEK_FROM_START ? 0 : int64_t(h->pos);
    if (offset > 0 && base > INT64_MAX - offset) return -1;
    int64_t to = base + offset;
    if (to < 0) return -1;
    h->pos = uint64_t(to);
    return to;
}

int64_t file_tell(pfile f) {
    Handle *h = handle(f);
    return h ? int64_t(h->pos) : -1;
}

int64_t file_length(pfile f) {
    Handle *h = handle(f);
    return h ? int64_t(files[size_t(h->file)].data.size()) : -1;
}

int file_truncate(pfile f, int64_t len) {
    Handle *h = handle(f);
    if (!h || !h->writable || len < 0) return -1;
    files[size_t(h->file)].data.resize(size_t(len));
    h->pos = uint64_t(len);
    return 0;
}

void file_close(pfile f) {
    if (Handle *h = handle(f)) h->file = -1;
}

int file_delete(const char *name) {
    check_bare("delete outside the folder", name);
    int i = lookup(name);
    if (i < 0) return -1;
    if (open_at_all(i)) finding("delete of an open file", name);
    for (size_t k = created_log.size(); k-- > 0;)
        if (created_log[k].name == files[size_t(i)].name) {
            created_log.erase(created_log.begin() + long(k));   // a removed file was never left
            // Handles still writing other created files follow their entries.
            for (Handle &h : handles)
                if (h.created > int(k)) --h.created;
            break;
        }
    erase_file(i);
    return 0;
}

void file_set_time(pfile f, uint16_t date, uint16_t time) {
    if (Handle *h = handle(f)) {
        files[size_t(h->file)].date = date;
        files[size_t(h->file)].time = time;
    }
}

bool file_same(pfile f, const char *name) {
    Handle *h = handle(f);
    return h && lookup(name) == h->file;
}

// The search gives no identity here: the name is looked at.
bool file_is_found(pfile f, const FindData &found) { return file_same(f, found.path); }

pfile file_open_sized(const char *name, int64_t *length) {
    pfile f = file_open_read(name);
    *length = f == PF_BAD ? -1 : file_length(f);
    return f;
}

// ---------------------------------------------------------------- search

bool find_first(const char *const *patterns, uint32_t count, uint8_t mask, FindData *out) {
    found.clear();
    found_paths.clear();
    found_next = 0;
    for (const File &file : files) {
        bool hit = false;
        for (uint32_t i = 0; i < count && !hit; ++i) hit = name_matches(patterns[i], file.name.c_str()) != 0;
        if (!hit || ((file.attr & 6) & ~mask)) continue;
        FindData fd = {};
        snprintf(fd.name, sizeof fd.name, "%s", file.name.c_str());
        found_paths.push_back(file.name);
        fd.attr = file.attr;
        fd.size = uint32_t(file.data.size());
        fd.big = file.data.size() > 0xFFFFFFFFull;
        fd.date = file.date;
        fd.time = file.time;
        found.push_back(fd);
    }
    for (size_t i = 0; i < found.size(); ++i) found[i].path = found_paths[i].c_str();
    return find_next(out);
}

bool find_next(FindData *out) {
    if (found_next >= found.size()) return false;
    *out = found[found_next++];
    return true;
}

void find_close() {
    found.clear();
    found_paths.clear();
    found_next = 0;
}

// No names table in memory: the in-memory files are the records' files.
bool find_detail(uint32_t, FileDetail *) { return false; }
bool find_part_name(uint32_t, uint32_t, char *) { return false; }
bool find_folder(uint32_t, FileDetail *) { return false; }
pfile file_create_path(const char *path, uint8_t attr) { return file_create_new(path, attr); }
int folder_make(const char *path) {
    folder_log.push_back(std::string("make ") + path);
    return 0;
}
void file_set_detail(pfile, const FileDetail &) {}
int folder_set_detail(const char *path, const FileDetail &) {
    folder_log.push_back(std::string("set ") + path);
    return 0;
}
bool plat_has_devices() { return true; }
bool plat_can_name(const char *) { return true; }

// The in-memory files are delivered under their own names, never aliases.
void find_taken(const char *) {}
SearchFailure find_failure() { return SEARCH_DONE; }
const char *find_missing(uint32_t) { return nullptr; }
bool find_missing_folder(uint32_t) { return false; }

// ---------------------------------------------------------------- clock, system

uint32_t clock_ticks() {
    static uint32_t t = 0;
    return t++;
}

void clock_pause(uint32_t) {}

void sys_figures(SysFigures *out) {
    out->os = "Memory";
    out->major = out->minor = 0;
    out->total_k = out->free_k = 0;
}

bool plat_patterns_are_list() { return true; }
int plat_switch(const char *) { return 0; }
const char *plat_switch_word(int which) { return which == 1 ? "/?" : "/*"; }
const char *plat_self_path(const char *argv0) { return argv0; }
const char *plat_memory_model() { return nullptr; }

// ---------------------------------------------------------------- workers

// Several at once, as a multi-core machine reports, so the commands' reading
// ahead is walked with more than one block in flight; the jobs themselves run
// one after another inside work_wait.
uint32_t work_threads() { return 4; }

void work_start(work_fn fn, void *ctx, uint32_t count) {
    if (batch_fn) work_wait();
    batch_fn = fn;
    batch_ctx = ctx;
    batch_count = count;
}

void work_wait() {
    work_fn fn = batch_fn;
    batch_fn = nullptr;
    if (fn)
        for (uint32_t i = 0; i < batch_count; ++i) fn(batch_ctx, i);
}

// ---------------------------------------------------------------- benchmark, break

void bench_sample(uint8_t *dst, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) dst[i] = uint8_t(i * 7 + (i >> 8));
}

void bench_path(char drive, char *out) { snprintf(out, 32, "%c:ZORAX.$$$", drive); }

void break_install(void (*)(uint16_t)) {}

// ---------------------------------------------------------------- exit

void plat_exit(uint16_t code) {
    if (!exit_to) finding("plat_exit outside a run", nullptr);
    exit_status = code;
    longjmp(*exit_to, 1);
}
