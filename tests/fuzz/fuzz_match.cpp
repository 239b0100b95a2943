// The pattern matcher on any pattern and name: it reads neither string past
// its NUL (both are allocated to the byte), ends, agrees with the plain model
// below, and keeps the promises the commands rely on: "*.*" selects every
// name, "*" the same names as "*." (as DOS's directory search does), and
// letters compare without regard to case.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/match.h"

namespace {

char up(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
char flip(char c) {
    if (c >= 'a' && c <= 'z') return char(c - 32);
    if (c >= 'A' && c <= 'Z') return char(c + 32);
    return c;
}

// The rule as DOS states it: split each string at its first point, pad
// each part with blanks to the longer of the two, then compare position by
// position: '*' ends the part with a match, '?' matches anything (a blank
// included), any other byte must equal the name's (letters without regard
// to case; a blank of the padding equals only a blank of the padding).
bool part_model(const std::string &pat, const std::string &name) {
    const size_t width = pat.size() > name.size() ? pat.size() : name.size();
    for (size_t i = 0; i < width; ++i) {
        const int pc = i < pat.size() ? uint8_t(pat[i]) : -1;   // -1: the padding
        const int nc = i < name.size() ? uint8_t(name[i]) : -1;
        if (pc == '*') return true;
        if (pc == '?') continue;
        if (pc == -1 || nc == -1) {
            if (pc != nc) return false;
            continue;
        }
        if (up(char(pc)) != up(char(nc))) return false;
    }
    return true;
}

int model(const std::string &pat, const std::string &name) {
    const size_t pp = pat.find('.'), np = name.find('.');
    const std::string pb = pat.substr(0, pp), nb = name.substr(0, np);
    const std::string pe = pp == std::string::npos ? "" : pat.substr(pp + 1);
    const std::string ne = np == std::string::npos ? "" : name.substr(np + 1);
    return part_model(pb, nb) && part_model(pe, ne) ? 1 : 0;
}

// A NUL-terminated copy in a block of exactly its size.
char *exact(const std::string &s) {
    char *c = static_cast<char *>(malloc(s.size() + 1));
    memcpy(c, s.c_str(), s.size() + 1);
    return c;
}

int matches(const std::string &pat, const std::string &name) {
    char *p = exact(pat), *n = exact(name);
    int r = name_matches(p, n);
    free(p);
    free(n);
    if (r != 0 && r != 1) abort();
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Pattern, NUL, name (up to the next NUL or the end).
    const char *d = reinterpret_cast<const char *>(data);
    const char *sep = static_cast<const char *>(memchr(d, 0, size));
    std::string pat(d, sep ? size_t(sep - d) : size);
    std::string name;
    if (sep) {
        const char *rest = sep + 1, *end = d + size;
        const char *stop = static_cast<const char *>(memchr(rest, 0, size_t(end - rest)));
        name.assign(rest, stop ? stop : end);
    }

    int r = matches(pat, name);
    if (r != model(pat, name)) abort();
    std::string fp = pat, fn = name;
    for (char &c : fp) c = flip(c);
    for (char &c : fn) c = flip(c);
    if (matches(fp, name) != r || matches(pat, fn) != r) abort();
    // "*.*" selects every name; "*" those without an extension, as "*." does.
    if (!matches("*.*", name) || matches("*", name) != matches("*.", name)) abort();
    return 0;
}
