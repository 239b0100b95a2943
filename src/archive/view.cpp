// The view command: lists the selected files of an archive in a framed table
// with a totals row, reading only the header, the records and the block
// headers.
#include "archive/buffers.h"
#include "archive/commands.h"
#include "base/numfmt.h"
#include "archive/reader.h"
#include "base/console.h"
#include "base/text.h"

using namespace arc;

namespace {

// Code page 437 box rules.
enum : uint8_t {
    BOX_TL = 0xDA, BOX_TT = 0xC2, BOX_TR = 0xBF,
    BOX_ML = 0xC3, BOX_MX = 0xC5, BOX_MR = 0xB4,
    BOX_BL = 0xC0, BOX_BT = 0xC1, BOX_BR = 0xD9,
    BOX_H = 0xC4, BOX_V = 0xB3,
};

const uint8_t widths[7] = {14, 15, 15, 5, 8, 8, 6};
const char *const titles[7] = {
    "     Name     ", "      Size     ", "     Packed    ", "Ratio",
    "  Date  ", "  Time  ", " Ver. ",
};
const char blank8[] = "        ";

void rule(uint8_t left, uint8_t cross, uint8_t right) {
    con_set_attr(ATTR_GREY);
    con_putc(char(left));
    for (int c = 0; c < 7; ++c) {
        for (int i = 0; i < widths[c]; ++i) con_putc(char(BOX_H));
        con_putc(char(c < 6 ? cross : right));
    }
    con_write("\r\n");
}

void title_row() {
    for (int c = 0; c < 7; ++c) {
        con_set_attr(ATTR_GREY);
        con_putc(char(BOX_V));
        con_set_attr(ATTR_YELLOW);
        con_write(titles[c]);
    }
    con_set_attr(ATTR_GREY);
    con_putc(char(BOX_V));
    con_write("\r\n");
}

// The rule before a body row's cell in grey; its content follows in white.
void cell_start() {
    con_set_attr(ATTR_GREY);
    con_putc(char(BOX_V));
    con_set_attr(ATTR_WHITE);
}

// One cell of a body row.
void cell(const char *fmt, ...) {
    cell_start();
    char text[64];
    va_list ap;
    va_start(ap, fmt);
    uint32_t n = fmt_vformat(text, sizeof text, fmt, ap);
    va_end(ap);
    con_write_n(text, n);
}

void row_end() {
    con_set_attr(ATTR_GREY);
    con_putc(char(BOX_V));
    con_write("\r\n");
}

// packed as a share of size: 100 for size 0, else rounded down, capped at 100
// and never below 1.
uint32_t ratio(FileCount packed, FileCount size) {
    if (size == 0) return 100;
    uint32_t r = percent(packed, size);
    return r > 100 ? 100 : r == 0 ? 1 : r;
}

// A byte count in its 15 columns: with commas between blanks up to
// 9,999,999,999, then filling the cell up to 999,999,999,999 (a file stored
// as several entries, a total), beyond that in whole KB, MB, ... with the
// unit's letter, so that the frame never moves.
void count_cell(FileCount v) {
    const char *text = fmt_thousands64(v);
    uint32_t n = str_len(text);
    if (!PLAT_NAMES_TABLE || n <= 13) return cell(" %13s ", text);
    if (n <= 15) return cell("%15s", text);
    const char units[] = "KMGTPE";
    uint32_t unit = 0;
    for (v >>= 10; str_len(fmt_thousands64(v)) > 14; v >>= 10) ++unit;
    cell("%14s%c", fmt_thousands64(v), units[unit]);
}

void version_cell(uint16_t v) { cell(" %u.%02u ", unsigned(v / 100), unsigned(v % 100)); }

void stub_row(uint16_t pos, uint16_t version) {
    cell(" %12s ", SFX_LABEL);
    cell(" %13s ", fmt_thousands(pos));
    cell(" %13s ", fmt_thousands(pos));
    cell(" %3u%%", 100u);
    cell("%s", blank8);
    cell("%s", blank8);
    version_cell(version);
    row_end();
}

// The name column holds the file's path (UTF-8, from the names table; or
// nullptr) where it fits, counted in the columns the console shows it in,
// else the record's name; a longer path follows whole on a line of its own
// below the row.
void file_row(const FileRecord &rec, FileCount size, FileCount packed, uint16_t version, const char *path) {
    uint32_t len = PLAT_NAMES_TABLE && path ? str_len(path) : 0;
    uint32_t columns = len ? con_text_columns(path, len) : 0;
    bool below = columns > NAME_CHARS;
    if (len && !below) {
        cell_start();
        for (uint32_t i = columns; i <= NAME_CHARS; ++i) con_putc(' ');
        con_write_text(path, len);
        con_putc(' ');
    } else {
        cell(" %12s ", rec.name);
    }
    count_cell(size);
    count_cell(packed);
    cell(" %3u%%", ratio(packed, size));
    cell("%02u/%02u/%02u", dos_day(rec.date), dos_month(rec.date), dos_year(rec.date) % 100);
    cell("%02u:%02u:%02u", dos_hour(rec.time), dos_minute(rec.time), dos_second(rec.time));
    version_cell(version);
    row_end();
    if (below) {
        con_set_attr(ATTR_GREY);
        con_write("  ");
        con_write_text(path, len);
        con_write("\r\n");
    }
}

void totals_row(uint32_t rows, FileCount size, FileCount packed, uint16_t version) {
    cell(" %-6u files ", rows);
    count_cell(size);
    count_cell(packed);
    cell(" %3u%%", ratio(packed, size));
    cell("%s", blank8);
    cell("%s", blank8);
    version_cell(version);
    row_end();
}

} // namespace

void cmd_view(const char *archive, const Patterns &pats) {
    command_heading("Displaying", pats, "in", archive);
    con_set_attr(ATTR_GREY);

    Buffers b = alloc_buffers(1);
    Reader r;
    Step s = open_archive(r, archive, b.in);
    if (s != Step::ok) {
        give_back(b);
        complete(step_status(s));
    }
    s = read_header(r);
    if (s != Step::ok) {
        close_archive(r);
        give_back(b);
        complete(step_status(s));
    }

    NamesIndex names;
    if constexpr (PLAT_NAMES_TABLE) {
        names_load(r, names);
        r.names = &names;
    }
    rule(BOX_TL, BOX_TT, BOX_TR);
    title_row();
    rule(BOX_ML, BOX_MX, BOX_MR);

    uint32_t rows = 0;
    FileCount size_sum = 0, packed_sum = 0;
    if (r.sig_pos >= STUB_MIN_VIEW) {
        stub_row(r.sig_pos, r.version);
        rows = 1;
        size_sum = packed_sum = r.sig_pos;
    }
    // A damaged archive still gets its table closed; the damage is reported
    // after it. A file cut short keeps its row, with the payload bytes that
    // are there. A chain of another number of blocks than its size needs (one
    // that ends early, as a writer killed in the middle leaves it, or runs
    // long) is damage that needs no decoding to be seen.
    // A file stored as several entries is one row: its first record, its
    // path and length, and the payload bytes of all its entries; one whose
    // parts break off keeps its row, with the payload bytes that are there.
    PatternSet set;
    pattern_set_build(&set, pats);
    FileRecord rec, bad, first = {};
    const char *path = nullptr;
    FileCount size = 0, packed_all = 0;
    bool pending = false;   // a row is due for the entries read since the last
    uint32_t bad_blocks = 0, bad_count = 0;
    for (;;) {
        s = next_selected(r, set, rec);
        if (s == Step::ok) {
            uint32_t packed = 0, blocks = 0;
            s = skip_chain(r, &packed, &blocks);
            if (s == Step::ok && blocks != chain_blocks(rec.size) && bad_count++ == 0) {
                bad = rec;
                bad_blocks = blocks;
            }
            if (!(PLAT_NAMES_TABLE && r.cont)) {
                first = rec;
                path = PLAT_NAMES_TABLE && r.named ? r.item.detail.path : nullptr;
                size = PLAT_NAMES_TABLE && r.more ? FileCount(r.item.detail.size) : rec.size;
                packed_all = 0;
            }
            packed_all += packed;
            pending = true;
            if (s == Step::ok && PLAT_NAMES_TABLE && r.more) continue;
        }
        if (pending) {
            ++rows;
            size_sum += size;
            packed_sum += packed_all;
            file_row(first, size, packed_all, r.version, path);
            pending = false;
        }
        if (s != Step::ok) break;
    }
    pattern_set_free(&set);
    close_archive(r);
    give_back(b);

    rule(BOX_ML, BOX_MX, BOX_MR);
    totals_row(rows, size_sum, packed_sum, r.version);
    rule(BOX_BL, BOX_BT, BOX_BR);

    if constexpr (PLAT_NAMES_TABLE) {
        // The path lives in the table's bytes.
        if (s == Step::broken) report_broken(r.broken, nullptr);
        names_free(names);
    }
    // The first such file is named, the others counted.
    if (bad_count)
        cprintf_attr(ATTR_LRED, "%s: %lu blocks, its size needs %lu (%lu such files).\r\n", bad.name,
                     (unsigned long)bad_blocks, (unsigned long)chain_blocks(bad.size), (unsigned long)bad_count);
    if (s != Step::end) complete(step_status(s));
    if (bad_count) complete(ST_FORMAT);
    if (rows == 0) complete(ST_NOFILES);
}
