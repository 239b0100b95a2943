// The names table parser on any bytes: it reads nothing outside the table
// (allocated to the byte), every item it gives lies inside the table with
// its path ended by the one NUL of its field, positions only move forward,
// and an item written again from what was parsed parses to the same item.
// No count is read, so no input makes it allocate or loop.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "archive/names_table.h"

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
            uint32_t m = arc::put_item(again.data(), it.kind, it.rec_at, it.name_check, it.detail, it.has_sum, it.sum,
                                       it.part_at);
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
    return 0;
}
