#include "base/match.h"

#include "base/text.h"
#include "platform/platform.h"

namespace {

// Compares one part of the pattern with one part of the name. A part ends at
// its NUL or at `stop` (the point that ends a name part; 0 for an extension).
// On return p and n are at the ends of their parts when the part matched.
bool part_matches(const char *&p, const char *&n, char stop) {
    for (;;) {
        const char pc = *p;
        const bool name_end = *n == 0 || *n == stop;
        if (pc == 0 || pc == stop) return name_end;
        if (pc == '*') {
            while (*p && *p != stop) ++p;
            while (*n && *n != stop) ++n;
            return true;
        }
        if (pc == '?') {
            ++p;
            if (!name_end) ++n;   // past the end, '?' meets a blank
            continue;
        }
        if (name_end || to_upper(pc) != to_upper(*n)) return false;
        ++p;
        ++n;
    }
}

bool is_literal(const char *p) {
    for (; *p; ++p)
        if (*p == '?' || *p == '*') return false;
    return true;
}

// The key under which a literal pattern and the names it selects meet: the
// string upper-cased, with a point added when it has none (A, A. and a all
// select the same names). FNV-1a over the key's bytes.
uint32_t key_hash(const char *s) {
    uint32_t h = 2166136261u;
    bool point = false;
    for (; *s; ++s) {
        if (*s == '.') point = true;
        h = (h ^ uint8_t(to_upper(*s))) * 16777619u;
    }
    if (!point) h = (h ^ uint8_t('.')) * 16777619u;
    return h;
}

bool same_key(const char *a, const char *b) {
    bool pa = false, pb = false;
    for (; *a && *b; ++a, ++b) {
        if (to_upper(*a) != to_upper(*b)) return false;
        if (*a == '.') pa = pb = true;
    }
    // One may go on with just the point the other lacks.
    if (*a == 0 && *b == 0) return true;
    if (*a == 0) return !pa && b[0] == '.' && b[1] == 0;
    return !pb && a[0] == '.' && a[1] == 0;
}

} // namespace

int name_matches(const char *pattern, const char *name) {
    const char *p = pattern;
    const char *n = name;
    if (!part_matches(p, n, '.')) return 0;
    if (*p == '.') ++p;
    if (*n == '.') ++n;
    return part_matches(p, n, 0) ? 1 : 0;
}

bool any_matches(const Patterns &pats, const char *name) {
    for (uint32_t i = 0; i < pats.count; ++i)
        if (name_matches(pats.items[i], name)) return true;
    return false;
}

void pattern_set_build(PatternSet *s, const Patterns &pats) {
    *s = PatternSet{pats, nullptr, 0, nullptr, 0, nullptr};
    uint32_t literals = 0;
    for (uint32_t i = 0; i < pats.count; ++i) literals += is_literal(pats.items[i]) ? 1 : 0;
    const uint32_t wild = pats.count - literals;
    uint32_t size = 1;
    while (size < 2 * literals + 1) {
        if (size > 0x10000000u) return;   // beyond any real list: try them all
        size <<= 1;
    }
    const uint64_t bytes = (uint64_t(size) + wild) * sizeof(uint32_t);
    if (bytes > 0xFFFFFFF0u) return;
    void *block = mem_alloc(uint32_t(bytes));
    if (!block) return;
    s->block = block;
    s->slots = static_cast<uint32_t *>(block);
    s->mask = size - 1;
    s->wild = s->slots + size;
    mem_fill(s->slots, 0, size * uint32_t(sizeof(uint32_t)));
    for (uint32_t i = 0; i < pats.count; ++i) {
        const char *p = pats.items[i];
        if (!is_literal(p)) {
            s->wild[s->wild_count++] = i;
            continue;
        }
        uint32_t at = key_hash(p) & s->mask;
        while (s->slots[at] != 0) {
            if (same_key(pats.items[s->slots[at] - 1], p)) break;   // the same key twice
            at = (at + 1) & s->mask;
        }
        s->slots[at] = i + 1;
    }
}

bool pattern_set_matches(const PatternSet &s, const char *name) {
    if (!s.block) return any_matches(s.pats, name);
    for (uint32_t at = key_hash(name) & s.mask; s.slots[at] != 0; at = (at + 1) & s.mask)
        if (same_key(s.pats.items[s.slots[at] - 1], name)) return true;
    for (uint32_t i = 0; i < s.wild_count; ++i)
        if (name_matches(s.pats.items[s.wild[i]], name)) return true;
    return false;
}

void pattern_set_free(PatternSet *s) {
    if (s->block) mem_free(s->block);
    s->block = nullptr;
}
