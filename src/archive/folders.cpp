#include "archive/folders.h"

#include "base/text.h"

namespace arc {

namespace {

constexpr uint32_t FNV_START = 2166136261u;
inline uint32_t fnv_step(uint32_t h, char c) { return (h ^ uint8_t(c)) * 16777619u; }

bool same_bytes(const char *a, const char *b, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The slot of the path's n first bytes (hashed to h): the one that holds
// it, or the empty one where it would go.
uint32_t *slot_of(const Folders &f, const char *path, uint32_t n, uint32_t h) {
    for (uint32_t i = h & f.mask;; i = (i + 1) & f.mask) {
        uint32_t *s = &f.slots[i];
        if (*s == 0) return s;
        const FolderEntry &e = f.items[*s - 1];
        if (e.len == n && same_bytes(e.path, path, n)) return s;
    }
}

uint32_t hash_of(const char *p, uint32_t n) {
    uint32_t h = FNV_START;
    for (uint32_t i = 0; i < n; ++i) h = fnv_step(h, p[i]);
    return h;
}

// Room for n items of size bytes each, or nullptr (also when the product
// does not fit the heap's sizes).
void *alloc_items(uint32_t n, uint32_t size) {
    if (n == 0) n = 1;
    if (n > 0x7FFFFFFFu / size) return nullptr;
    return mem_alloc(n * size);
}

} // namespace

bool folders_load(Folders &f, const NamesIndex &ix) {
    f = Folders{};
    // Counted first: what the tables really hold, never a count they give.
    uint32_t n = 0, table = 0, pos = 0;
    TableItem it;
    while (names_next_folder(ix, &table, &pos, it)) ++n;
    if (n == 0) return true;
    uint32_t cap = 2;
    while (cap < 2 * n) {
        if (cap > 0x3FFFFFFFu) return false;
        cap *= 2;
    }
    f.items = static_cast<FolderEntry *>(alloc_items(n, uint32_t(sizeof(FolderEntry))));
    f.slots = static_cast<uint32_t *>(alloc_items(cap, 4));
    f.order = static_cast<uint32_t *>(alloc_items(n, 4));
    if (!f.items || !f.slots || !f.order) {
        folders_free(f);
        return false;
    }
    f.mask = cap - 1;
    mem_fill(f.slots, 0, cap * 4);
    table = pos = 0;
    while (names_next_folder(ix, &table, &pos, it)) {
        const char *p = it.detail.path;
        uint32_t len = str_len(p);
        uint32_t *s = slot_of(f, p, len, hash_of(p, len));
        if (*s) {
            f.items[*s - 1].detail = it.detail;
            continue;
        }
        FolderEntry &e = f.items[f.count];
        e.path = p;
        e.len = len;
        e.depth = 1;
        for (uint32_t i = 0; i < len; ++i)
            if (p[i] == '/') ++e.depth;
        e.detail = it.detail;
        e.chosen = e.stands = false;
        if (e.depth > f.max_depth) f.max_depth = e.depth;
        *s = ++f.count;
    }
    f.starts = static_cast<uint32_t *>(alloc_items(f.max_depth + 2, 4));
    if (!f.starts) {
        folders_free(f);
        return false;
    }
    return true;
}

namespace {

// Marks the folders on path's way (each of its parts but the last) chosen,
// and with stands also as made.
void mark_way(Folders &f, const char *path, bool stands) {
    if (f.count == 0) return;
    uint32_t h = FNV_START;
    for (uint32_t i = 0; path[i]; ++i) {
        if (path[i] == '/') {
            uint32_t *s = slot_of(f, path, i, h);
            if (*s) {
                f.items[*s - 1].chosen = true;
                f.items[*s - 1].stands = f.items[*s - 1].stands || stands;
            }
        }
        h = fnv_step(h, path[i]);
    }
}

} // namespace

void folders_below(Folders &f, const char *path) { mark_way(f, path, true); }

void folders_choose(Folders &f, const Patterns &pats) {
    for (uint32_t i = 0; i < f.count; ++i) {
        FolderEntry &e = f.items[i];
        if (!path_selected(pats, e.path)) continue;
        e.chosen = true;
        mark_way(f, e.path, false);
    }
}

uint16_t folders_make(Folders &f, const char **failed) {
    if (f.count == 0) return 0;
    // Deepest first, and in table order among folders as deep: a counting
    // sort by depth.
    uint32_t chosen = 0;
    mem_fill(f.starts, 0, (f.max_depth + 2) * 4);
    for (uint32_t i = 0; i < f.count; ++i) {
        if (!f.items[i].chosen) continue;
        ++f.starts[f.max_depth - f.items[i].depth + 1];
        ++chosen;
    }
    for (uint32_t d = 1; d <= f.max_depth + 1; ++d) f.starts[d] += f.starts[d - 1];
    for (uint32_t i = 0; i < f.count; ++i)
        if (f.items[i].chosen) f.order[f.starts[f.max_depth - f.items[i].depth]++] = i;
    // A folder is made only where nothing made stands in it yet: making one
    // makes those on its way, and the deepest come first.
    uint16_t status = 0;
    for (uint32_t k = 0; k < chosen; ++k) {
        FolderEntry &e = f.items[f.order[k]];
        if (e.stands) continue;
        if (folder_make(e.path) != 0) {
            if (!status) *failed = e.path;
            status = ST_CREATE;
            e.chosen = false;
            continue;
        }
        mark_way(f, e.path, true);
    }
    for (uint32_t k = 0; k < chosen; ++k) {
        FolderEntry &e = f.items[f.order[k]];
        // A folder that cannot take its mode or time keeps what it has, as
        // a file does.
        if (e.chosen) (void)folder_set_detail(e.path, e.detail);
    }
    return status;
}

void folders_free(Folders &f) {
    if (f.items) mem_free(f.items);
    if (f.slots) mem_free(f.slots);
    if (f.order) mem_free(f.order);
    if (f.starts) mem_free(f.starts);
    f = Folders{};
}

uint32_t names_note_folders(const NamesIndex &ix, PatternSet &set) {
    uint32_t n = 0, table = 0, pos = 0;
    TableItem it;
    while (names_next_folder(ix, &table, &pos, it)) {
        if (!path_selected(set.pats, it.detail.path)) continue;
        path_note(set, it.detail.path);
        ++n;
    }
    return n;
}

} // namespace arc
