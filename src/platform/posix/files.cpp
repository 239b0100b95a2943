// POSIX files and directory search. Names the user types are resolved
// without regard to case, one path component at a time (an exact match
// first), as a case-insensitive file system would. The search delivers
// regular files in case-insensitive name order; a name longer than 12
// characters gets a unique 8.3-style alias.
#include "platform/platform.h"
#include "platform/posix/posix.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// Each directory's names folded to upper case, read once per run, so that a
// command creating many files does not read the directory again for each new
// name. Names this process creates or deletes keep it current; a name someone
// else removed is noticed when it no longer exists, and the directory is read
// again.
struct DirNames {
    std::unordered_map<std::string, std::string> by_fold;   // folded -> on-disk name
};
std::unordered_map<std::string, DirNames> dir_cache;
// Jobs on the workers open and create files too: the cache is shared.
std::mutex dir_lock;

std::string fold(const std::string &s) {
    std::string f(s);
    for (char &c : f)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return f;
}

// The cache is keyed by the directory's identity, not its spelling, so a
// relative name stays right whatever the current directory is.
std::string dir_key(const std::string &dir) {
    struct stat st;
    std::string key;
    if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0) return key.append(1, '?').append(dir);
    return key.append(std::to_string(st.st_dev)).append(1, ':').append(std::to_string(st.st_ino));
}

DirNames &dir_names(const std::string &dir, bool reread) {
    std::string key = dir_key(dir);
    auto it = dir_cache.find(key);
    if (it != dir_cache.end() && !reread) return it->second;
    DirNames &names = dir_cache[key];
    names.by_fold.clear();
    if (DIR *d = opendir(dir.empty() ? "." : dir.c_str())) {
        while (struct dirent *e = readdir(d)) {
            std::string n = e->d_name;
            auto [slot, fresh] = names.by_fold.try_emplace(fold(n), n);
            if (!fresh && n < slot->second) slot->second = n;   // the same name every run
        }
        closedir(d);
    }
    return names;
}

std::string join(const std::string &dir, const std::string &comp) {
    if (dir.empty()) return comp;
    return dir.back() == '/' ? dir + comp : dir + "/" + comp;
}

// The entry of dir whose name equals comp without regard to case; an exact
// match wins. Returns false when there is none.
bool find_entry(const std::string &dir, const std::string &comp, std::string &out) {
    struct stat st;
    if (lstat(join(dir, comp).c_str(), &st) == 0) { out = comp; return true; }
    for (bool reread : {false, true}) {
        DirNames &names = dir_names(dir, reread);
        auto it = names.by_fold.find(fold(comp));
        if (it == names.by_fold.end()) return false;
        if (lstat(join(dir, it->second).c_str(), &st) == 0) { out = it->second; return true; }
    }
    return false;
}

// Keeps the cached names of path's directory in step with a file this
// process has just created (created) or deleted.
void note_name(const std::string &path, bool created) {
    std::lock_guard<std::mutex> hold(dir_lock);
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    auto it = dir_cache.find(dir_key(dir));
    if (it == dir_cache.end()) return;
    auto &by_fold = it->second.by_fold;
    if (created) by_fold.try_emplace(fold(leaf), leaf);
    else if (auto e = by_fold.find(fold(leaf)); e != by_fold.end() && e->second == leaf) by_fold.erase(e);
}

// Resolves every component of name; a component that does not exist is kept
// as typed (so a new file is created under the name given).
std::string resolve(const char *name) {
    std::lock_guard<std::mutex> hold(dir_lock);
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
        if (!find_entry(dir, comp, real)) real = comp;
        if (dir.empty()) dir = real;
        else dir += (dir.back() == '/' ? "" : "/") + real;
    }
    return dir.empty() ? std::string(name) : dir;
}

int64_t fail_or(int64_t v) { return v < 0 ? -1 : v; }

} // namespace

pfile file_open_read(const char *name) {
    posix_poll_break();
    int fd = open(resolve(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return PF_BAD;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) { close(fd); return PF_BAD; }
    return fd;
}

pfile file_open_append(const char *name) {
    posix_poll_break();
    // The archive the user names may be a link to it: opening it is the job.
    int fd = open(resolve(name).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return PF_BAD;
    if (lseek(fd, 0, SEEK_END) < 0) { close(fd); return PF_BAD; }
    return fd;
}

pfile file_create(const char *name, uint8_t attr) {
    posix_poll_break();
    std::string path = resolve(name);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            // A link in the way is replaced, never followed.
            if (unlink(path.c_str()) != 0) return PF_BAD;
        } else if (!S_ISREG(st.st_mode)) {
            return PF_BAD;
        } else if (!(st.st_mode & S_IWUSR)) {
            return PF_BAD;   // a read-only file is not replaced
        } else if (st.st_nlink > 1) {
            // A hard link in the way: writing through it would change the
            // file under its other names, wherever they are.
            if (unlink(path.c_str()) != 0) return PF_BAD;
        }
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return PF_BAD;
    note_name(path, true);
    if (attr & 1) {
        mode_t mask = umask(0);
        umask(mask);
        if (fchmod(fd, 0444 & ~mask) != 0) { /* the data still lands; keep going */ }
    }
    return fd;
}

pfile file_create_new(const char *name, uint8_t attr) {
    posix_poll_break();
    std::string path = resolve(name);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return PF_BAD;
    note_name(path, true);
    if (attr & 1) {
        mode_t mask = umask(0);
        umask(mask);
        if (fchmod(fd, 0444 & ~mask) != 0) { /* the data still lands; keep going */ }
    }
    return fd;
}

int32_t file_read_at(pfile f, void *buf, uint32_t n, int64_t offset) {
    posix_poll_break();
    uint8_t *p = static_cast<uint8_t *>(buf);
    uint32_t got = 0;
    while (got < n) {
        ssize_t r = pread(f, p + got, n - got, off_t(offset + got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        got += uint32_t(r);
    }
    return int32_t(got);
}

int32_t file_read(pfile f, void *buf, uint32_t n) {
    posix_poll_break();
    uint8_t *p = static_cast<uint8_t *>(buf);
    uint32_t got = 0;
    while (got < n) {
        ssize_t r = read(f, p + got, n - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        got += uint32_t(r);
    }
    return int32_t(got);
}

int32_t file_write(pfile f, const void *buf, uint32_t n) {
    posix_poll_break();
    const uint8_t *p = static_cast<const uint8_t *>(buf);
    uint32_t put = 0;
    while (put < n) {
        ssize_t w = write(f, p + put, n - put);
        if (w < 0) {
            if (errno == EINTR) continue;
            return put ? int32_t(put) : -1;
        }
        if (w == 0) break;
        put += uint32_t(w);
    }
    return int32_t(put);
}

int64_t file_seek(pfile f, int64_t offset, int whence) {
    posix_poll_break();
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

void file_close(pfile f) {
    if (f >= 0) close(f);
}

int file_delete(const char *name) {
    std::string path = resolve(name);
    if (unlink(path.c_str()) != 0) return -1;
    note_name(path, false);
    return 0;
}

void file_set_time(pfile f, uint16_t date, uint16_t time) {
    struct tm tm = {};
    tm.tm_year = 80 + (date >> 9);
    tm.tm_mon = ((date >> 5) & 15) - 1;
    tm.tm_mday = date & 31;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 63;
    tm.tm_sec = (time & 31) * 2;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    if (t == time_t(-1)) return;
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = t;
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    futimens(f, ts);
}

bool file_same(pfile f, const char *name) {
    struct stat a, b;
    if (fstat(f, &a) != 0 || stat(resolve(name).c_str(), &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ---------------------------------------------------------------- search

namespace {

struct Found {
    std::string name;      // on-disk name
    std::string path;      // what to open it by
    struct stat st;
};

std::vector<FindData> results;
size_t next_result = 0;

char up(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// DOS wildcard rules without regard to case: '*' any run, '?' one character
// (or none at the end of the name), "*.*" every name, a trailing '.' names
// without an extension.
bool wild(const char *p, const char *n) {
    if (strcmp(p, "*.*") == 0) return true;
    size_t pl = strlen(p);
    if (pl > 1 && p[pl - 1] == '.' && p[pl - 2] != '.') {
        if (strchr(n, '.')) return false;
        std::string stem(p, pl - 1);
        return wild(stem.c_str(), n);
    }
    for (;;) {
        if (*p == 0) return *n == 0;
        if (*p == '*') {
            while (*p == '*') ++p;
            if (*p == 0) return true;
            for (const char *s = n; *s; ++s)
                if (wild(p, s)) return true;
            return wild(p, "");
        }
        if (*p == '?') {
            if (*n) ++n;
            ++p;
            continue;
        }
        if (up(*p) != up(*n)) return false;
        ++p;
        ++n;
    }
}

bool ci_less(const std::string &a, const std::string &b) {
    int c = strcasecmp(a.c_str(), b.c_str());
    return c ? c < 0 : a < b;
}

void dos_stamp(time_t t, uint16_t &date, uint16_t &tm16) {
    struct tm lt;
    localtime_r(&t, &lt);
    int year = lt.tm_year + 1900;
    if (year < 1980) { date = (1 << 5) | 1; tm16 = 0; return; }
    if (year > 2107) year = 2107;
    date = uint16_t(((year - 1980) << 9) | ((lt.tm_mon + 1) << 5) | lt.tm_mday);
    tm16 = uint16_t((lt.tm_hour << 11) | (lt.tm_min << 5) | (lt.tm_sec / 2));
}

uint8_t dos_attr(const std::string &name, const struct stat &st) {
    uint8_t a = 32;
    if (!(st.st_mode & S_IWUSR)) a |= 1;
    if (!name.empty() && name[0] == '.') a |= 2;
    return a;
}

// A unique 8.3-style alias for a long name: the first letters of the stem, a
// tilde and a number, and the first three letters of the extension.
std::string alias_for(const std::string &name, const std::vector<std::string> &taken) {
    size_t dot = name.rfind('.');
    std::string stem = name.substr(0, dot == std::string::npos || dot == 0 ? name.size() : dot);
    std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1, 3);
    std::string clean;
    for (char c : stem)
        if (c != '.' && c != ' ') clean += c;
    for (int n = 1; n < 1000000; ++n) {
        std::string num(1, '~');
        num.append(std::to_string(n));
        std::string a = clean.substr(0, 8 - num.size());
        a.append(num);
        if (!ext.empty()) a.append(1, '.').append(ext);
        bool clash = false;
        for (const std::string &t : taken)
            if (strcasecmp(t.c_str(), a.c_str()) == 0) { clash = true; break; }
        if (!clash) return a;
    }
    return name.substr(0, 12);
}

} // namespace

bool find_first(const char *const *patterns, uint32_t count, uint8_t mask, FindData *out) {
    results.clear();
    next_result = 0;
    // Patterns are grouped by their directory part.
    std::vector<std::pair<std::string, std::vector<std::string>>> dirs;
    for (uint32_t i = 0; i < count; ++i) {
        std::string p(patterns[i]);
        size_t slash = p.rfind('/');
        std::string dir = slash == std::string::npos ? "" : p.substr(0, slash + 1);
        std::string leaf = slash == std::string::npos ? p : p.substr(slash + 1);
        auto it = std::find_if(dirs.begin(), dirs.end(), [&](auto &d) { return d.first == dir; });
        if (it == dirs.end()) dirs.push_back({dir, {leaf}});
        else it->second.push_back(leaf);
    }
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (auto &[dir, leaves] : dirs) {
        std::string rdir = dir.empty() ? "" : resolve(dir.c_str());
        if (!rdir.empty() && rdir.back() != '/') rdir += '/';
        DIR *d = opendir(rdir.empty() ? "." : rdir.c_str());
        if (!d) continue;
        std::vector<Found> found;
        std::vector<std::string> names;
        while (struct dirent *e = readdir(d)) {
            std::string n = e->d_name;
            names.push_back(n);
            if (n == "." || n == "..") continue;
            bool hit = false;
            for (const std::string &l : leaves)
                if (wild(l.c_str(), n.c_str())) { hit = true; break; }
            if (!hit) continue;
            Found f{n, rdir + n, {}};
            if (stat(f.path.c_str(), &f.st) != 0 || !S_ISREG(f.st.st_mode)) continue;
            found.push_back(f);
        }
        closedir(d);
        std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return ci_less(a.name, b.name); });
        for (Found &f : found) {
            auto id = std::make_pair(f.st.st_dev, f.st.st_ino);
            if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
            seen.push_back(id);
            uint8_t a = dos_attr(f.name, f.st);
            if ((a & 6) & ~mask) continue;   // hidden or system not asked for
            FindData fd = {};
            std::string shown = f.name;
            if (shown.size() > 12) {
                shown = alias_for(f.name, names);
                names.push_back(shown);
            }
            snprintf(fd.name, sizeof fd.name, "%s", shown.c_str());
            fd.attr = a;
            fd.size = uint32_t(uint64_t(f.st.st_size));
            fd.big = uint64_t(f.st.st_size) > 0xFFFFFFFFull;
            dos_stamp(f.st.st_mtime, fd.date, fd.time);
            snprintf(fd.path, sizeof fd.path, "%s", f.path.c_str());
            results.push_back(fd);
        }
    }
    return find_next(out);
}

bool find_next(FindData *out) {
    if (next_result >= results.size()) return false;
    *out = results[next_result++];
    return true;
}

void find_close() {
    results.clear();
    next_result = 0;
}
