// The folder listing of the Windows build under the shared directory search
// (hosted/search.cpp): FindFirstFileW/FindNextFileW over every entry of the
// folder, so that the core's matcher, not the system's, selects the names and
// the volume's short names play no part. Names are handed on in UTF-8
// (win_utf8), exactly as the system gives them. A file gets the low byte of
// its attributes and its local last-write time in DOS form.
//
// A file is opened by its folder part and name as given (the file calls take
// a path too long for the plain form in the "\\?\" form), unless the name is
// one Windows would take for a device or cut short (trailing points,
// blanks): then by the full path in the "\\?\" form, which the system takes
// literally.
#include "contract/platform.h"
#include "platform/hosted/hosted.h"
#include "platform/windows/win.h"

#include <windows.h>

#include "contract/dos_forms.h"
#include "base/names.h"

namespace {

std::vector<WIN32_FIND_DATAW> listed;

// The local time is taken with the daylight-saving rule of the file's own
// date (as the POSIX build's localtime does), not with today's bias, so that a
// file keeps one DOS time all year and both builds store the same bytes.
void dos_stamp(const FILETIME &utc, uint16_t &date, uint16_t &time) {
    SYSTEMTIME u, st;
    if (!FileTimeToSystemTime(&utc, &u) || !SystemTimeToTzSpecificLocalTime(nullptr, &u, &st)) {
        date = DOS_DATE_FIRST;
        time = 0;
        return;
    }
    hosted::pack_stamp(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, date, time);
}

// True when the system would read name as another (a device, or the name
// without its trailing points and blanks) unless it is spelt literally.
bool misread(const std::string &name) {
    return name.back() == '.' || name.back() == ' ' || name_is_device(name.c_str());
}

std::string open_path(const std::string &folder, const std::string &name) {
    std::string plain = folder + name;
    if (!misread(name)) return plain;
    std::wstring where;
    if (!win_wide(folder.data(), folder.size(), where)) return plain;
    if (where.empty()) where = L".";
    DWORD n = GetFullPathNameW(where.c_str(), 0, nullptr, nullptr);
    if (n == 0) return plain;
    std::wstring wide(n, L'\0');
    n = GetFullPathNameW(where.c_str(), n, wide.data(), nullptr);
    if (n == 0 || n >= wide.size()) return plain;
    std::string full = win_utf8(wide.data(), n);
    if (full.back() != '\\') full += '\\';
    full += name;
    if (full.compare(0, 4, "\\\\?\\") == 0) return full;
    if (full.compare(0, 2, "\\\\") == 0) return "\\\\?\\UNC\\" + full.substr(2);
    return "\\\\?\\" + full;
}

} // namespace

namespace hosted {

size_t folder_part(const std::string &pattern) {
    size_t cut = pattern.find_last_of("\\/:");
    return cut == std::string::npos ? 0 : cut + 1;
}

std::string folder_key(const std::string &folder) {
    std::string k = fold(folder);
    for (char &c : k)
        if (c == '/') c = '\\';
    return k;
}

Listing list_folder(const std::string &folder, std::vector<std::string> &names) {
    listed.clear();
    WIN32_FIND_DATAW d;
    std::wstring pattern;
    win_path((folder + "*").c_str(), pattern);
    HANDLE h = FindFirstFileW(pattern.c_str(), &d);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_NO_MORE_FILES ||
            e == ERROR_INVALID_NAME || e == ERROR_DIRECTORY)
            return Listing::NO_FOLDER;
        return e == ERROR_NOT_ENOUGH_MEMORY || e == ERROR_OUTOFMEMORY ? Listing::NO_MEMORY : Listing::UNREADABLE;
    }
    do {
        listed.push_back(d);
        names.push_back(win_utf8(d.cFileName));
    } while (FindNextFileW(h, &d));
    DWORD e = GetLastError();
    FindClose(h);
    return e == ERROR_NO_MORE_FILES ? Listing::LISTED : Listing::UNREADABLE;
}

bool describe(const std::string &folder, size_t index, const std::string &name, Described &out) {
    const WIN32_FIND_DATAW &d = listed[index];
    // The table's path: no drive, '/' between parts.
    out.rel = folder + name;
    if (out.rel.size() >= 2 && out.rel[1] == ':') out.rel.erase(0, 2);
    for (char &c : out.rel)
        if (c == '\\') c = '/';
    out.mode_kind = MODE_WINDOWS;
    out.mode = d.dwFileAttributes;
    uint64_t t = (uint64_t(d.ftLastWriteTime.dwHighDateTime) << 32) | d.ftLastWriteTime.dwLowDateTime;
    out.mtime_ns = (int64_t(t) - 116444736000000000LL) * 100;
    out.attr = uint8_t(d.dwFileAttributes & 0xFF);
    if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // A junction or a folder link is not walked.
        out.folder = !(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        return false;
    }
    out.path = open_path(folder, name);
    out.size = (uint64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
    dos_stamp(d.ftLastWriteTime, out.date, out.time);
    return true;
}

} // namespace hosted
