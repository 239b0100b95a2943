// POSIX files and the folder listing under the shared directory search
// (hosted/search.cpp). Names the user types are resolved without regard to
// case, one path component at a time (an exact match first), as a
// case-insensitive file system would; that lookup finds only the entries that
// were there before this run created any, so files the run creates under
// names that differ only in case stay apart.
#include "contract/platform.h"
#include "platform/hosted/hosted.h"
#include "platform/posix/posix.h"

#include "contract/dos_forms.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <strings.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using hosted::fold;

// Each directory's names folded to upper case, read once per run, so that a
// command creating many files does not read the directory again for each new
// name. It holds only the names that were there before the run: a name this
// process creates is looked up exactly (so a.txt, A.TXT and A.txt written by
// one extraction are three files), and one it deletes leaves the cache. A
// name someone else removed is noticed when it no longer exists, and the
// directory is read again.
struct DirNames {
    std::unordered_map<std::string, std::string> by_fold;   // folded -> on-disk name
};
std::unordered_map<std::string, DirNames> dir_cache;
// The names this process has created, by directory key and name.
std::unordered_set<std::string> created_here;
// Jobs on the workers open and create files too: the cache and the created
// names are shared, and held under this lock.
std::mutex dir_lock;

// The errno of a folder that could not be read while a name was being
// resolved (no handles or memory left); 0 when none failed. Each thread's own.
thread_local int lookup_errno = 0;

void note_lookup_failure(int err) {
    if (!lookup_errno) lookup_errno = err;
}

// The cache is keyed by the directory's identity, not its spelling, so a
// relative name stays right whatever the current directory is.
std::string identity_key(const std::string &dir) {
    struct stat st;
    std::string key;
    if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0) return key.append(1, '?').append(dir);
    return key.append(std::to_string(st.st_dev)).append(1, ':').append(std::to_string(st.st_ino));
}

// The current directory's key, found once until the run changes folder
// (posix_folder_changed): the names of an extraction are created there, and
// a stat of the folder for each of them would be asked of its lock again.
std::string cwd_key;   // under dir_lock; empty until found

std::string dir_key(const std::string &dir) {
    if (!dir.empty()) return identity_key(dir);
    std::lock_guard<std::mutex> hold(dir_lock);
    if (cwd_key.empty()) {
        std::string key = identity_key(dir);
        if (key[0] == '?') return key;   // not kept: found again next time
        cwd_key = key;
    }
    return cwd_key;
}

// With dir_lock held.
DirNames &dir_names(const std::string &key, const std::string &dir, bool reread) {
    auto it = dir_cache.find(key);
    if (it != dir_cache.end() && !reread) return it->second;
    DirNames &names = dir_cache[key];
    names.by_fold.clear();
    if (DIR *d = opendir(dir.empty() ? "." : dir.c_str())) {
        while (struct dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (created_here.count(key + "/" + n)) continue;
            auto [slot, fresh] = names.by_fold.try_emplace(fold(n), n);
            if (!fresh && n < slot->second) slot->second = n;   // the same name every run
        }
        closedir(d);
    } else if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) {
        note_lookup_failure(errno);
        dir_cache.erase(key);   // read again next time, not taken for an empty folder
        static DirNames none;
        return none;
    }
    return names;
}

std::string join(const std::string &dir, const std::string &comp) {
    if (dir.empty()) return comp;
    return dir.back() == '/' ? dir + comp : dir + "/" + comp;
}

// The entry of dir whose name equals comp without regard to case; an exact
// match wins. Returns false when there is none. Unless probe is set, a name
// that the folder's table does not know is taken for absent without asking
// the system: for a name about to be created exclusively, whose create tells
// whether the exact name is there.
bool find_entry(const std::string &dir, const std::string &comp, std::string &out, bool probe = true) {
    struct stat st;
    std::string key;
    if (!probe) {
        key = dir_key(dir);
        std::lock_guard<std::mutex> hold(dir_lock);
        DirNames &names = dir_names(key, dir, false);
        if (names.by_fold.find(fold(comp)) == names.by_fold.end()) return false;
    }
    if (lstat(join(dir, comp).c_str(), &st) == 0) { out = comp; return true; }
    if (key.empty()) key = dir_key(dir);
    for (bool reread : {false, true}) {
        std::string on_disk;
        {
            // Only the cache is looked at under the lock; the calls to the
            // system are made outside it.
            std::lock_guard<std::mutex> hold(dir_lock);
            DirNames &names = dir_names(key, dir, reread);
            auto it = names.by_fold.find(fold(comp));
            if (it == names.by_fold.end()) return false;
            on_disk = it->second;
        }
        if (lstat(join(dir, on_disk).c_str(), &st) == 0) { out = on_disk; return true; }
    }
    return false;
}

// Keeps the cached names of path's directory in step with a file this
// process has just created (created) or deleted.
void note_name(const std::string &path, bool created) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string key = dir_key(dir);
    std::lock_guard<std::mutex> hold(dir_lock);
    if (created) created_here.insert(key + "/" + leaf);
    else created_here.erase(key + "/" + leaf);
    auto it = dir_cache.find(key);
    if (it == dir_cache.end() || created) return;
    auto &by_fold = it->second.by_fold;
    if (auto e = by_fold.find(fold(leaf)); e != by_fold.end() && e->second == leaf) by_fold.erase(e);
}

// Resolves every component of name; a component that does not exist is kept
// as typed (so a new file is created under the name given). With fresh set
// the last component is one about to be created exclusively (find_entry's
// probe).
std::string resolve(const char *name, bool fresh = false) {
    std::string in(name), res;
    bool abs = !in.empty() && in[0] == '/';
    size_t pos = abs ? 1 : 0;
    std::string dir = abs ? "/" : "";
    while (pos <= in.size()) {
        size_t slash = in.find('/', pos);
        std::string comp = in.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        pos = slash == std::string::npos ? in.size() + 1 : slash + 1;
        if (comp.empty() || comp == "." || comp == "..") {
            if (!comp.empty()) dir += (dir.empty() || dir.back() == '/' ? "" : "/") + comp;
            continue;
        }
        std::string real;
        if (!find_entry(dir, comp, real, !fresh || pos <= in.size())) real = comp;
        if (dir.empty()) dir = real;
        else dir += (dir.back() == '/' ? "" : "/") + real;
    }
    return dir.empty() ? std::string(name) : dir;
}

int64_t fail_or(int64_t v) { return v < 0 ? -1 : v; }

// The errno of this thread's last failure, for the closing message.
thread_local int last_errno = 0;

FileFailure cause_of(int err) {
    last_errno = err;
    switch (err) {
    case ENOENT: case ENOTDIR: return FILE_ABSENT;
    case EEXIST: return FILE_TAKEN;
    case EISDIR: case ENXIO: case ENODEV: case ELOOP: return FILE_NOT_REGULAR;
    case EMFILE: case ENFILE: return FILE_NO_HANDLES;
    case ENOMEM: return FILE_NO_MEMORY;
    default: return FILE_REFUSED;
    }
}

// Each thread's own, as jobs on the workers open and create files.
thread_local FileFailure last_failure = FILE_NONE;

pfile failed(FileFailure why) {
    last_failure = why;
    return PF_BAD;
}

// Resolves name for an open or create. False, with the failure noted, when
// a folder on the way could not be read for want of handles or memory: the
// name is then unknown, not absent.
bool resolved(const char *name, std::string &path, bool fresh = false) {
    lookup_errno = 0;
    try {
        path = resolve(name, fresh);
    } catch (const std::bad_alloc &) {
        last_failure = FILE_NO_MEMORY;
        return false;
    }
    if (lookup_errno) {
        last_failure = cause_of(lookup_errno);
        return false;
    }
    return true;
}

// Keeps the name cache in step; when it cannot (no memory) it is dropped and
// read again as needed.
void noted(const std::string &path, bool created) {
    try {
        note_name(path, created);
    } catch (const std::bad_alloc &) {
        std::lock_guard<std::mutex> hold(dir_lock);
        dir_cache.clear();
    }
}

// Opens an existing regular file: the name as given, and only where that is
// not there, the name looked up without regard to case. The open never waits
// for a peer (a FIFO's other end) and never takes a terminal for the
// process's own; what it opened is closed again at once when it is not a
// regular file. The descriptor stays non-blocking, which a regular file's
// reads and writes ignore.
pfile open_regular(const char *name, int mode, int64_t *length = nullptr) {
    hosted::poll_break();
    const int flags = mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = open(name, flags);
    if (fd < 0 && errno == ENOENT) {
        std::string path;
        if (!resolved(name, path)) return PF_BAD;
        fd = path == name ? -1 : open(path.c_str(), flags);
        if (fd < 0 && path == name) errno = ENOENT;
    }
    if (fd < 0) {
        FileFailure why = cause_of(errno);
        // A FIFO without a reader or a device: no file, as a folder is none.
        if (errno == ENXIO || errno == ENODEV) last_errno = EINVAL;
        return failed(why);
    }
    struct stat st;
    bool described = fstat(fd, &st) == 0;
    if (!described || !S_ISREG(st.st_mode)) {
        last_errno = described && S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        return failed(FILE_NOT_REGULAR);
    }
    // A large file is read from start to end (an archive being extracted, a
    // large file being added): the system may read further ahead.
    if (mode == O_RDONLY && st.st_size >= off_t(1) << 20) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (length) *length = int64_t(st.st_size);
    return fd;
}

// The process's file mode mask, read once before any thread starts: reading
// it means setting it, which would race with files other threads create.
const mode_t start_mask = [] {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}();

// The permission bits each descriptor this process created has been given
// (plus 1; 0: not known), so that giving a file the bits it already has
// asks nothing of the system: an extraction's files mostly come back with
// the bits a new file gets anyway.
constexpr int KNOWN_MODES = 4096;
std::atomic<uint16_t> known_mode[KNOWN_MODES];

void note_mode(int fd, mode_t mode, bool known) {
    if (fd >= 0 && fd < KNOWN_MODES) known_mode[fd].store(known ? uint16_t((mode & 07777) + 1) : 0, std::memory_order_relaxed);
}

bool has_mode(int fd, mode_t mode) {
    return fd >= 0 && fd < KNOWN_MODES && known_mode[fd].load(std::memory_order_relaxed) == (mode & 07777) + 1;
}

// Gives a file just created (with 0666 under the mask) its attributes.
void apply_attr(int fd, uint8_t attr) {
    if (attr & 1) {
        bool set = fchmod(fd, 0444 & ~start_mask) == 0;   // else the data still land: keep going
        note_mode(fd, 0444 & ~start_mask, set);
    } else {
        note_mode(fd, 0666 & ~start_mask, true);
    }
}

// A new file under path, only where nothing of that name exists; a link
// or anything else in the way makes it fail.
int create_exclusive(const std::string &path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

} // namespace

FileFailure file_last_failure() { return last_failure; }

int32_t file_last_error() { return last_errno; }

const char *plat_error_text(int32_t code) { return code ? strerror(code) : nullptr; }

pfile file_open_read(const char *name) { return open_regular(name, O_RDONLY); }

pfile file_open_sized(const char *name, int64_t *length) {
    *length = -1;
    return open_regular(name, O_RDONLY, length);
}

pfile file_open_append(const char *name) {
    // The archive the user names may be a link to it: opening it is the job.
    int fd = open_regular(name, O_WRONLY);
    if (fd < 0) return PF_BAD;
    if (lseek(fd, 0, SEEK_END) < 0) {
        int e = errno;
        close(fd);
        return failed(cause_of(e));
    }
    return fd;
}

pfile file_create(const char *name, uint8_t attr) {
    hosted::poll_break();
    std::string path;
    if (!resolved(name, path)) return PF_BAD;
    // An existing file is never opened for writing: whatever a check on it
    // showed, a link to a file elsewhere could have come and gone between
    // the check and the open (not even the count of names on an open file
    // tells whose file it is). What is in the way is removed, and a new file
    // made exclusively; whatever appears in the name meanwhile is refused
    // by the exclusive create and looked at again.
    for (int tries = 0; tries < 16; ++tries) {
        struct stat st;
        if (lstat(path.c_str(), &st) == 0) {
            if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) {
                last_errno = EACCES;
                return failed(FILE_REFUSED);   // read-only stays
            }
            if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
                last_errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
                return failed(FILE_NOT_REGULAR);
            }
            if (unlink(path.c_str()) != 0 && errno != ENOENT) return failed(cause_of(errno));
        } else if (errno != ENOENT) {
            return failed(cause_of(errno));
        }
        int fd = create_exclusive(path);
        if (fd >= 0) {
            noted(path, true);
            apply_attr(fd, attr);
            return fd;
        }
        if (errno != EEXIST) return failed(cause_of(errno));
    }
    return failed(FILE_REFUSED);
}

pfile file_create_new(const char *name, uint8_t attr) {
    hosted::poll_break();
    std::string path;
    if (!resolved(name, path, true)) return PF_BAD;
    int fd = create_exclusive(path);
    if (fd < 0) return failed(cause_of(errno));
    noted(path, true);
    apply_attr(fd, attr);
    return fd;
}

namespace {

// Opens the folder that holds path's last part, each part opened under its
// parent's handle and never through a link; with make, a missing folder is
// made. The descriptor, and *leaf at the last part; -1 with the failure
// noted.
int open_parent(const char *path, bool make, const char **leaf) {
    int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return failed(cause_of(errno));
    const char *part = path;
    for (const char *c = path; *c; ++c) {
        if (*c != '/') continue;
        std::string name(part, size_t(c - part));
        part = c + 1;
        if (name.empty()) continue;
        int next = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && make) {
            if (mkdirat(dir, name.c_str(), 0777) == 0 || errno == EEXIST)
                next = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        int err = errno;
        close(dir);
        // A link or a file where a folder belongs is refused, not followed.
        FileFailure why = cause_of(err);
        if (next < 0) return failed(err == ELOOP || err == ENOTDIR ? FILE_NOT_REGULAR : why);
        dir = next;
    }
    *leaf = part;
    return dir;
}

void set_stamp(int fd, const char *at, int64_t ns) {
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = time_t(ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000));
    ts[0].tv_nsec = ts[1].tv_nsec = long(ns - int64_t(ts[0].tv_sec) * 1000000000);
    if (at) utimensat(fd, at, ts, AT_SYMLINK_NOFOLLOW);
    else futimens(fd, ts);
}

// The permission bits a file gets back: the stored ones (set-id bits are
// not given back), or for Windows attributes read-only or not.
mode_t mode_of(const FileDetail &d, bool folder) {
    if (d.mode_kind == MODE_POSIX) return mode_t(d.mode & 0777);
    mode_t m = folder ? 0777 : 0666;
    if (d.mode_kind == MODE_WINDOWS && (d.mode & ATTR_READONLY)) m &= 0555;
    return m & ~start_mask;
}

} // namespace

pfile file_create_path(const char *path, uint8_t attr) {
    hosted::poll_break();
    const char *leaf = path;
    // A path without folders is made in the current one as it stands.
    int dir = strchr(path, '/') ? open_parent(path, true, &leaf) : AT_FDCWD;
    if (dir == -1) return PF_BAD;
    int fd = openat(dir, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    int err = errno;
    if (dir != AT_FDCWD) close(dir);
    if (fd < 0) return failed(cause_of(err));
    noted(path, true);
    apply_attr(fd, attr);
    return fd;
}

int folder_make(const char *path) {
    std::string p(path);
    p += '/';
    const char *leaf = nullptr;
    int dir = open_parent(p.c_str(), true, &leaf);
    if (dir < 0) return -1;
    close(dir);
    return 0;
}

void file_set_detail(pfile f, const FileDetail &d) {
    if (d.mode_kind != MODE_NONE && !has_mode(f, mode_of(d, false))) {
        bool set = fchmod(f, mode_of(d, false)) == 0;   // else the data still land
        note_mode(f, mode_of(d, false), set);
    }
    set_stamp(f, nullptr, d.mtime_ns);
}

int folder_set_detail(const char *path, const FileDetail &d) {
    const char *leaf = path;
    int dir = open_parent(path, false, &leaf);
    if (dir < 0) return -1;
    int fd = openat(dir, leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(dir);
    if (fd < 0) return -1;
    int ok = d.mode_kind == MODE_NONE || fchmod(fd, mode_of(d, true)) == 0 ? 0 : -1;
    set_stamp(fd, nullptr, d.mtime_ns);
    close(fd);
    return ok;
}

bool plat_has_devices() { return false; }

bool plat_can_name(const char *) { return true; }

int file_replace(const char *from, const char *to) {
    hosted::poll_break();
    std::string src, dst;
    if (!resolved(from, src) || !resolved(to, dst)) return -1;
    struct stat st;
    if (lstat(dst.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) {
            last_failure = FILE_REFUSED;   // a read-only file is not replaced
            last_errno = EACCES;
            return -1;
        }
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            last_failure = FILE_NOT_REGULAR;
            last_errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            return -1;
        }
    }
    // rename replaces the name itself: a link there is not followed, and
    // the file's other names keep the old contents.
    if (rename(src.c_str(), dst.c_str()) != 0) {
        last_failure = cause_of(errno);
        return -1;
    }
    noted(src, false);
    noted(dst, true);
    return 0;
}

int file_lock(pfile f) {
    // Another writer gets this long to finish before this run gives up.
    const int wait_ms = 5000, step_ms = 50;
    for (int waited = 0;; waited += step_ms) {
        if (flock(f, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno == EINTR) continue;
        // A file system without locks: there is nothing to hold.
        if (errno != EWOULDBLOCK) return errno == EBADF ? -1 : 0;
        if (waited >= wait_ms) return -1;
        hosted::poll_break();
        usleep(step_ms * 1000);
    }
}

namespace {
// Reads until n bytes, the end of the file or a failure: at the position
// (offset < 0) or at offset without moving it.
int32_t read_full(pfile f, void *buf, uint32_t n, int64_t offset) {
    hosted::poll_break();
    uint8_t *p = static_cast<uint8_t *>(buf);
    uint32_t got = 0;
    while (got < n) {
        ssize_t r = offset < 0 ? read(f, p + got, n - got) : pread(f, p + got, n - got, off_t(offset + got));
        if (r < 0) {
            if (errno == EINTR) continue;
            last_errno = errno;
            return -1;
        }
        if (r == 0) break;
        got += uint32_t(r);
    }
    return int32_t(got);
}
} // namespace

int32_t file_read(pfile f, void *buf, uint32_t n) { return read_full(f, buf, n, -1); }

int32_t file_read_at(pfile f, void *buf, uint32_t n, int64_t offset) {
    return offset < 0 ? -1 : read_full(f, buf, n, offset);
}

int32_t file_write(pfile f, const void *buf, uint32_t n) {
    hosted::poll_break();
    const uint8_t *p = static_cast<const uint8_t *>(buf);
    uint32_t put = 0;
    while (put < n) {
        ssize_t w = write(f, p + put, n - put);
        if (w < 0) {
            if (errno == EINTR) continue;
            last_errno = errno;
            return put ? int32_t(put) : -1;
        }
        if (w == 0) break;
        put += uint32_t(w);
    }
    return int32_t(put);
}

int64_t file_seek(pfile f, int64_t offset, int whence) {
    hosted::poll_break();
    return fail_or(lseek(f, off_t(offset), whence == SEEK_FROM_START ? SEEK_SET : SEEK_CUR));
}

int64_t file_tell(pfile f) { return fail_or(lseek(f, 0, SEEK_CUR)); }

int64_t file_length(pfile f) {
    struct stat st;
    if (fstat(f, &st) != 0) return -1;
    return int64_t(st.st_size);
}

int file_truncate(pfile f, int64_t len) {
    if (ftruncate(f, off_t(len)) != 0) return -1;
    return lseek(f, off_t(len), SEEK_SET) < 0 ? -1 : 0;
}

namespace {
// The identity of the last descriptor file_same was asked about, kept until
// it is closed: the add command asks about its archive for every file found.
std::mutex same_lock;
std::atomic<int> same_fd{-1};
struct stat same_st;   // under same_lock
} // namespace

void file_close(pfile f) {
    if (f < 0) return;
    note_mode(f, 0, false);
    if (same_fd.load() == f) {
        std::lock_guard<std::mutex> hold(same_lock);
        if (same_fd.load() == f) same_fd.store(-1);
    }
    close(f);
}

int file_delete(const char *name) {
    std::string path;
    if (!resolved(name, path)) return -1;
    if (unlink(path.c_str()) != 0) return -1;
    noted(path, false);
    return 0;
}

void file_set_time(pfile f, uint16_t date, uint16_t time) {
    // The start of the stamp's hour in local time, kept for the next file
    // of the same hour: mktime takes a lock of the whole process, which the
    // workers writing many small files would otherwise queue on.
    thread_local uint32_t last_hour = 0xFFFFFFFFu;
    thread_local time_t last_start = 0;
    uint32_t hour = uint32_t(date) << 5 | dos_hour(time);
    if (hour != last_hour) {
        struct tm tm = {};
        tm.tm_year = int(dos_year(date)) - 1900;
        tm.tm_mon = int(dos_month(date)) - 1;
        tm.tm_mday = int(dos_day(date));
        tm.tm_hour = int(dos_hour(time));
        tm.tm_isdst = -1;
        // The time zone was read at start-up; the conversions of the
        // workers take turns, under a lock that every checker sees.
        static std::mutex zone;
        std::lock_guard<std::mutex> hold(zone);
        last_start = mktime(&tm);
        last_hour = hour;
    }
    if (last_start == time_t(-1)) return;
    time_t t = last_start + time_t(dos_minute(time)) * 60 + time_t(dos_second(time));
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = t;
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    futimens(f, ts);
}

// ---------------------------------------------------------------- temporaries
// A temporary file is made with O_TMPFILE where the file system has it, so a
// process killed before its commit leaves nothing; elsewhere under a hidden
// name of the form below, locked for as long as the file is open, so that a
// later run's sweep removes only what no process holds. The O_TMPFILE file
// is locked too: its commit links it under such a name for the moment
// before the rename.

namespace {
const char temp_prefix[] = ".zrx-tmp-";

struct Temp {
    std::string folder;   // with its separator, or empty for the current one
    std::string hidden;   // its name, or empty while it has none
};
std::mutex temp_lock;
std::unordered_map<int, Temp> temps;

std::string folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Links the file open in fd under a new hidden name in folder; the name, or
// empty when it cannot be linked.
std::string link_hidden(int fd, const std::string &folder) {
    static std::atomic<unsigned> serial{0};
    for (int tries = 0; tries < 100; ++tries) {
        std::string name = folder + temp_prefix + std::to_string(getpid()) + "-" + std::to_string(serial++);
        char proc[64];
        snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        if (linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return name;
        if (errno == EEXIST) continue;
        if (linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return name;
        if (errno != EEXIST) return std::string();
    }
    return std::string();
}
} // namespace

pfile file_create_temp(const char *name, uint8_t attr) {
    hosted::poll_break();
    std::string path;
    if (!resolved(name, path)) return PF_BAD;
    Temp t;
    t.folder = folder_of(path);
    const std::string dir = t.folder.empty() ? std::string(".") : t.folder;
    int fd = -1;
    bool temp_mode_set = true;
#ifdef O_TMPFILE
    fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#endif
    if (fd < 0) {
        std::string templ = t.folder + temp_prefix + "XXXXXX";
        fd = mkostemp(templ.data(), O_CLOEXEC);
        if (fd < 0) return failed(cause_of(errno));
        // The owner can write it whatever comes of this: enough.
        temp_mode_set = fchmod(fd, 0666 & ~start_mask) == 0;
        t.hidden = templ;
    }
    flock(fd, LOCK_EX | LOCK_NB);
    apply_attr(fd, attr);
    if (!temp_mode_set) note_mode(fd, 0, false);
    try {
        std::lock_guard<std::mutex> hold(temp_lock);
        temps[fd] = t;
    } catch (const std::bad_alloc &) {
        if (!t.hidden.empty()) unlink(t.hidden.c_str());
        close(fd);
        return failed(FILE_NO_MEMORY);
    }
    return fd;
}

namespace {
Temp take_temp(pfile f) {
    std::lock_guard<std::mutex> hold(temp_lock);
    auto it = temps.find(f);
    if (it == temps.end()) return Temp{};
    Temp t = it->second;
    temps.erase(it);
    return t;
}
} // namespace

void file_discard_temp(pfile f) {
    Temp t = take_temp(f);
    if (!t.hidden.empty()) unlink(t.hidden.c_str());
    note_mode(f, 0, false);
    if (f >= 0) close(f);
}

int file_commit_temp(pfile f, const char *to) {
    hosted::poll_break();
    std::string dst;
    if (!resolved(to, dst)) {
        file_discard_temp(f);
        return -1;
    }
    struct stat st;
    if (lstat(dst.c_str(), &st) == 0 && ((S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) ||
                                         (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)))) {
        last_failure = S_ISREG(st.st_mode) ? FILE_REFUSED : FILE_NOT_REGULAR;
        last_errno = S_ISREG(st.st_mode) ? EACCES : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        file_discard_temp(f);
        return -1;
    }
    Temp t = take_temp(f);
    if (t.hidden.empty()) t.hidden = link_hidden(f, t.folder);
    // rename replaces the name itself: a link there is not followed.
    bool ok = !t.hidden.empty() && rename(t.hidden.c_str(), dst.c_str()) == 0;
    if (!ok) {
        last_failure = cause_of(errno);
        if (!t.hidden.empty()) unlink(t.hidden.c_str());
    } else {
        noted(dst, true);
    }
    note_mode(f, 0, false);
    close(f);
    return ok ? 0 : -1;
}

void file_sweep_temps(const char *name) {
    std::string path;
    if (!resolved(name, path)) return;
    const std::string folder = folder_of(path);
    DIR *d = opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return;
    std::vector<std::string> found;
    while (struct dirent *e = readdir(d))
        if (strncmp(e->d_name, temp_prefix, sizeof temp_prefix - 1) == 0) found.push_back(folder + e->d_name);
    closedir(d);
    for (const std::string &p : found) {
        int fd = open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        // Held by no one: the run that made it is gone.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(p.c_str());
        close(fd);
    }
}

namespace {
// What f has open, asked of the system once until it is closed.
bool identity(pfile f, struct stat &out) {
    std::lock_guard<std::mutex> hold(same_lock);
    if (same_fd.load() != f) {
        if (fstat(f, &same_st) != 0) return false;
        same_fd.store(f);
    }
    out = same_st;
    return true;
}
} // namespace

bool file_is_found(pfile f, const FindData &found) {
    if (!found.dev && !found.node) return file_same(f, found.path);
    struct stat a;
    return identity(f, a) && uint64_t(a.st_dev) == found.dev && uint64_t(a.st_ino) == found.node;
}

bool file_same(pfile f, const char *name) {
    struct stat a, b;
    if (!identity(f, a)) return false;
    // The name as given first; looked up without regard to case only where
    // that is not there.
    if (stat(name, &b) != 0) {
        std::string path;
        if (errno != ENOENT || !resolved(name, path) || path == name || stat(path.c_str(), &b) != 0) return false;
    }
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ---------------------------------------------------------------- search
// The folder listing under the shared search (hosted/search.cpp).

namespace {
std::string listed_folder;   // resolved, with its separator
} // namespace

namespace hosted {

size_t folder_part(const std::string &pattern) {
    size_t slash = pattern.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

std::string folder_key(const std::string &folder) {
    return folder.empty() ? std::string() : resolve(folder.c_str());
}

Listing list_folder(const std::string &folder, std::vector<std::string> &names) {
    hosted::poll_break();
    listed_folder = folder.empty() ? "" : resolve(folder.c_str());
    if (!listed_folder.empty() && listed_folder.back() != '/') listed_folder += '/';
    DIR *d = opendir(listed_folder.empty() ? "." : listed_folder.c_str());
    if (!d) {
        if (errno == ENOENT || errno == ENOTDIR) return Listing::NO_FOLDER;
        return errno == ENOMEM ? Listing::NO_MEMORY : Listing::UNREADABLE;
    }
    for (;;) {
        errno = 0;
        struct dirent *e = readdir(d);
        if (!e) break;
        names.emplace_back(e->d_name);
    }
    int err = errno;
    closedir(d);
    if (err) return err == ENOMEM ? Listing::NO_MEMORY : Listing::UNREADABLE;
    return Listing::LISTED;
}

bool describe(const std::string &, size_t, const std::string &name, Described &out) {
    out.path = listed_folder + name;
    struct stat st;
    if (stat(out.path.c_str(), &st) != 0) {
        // A path too long for the system is delivered all the same, so that
        // opening it fails and ends the run, rather than passed over unseen.
        if (errno != ENAMETOOLONG) return false;   // a dangling link, a name gone
        out.attr = ATTR_ARCHIVE;
        out.date = DOS_DATE_FIRST;
        return true;
    }
    // A link counts as the regular file it names; a link to a folder is
    // neither a file nor a folder to walk.
    out.rel = out.path;
    out.dev = uint64_t(st.st_dev);
    out.node = uint64_t(st.st_ino);
    out.mode_kind = MODE_POSIX;
    out.mode = uint32_t(st.st_mode & 07777);
    out.mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (!S_ISREG(st.st_mode)) {
        struct stat own;
        out.folder = S_ISDIR(st.st_mode) && lstat(out.path.c_str(), &own) == 0 && S_ISDIR(own.st_mode);
        if (out.folder && name[0] == '.') out.attr = ATTR_HIDDEN;
        return false;
    }
    out.attr = ATTR_ARCHIVE;
    if (!(st.st_mode & S_IWUSR)) out.attr |= ATTR_READONLY;
    if (name[0] == '.') out.attr |= ATTR_HIDDEN;
    out.size = uint64_t(st.st_size);
    // The stamp of the last second converted, kept for the next file of the
    // same second (the files of a folder often share one): the conversion to
    // local time takes a lock of the whole process, which the threads that
    // describe a folder's files would otherwise queue on.
    thread_local time_t last_t = 0;
    thread_local bool last_known = false;
    thread_local uint16_t last_date = 0, last_time = 0;
    time_t t = st.st_mtime;
    if (!last_known || t != last_t) {
        struct tm lt;
        localtime_r(&t, &lt);
        pack_stamp(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, last_date,
                   last_time);
        last_t = t;
        last_known = true;
    }
    out.date = last_date;
    out.time = last_time;
    return true;
}

} // namespace hosted

void posix_folder_changed() {
    std::lock_guard<std::mutex> hold(dir_lock);
    cwd_key.clear();
}

void plat_name_in_use(char *name, uint32_t cap) {
    std::string real;
    if (resolved(name, real) && real.size() < cap) memcpy(name, real.c_str(), real.size() + 1);
}
