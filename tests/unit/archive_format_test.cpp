// Archive bytes, the signature search, block packing and the shared walk over
// records and chains, exercised on archives built byte by byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "archive/format.h"
#include "archive/pack.h"
#include "archive/reader.h"
#include "base/console.h"
#include "lze/lze.h"

using namespace arc;

namespace {

using Bytes = std::string;

// put_header fills in the whole header, then the two version bytes at offset 16 are written again,
// low byte first. This lets the damage cases build a header that differs from the default in its
// version alone.
Bytes header(uint16_t version = VERSION) {
    uint8_t h[HEADER_SIZE];
    put_header(h);
    put_le16(h + 16, version);
    return Bytes(reinterpret_cast<char *>(h), HEADER_SIZE);
}

// The size goes into the record as given and is not compared with any data, so a test can record 9
// bytes and add a block of 5. Date and time are constants, so the same name and size give the same
// bytes on each run.
Bytes record(const char *name, uint32_t size) {
    // Zeroing the record first leaves NULs after a short name, which HeaderAndRecordBytes compares
    // as part of the 13-byte name field.
    FileRecord r = {};
    snprintf(r.name, sizeof r.name, "%s", name);
    r.attr = ATTR_ARCHIVE;
    r.size = size;
    r.date = (19 << 9) | (3 << 5) | 15;
    r.time = (14 << 11) | (30 << 5) | 10;
    uint8_t raw[RECORD_SIZE];
    put_record(raw, r);
    return Bytes(reinterpret_cast<char *>(raw), RECORD_SIZE);
}

// The method is written unchecked, so the damage cases can ask for method 2. The length field has
// 16 bits, so a payload must not exceed 65535 bytes.
Bytes block(uint8_t method, const Bytes &payload) {
    uint8_t h[3];
    put_block_header(h, method, uint16_t(payload.size()));
    return Bytes(reinterpret_cast<char *>(h), 3) + payload;
}

// A stored entry of the file's bytes, cut into pieces as the add command does.
Bytes stored_entry(const char *name, const Bytes &data) {
    Bytes e = record(name, uint32_t(data.size()));
    size_t at = 0;
    for (;;) {
        size_t n = std::min<size_t>(PIECE_SIZE, data.size() - at);
        e += block(METHOD_STORED, data.substr(at, n));
        at += n;
        // A piece shorter than PIECE_SIZE ends the chain, so a full last piece needs an empty
        // block after it. With 65400 bytes the first pass writes all of them, and the second finds
        // n = 0, writes a block of length 0 and stops. Empty data gets its one empty block on the
        // first pass.
        if (n < PIECE_SIZE) break;
    }
    return e;
}

// Holds an archive on disk for as long as the object lives, since the walks open their input by
// path. mkstemp writes the unique name over the X's in path itself, so the destructor removes the
// file that was made. The checks are EXPECT because a fatal ASSERT cannot be used in a
// constructor.
struct TempFile {
    std::string path;
    explicit TempFile(const Bytes &b) {
        path = testing::TempDir() + "arcfmt-XXXXXX";
        int fd = mkstemp(path.data());
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, b.data(), b.size()), ssize_t(b.size()));
        close(fd);
    }
    ~TempFile() { unlink(path.c_str()); }
};

// The commands' walk over the files the pattern selects: names of the files
// met, with their decoded bytes when decode is set, and how the walk ended.
// Passing over the chains is the view command's loop; decoding them is the
// walk of the extract and test commands, on the pipeline.
struct Walk {
    std::vector<std::string> names;
    std::vector<Bytes> data;
    Step end = Step::ok;
};

// Puts the bytes in a temporary file and runs one of two loops over it. Both leave Step::end for
// an archive read to its end, so the tests can compare their outcomes directly. When decode is
// false, data stays empty.
Walk walk(const Bytes &archive, bool decode, const char *pattern = "*.*") {
    TempFile t(archive);
    const char *const items[] = {pattern};
    const Patterns pats = {items, 1};
    Walk w;
    if (!decode) {
        std::vector<uint8_t> window(BUFFER_SIZE);
        Reader r;
        w.end = open_archive(r, t.path.c_str(), window.data());
        if (w.end != Step::ok) return w;
        w.end = read_header(r);
        FileRecord rec;
        // Stops a walk that no longer advances through the file. Leaving here keeps end at
        // Step::ok, which is neither of the outcomes the tests accept.
        int guard = 0;
        PatternSet set;
        pattern_set_build(&set, pats);
        // The status of each step decides whether the loop goes on: a bad header keeps it from
        // starting, and a failed skip_chain stops it before the next record is read. Step::end
        // comes from next_selected, so it too leaves through this condition.
        while (w.end == Step::ok && (w.end = next_selected(r, set, rec)) == Step::ok) {
            if (++guard > 100000) { ADD_FAILURE() << "walk does not end"; break; }
            w.names.push_back(rec.name);
            uint32_t packed = 0;
            w.end = skip_chain(r, &packed);
        }
        pattern_set_free(&set);
        close_archive(r);
        return w;
    }
    Walker k;
    WalkStages stages;
    // The callback captures nothing, so it reaches the result through ctx. The Walk must outlive
    // walk_run.
    stages.ctx = &w;
    stages.show = [](void *ctx, Event e, const WalkItem &it, WalkSlot &) {
        Walk &w = *static_cast<Walk *>(ctx);
        switch (e) {
        case Event::file:
            // The data entry is added when the file starts, not at its first block. An empty file
            // thus still has an entry, and each later block is appended to the last one.
            w.names.push_back(it.rec->name);
            w.data.emplace_back();
            break;
        case Event::block: w.data.back().append(reinterpret_cast<const char *>(it.data), it.n); break;
        case Event::file_end: break;
        case Event::fail: w.end = it.status == ST_FORMAT ? Step::damaged : Step::failed; break;
        }
    };
    walk_begin(k, pats, stages);
    w.end = walk_open(k, t.path.c_str());
    if (w.end == Step::ok) w.end = walk_header(k);
    // walk_run's outcome arrives through the fail event, which overwrites end. If end is still ok
    // afterwards, no failure was reported and the walk counts as complete.
    if (w.end == Step::ok) {
        walk_run(k);
        if (w.end == Step::ok) w.end = Step::end;
    }
    walk_end(k);
    return w;
}

TEST(ArchiveFormat, HeaderAndRecordBytes) {
    // The length is passed explicitly because the header holds NULs, at which a plain C string
    // would stop. It is 15 characters, a NUL and the version, 0x00FB, low byte first.
    EXPECT_EQ(header(), Bytes("Zorax by Q.W.S.\0\xFB\x00", 18));
    Bytes rec = record("README.TXT", 0x01020304);
    EXPECT_EQ(rec.substr(0, 13), Bytes("README.TXT\0\0\0", 13));
    // The attribute byte follows the 13 name bytes, then the size with its lowest byte first:
    // 0x01020304 is stored as 04 03 02 01.
    EXPECT_EQ(rec.substr(13, 5), Bytes("\x20\x04\x03\x02\x01", 5));
    EXPECT_EQ(uint8_t(rec[18]) | uint8_t(rec[19]) << 8, (19 << 9) | (3 << 5) | 15);
    // The length is little-endian as well: 300 is 0x012C, so 2C 01 follows the method byte.
    EXPECT_EQ(block(METHOD_LZE, Bytes(300, 'x')).substr(0, 3), Bytes("\x01\x2C\x01", 3));

    // A name field without a NUL reads as its first 12 characters.
    Bytes raw = "ABCDEFGHIJKLM" + rec.substr(13);
    FileRecord r;
    get_record(reinterpret_cast<const uint8_t *>(raw.data()), r);
    EXPECT_STREQ(r.name, "ABCDEFGHIJKL");
    EXPECT_EQ(r.size, 0x01020304u);
}

TEST(ArchiveFormat, StoredEntrySizes) {
    // Each size is 22 record bytes, the data, and 3 bytes for each block. 65400 bytes take one
    // full block and an empty one, hence 6; 130800 take two full blocks and an empty one, hence 9.
    struct { uint32_t n, bytes; } rows[] = {
        {0, 25}, {1, 26}, {65399, 22 + 65399 + 3}, {65400, 22 + 65400 + 6},
        {65401, 22 + 65401 + 6}, {130800, 22 + 130800 + 9},
    };
    for (auto r : rows) EXPECT_EQ(stored_entry("F", Bytes(r.n, 'q')).size(), r.bytes) << r.n;
    // An empty file has one empty block, but that is its only block and not an extra one after a
    // full piece, so the answer is false.
    EXPECT_FALSE(has_closing_block(0));
    EXPECT_TRUE(has_closing_block(65400));
    EXPECT_FALSE(has_closing_block(65401));
    EXPECT_TRUE(has_closing_block(130800));
}

TEST(ArchiveSignature, SearchWindowCases) {
    const Bytes sig = SIGNATURE;
    struct Case {
        const char *what;
        Bytes window;
        uint16_t want;
    };
    Bytes at_last(SEARCH_WINDOW, 'x'), past(SEARCH_WINDOW, 'x');
    // The 15 characters at 19985 fill the window exactly to its end at 20000. One byte further on,
    // only 14 of them fit, and that must not count as a match.
    at_last.replace(19985, 15, sig);
    past.replace(19986, 14, sig.substr(0, 14));   // the rest lies beyond the window
    // In the overlapping case the match begun at 0 fails on the second Z, at offset 4. That Z is
    // itself the start of the signature, so the search must not step past it.
    const Case cases[] = {
        {"plain", sig + Bytes("\0\xFB\0", 3), 0},
        {"behind a stub", Bytes(12553, 'M') + sig, 12553},
        {"ends at the last byte", at_last, 19985},
        {"straddles the limit", past, NOT_FOUND},
        {"empty", "", NOT_FOUND},
        {"shorter than the text", sig.substr(0, 14), NOT_FOUND},
        {"14 characters and another", sig.substr(0, 14) + "!" + Bytes(40, ' '), NOT_FOUND},
        {"twice", "ab" + sig + "cd" + sig, 2},
        {"case differs", "zorax by q.w.s.", NOT_FOUND},
        {"overlapping start", "ZoraZorax by Q.W.S.", 4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(find_signature(reinterpret_cast<const uint8_t *>(c.window.data()),
                                 uint16_t(c.window.size()), SIGNATURE, SIGNATURE_LEN),
                  c.want)
            << c.what;
    // Only the bytes counted are searched.
    EXPECT_EQ(find_signature(reinterpret_cast<const uint8_t *>(at_last.data()), 19999, SIGNATURE,
                             SIGNATURE_LEN),
              NOT_FOUND);
}

TEST(ArchivePack, BlocksForEachKindOfPiece) {
    std::vector<uint8_t> blockbuf(BLOCK_ROOM);
    std::vector<uint8_t> back(BUFFER_SIZE);
    // All cases share this table with no reset between them here, so each piece must pack
    // correctly whatever the one before left in it.
    LzeTable table;
    std::mt19937 rng(7);
    Bytes noise(PIECE_SIZE, 0), text;
    // Random bytes give the compressor nothing to shorten, so this piece must come back stored
    // although method 1 is asked for. The fixed seed repeats the same noise on each run.
    for (char &c : noise) c = char(rng());
    while (text.size() < PIECE_SIZE) text += "the quick brown fox jumps over the lazy dog ";
    text.resize(PIECE_SIZE);

    struct Case {
        const char *what;
        Bytes piece;
        uint16_t method;
        uint8_t want_method;
    };
    const Case cases[] = {
        {"empty, method 1", "", 1, METHOD_STORED},
        {"empty, method 0", "", 0, METHOD_STORED},
        {"one byte", "z", 1, METHOD_STORED},
        {"text, method 0", text, 0, METHOD_STORED},
        {"text, method 1", text, 1, METHOD_LZE},
        {"noise, method 1", noise, 1, METHOD_STORED},
        {"short text", text.substr(0, 500), 1, METHOD_LZE},
    };
    for (const Case &c : cases) {
        uint32_t len = pack_piece(reinterpret_cast<const uint8_t *>(c.piece.data()),
                                  uint16_t(c.piece.size()), c.method, blockbuf.data(), &table);
        BlockHeader bh = get_block_header(blockbuf.data());
        EXPECT_EQ(bh.method, c.want_method) << c.what;
        // The returned length counts the 3 header bytes as well as the payload, so it is the
        // number of bytes to write to the archive.
        EXPECT_EQ(len, BLOCK_HEADER_SIZE + bh.length) << c.what;
        Bytes payload(reinterpret_cast<char *>(blockbuf.data()) + 3, bh.length);
        if (bh.method == METHOD_STORED) {
            EXPECT_EQ(payload, c.piece) << c.what;
        } else {
            // An LZE block must be strictly smaller than its piece. The decompression below then
            // shows that the piece comes back unchanged.
            EXPECT_LT(bh.length, c.piece.size()) << c.what;
            uint16_t n = lze_decompress(blockbuf.data() + 3, back.data(), bh.length, BUFFER_SIZE);
            EXPECT_EQ(Bytes(reinterpret_cast<char *>(back.data()), n), c.piece) << c.what;
        }
    }
}

TEST(ArchiveWalk, ChainsWithClosingBlocksAndSkippedFiles) {
    Bytes full(PIECE_SIZE, 'F'), a = "alpha", b(PIECE_SIZE * 2, 'B');
    // The 200 bytes in front make the walks search for the header. FULL.BIN and TWO.BIN both end
    // in an empty closing block, and a walk that took it for the next record would lose the files
    // behind it.
    Bytes arc = Bytes(200, 'S') + header() + stored_entry("FULL.BIN", full) +
                stored_entry("A.TXT", a) + stored_entry("EMPTY", "") + stored_entry("TWO.BIN", b);
    // Every file, then the files that patterns select, the others passed over.
    struct Case {
        const char *pattern;
        std::vector<std::string> names;
        std::vector<Bytes> data;
    };
    const Case cases[] = {
        {"*.*", {"FULL.BIN", "A.TXT", "EMPTY", "TWO.BIN"}, {full, a, "", b}},
        {"*.BIN", {"FULL.BIN", "TWO.BIN"}, {full, b}},
        {"E*", {"EMPTY"}, {""}},
        {"A.TXT", {"A.TXT"}, {a}},
        {"NONE", {}, {}},
    };
    for (const Case &c : cases) {
        for (bool decode : {false, true}) {
            SCOPED_TRACE(std::string(c.pattern) + (decode ? ", decoding" : ", passing over"));
            Walk w = walk(arc, decode, c.pattern);
            EXPECT_EQ(w.end, Step::end);
            EXPECT_EQ(w.names, c.names);
            if (decode) {
                EXPECT_EQ(w.data, c.data);
            }
        }
    }
}

// Each archive has an expected end for both walks. They differ where the damage shows only on
// decoding: a payload larger than the buffer, or a chain whose bytes fall short of the recorded
// size, can still be passed over.
TEST(ArchiveWalk, DamageCases) {
    // This entry is 30 bytes: 22 of record, 3 of block header and 5 of data. Its first 21 bytes
    // are therefore a record one byte short, and dropping its last byte cuts the payload.
    Bytes h = header(), one = stored_entry("A.TXT", "hello");
    struct Case {
        const char *what;
        Bytes archive;
        Step skipping, decoding;
    };
    const Case cases[] = {
        {"no signature", "just some text", Step::damaged, Step::damaged},
        {"version 299", header(299) + one, Step::end, Step::end},
        {"version 300", header(300) + one, Step::damaged, Step::damaged},
        {"version 0", header(0) + one, Step::end, Step::end},
        {"header only", h, Step::end, Step::end},
        {"header cut short", h.substr(0, 17), Step::damaged, Step::damaged},
        {"record cut short", h + one.substr(0, 21), Step::damaged, Step::damaged},
        {"record with no block", h + record("A.TXT", 0), Step::damaged, Step::damaged},
        {"block header cut", h + record("A.TXT", 5) + Bytes("\0\5", 2), Step::damaged, Step::damaged},
        {"payload cut", h + one.substr(0, one.size() - 1), Step::damaged, Step::damaged},
        // Method 2 ends a skipped chain (the next record starts there) but is
        // damage in a chain being decoded.
        {"method 2 after a record", h + record("A.TXT", 5) + block(2, "hello"), Step::damaged,
         Step::damaged},
        {"method 2 inside a chain", h + record("A.TXT", 65405) + block(0, Bytes(65400, 'x')) +
                                        block(2, "hello"),
         Step::damaged, Step::damaged},
        {"payload above the buffer", h + record("A.TXT", 65535) + Bytes("\0\xFF\xFF", 3) + Bytes(65535, 'x'),
         Step::end, Step::damaged},
        {"fewer bytes than recorded", h + record("A.TXT", 9) + block(0, "hello") + one,
         Step::end, Step::damaged},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(walk(c.archive, false).end, c.skipping) << c.what;
        EXPECT_EQ(walk(c.archive, true).end, c.decoding) << c.what;
    }
}

TEST(ArchiveWalk, EveryCutAndEveryByteFlipEnds) {
    // A small archive with an LZE block, a stored file and an empty one.
    Bytes text;
    while (text.size() < 3000) text += "lorem ipsum dolor sit amet ";
    std::vector<uint8_t> blk(BLOCK_ROOM);
    LzeTable table;
    uint32_t len = pack_piece(reinterpret_cast<const uint8_t *>(text.data()), uint16_t(text.size()),
                              1, blk.data(), &table);
    // Without an LZE block the cuts and flips below would not reach the decompressor, so the test
    // stops here if the text was stored instead.
    ASSERT_EQ(blk[0], METHOD_LZE);
    const Bytes lze_entry = record("T.TXT", uint32_t(text.size())) +
                            Bytes(reinterpret_cast<char *>(blk.data()), len);
    const Bytes arc = header() + lze_entry + stored_entry("A", "xy") + stored_entry("E", "");
    std::vector<size_t> whole;
    // The upper bound is included, so the last round reads the uncut archive.
    for (size_t n = 0; n <= arc.size(); ++n) {
        Walk s = walk(arc.substr(0, n), false);
        Walk d = walk(arc.substr(0, n), true);
        EXPECT_TRUE(s.end == Step::end || s.end == Step::damaged) << n;
        // The two walks must agree at each cut. They can here because no file fills a piece;
        // ClosingBlockCut shows the case where they differ.
        EXPECT_EQ(d.end, s.end) << n;
        if (d.end == Step::end) whole.push_back(n);
    }
    // Only cuts between whole entries read as complete archives.
    const size_t t_end = HEADER_SIZE + lze_entry.size(), a_end = t_end + 27;
    EXPECT_EQ(whole, (std::vector<size_t>{HEADER_SIZE, t_end, a_end, arc.size()}));

    std::mt19937 rng(11);
    for (int i = 0; i < 2000; ++i) {
        Bytes bad = arc;
        // Positions start after the header, so the signature and version stay intact and the
        // changes land in records, block headers and payloads.
        for (int k = 0; k < 3; ++k) bad[HEADER_SIZE + rng() % (bad.size() - HEADER_SIZE)] = char(rng());
        Step s = walk(bad, rng() & 1).end;
        // Either end is accepted, since a changed byte may fall in a name or a date and leave the
        // archive readable. Step::failed, or a walk stopped by the guard, is an error.
        EXPECT_TRUE(s == Step::end || s == Step::damaged) << i;
    }
}

TEST(ArchiveWalk, ClosingBlockCut) {
    // A full piece whose closing empty block is missing: the decoding walk
    // needs it, the skipping walk has nothing left to pass over.
    Bytes e = stored_entry("F.BIN", Bytes(PIECE_SIZE, 'f'));
    // The last 3 bytes of the entry are the header of its empty closing block, so the cut leaves
    // the full piece whole.
    Bytes cut = header() + e.substr(0, e.size() - 3);
    EXPECT_EQ(walk(cut, true).end, Step::damaged);
    EXPECT_EQ(walk(cut, false).end, Step::end);
    EXPECT_EQ(walk(header() + e, true).end, Step::end);
}

} // namespace
