// The rule that decides which names a pattern selects: the commands, the
// directory searches and the tests all use this one matcher.
#pragma once
#include <stdint.h>

#include "base/patterns.h"

// 1 when the name matches the pattern, else 0.
//
// The rule is the one DOS's own directory search follows. A name and a
// pattern are each split at their first point into a name part and an
// extension (empty when there is no point; what follows the first point, any
// further points included, is the extension). The two parts are compared
// separately, and both must match:
//   - a letter compares without regard to case (ASCII), any other byte
//     exactly;
//   - '?' takes one character of the part, or matches the blank past its end
//     (DOS pads a name to 8 and an extension to 3 with blanks), so "A?"
//     selects A and "*.???" selects names without an extension;
//   - '*' matches the rest of its part, whatever it holds; characters after
//     it in the same part are ignored, so "A*Z.TXT" selects what "A*.TXT"
//     selects;
//   - a part of the pattern that ends matches only a part that ends there too.
// Consequences: "*.*" selects every name; "*" and "*." select the names
// without an extension; '?' never takes the point; a '*' in a name is an
// ordinary character, matched by '?' or '*'.
//
// The rule sets no length on either part: DOS cuts a pattern's parts to 8
// and 3 characters, the rule compares them as they stand, so a longer part
// selects only names that long (which the hosted builds may hold). Time is
// linear in the two lengths; nothing is read past either terminating NUL.
int name_matches(const char *pattern, const char *name);

// True when any of the patterns matches the name.
bool any_matches(const Patterns &pats, const char *name);

// A list of patterns prepared once for many names: the literal patterns (no
// '?' or '*') sit in a hash table keyed by their upper-cased form, so a name
// is looked up among them in one probe, and only the wildcard patterns are
// tried one by one. The pattern strings must outlive the set.
struct PatternSet {
    Patterns pats;        // a copy of the list (its strings are not copied)
    uint32_t *slots;      // hash table of 1 + index of a literal pattern, 0 empty
    uint32_t mask;        // table size - 1 (a power of two)
    uint32_t *wild;       // indexes of the wildcard patterns
    uint32_t wild_count;
    void *block;          // the one allocation (nullptr: every pattern is tried)
};

// Prepares the set. When memory is short the set still works, by trying
// every pattern for every name; the answers are the same.
void pattern_set_build(PatternSet *s, const Patterns &pats);
// True when any pattern of the set matches the name: any_matches(pats, name).
bool pattern_set_matches(const PatternSet &s, const char *name);
void pattern_set_free(PatternSet *s);
