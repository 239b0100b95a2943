// Windows files. A pfile is an index into a small table of handles. Names
// come from the core in UTF-8 and go to the system's wide calls in UTF-16
// (win_path), in the "\\?\" form where a path may be too long for the
// plain one. Arguments are upper-cased by the core (the file system ignores
// case).
#include "contract/platform.h"
#include "platform/hosted/hosted.h"
#include "platform/windows/win.h"

#include <windows.h>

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

// The system's form of a name.
std::wstring sys(const char *name) {
    std::wstring w;
    win_path(name, w);
    return w;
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
HANDLE create_exclusive(const std::wstring &name, uint8_t attr) {
    return CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                       nullptr, CREATE_NEW, attributes_for(attr), nullptr);
}

// Refuses a target that must not be replaced: a folder, a link to one (which
// is not removed: under wine that would remove the folder it leads to) or a
// read-only file. True when it may go.
bool replaceable(const std::wstring &name) {
    DWORD a = GetFileAttributesW(name.c_str());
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

// In UTF-8, as the name it follows on the failure's line.
const char *plat_error_text(int32_t code) {
    static std::string text;
    wchar_t w[256];
    if (!code) return nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(code),
                             0, w, sizeof w / sizeof w[0], nullptr);
    // The system's text ends in a point and a line end: the message's line
    // has its own.
    while (n && (w[n - 1] == L'\r' || w[n - 1] == L'\n' || w[n - 1] == L'.' || w[n - 1] == L' ')) --n;
    if (!n) return nullptr;
    text = win_utf8(w, n);
    return text.c_str();
}

pfile file_open_read(const char *name) {
    hosted::poll_break();
    std::wstring w = sys(name);
    DWORD a = GetFileAttributesW(w.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return failed(cause_of(GetLastError()));
    if (a & FILE_ATTRIBUTE_DIRECTORY) return failed(FILE_NOT_REGULAR);
    return disk_file(kept(CreateFileW(w.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)));
}

pfile file_open_append(const char *name) {
    hosted::poll_break();
    std::wstring w = sys(name);
    DWORD a = GetFileAttributesW(w.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return failed(cause_of(GetLastError()));
    // A link is not written through; a folder is no archive.
    if (a & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) return failed(FILE_NOT_REGULAR);
    // The share mode keeps every other writer out for as long as the handle
    // is open, and is refused while another writer has the file: that one
    // gets a few seconds to finish.
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int waited = 0;; waited += 50) {
        h = CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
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

namespace {
// Where the folder part of a system path ends (after its last separator).
size_t folder_end(const std::wstring &w) {
    size_t cut = w.find_last_of(L"\\:");
    return cut == std::wstring::npos ? 0 : cut + 1;
}

// Puts the closed file from in the place of to (see file_replace).
int replace_by(const std::wstring &from, const std::wstring &to) {
    if (!replaceable(to)) return -1;
    // Moving replaces the name itself: a link there is not followed, and the
    // file's other names keep the old contents.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        last_failure = cause_of(GetLastError());
        return -1;
    }
    return 0;
}
} // namespace

pfile file_create(const char *name, uint8_t attr) {
    hosted::poll_break();
    std::wstring w = sys(name);
    // Where nothing of the name exists, the file is made exclusively, so a
    // link planted meanwhile is not used.
    if (GetFileAttributesW(w.c_str()) == INVALID_FILE_ATTRIBUTES) {
        DWORD e = GetLastError();
        if (e != ERROR_FILE_NOT_FOUND) return failed(cause_of(e));
        HANDLE h = create_exclusive(w, attr);
        if (h != INVALID_HANDLE_VALUE) return kept(h);
        e = GetLastError();
        // A name in the way that could not be seen (a dangling link).
        if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) return failed(cause_of(e));
    }
    if (!replaceable(w)) return PF_BAD;
    // Anything else in the way, a link or a file with other names among
    // them, is never opened: a new file is made beside it and moved over the
    // name, which replaces the name alone.
    std::wstring dir = w.substr(0, folder_end(w));
    static uint32_t serial = 0;
    for (int tries = 0; tries < 64; ++tries) {
        uint32_t id = (GetCurrentProcessId() * 40503u + GetTickCount() + ++serial) & 0xFFFFFF;
        std::wstring tmp = dir + L"ZX";
        for (int shift = 20; shift >= 0; shift -= 4) tmp += L"0123456789ABCDEF"[(id >> shift) & 15];
        tmp += L".$$$";
        HANDLE h = create_exclusive(tmp, attr);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD e = GetLastError();
            if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) continue;
            return failed(cause_of(e));
        }
        if (!MoveFileExW(tmp.c_str(), w.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            DWORD e = GetLastError();
            CloseHandle(h);
            DeleteFileW(tmp.c_str());
            return failed(cause_of(e));
        }
        return kept(h);
    }
    return failed(FILE_REFUSED);
}

pfile file_create_new(const char *name, uint8_t attr) {
    hosted::poll_break();
    std::wstring w = sys(name);
    return kept(create_exclusive(w, attr));
}

int file_replace(const char *from, const char *to) {
    hosted::poll_break();
    return replace_by(sys(from), sys(to));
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

int file_delete(const char *name) {
    return DeleteFileW(sys(name).c_str()) ? 0 : -1;
}

// Extracted files keep the time of their extraction on this target.
void file_set_time(pfile, uint16_t, uint16_t) {}

namespace {

// A relative table path in the system's form, and where its own parts start
// in it (after the current folder's, where the long form spells that out).
bool table_form(const char *path, std::wstring &w, size_t &own) {
    std::wstring rel;
    win_path(path, w);
    if (!win_wide(path, strlen(path), rel)) {
        last_failure = cause_of(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    for (wchar_t &c : rel)
        if (c == L'/') c = L'\\';
    // A checked table path has no part the full path would change.
    if (w.size() < rel.size() || w.compare(w.size() - rel.size(), rel.size(), rel) != 0) {
        last_failure = cause_of(ERROR_INVALID_NAME);
        return false;
    }
    own = w.size() - rel.size();
    return true;
}

// Makes the folders on the way to the last part of w (and that part too,
// where last_too), from its own parts on; a link (reparse point) or a file
// where a folder belongs is refused, not followed.
bool make_parents(const std::wstring &w, size_t own, bool last_too) {
    for (size_t i = own; i <= w.size(); ++i) {
        if (i < w.size() && w[i] != L'\\') continue;
        if (i == w.size() && !last_too) break;
        if (i == own) continue;
        std::wstring part = w.substr(0, i);
        DWORD a = GetFileAttributesW(part.c_str());
        if (a == INVALID_FILE_ATTRIBUTES) {
            if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
                last_failure = cause_of(GetLastError());
                return false;
            }
            a = GetFileAttributesW(part.c_str());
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
    std::wstring w;
    size_t own;
    if (!table_form(path, w, own) || !make_parents(w, own, false)) return PF_BAD;
    return kept(create_exclusive(w, attr));
}

int folder_make(const char *path) {
    std::wstring w;
    size_t own;
    return table_form(path, w, own) && make_parents(w, own, true) ? 0 : -1;
}

void file_set_detail(pfile f, const FileDetail &d) {
    HANDLE h = get(f);
    if (h == INVALID_HANDLE_VALUE) return;
    FILETIME ft = filetime_of(d.mtime_ns);
    SetFileTime(h, nullptr, nullptr, &ft);
}

int folder_set_detail(const char *path, const FileDetail &d) {
    std::wstring w;
    size_t own;
    if (!table_form(path, w, own)) return -1;
    HANDLE h = CreateFileW(w.c_str(), FILE_WRITE_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    FILETIME ft = filetime_of(d.mtime_ns);
    bool ok = SetFileTime(h, nullptr, nullptr, &ft);
    CloseHandle(h);
    return ok ? 0 : -1;
}

bool plat_has_devices() { return true; }

bool plat_can_name(const char *path) {
    std::wstring w;
    return win_wide(path, strlen(path), w);
}

bool file_same(pfile f, const char *name) {
    HANDLE h = get(f);
    if (h == INVALID_HANDLE_VALUE) return false;
    HANDLE other =
        CreateFileW(sys(name).c_str(), 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a, b;
    bool same = GetFileInformationByHandle(h, &a) && GetFileInformationByHandle(other, &b) &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(other);
    return same;
}

// The search gives no identity here: the name is looked at.
bool file_is_found(pfile f, const FindData &found) { return file_same(f, found.path); }

pfile file_open_sized(const char *name, int64_t *length) {
    pfile f = file_open_read(name);
    *length = f == PF_BAD ? -1 : file_length(f);
    return f;
}

// ---------------------------------------------------------------- temporaries
// A temporary file is made under a hidden name of the form below beside the
// file it is to replace. A run that dies leaves it; a later run's sweep
// removes it once it can open it with no sharing at all, which it can only
// when no process holds it.

namespace {
const wchar_t temp_prefix[] = L".zrx-tmp-";
struct TempName {
    pfile f = PF_BAD;
    std::wstring name;
};
TempName temp_names[64];
CRITICAL_SECTION temp_guard;
INIT_ONCE temp_once = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK init_guard(PINIT_ONCE, PVOID, PVOID *) {
    InitializeCriticalSection(&temp_guard);
    return TRUE;
}

// The name temp f was made under, taken out of the table; false when f is no temporary file.
bool take_temp(pfile f, std::wstring &out) {
    InitOnceExecuteOnce(&temp_once, init_guard, nullptr, nullptr);
    EnterCriticalSection(&temp_guard);
    bool found = false;
    for (TempName &t : temp_names)
        if (t.f == f && f != PF_BAD) {
            out.swap(t.name);
            t.name.clear();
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
    std::wstring w = sys(name);
    std::wstring dir = w.substr(0, folder_end(w));
    static LONG serial = 0;
    for (int tries = 0; tries < 64; ++tries) {
        std::wstring tmp = dir + temp_prefix + std::to_wstring(GetCurrentProcessId()) + L"-" +
                           std::to_wstring(InterlockedIncrement(&serial));
        pfile f = kept(create_exclusive(tmp, uint8_t(attr | 2)));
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
            slot->name = tmp;
        }
        LeaveCriticalSection(&temp_guard);
        if (slot) return f;
        file_close(f);
        DeleteFileW(tmp.c_str());
        return failed(FILE_NO_HANDLES);
    }
    return failed(FILE_REFUSED);
}

void file_discard_temp(pfile f) {
    std::wstring tmp;
    bool named = take_temp(f, tmp);
    file_close(f);
    if (named) DeleteFileW(tmp.c_str());
}

int file_commit_temp(pfile f, const char *to) {
    std::wstring tmp, t = sys(to);
    bool named = take_temp(f, tmp);
    file_close(f);
    if (!named) return -1;
    // The hidden mark was the temporary name's; the file takes the place
    // with the attributes it was made with.
    DWORD a = GetFileAttributesW(tmp.c_str());
    if (a != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(tmp.c_str(), a & ~DWORD(FILE_ATTRIBUTE_HIDDEN));
    if (replace_by(tmp, t) == 0) return 0;
    FileFailure why = file_last_failure();
    DeleteFileW(tmp.c_str());
    last_failure = why;
    return -1;
}

void file_sweep_temps(const char *name) {
    std::wstring w = sys(name);
    std::wstring dir = w.substr(0, folder_end(w));
    WIN32_FIND_DATAW fd;
    HANDLE s = FindFirstFileW((dir + temp_prefix + L"*").c_str(), &fd);
    if (s == INVALID_HANDLE_VALUE) return;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        std::wstring path = dir + fd.cFileName;
        // No sharing at all: it opens only when no process holds it, and
        // goes when it is closed.
        HANDLE h = CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    } while (FindNextFileW(s, &fd));
    FindClose(s);
}
