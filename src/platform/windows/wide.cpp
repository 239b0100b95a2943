// Names between the core's UTF-8 and the system's UTF-16 (win.h).
//
// The conversion is done here rather than by the system's code-page calls so
// that it is exact both ways: a name the system gives (which may hold an
// unpaired surrogate, as Windows allows) becomes bytes that give back the very
// same name, and bytes that are not UTF-8 are told apart instead of being
// read as replacement characters that would name some other file.
#include "platform/windows/win.h"
#include "platform/hosted/lines.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

namespace {

// The length a relative path may have before the current folder's is added
// and the whole checked against the plain form's limit. A folder's path must
// leave room for an 8.3 name in MAX_PATH (CreateDirectory), so that is the
// limit for every path.
constexpr size_t PLAIN_LIMIT = MAX_PATH - 12;

bool starts(const std::wstring &s, const wchar_t *p) { return s.compare(0, wcslen(p), p) == 0; }

} // namespace

bool win_wide(const char *s, size_t n, std::wstring &out) {
    out.clear();
    out.reserve(n);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(s), *end = p + n;
    while (p < end) {
        uint32_t c = *p++;
        if (c < 0x80) {
            out += wchar_t(c);
            continue;
        }
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
        if (more < 0 || c > 0xF4 || end - p < more) return false;
        c &= 0x3F >> more;
        for (int i = 0; i < more; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) return false;
            c = c << 6 | (*p & 0x3F);
        }
        // The shortest form only, and nothing past U+10FFFF.
        static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (c < least[more] || c > 0x10FFFF) return false;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += wchar_t(0xD800 | (c >> 10));
            out += wchar_t(0xDC00 | (c & 0x3FF));
            continue;
        }
        // A surrogate's own three bytes stand for an unpaired one; two that
        // would make a pair are not a form to_utf8 gives.
        if (c >= 0xDC00 && c <= 0xDFFF && !out.empty() && out.back() >= 0xD800 && out.back() <= 0xDBFF)
            return false;
        out += wchar_t(c);
    }
    return true;
}

std::string win_utf8(const wchar_t *s, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = uint16_t(s[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && uint16_t(s[i + 1]) >= 0xDC00 && uint16_t(s[i + 1]) <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (uint16_t(s[++i]) - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string win_utf8(const wchar_t *s) { return win_utf8(s, wcslen(s)); }

std::wstring win_shown(const char *s, size_t n) {
    std::wstring out, one;
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        uint8_t c = uint8_t(s[i]);
        size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (c >= 0x80 && i + len <= n && win_wide(s + i, len, one) && (one.size() != 1 || one[0] < 0xD800 || one[0] > 0xDFFF)) {
            out += one;
            i += len;
            continue;
        }
        if (c < 0x80) {
            out += wchar_t(c);
        } else {
            char g[3];
            unsigned k = hosted::cp437_glyph(c, true, g);
            win_wide(g, k, one);
            out += one;
        }
        ++i;
    }
    return out;
}

void win_path(const char *path, std::wstring &out) {
    size_t len = strlen(path);
    if (!win_wide(path, len, out)) {
        out.clear();
        std::wstring one;
        for (size_t i = 0; i < len; ++i) {
            uint8_t c = uint8_t(path[i]);
            char g[3];
            unsigned k = c < 0x80 ? (g[0] = char(c), 1) : hosted::cp437_glyph(c, true, g);
            win_wide(g, k, one);
            out += one;
        }
    }
    // The literal forms are the caller's own.
    if (starts(out, L"\\\\?\\") || starts(out, L"\\\\.\\")) return;
    for (wchar_t &c : out)
        if (c == L'/') c = L'\\';
    bool rooted = !out.empty() && out[0] == L'\\';
    bool drive = out.size() >= 2 && out[1] == L':';
    if (out.size() < PLAIN_LIMIT && (rooted || drive || out.size() + GetCurrentDirectoryW(0, nullptr) < PLAIN_LIMIT))
        return;
    // The full path is what the system would make of the plain one (the
    // same folder, the same "." and ".." resolved, the same points and
    // blanks dropped), so the long form names the same file.
    DWORD n = GetFullPathNameW(out.c_str(), 0, nullptr, nullptr);
    if (n == 0) return;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(out.c_str(), n, full.data(), nullptr);
    if (n == 0 || n >= full.size()) return;
    full.resize(n);
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') out = L"\\\\?\\" + full;
    else if (starts(full, L"\\\\") && !starts(full, L"\\\\?\\") && !starts(full, L"\\\\.\\"))
        out = L"\\\\?\\UNC\\" + full.substr(2);
}
