// Windows files. A pfile is an index into a small table of handles. Names go
// to the system as the core gives them (upper-cased; the file system ignores
// case). No date is given back to extracted files on this target.
#include "contract/platform.h"
#include "platform/hosted/hosted.h"
#include "platform/windows/win.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The files read ahead and those written by the workers are open at once
// (a few hundred at most); jobs on the workers open and close them, so the
// table is shared under a lock.
HANDLE handles[1024];
bool table_ready = false;
SRWLOCK table_lock = SRWLOCK_INIT;

pfile keep(HANDLE h) {
    if (h == INVALID_HANDLE_VALUE) return PF_BAD;
    AcquireSRWLockExclusive(&table_lock);
    if (!table_ready) {
        for (HANDLE &s : handles) s = INVALID_HANDLE_VALUE;
        table_ready = true;
    }
    for (pfile i = 0; i < pfile(sizeof handles / sizeof handles[0]); ++i) {
        if (handles[i] == INVALID_HANDLE_VALUE) {
            handles[i] = h;
            ReleaseSRWLockExclusive(&table_lock);
            return i;
        }
    }
    ReleaseSRWLockExclusive(&table_lock);
    CloseHandle(h);
    return PF_BAD;
}

HANDLE get(pfile f) {
    AcquireSRWLockShared(&table_lock);
    HANDLE h = !table_ready || f < 0 || f >= pfile(sizeof handles / sizeof handles[0]) ? INVALID_HANDLE_VALUE
                                                                                         : handles[f];
    ReleaseSRWLockShared(&table_lock);
    return h;
}

const DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

int64_t move(HANDLE h, int64_t offset, DWORD how) {
    LARGE_INTEGER d, now;
    d.QuadPart = offset;
    if (h == INVALID_HANDLE_VALUE || !SetFilePointerEx(h, d, &now, how)) return -1;
    return now.QuadPart;
}

// Each thread's own, as jobs on the workers open and create files.
thread_local FileFailure last_failure = FILE_NONE;

// The system's code of this thread's last failure, for the closing message.
thread_local DWORD last_error = 0;

FileFailure cause_of(DWORD err) {
    last_error = err;
    switch (err) {
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_DRIVE: case ERROR_BAD_NETPATH:
        return FILE_ABSENT;
    case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS: return FILE_TAKEN;
    case ERROR_DIRECTORY: return FILE_NOT_REGULAR;
    case ERROR_TOO_MANY_OPEN_FILES: return FILE_NO_HANDLES;
    case ERROR_NOT_ENOUGH_MEMORY: case ERROR_OUTOFMEMORY: return FILE_NO_MEMORY;
    case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION: return FILE_IN_USE;
    default: return FILE_REFUSED;
    }
}

pfile failed(FileFailure why) {
    last_failure = why;
    return PF_BAD;
}

// Keeps an opened handle, or notes why there is none.
pfile kept(HANDLE h) {
    if (h == INVALID_HANDLE_VALUE) return failed(cause_of(GetLastError()));
    pfile f = keep(h);
    return f == PF_BAD ? failed(FILE_NO_HANDLES) : f;
}

// A handle is a file on a disk, not a device or a pipe; closes it otherwise.
pfile disk_file(pfile f) {
    if (f != PF_BAD && GetFileType(get(f)) != FILE_TYPE_DISK) {
        file_close(f);
        return failed(FILE_NOT_REGULAR);
    }
    return f;
}

DWORD attributes_for(uint8_t attr) {
    DWORD want = attr & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                         FILE_ATTRIBUTE_ARCHIVE);
    return want ? want : FILE_ATTRIBUTE_NORMAL;
}

// A new file that exists under no other name, made only where nothing of
// that name is: the handle may be renamed while it is open.
HANDLE create_exclusive(const char *name, uint8_t attr) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                       nullptr, CREATE_NEW, attributes_for(attr), nullptr);
}

// Refuses a target that must not be replaced: a folder, a link to one (which
// is not removed: under wine that would remove the folder it leads to) or a
// read-only file. True when it may go.
bool replaceable(const char *name) {
    DWORD a = GetFileAttributesA(name);
    if (a == INVALID_FILE_ATTRIBUTES) return true;
    if (a & FILE_ATTRIBUTE_DIRECTORY) {
        last_failure = FILE_NOT_REGULAR;
        last_error = ERROR_DIRECTORY;
        return false;
    }
    if ((a & FILE_ATTRIBUTE_READONLY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
        last_failure = FILE_REFUSED;   // a read-only file is not replaced
        last_error = ERROR_ACCESS_DENIED;
        return false;
    }
    return true;
}

} // namespace

FileFailure file_last_failure() { return last_failure; }

int32_t file_last_error() { return int32_t(last_error); }

const char *plat_error_text(int32_t code) {
    static char text[256];
    if (!code) return nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(code),
                             0, text, sizeof text, nullptr);
    // The system's text ends in a point and a line end: the message's line
    // has its own.
    while (n && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.' || text[n - 1] == ' ')) --n;
    if (!n) return nullptr;
    text[n] = 0;
    return text;
}

pfile file_open_read(const char *name) {
    hosted::poll_break();
    DWORD a = GetFileAttributesA(name);
    if (a == INVALID_FILE_ATTRIBUTES) return failed(cause_of(GetLastError()));
    if (a & FILE_ATTRIBUTE_DIRECTORY) return failed(FILE_NOT_REGULAR);
    return disk_file(kept(CreateFileA(name, GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)));
}

pfile file_open_append(const char *name) {
    hosted::poll_break();
    DWORD a = GetFileAttributesA(name);
    if (a == INVALID_FILE_ATTRIBUTES) return failed(cause_of(GetLastError()));
    // A link is not written through; a folder is no archive.
    if (a & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) return failed(FILE_NOT_REGULAR);
    // The share mode keeps every other writer out for as long as the handle
    // is open, and is refused while another writer has the file: that one
    // gets a few seconds to finish.
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int waited = 0;; waited += 50) {
        h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION || waited >= 5000) break;
        hosted::poll_break();
        Sleep(50);
    }
    pfile f = disk_file(kept(h));
    if (f != PF_BAD && move(h, 0, FILE_END) < 0) {
        file_close(f);
        return failed(FILE_REFUSED);
    }
    return f;
}

pfile file_create(const char *name, uint8_t attr) {
    hosted::poll_break();
    // Where nothing of the name exists, the file is made exclusively, so a
    // link planted meanwhile is not used.
    if (GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES) {
        DWORD e = GetLastError();
        if (e != ERROR_FILE_NOT_FOUND) return failed(cause_of(e));
        HANDLE h = create_exclusive(name, attr);
        if (h != INVALID_HANDLE_VALUE) return kept(h);
        e = GetLastError();
        // A name in the way that could not be seen (a dangling link).
        if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) return failed(cause_of(e));
    }
    if (!replaceable(name)) return PF_BAD;
    // Anything else in the way, a link or a file with other names among
    // them, is never opened: a new file is made beside it and moved over the
    // name, which replaces the name alone.
    char tmp[MAX_PATH + 16];
    size_t dir = 0, n = 0;
    for (; name[n] && n < MAX_PATH; ++n)
        if (name[n] == '\\' || name[n] == '/' || name[n] == ':') dir = n + 1;
    if (name[n]) return failed(FILE_REFUSED);
    static uint32_t serial = 0;
    for (int tries = 0; tries < 64; ++tries) {
        uint32_t id = (GetCurrentProcessId() * 40503u + GetTickCount() + ++serial) & 0xFFFFFF;
        for (size_t i = 0; i < dir; ++i) tmp[i] = name[i];
        static const char hex[] = "0123456789ABCDEF";
        char *p = tmp + dir;
        *p++ = 'Z';
        *p++ = 'X';
        for (int shift = 20; shift >= 0; shift -= 4) *p++ = hex[(id >> shift) & 15];
        for (const char *ext = ".$$$"; *ext;) *p++ = *ext++;
        *p = 0;
        HANDLE h = create_exclusive(tmp, attr);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD e = GetLastError();
            if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) continue;
            return failed(cause_of(e));
        }
        if (!MoveFileExA(tmp, name, MOVEFILE_REPLACE_EXISTING)) {
            DWORD e = GetLastError();
            CloseHandle(h);
            DeleteFileA(tmp);
            return failed(cause_of(e));
        }
        return kept(h);
    }
    return failed(FILE_REFUSED);
}

pfile file_create_new(const char *name, uint8_t attr) {
    hosted::poll_break();
    return kept(create_exclusive(name, attr));
}

int file_replace(const char *from, const char *to) {
    hosted::poll_break();
    if (!replaceable(to)) return -1;
    // Moving replaces the name itself: a link there is not followed, and the
    // file's other names keep the old contents.
    if (!MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) {
        last_failure = cause_of(GetLastError());
        return -1;
    }
    return 0;
}

// The share mode of the append handle already keeps other writers out.
int file_lock(pfile f) { return get(f) == INVALID_HANDLE_VALUE ? -1 : 0; }

namespace {
// Reads until n bytes, the end of the file or a failure: at the position
// (offset < 0) or at offset.
int32_t read_full(pfile f, void *buf, uint32_t n, int64_t offset) {
    hosted::poll_break();
    HANDLE h = get(f);
    if (h == INVALID_HANDLE_VALUE) return -1;
    uint8_t *p = static_cast<uint8_t *>(buf);
    uint32_t got = 0;
    while (got < n) {
        OVERLAPPED at = {};
        if (offset >= 0) {
            uint64_t from = uint64_t(offset) + got;
            at.Offset = DWORD(from);
            at.OffsetHigh = DWORD(from >> 32);
        }
        DWORD r = 0;
        if (!ReadFile(h, p + got, n - got, &r, offset >= 0 ? &at : nullptr)) {
            DWORD e = GetLastError();
            if (offset >= 0 && e == ERROR_HANDLE_EOF) return int32_t(got);
            last_error = e;
            return -1;
        }
        if (r == 0) break;
        got += r;
    }
    return int32_t(got);
}
} // namespace

int32_t file_read_at(pfile f, void *buf, uint32_t n, int64_t offset) {
    return offset < 0 ? -1 : read_full(f, buf, n, offset);
}

int32_t file_read(pfile f, void *buf, uint32_t n) { return read_full(f, buf, n, -1); }

int32_t file_write(pfile f, const void *buf, uint32_t n) {
    hosted::poll_break();
    HANDLE h = get(f);
    if (h == INVALID_HANDLE_VALUE) return -1;
    const uint8_t *p = static_cast<const uint8_t *>(buf);
    uint32_t put = 0;
    while (put < n) {
        DWORD w = 0;
        if (!WriteFile(h, p + put, n - put, &w, nullptr)) {
            last_error = GetLastError();
            return put ? int32_t(put) : -1;
        }
        if (w == 0) break;
        put += w;
    }
    return int32_t(put);
}

int64_t file_seek(pfile f, int64_t offset, int whence) {
    return move(get(f), offset, whence == SEEK_FROM_START ? FILE_BEGIN : FILE_CURRENT);
}

int64_t file_tell(pfile f) { return move(get(f), 0, FILE_CURRENT); }

int64_t file_length(pfile f) {
    LARGE_INTEGER size;
    HANDLE h = get(f);
    if (h == INVALID_HANDLE_VALUE || !GetFileSizeEx(h, &size)) return -1;
    return size.QuadPart;
}

int file_truncate(pfile f, int64_t len) {
    HANDLE h = get(f);
    if (move(h, len, FILE_BEGIN) < 0 || !SetEndOfFile(h)) return -1;
    return 0;
}

void file_close(pfile f) {
    HANDLE h = get(f);
    if (h == INVALID_HANDLE_VALUE) return;
    CloseHandle(h);
    AcquireSRWLockExclusive(&table_lock);
    handles[f] = INVALID_HANDLE_VALUE;
    ReleaseSRWLockExclusive(&table_lock);
}

int file_delete(const char *name) { return DeleteFileA(name) ? 0 : -1; }

// Extracted files keep the time of their extraction on this target.
void file_set_time(pfile, uint16_t, uint16_t) {}

namespace {

// A table path in the system's form.
std::string native(const char *path) {
    std::string p(path);
    for (char &c : p)
        if (c == '/') c = '\\';
    return p;
}

// Makes the folders on the way to path's last part; a link (reparse point)
// or a file where a folder belongs is refused, not followed.
bool make_parents(const std::string &p, bool last_too) {
    for (size_t i = 0; i <= p.size(); ++i) {
        if (i < p.size() && p[i] != '\\') continue;
        if (i == p.size() && !last_too) break;
        std::string part = p.substr(0, i);
        if (part.empty()) continue;
        DWORD a = GetFileAttributesA(part.c_str());
        if (a == INVALID_FILE_ATTRIBUTES) {
            if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
                last_failure = cause_of(GetLastError());
                return false;
            }
            a = GetFileAttributesA(part.c_str());
        }
        if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT)) {
            last_failure = FILE_NOT_REGULAR;
            return false;
        }
    }
    return true;
}

FILETIME filetime_of(int64_t ns) {
    int64_t t = ns / 100 + 116444736000000000LL;
    if (t < 0) t = 0;
    FILETIME ft;
    ft.dwLowDateTime = DWORD(uint64_t(t));
    ft.dwHighDateTime = DWORD(uint64_t(t) >> 32);
    return ft;
}

} // namespace

pfile file_create_path(const char *path, uint8_t attr) {
    hosted::poll_break();
    std::string p = native(path);
    if (!make_parents(p, false)) return PF_BAD;
    return kept(create_exclusive(p.c_str(), attr));
}

int folder_make(const char *path) { return make_parents(native(path), true) ? 0 : -1; }

void file_set_detail(pfile f, const FileDetail &d) {
    HANDLE h = get(f);
    if (h == INVALID_HANDLE_VALUE) return;
    FILETIME ft = filetime_of(d.mtime_ns);
    SetFileTime(h, nullptr, nullptr, &ft);
}

int folder_set_detail(const char *path, const FileDetail &d) {
    std::string p = native(path);
    HANDLE h = CreateFileA(p.c_str(), FILE_WRITE_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    FILETIME ft = filetime_of(d.mtime_ns);
    bool ok = SetFileTime(h, nullptr, nullptr, &ft);
    CloseHandle(h);
    return ok ? 0 : -1;
}

bool plat_has_devices() { return true; }

bool file_same(pfile f, const char *name) {
    HANDLE h = get(f);
    if (h == INVALID_HANDLE_VALUE) return false;
    HANDLE other = CreateFileA(name, 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a, b;
    bool same = GetFileInformationByHandle(h, &a) && GetFileInformationByHandle(other, &b) &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(other);
    return same;
}

// ---------------------------------------------------------------- temporaries
// A temporary file is made under a hidden name of the form below beside the
// file it is to replace. A run that dies leaves it; a later run's sweep
// removes it once it can open it with no sharing at all, which it can only
// when no process holds it.

namespace {
const char temp_prefix[] = ".zrx-tmp-";
struct TempName {
    pfile f = PF_BAD;
    char name[MAX_PATH + 32];
};
TempName temp_names[64];
CRITICAL_SECTION temp_guard;
INIT_ONCE temp_once = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK init_guard(PINIT_ONCE, PVOID, PVOID *) {
    InitializeCriticalSection(&temp_guard);
    return TRUE;
}

// The folder part of name (with its separator) copied to out; its length,
// or -1 when it does not fit.
int folder_into(const char *name, char *out, size_t cap) {
    size_t dir = 0, n = 0;
    for (; name[n]; ++n)
        if (name[n] == '\\' || name[n] == '/' || name[n] == ':') dir = n + 1;
    if (dir + 40 > cap) return -1;
    memcpy(out, name, dir);
    out[dir] = 0;
    return int(dir);
}

// The name temp f was made under, taken out of the table; false when f is no temporary file.
bool take_temp(pfile f, char *out) {
    InitOnceExecuteOnce(&temp_once, init_guard, nullptr, nullptr);
    EnterCriticalSection(&temp_guard);
    bool found = false;
    for (TempName &t : temp_names)
        if (t.f == f && f != PF_BAD) {
            strcpy(out, t.name);
            t.f = PF_BAD;
            found = true;
            break;
        }
    LeaveCriticalSection(&temp_guard);
    return found;
}
} // namespace

pfile file_create_temp(const char *name, uint8_t attr) {
    InitOnceExecuteOnce(&temp_once, init_guard, nullptr, nullptr);
    char tmp[MAX_PATH + 32];
    int dir = folder_into(name, tmp, sizeof tmp);
    if (dir < 0) return failed(FILE_REFUSED);
    static LONG serial = 0;
    for (int tries = 0; tries < 64; ++tries) {
        snprintf(tmp + dir, sizeof tmp - size_t(dir), "%s%lu-%ld", temp_prefix, GetCurrentProcessId(),
                 long(InterlockedIncrement(&serial)));
        pfile f = file_create_new(tmp, uint8_t(attr | 2));
        if (f == PF_BAD) {
            if (file_last_failure() == FILE_TAKEN) continue;
            return PF_BAD;
        }
        EnterCriticalSection(&temp_guard);
        TempName *slot = nullptr;
        for (TempName &t : temp_names)
            if (t.f == PF_BAD) {
                slot = &t;
                break;
            }
        if (slot) {
            slot->f = f;
            strcpy(slot->name, tmp);
        }
        LeaveCriticalSection(&temp_guard);
        if (slot) return f;
        file_close(f);
        DeleteFileA(tmp);
        return failed(FILE_NO_HANDLES);
    }
    return failed(FILE_REFUSED);
}

void file_discard_temp(pfile f) {
    char tmp[MAX_PATH + 32];
    bool named = take_temp(f, tmp);
    file_close(f);
    if (named) DeleteFileA(tmp);
}

int file_commit_temp(pfile f, const char *to) {
    char tmp[MAX_PATH + 32];
    bool named = take_temp(f, tmp);
    file_close(f);
    if (!named) return -1;
    // The hidden mark was the temporary name's; the file takes the place
    // with the attributes it was made with.
    DWORD a = GetFileAttributesA(tmp);
    if (a != INVALID_FILE_ATTRIBUTES) SetFileAttributesA(tmp, a & ~DWORD(FILE_ATTRIBUTE_HIDDEN));
    if (file_replace(tmp, to) == 0) return 0;
    FileFailure why = file_last_failure();
    DeleteFileA(tmp);
    last_failure = why;
    return -1;
}

void file_sweep_temps(const char *name) {
    char pattern[MAX_PATH + 32];
    int dir = folder_into(name, pattern, sizeof pattern);
    if (dir < 0) return;
    snprintf(pattern + dir, sizeof pattern - size_t(dir), "%s*", temp_prefix);
    WIN32_FIND_DATAA fd;
    HANDLE s = FindFirstFileA(pattern, &fd);
    if (s == INVALID_HANDLE_VALUE) return;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        char path[MAX_PATH + 32];
        if (size_t(dir) + strlen(fd.cFileName) + 1 > sizeof path) continue;
        memcpy(path, pattern, size_t(dir));
        strcpy(path + dir, fd.cFileName);
        // No sharing at all: it opens only when no process holds it, and
        // goes when it is closed.
        HANDLE h = CreateFileA(path, DELETE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    } while (FindNextFileA(s, &fd));
    FindClose(s);
}
