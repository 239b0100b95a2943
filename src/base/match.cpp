#include "base/match.h"

#include "base/text.h"
#include "platform/platform.h"

namespace {
bool has_point(const char *s) {
    for (; *s; ++s)
        if (*s == '.') return true;
    return false;
}
} // namespace

int name_matches(const char *pattern, const char *name) {
    const char *p = pattern;
    const char *n = name;
    const bool pointless = !has_point(name);
    for (;;) {
        // A '*' of the pattern is always a wildcard, also against a '*' in a
        // name (POSIX names may hold one), so that "*" selects every name.
        while (*p && *n && *p != '*' && to_upper(*p) == to_upper(*n)) { ++p; ++n; }
        if (*p == 0 && *n == 0) return 1;
        if (*p != '?' && *p != '*') {
            // The empty extension of a name without a point.
            if (*p == '.' && *n == 0 && pointless) { ++p; continue; }
            return 0;
        }
        while (*p == '?') {
            ++p;
            if (*n) ++n;
        }
        if (*p == '*') {
            const char *dot = p;
            while (*dot && *dot != '.') ++dot;
            if (*dot == 0) return 1;
            p = dot;
            const char *first = name;
            while (*first && *first != '.') ++first;
            n = first;   // the name's first point, or its end when it has none
        }
    }
}

bool any_matches(const Patterns &pats, const char *name) {
    for (uint32_t i = 0; i < pats.count; ++i)
        if (name_matches(pats.items[i], name)) return true;
    return false;
}

