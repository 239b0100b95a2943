// Windows directory search. FindFirstFileA/FindNextFileA do the matching; this
// file keeps only regular files that the attribute mask admits, gives each the
// low byte of its attributes and its local last-write time in DOS form, and
// hands the results out in case-insensitive name order (whatever order the
// file system keeps), so that one folder always gives the same archive.
//
// A name longer than 12 characters does not fit an archive record: it is
// delivered by the volume's short alias, or, where the volume keeps none, by a
// unique 8.3 alias made here, so no file is left out. The path to open stays
// the real name.
#include "platform/platform.h"
#include "platform/windows/win.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string name;      // on-disk name
    std::string alt;       // the volume's short alias, may be empty
    std::string dir;       // the pattern's directory part, with its separator
    DWORD attr;
    uint64_t size;
    FILETIME written;
};

std::vector<FindData> results;
size_t next_result = 0;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

int ci_compare(const std::string &a, const std::string &b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = uint8_t(lower(a[i])), y = uint8_t(lower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Name order without regard to case; the folder decides between equal names.
bool ci_less(const Entry &a, const Entry &b) {
    int c = ci_compare(a.name, b.name);
    if (c) return c < 0;
    if (a.name != b.name) return a.name < b.name;
    return a.dir < b.dir;
}

// The local time is taken with the daylight-saving rule of the file's own
// date (as the POSIX build's localtime does), not with today's bias, so that a
// file keeps one DOS time all year and both builds store the same bytes.
// Dates the packed form cannot hold: before 1980 reads as 1 January 1980,
// after 2107 as the same day of 2107.
void dos_stamp(const FILETIME &utc, uint16_t &date, uint16_t &time) {
    SYSTEMTIME u, st;
    FILETIME local;
    WORD d = 0, t = 0;
    if (!FileTimeToSystemTime(&utc, &u) || !SystemTimeToTzSpecificLocalTime(nullptr, &u, &st)) {
        date = (1 << 5) | 1;
        time = 0;
        return;
    }
    if (SystemTimeToFileTime(&st, &local) && FileTimeToDosDateTime(&local, &d, &t)) {
        date = d;
        time = t;
        return;
    }
    if (st.wYear < 1980) {
        date = (1 << 5) | 1;
        time = 0;
        return;
    }
    date = uint16_t(((2107 - 1980) << 9) | (st.wMonth << 5) | st.wDay);
    time = uint16_t((st.wHour << 11) | (st.wMinute << 5) | (st.wSecond / 2));
}

bool taken(const std::vector<Entry> &all, const std::vector<std::string> &given, const std::string &a) {
    for (const Entry &e : all)
        if (ci_compare(e.name, a) == 0 || ci_compare(e.alt, a) == 0) return true;
    for (const std::string &g : given)
        if (ci_compare(g, a) == 0) return true;
    return false;
}

// A unique 8.3 alias for a long name: the first letters of the stem, a tilde
// and a number, and the first three letters of the extension.
std::string alias_for(const std::string &name, const std::vector<Entry> &all, const std::vector<std::string> &given) {
    size_t dot = name.rfind('.');
    bool has_ext = dot != std::string::npos && dot != 0;
    std::string stem = name.substr(0, has_ext ? dot : name.size());
    std::string ext = has_ext ? name.substr(dot + 1, 3) : "";
    std::string clean;
    for (char c : stem)
        if (c != '.' && c != ' ') clean += c;
    for (int n = 1; n < 1000000; ++n) {
        char num[8], a[16];
        int k = snprintf(num, sizeof num, "~%d", n);
        snprintf(a, sizeof a, "%.*s%s%s%s", 8 - k, clean.c_str(), num, ext.empty() ? "" : ".", ext.c_str());
        if (!taken(all, given, a)) return a;
    }
    return std::string();
}

void collect(const char *pattern, std::vector<Entry> &found) {
    std::string p(pattern);
    size_t cut = p.find_last_of("\\/:");
    std::string dir = cut == std::string::npos ? "" : p.substr(0, cut + 1);
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA(pattern, &d);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        if (strcmp(d.cFileName, ".") == 0 || strcmp(d.cFileName, "..") == 0) continue;
        if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        Entry e;
        e.name = d.cFileName;
        e.alt = d.cAlternateFileName;
        e.dir = dir;
        e.attr = d.dwFileAttributes;
        e.size = (uint64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
        e.written = d.ftLastWriteTime;
        found.push_back(e);
    } while (FindNextFileA(h, &d));
    FindClose(h);
}

} // namespace

bool find_first(const char *const *patterns, uint32_t count, uint8_t mask, FindData *out) {
    results.clear();
    next_result = 0;
    std::vector<Entry> found;
    for (uint32_t i = 0; i < count; ++i) collect(patterns[i], found);
    std::sort(found.begin(), found.end(), ci_less);
    std::vector<std::string> given;   // aliases made so far
    for (size_t i = 0; i < found.size(); ++i) {
        const Entry &e = found[i];
        // The same file found by two patterns is delivered once.
        if (i && found[i - 1].name == e.name && found[i - 1].dir == e.dir) continue;
        uint8_t a = uint8_t(e.attr & 0xFF);
        if ((a & 6) & ~mask) continue;   // hidden or system not asked for
        FindData fd = {};
        std::string shown = e.name;
        if (shown.size() > 12) {
            shown = e.alt.size() && e.alt.size() <= 12 ? e.alt : alias_for(e.name, found, given);
            if (shown.empty()) continue;
            given.push_back(shown);
        }
        std::string path = e.dir + e.name;
        if (path.size() >= sizeof fd.path) {
            // Too long to pass on: opened by the volume's alias, if it has one.
            if (e.alt.empty()) continue;
            path = e.dir + e.alt;
            if (path.size() >= sizeof fd.path) continue;
        }
        snprintf(fd.name, sizeof fd.name, "%s", shown.c_str());
        snprintf(fd.path, sizeof fd.path, "%s", path.c_str());
        fd.attr = a;
        fd.size = uint32_t(e.size);
        fd.big = e.size > 0xFFFFFFFFull;
        dos_stamp(e.written, fd.date, fd.time);
        results.push_back(fd);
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
