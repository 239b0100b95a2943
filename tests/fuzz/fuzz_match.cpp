// The pattern matcher on any pattern and name: it reads neither string past
// its NUL (both are allocated to the byte), ends, agrees with the plain model
// below, and keeps the promises the commands rely on: "*" and "*.*" select
// every name, and letters compare without regard to case.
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

// The rule step by step, on indexes into the two strings: a literal run,
// the end of both, a pattern point at the end of a name without one, '?'
// taking one character (none past the end), '*' resuming at the pattern's
// next point and the name's first point (its end when it has none).
int model(const std::string &pat, const std::string &name) {
    const size_t first_point = name.find('.');
    const size_t resume = first_point == std::string::npos ? name.size() : first_point;
    size_t p = 0, n = 0;
    auto wild = [&](size_t i) { return pat[i] == '?' || pat[i] == '*'; };
    for (;;) {
        while (p < pat.size() && n < name.size() && !wild(p) && up(pat[p]) == up(name[n])) ++p, ++n;
        if (p == pat.size() && n == name.size()) return 1;
        if (p < pat.size() && pat[p] == '.' && n == name.size() && first_point == std::string::npos) {
            ++p;
            continue;
        }
        if (p == pat.size() || !wild(p)) return 0;
        while (p < pat.size() && pat[p] == '?') {
            ++p;
            if (n < name.size()) ++n;
        }
        if (p < pat.size() && pat[p] == '*') {
            const size_t dot = pat.find('.', p);
            if (dot == std::string::npos) return 1;
            p = dot;
            n = resume;
        }
    }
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
    // "*" and "*.*" select every name; a name selects itself.
    if (!matches("*.*", name) || !matches("*", name)) abort();
    if (name.find_first_of("?*") == std::string::npos && !matches(name, name)) abort();
    return 0;
}
