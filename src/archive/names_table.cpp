/*
 * Encodes and decodes a names table: a head, items made of tagged fields, and a trailer. An item
 * is sized by item_size or folder_item_size and written by the matching put function, so sizes and
 * bytes must change together. A reader passes the whole table through table_check before stepping
 * over it with next_item, which can also gather the sum that the trailer records. Parsed paths
 * point into the table's bytes, and path_is_safe judges them separately.
 */
#include "archive/names_table.h"

#include "base/names.h"
#include "base/text.h"

namespace arc {

namespace {

void put_le64(uint8_t *p, uint64_t v) {
    put_le32(p, uint32_t(v));
    put_le32(p + 4, uint32_t(v >> 32));
}
// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t get_le64(const uint8_t *p) { return uint64_t(get_le32(p)) | uint64_t(get_le32(p + 4)) << 32; }

bool magic_at(const uint8_t *p, const uint8_t (&m)[4]) {
    return p[0] == m[0] && p[1] == m[1] && p[2] == m[2] && p[3] == m[3];
}

uint8_t *put_field(uint8_t *p, uint8_t tag, uint16_t len) {
    p[0] = tag;
    put_le16(p + 1, len);
    return p + 3;
}

constexpr uint32_t FIELD_HEAD = 3;

} // namespace

// 32-bit FNV-1a over the bytes before the NUL. names_lookup compares it with the item's check, so
// an item is not applied to a record of another name.
uint32_t name_check(const char *name) {
    uint32_t h = 2166136261u;
    for (; *name; ++name) h = (h ^ uint8_t(*name)) * 16777619u;
    return h;
}

// The hash is laid out little-endian first, so the sum does not depend on the host's byte order.
uint64_t chain_sum(uint64_t sum, uint64_t piece_hash) {
    uint8_t b[8];
    put_le64(b, piece_hash);
    return data_hash(b, 8, sum);
}

namespace {

// What file and folder items share: the head, the path, the mode and the time.
uint32_t common_size(const FileDetail &d) {
    uint32_t n = ITEM_HEAD_SIZE + FIELD_HEAD + str_len(d.path) + 1;
    if (d.mode_kind != MODE_NONE) n += FIELD_HEAD + 4;
    return n + FIELD_HEAD + 8;   // time
}

uint8_t *put_common(uint8_t *p, uint8_t kind, uint32_t total, uint64_t rec_at, uint32_t check, const FileDetail &d) {
    p[0] = kind;
    // The length leaves out the kind byte and itself, 5 bytes in all; next_item adds them back to
    // find the item's end.
    put_le32(p + 1, total - 5);
    put_le64(p + 5, rec_at);
    put_le32(p + 13, check);
    uint8_t *q = p + ITEM_HEAD_SIZE;
    uint32_t plen = str_len(d.path) + 1;
    // The field length has 16 bits, so the path with its NUL may take at most 65535 bytes.
    q = put_field(q, TAG_PATH, uint16_t(plen));
    mem_copy(q, d.path, plen);
    q += plen;
    if (d.mode_kind != MODE_NONE) {
        q = put_field(q, d.mode_kind == MODE_POSIX ? TAG_MODE : TAG_ATTRS, 4);
        put_le32(q, d.mode);
        q += 4;
    }
    q = put_field(q, TAG_MTIME, 8);
    put_le64(q, uint64_t(d.mtime_ns));
    return q + 8;
}

} // namespace

uint32_t item_size(const FileDetail &d, bool with_sum, uint8_t kind) {
    uint32_t n = common_size(d) + FIELD_HEAD + 8;   // size
    if (with_sum || kind == ITEM_PART) n += FIELD_HEAD + 8;
    if (kind == ITEM_PART) n += FIELD_HEAD + 8;
    return n;
}

uint32_t put_item(uint8_t *p, uint8_t kind, uint64_t rec_at, uint32_t check, const FileDetail &d,
                  bool with_sum, uint64_t sum, uint64_t part_at) {
    // A part carries its sum whatever the caller asked, as item_size counts it and next_item
    // refuses a part without one.
    with_sum = with_sum || kind == ITEM_PART;
    uint32_t total = item_size(d, with_sum, kind);
    uint8_t *q = put_common(p, kind, total, rec_at, check, d);
    q = put_field(q, TAG_SIZE, 8);
    put_le64(q, d.size);
    q += 8;
    if (with_sum) {
        q = put_field(q, TAG_SUM, 8);
        put_le64(q, sum);
        q += 8;
    }
    if (kind == ITEM_PART) {
        q = put_field(q, TAG_PART, 8);
        put_le64(q, part_at);
    }
    return total;
}

uint32_t folder_item_size(const FileDetail &d) { return common_size(d); }

uint32_t put_folder_item(uint8_t *p, const FileDetail &d) {
    uint32_t total = folder_item_size(d);
    // A folder has no record, so offset and check are 0; names_lookup passes over it by its kind.
    put_common(p, ITEM_FOLDER, total, 0, 0, d);
    return total;
}

void put_table_head(uint8_t *p) {
    mem_copy(p, TABLE_MAGIC, 4);
    put_le16(p + 4, TABLE_VERSION);
    put_le16(p + 6, 0);
}

void put_trailer(uint8_t *p, const Trailer &t) {
    put_le64(p, t.self_at);
    // 0 means no earlier table; otherwise from_trailer takes it as that table's offset plus 1, so
    // offset 0 can still be told.
    put_le64(p + 8, t.prev_at);
    put_le64(p + 16, t.items_sum);
    put_le32(p + 24, t.length);
    mem_copy(p + 28, TRAILER_MAGIC, 4);
}

// The magic comes last, so the archive's final bytes show whether a table ends there. Without it t
// is left untouched.
bool get_trailer(const uint8_t *p, Trailer &t) {
    if (!magic_at(p + 28, TRAILER_MAGIC)) return false;
    t.self_at = get_le64(p);
    t.prev_at = get_le64(p + 8);
    t.items_sum = get_le64(p + 16);
    t.length = get_le32(p + 24);
    return true;
}

// Returns -1 for a malformed table, 0 for one of this version and 1 for a whole one of another
// version, which load_at skips without reporting damage.
int table_check(const uint8_t *p, uint32_t n) {
    if (n < TABLE_HEAD_SIZE + TRAILER_SIZE || !magic_at(p, TABLE_MAGIC)) return -1;
    Trailer t;
    if (!get_trailer(p + n - TRAILER_SIZE, t) || t.length != n) return -1;
    return get_le16(p + 4) == TABLE_VERSION ? 0 : 1;
}

// Returns 1 with an item, 0 at the end and -1 when malformed; *pos moves only on 1, while it may
// be partly filled on -1.
int next_item(const uint8_t *p, uint32_t n, uint32_t *pos, TableItem &it, uint64_t *sum) {
    uint32_t end = n - TRAILER_SIZE;   // a checked table is longer than its trailer
    uint32_t at = *pos;
    if (at == end) return 0;
    if (at > end || end - at < ITEM_HEAD_SIZE) return -1;
    uint32_t len = get_le32(p + at + 1);
    // Compared by subtraction, so a huge length cannot wrap; the check above leaves at least a
    // head's bytes, so end - at - 5 cannot either.
    if (len < ITEM_HEAD_SIZE - 5 || len > end - at - 5) return -1;
    uint32_t stop = at + 5 + len;
    // Cleared so that a field this item lacks does not keep the previous item's value.
    it = TableItem{};
    it.kind = p[at];
    it.rec_at = get_le64(p + at + 5);
    it.name_check = get_le32(p + at + 13);
    bool has_path = false, has_size = false, has_part = false;
    for (uint32_t q = at + ITEM_HEAD_SIZE; q < stop;) {
        if (stop - q < FIELD_HEAD) return -1;
        uint8_t tag = p[q];
        uint32_t flen = get_le16(p + q + 1);
        q += FIELD_HEAD;
        if (flen > stop - q) return -1;
        const uint8_t *v = p + q;
        switch (tag) {
        case TAG_PATH: {
            // One NUL, at its end.
            if (flen < 2 || v[flen - 1] != 0) return -1;
            for (uint32_t i = 0; i + 1 < flen; ++i)
                if (v[i] == 0) return -1;
            it.detail.path = reinterpret_cast<const char *>(v);
            has_path = true;
            break;
        }
        case TAG_MODE:
        case TAG_ATTRS:
            if (flen != 4) return -1;
            it.detail.mode_kind = tag == TAG_MODE ? MODE_POSIX : MODE_WINDOWS;
            it.detail.mode = get_le32(v);
            break;
        case TAG_MTIME:
            if (flen != 8) return -1;
            it.detail.mtime_ns = int64_t(get_le64(v));
            break;
        case TAG_SIZE:
            if (flen != 8) return -1;
            it.detail.size = get_le64(v);
            has_size = true;
            break;
        case TAG_SUM:
            if (flen != 8) return -1;
            it.has_sum = true;
            it.sum = get_le64(v);
            break;
        case TAG_PART:
            if (flen != 8) return -1;
            it.part_at = get_le64(v);
            has_part = true;
            break;
        default: break;   // a later version's field
        }
        q += flen;
    }
    // Items of other kinds pass even without a path, so callers must look at kind before using it.
    if (!has_path && (it.kind == ITEM_FILE || it.kind == ITEM_FOLDER || it.kind == ITEM_PART)) return -1;
    // A part is joined to the others by its size, checksum and offset.
    if (it.kind == ITEM_PART && !(has_size && it.has_sum && has_part)) return -1;
    // Hashes the item's raw bytes, head and unknown fields included, so a later version's fields
    // count in the sum too.
    if (sum) *sum = chain_sum(*sum, data_hash(p + at, stop - at, 0));
    *pos = stop;
    return 1;
}

bool path_is_safe(const char *path, bool devices) {
    if (!path[0] || path[0] == '/') return false;
    const char *part = path;
    for (const char *c = path;; ++c) {
        // The NUL closes a part just as a slash does, so the last part gets the same checks; "a/"
        // and "a//b" both fail on an empty part.
        if (*c == '/' || *c == 0) {
            uint32_t len = uint32_t(c - part);
            if (len == 0) return false;
            if (part[0] == '.' && (len == 1 || (len == 2 && part[1] == '.'))) return false;
            if (devices) {
                char last = part[len - 1];
                if (last == '.' || last == ' ') return false;
                char word[16];
                uint32_t k = 0;
                for (; k < len && k + 1 < sizeof word; ++k) word[k] = part[k];
                word[k] = 0;
                if (name_is_device(word)) return false;
            }
            if (*c == 0) return plat_can_name(path);
            part = c + 1;
            continue;
        }
        // Unsigned, so that bytes from 128 up, as in UTF-8 names, are not negative and taken for
        // control characters.
        uint8_t b = uint8_t(*c);
        if (b < 32 || b == 127 || *c == '\\' || *c == ':') return false;
        if (devices) {
            for (const char *f = "*?\"<>|"; *f; ++f)
                if (*c == *f) return false;
        }
    }
}

} // namespace arc
