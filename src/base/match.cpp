/*
 * Decides which names a pattern selects, one pair at a time or through a set prepared for many
 * names. The set finds literals by hash and tries wildcards in turn; name_matches confirms every
 * candidate, so both ways give the same answer. Building comes first, and while ready is false a
 * lookup walks the plain list and hits are not recorded. Patterns spelled alike share one hit
 * flag, reached through first.
 */
#include "base/match.h"

#include "base/text.h"
#include "contract/platform.h"

namespace {

bool is_literal(const char *p) { return !pattern_has_wildcard(p); }

// The length of s without its trailing points: a literal pattern and a name
// it selects agree up to there (README. selects README).
uint32_t stem_length(const char *s) {
    uint32_t n = str_len(s);
    while (n && s[n - 1] == '.') --n;
    return n;
}

// FNV-1a over the upper-cased stem.
uint32_t key_hash(const char *s) {
    uint32_t h = 2166136261u;
    // The cast keeps bytes above 127 from being sign-extended where char is signed.
    for (uint32_t i = 0, n = stem_length(s); i < n; ++i) h = (h ^ uint8_t(to_upper(s[i]))) * 16777619u;
    return h;
}

// Needed for a match with a literal but not enough: README and "README." share a stem, yet the
// pattern README does not select the name "README.".
bool same_stem(const char *a, const char *b) {
    const uint32_t n = stem_length(a);
    return n == stem_length(b) && mem_eq_nocase(a, b, n);
}

// Trailing points count here, so "A" and "A." stay separate entries although they hash alike.
bool same_spelling(const char *a, const char *b) {
    const uint32_t n = str_len(a);
    return n == str_len(b) && mem_eq_nocase(a, b, n);
}

} // namespace

bool pattern_has_wildcard(const char *p) {
    for (; *p; ++p)
        if (*p == '?' || *p == '*') return true;
    return false;
}

int name_matches(const char *pattern, const char *name) {
    const char *p = pattern;
    const char *n = name;
    const char *point = name;   // the name's first point, or its end
    while (*point && *point != '.') ++point;
    const bool pointless = *point == 0;
    for (;;) {
        while (*p && *n && *p != '*' && *p != '?' && to_upper(*p) == to_upper(*n)) {
            ++p;
            ++n;
        }
        if (*p == 0 && *n == 0) return 1;
        if (*p == '.' && *n == 0 && pointless) {
            ++p;
            continue;
        }
        if (*p != '?' && *p != '*') return 0;
        while (*p == '?') {
            ++p;
            if (*n) ++n;
        }
        if (*p == '*') {
            while (*p && *p != '.') ++p;
            if (*p == 0) return 1;
            // This can move the name back: "A.B*.C" against A.BX.C resumes at ".BX.C" and fails.
            // The loop still ends, since every pass advances the pattern or returns.
            n = point;
        }
    }
}

bool any_matches(const Patterns &pats, const char *name) {
    for (uint32_t i = 0; i < pats.count; ++i)
        if (name_matches(pats.items[i], name)) return true;
    return false;
}

bool pattern_set_build(PatternSet *s, const Patterns &pats) {
    // Clears ready and gives back an earlier block, so any early return below leaves a set that
    // works from pats alone. The set must already be initialised, because its block is read here.
    pattern_set_free(s);
    s->pats = pats;
    s->wild_count = 0;
    uint32_t literals = 0;
    for (uint32_t i = 0; i < pats.count; ++i) literals += is_literal(pats.items[i]) ? 1 : 0;
    const uint32_t wild = pats.count - literals;
    uint32_t size = 1;
    // At most half the slots get filled, so every probe meets an empty one and stops. Four
    // literals need 9, rounded up to 16; with none, the single slot stays empty.
    while (size < 2 * literals + 1) {
        if (size > 0x10000000u) return false;   // beyond any real list: try them all
        size <<= 1;
    }
    void *table = s->store;
    if (pats.count > PATTERN_SET_INLINE) {
        // Summed in 64 bits so that the limit is tested before the size can wrap.
        const uint64_t words = uint64_t(size) + wild + pats.count;
        const uint64_t bytes = words * sizeof(uint32_t) + pats.count;
        if (bytes > 0xFFFFFFF0u) return false;
        table = s->block = mem_alloc(uint32_t(bytes));
        if (!table) return false;
    }
    s->ready = true;
    // One block holds slots, wild, first and then hit; the byte flags come last so that the 32-bit
    // arrays stay aligned.
    s->slots = static_cast<uint32_t *>(table);
    s->mask = size - 1;
    s->wild = s->slots + size;
    s->first = s->wild + wild;
    s->hit = reinterpret_cast<uint8_t *>(s->first + pats.count);
    mem_fill(s->slots, 0, size * uint32_t(sizeof(uint32_t)));
    mem_fill(s->hit, 0, pats.count);
    for (uint32_t i = 0; i < pats.count; ++i) {
        const char *p = pats.items[i];
        s->first[i] = i;
        if (!is_literal(p)) {
            s->wild[s->wild_count++] = i;
            continue;
        }
        // Literals that share a stem share a run of the probe sequence; one
        // spelled alike is entered once, and its hits are the first one's.
        uint32_t at = key_hash(p) & s->mask;
        for (; s->slots[at] != 0; at = (at + 1) & s->mask) {
            const uint32_t j = s->slots[at] - 1;
            if (same_spelling(pats.items[j], p)) {
                s->first[i] = j;
                break;
            }
        }
        // Without a duplicate, the probe stopped at a free slot. Pattern 0 is stored as 1, since 0
        // means empty.
        if (s->first[i] == i) s->slots[at] = i + 1;
    }
    return true;
}

namespace {

// Calls fn(i) for every literal pattern that matches the name, until it
// returns true; returns whether one did.
template <typename Fn> bool each_literal(const PatternSet &s, const char *name, Fn fn) {
    // The run may also hold other stems that collided, hence the same_stem test. Entries are never
    // removed singly, so the first empty slot proves that no more follow.
    for (uint32_t at = key_hash(name) & s.mask; s.slots[at] != 0; at = (at + 1) & s.mask) {
        const uint32_t i = s.slots[at] - 1;
        if (same_stem(s.pats.items[i], name) && name_matches(s.pats.items[i], name) && fn(i)) return true;
    }
    return false;
}

} // namespace

bool pattern_set_matches(const PatternSet &s, const char *name) {
    if (!s.ready) return any_matches(s.pats, name);
    if (each_literal(s, name, [](uint32_t) { return true; })) return true;
    for (uint32_t i = 0; i < s.wild_count; ++i)
        if (name_matches(s.pats.items[s.wild[i]], name)) return true;
    return false;
}

void pattern_set_note(PatternSet &s, const char *name) {
    if (!s.ready) return;
    // Returning false keeps the walk going, so that the name A marks both "A" and "A.".
    each_literal(s, name, [&s](uint32_t i) {
        s.hit[i] = 1;
        return false;
    });
}

// Goes through first, so marking "readme" listed after "README" sets the flag that both read. An
// index out of range is ignored.
void pattern_set_mark(PatternSet &s, uint32_t i) {
    if (s.ready && i < s.pats.count) s.hit[s.first[i]] = 1;
}

bool pattern_set_hit(const PatternSet &s, uint32_t i) {
    return s.ready && i < s.pats.count && s.hit[s.first[i]] != 0;
}

// The table pointers keep their old values and must not be followed while ready is false. pats
// stays, so matching still works, and a second call frees nothing.
void pattern_set_free(PatternSet *s) {
    if (s->block) mem_free(s->block);
    s->block = nullptr;
    s->ready = false;
}
