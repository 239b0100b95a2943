// The rule that decides which names a pattern selects: the readers (extract,
// test, view), the hosted builds' directory search and the tests all use
// this one matcher. The stub carries its own copy of the same rule.
#pragma once
#include <stdint.h>

#include "base/patterns.h"

// 1 when the name matches the pattern, else 0.
//
// A position walks the pattern and one walks the name, from their first
// characters:
//   1. equal characters advance both; letters compare without regard to case
//      (ASCII), any other byte exactly; a '?' or '*' of the pattern is always
//      a wildcard, also where the name holds the same character;
//   2. both at their ends: a match;
//   3. a '.' of the pattern at the end of a name that has no point advances
//      the pattern alone (such a name has an empty extension), then step 1;
//   4. any other literal of the pattern that differs, or a pattern that ends
//      before the name: no match;
//   5. each '?' takes one character of the name, the point included; past
//      the name's end it takes nothing;
//   6. a '*' with no '.' after it in the pattern matches all the rest; else
//      the pattern goes on from that '.', and the name from its own first
//      point (searched from its start), or from its end when it has none;
//      then step 1.
// Consequences: "*" and "*.*" select every name; "*." the names without an
// extension; "A*" selects ABC.TXT; characters between a '*' and the next '.'
// are ignored ("*X" selects every name); '?' may take the point ("A?B"
// selects A.B, "??.TXT" does not select A.TXT).
//
// Time is linear in the two lengths; nothing is read past either
// terminating NUL.
int name_matches(const char *pattern, const char *name);

// True when the pattern holds a '?' or '*'; a pattern without is a literal,
// a name given.
bool pattern_has_wildcard(const char *pattern);

// True when any of the patterns matches the name, trying each in turn.
bool any_matches(const Patterns &pats, const char *name);

// A list of patterns prepared once for many names, with the answers of
// any_matches: the literal patterns (no '?' or '*') sit in a hash table keyed
// by their upper-cased form without trailing points, so a name is looked up
// among them in one probe, and only the wildcard patterns are tried one by
// one. It can also note which literal patterns have selected a name (for
// the names a user gave that select nothing). The table of a few patterns
// (the one of a DOS command line) lies in the set itself, so it needs no
// heap; a larger one is one heap block. The pattern strings must outlive the
// set, and a set is not copied once built.
constexpr uint32_t PATTERN_SET_INLINE = 4;
struct PatternSet {
    Patterns pats = {nullptr, 0};   // a copy of the list (its strings are not copied)
    uint32_t *slots = nullptr;      // hash table of 1 + index of a literal pattern, 0 empty
    uint32_t mask = 0;              // table size - 1 (a power of two)
    uint32_t *wild = nullptr;       // indexes of the wildcard patterns
    uint32_t wild_count = 0;
    uint32_t *first = nullptr;      // per pattern: the first literal spelled alike (case aside)
    uint8_t *hit = nullptr;         // per first literal: it has selected a name noted
    bool ready = false;             // the table is in place (false: every pattern is tried)
    void *block = nullptr;          // the heap block holding the table, if any
    // The table of at most PATTERN_SET_INLINE patterns: 16 slots, the wild
    // and first indexes, the hit flags.
    uint32_t store[16 + 2 * PATTERN_SET_INLINE + PATTERN_SET_INLINE / 4] = {};
};

// Prepares the set. Returns false when memory is short: the set still works
// then, by trying every pattern for every name, with the same answers, but
// notes nothing.
bool pattern_set_build(PatternSet *s, const Patterns &pats);
// True when any pattern of the set matches the name: any_matches(pats, name).
bool pattern_set_matches(const PatternSet &s, const char *name);
// Notes the name as taken: every literal pattern that matches it has hit.
void pattern_set_note(PatternSet &s, const char *name);
// True when literal pattern i matches a name noted so far (false for a
// wildcard pattern and for a set built without memory).
bool pattern_set_hit(const PatternSet &s, uint32_t i);
// Notes literal pattern i as having hit, as a name it selects by other means
// (a path of the names table) was taken.
void pattern_set_mark(PatternSet &s, uint32_t i);
void pattern_set_free(PatternSet *s);
