// The rule that decides which names a pattern selects: the commands, the
// directory searches and the tests all use this one matcher.
#pragma once
#include <stdint.h>

#include "base/patterns.h"

// 1 when the stored name matches the pattern, else 0. Letters compare without
// regard to case (ASCII). '?' takes one character of the name, the point
// included, or nothing once the name has run out. '*' is always a wildcard,
// also against a '*' in the name: it ends the comparison with a match when no
// point follows it in the pattern; otherwise matching resumes at that point
// of the pattern and at the name's first point. A name without
// a point is taken to end in an empty extension: where the pattern meets a
// point and the name has none, the point matches the end of the name, so
// "*.*" selects README as the directory search of the add command does.
// Never reads past either terminating NUL.
int name_matches(const char *pattern, const char *name);

// True when any of the patterns matches the name.
bool any_matches(const Patterns &pats, const char *name);

