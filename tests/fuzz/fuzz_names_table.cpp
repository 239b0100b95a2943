// The names table parser on any bytes: it reads nothing outside the table
// (allocated to the byte), every item it gives lies inside the table with
// its path ended by the one NUL of its field, positions only move forward,
// and an item written again from what was parsed parses to the same item
// (a folder's by the folder writer). No count is read, so no input makes it
// allocate or loop. The table's folders, as extraction gives them back:
// only folder items with a safe path are made, each at most once, and each
// made one gets its mode and time once, after every folder is made,
// deepest first.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "archive/folders.h"
#include "archive/names_table.h"
#include "memory_platform.h"

namespace {

uint32_t depth_of(const std::string &p) {
    uint32_t d = 1;
    for (char c : p) d += c == '/';
    return d;
}

void check_folders(uint8_t *p, uint32_t n) {
    arc::LoadedTable lt{p, n};
    arc::NamesIndex ix{};
    ix.tables = &lt;
    ix.count = ix.cap = 1;
    arc::Folders f;
    if (!arc::folders_load(f, ix)) return;
    // What a walk would note, and patterns: the first folder's path and one
    // that selects by a part.
    std::set<std::string> safe;
    std::vector<const char *> pats = {"*.c"};
    uint32_t pos = arc::TABLE_HEAD_SIZE;
    arc::TableItem it;
    while (arc::next_item(p, n, &pos, it) > 0) {
        if (!it.detail.path || !arc::path_is_safe(it.detail.path, true)) continue;
        if (it.kind == arc::ITEM_FILE) arc::folders_below(f, it.detail.path);
        if (it.kind != arc::ITEM_FOLDER) continue;
        if (safe.empty()) pats.push_back(it.detail.path);
        safe.insert(it.detail.path);
    }
    arc::folders_choose(f, Patterns{pats.data(), uint32_t(pats.size())});
    memfs::reset();
    const char *bad = nullptr;
    if (arc::folders_make(f, &bad) != 0) abort();   // every make succeeds here
    std::set<std::string> made, set;
    uint32_t last_depth = 0xFFFFFFFFu;
    for (const std::string &c : memfs::folder_calls()) {
        if (c.rfind("make ", 0) == 0) {
            std::string path = c.substr(5);
            if (!set.empty() || !safe.count(path) || !made.insert(path).second) abort();
            continue;
        }
        std::string path = c.substr(4);
        if (!safe.count(path) || !set.insert(path).second || depth_of(path) > last_depth) abort();
        last_depth = depth_of(path);
    }
    for (const std::string &m : made)
        if (!set.count(m)) abort();
    arc::folders_free(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1u << 20) return 0;
    std::vector<uint8_t> t(data, data + size);
    const uint8_t *p = t.data();
    const uint32_t n = uint32_t(size);
    // Checked as a reader checks a table; the items are parsed either way,
    // as the parser must not rely on the check.
    if (n < arc::TABLE_HEAD_SIZE + arc::TRAILER_SIZE) return 0;
    (void)arc::table_check(p, n);
    uint32_t pos = arc::TABLE_HEAD_SIZE;
    uint64_t sum = 0;
    arc::TableItem it;
    std::vector<uint8_t> again(70000);
    for (int k; (k = arc::next_item(p, n, &pos, it, &sum)) != 0;) {
        if (k < 0) break;
        if (pos > n - arc::TRAILER_SIZE) abort();
        if (it.detail.path) {
            const uint8_t *q = reinterpret_cast<const uint8_t *>(it.detail.path);
            if (q < p || q >= p + n) abort();
            size_t len = strnlen(it.detail.path, size_t(p + n - q));
            if (q + len >= p + n) abort();   // its NUL lies inside the table
            arc::path_is_safe(it.detail.path, true);
            arc::path_is_safe(it.detail.path, false);
            // Written again and parsed again: the same fields.
            if (arc::item_size(it.detail, it.has_sum, it.kind) + arc::TRAILER_SIZE > again.size() || len > 60000) continue;
            bool folder = it.kind == arc::ITEM_FOLDER;
            if (folder) {
                // A folder's item holds no record, size or checksum.
                it.rec_at = it.name_check = 0;
                it.detail.size = 0;
                it.has_sum = false;
            }
            uint32_t m = folder ? arc::put_folder_item(again.data(), it.detail)
                                : arc::put_item(again.data(), it.kind, it.rec_at, it.name_check, it.detail,
                                                it.has_sum, it.sum, it.part_at);
            if (folder && m != arc::folder_item_size(it.detail)) abort();
            uint32_t at = 0;
            arc::TableItem back;
            if (arc::next_item(again.data(), m + arc::TRAILER_SIZE, &at, back) != 1 || at != m) abort();
            if (back.kind != it.kind || back.rec_at != it.rec_at || back.name_check != it.name_check ||
                strcmp(back.detail.path, it.detail.path) != 0 || back.has_sum != it.has_sum ||
                (it.has_sum && back.sum != it.sum) || back.detail.size != it.detail.size ||
                back.detail.mtime_ns != it.detail.mtime_ns ||
                (it.kind == arc::ITEM_PART && back.part_at != it.part_at) ||
                (it.detail.mode_kind != MODE_NONE && (back.detail.mode_kind != it.detail.mode_kind ||
                                                      back.detail.mode != it.detail.mode)))
                abort();
        }
    }
    check_folders(t.data(), n);
    return 0;
}
