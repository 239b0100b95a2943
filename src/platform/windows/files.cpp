// Windows files. A pfile is an index into a small table of handles. Names go
// to the system as the core gives them (upper-cased; the file system ignores
// case). No date is given back to extracted files on this target.
#include "platform/platform.h"
#include "platform/windows/win.h"

#include <windows.h>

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

} // namespace

pfile file_open_read(const char *name) {
    return keep(CreateFileA(name, GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

pfile file_open_append(const char *name) {
    DWORD a = GetFileAttributesA(name);
    // A link is not written through; a folder is no archive.
    if (a == INVALID_FILE_ATTRIBUTES || (a & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        return PF_BAD;
    HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    pfile f = keep(h);
    if (f != PF_BAD && move(h, 0, FILE_END) < 0) {
        file_close(f);
        return PF_BAD;
    }
    return f;
}

pfile file_create(const char *name, uint8_t attr) {
    DWORD a = GetFileAttributesA(name);
    if (a != INVALID_FILE_ATTRIBUTES) {
        if (a & FILE_ATTRIBUTE_REPARSE_POINT) {
            // A link in the way is replaced, never followed.
            BOOL gone = (a & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(name) : DeleteFileA(name);
            if (!gone) return PF_BAD;
        } else if (a & FILE_ATTRIBUTE_DIRECTORY) {
            return PF_BAD;
        } else if (a & FILE_ATTRIBUTE_READONLY) {
            return PF_BAD;   // a read-only file is not replaced
        } else if (a & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) {
            // CREATE_ALWAYS refuses to replace a hidden or system file with
            // one that lacks those bits.
            if (!SetFileAttributesA(name, FILE_ATTRIBUTE_NORMAL)) return PF_BAD;
        }
    }
    DWORD want = attr & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                         FILE_ATTRIBUTE_ARCHIVE);
    return keep(CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            want ? want : FILE_ATTRIBUTE_NORMAL, nullptr));
}

pfile file_create_new(const char *name, uint8_t attr) {
    DWORD want = attr & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                         FILE_ATTRIBUTE_ARCHIVE);
    return keep(CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            want ? want : FILE_ATTRIBUTE_NORMAL, nullptr));
}

int32_t file_read_at(pfile f, void *buf, uint32_t n, int64_t offset) {
    HANDLE h = get(f);
    if (h == INVALID_HANDLE_VALUE) return -1;
    uint8_t *p = static_cast<uint8_t *>(buf);
    uint32_t got = 0;
    while (got < n) {
        OVERLAPPED at = {};
        uint64_t from = uint64_t(offset) + got;
        at.Offset = DWORD(from);
        at.OffsetHigh = DWORD(from >> 32);
        DWORD r = 0;
        if (!ReadFile(h, p + got, n - got, &r, &at)) return GetLastError() == ERROR_HANDLE_EOF ? int32_t(got) : -1;
        if (r == 0) break;
        got += r;
    }
    return int32_t(got);
}

int32_t file_read(pfile f, void *buf, uint32_t n) {
    HANDLE h = get(f);
    if (h == INVALID_HANDLE_VALUE) return -1;
    uint8_t *p = static_cast<uint8_t *>(buf);
    uint32_t got = 0;
    while (got < n) {
        DWORD r = 0;
        if (!ReadFile(h, p + got, n - got, &r, nullptr)) return -1;
        if (r == 0) break;
        got += r;
    }
    return int32_t(got);
}

int32_t file_write(pfile f, const void *buf, uint32_t n) {
    HANDLE h = get(f);
    if (h == INVALID_HANDLE_VALUE) return -1;
    const uint8_t *p = static_cast<const uint8_t *>(buf);
    uint32_t put = 0;
    while (put < n) {
        DWORD w = 0;
        if (!WriteFile(h, p + put, n - put, &w, nullptr)) return put ? int32_t(put) : -1;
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
