// The archive bytes themselves: a generated folder packed with and without
// compression must give exactly the archives recorded here, made by an
// earlier build. Any change to the codec, the cutting into pieces or the
// layout of an entry shows as a different checksum.
#include "archive_fixture.h"

using namespace scen;

namespace {

// FNV-1a, 64 bits.
uint64_t checksum(const Bytes &b) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (char c : b) h = (h ^ uint8_t(c)) * 0x100000001b3ull;
    return h;
}

TEST(ArchiveBytes, GeneratedFolderGivesTheRecordedArchives) {
    TempDir d;
    Bytes mixed = text_bytes(100000, 7) + noise_bytes(70000, 8) + Bytes(90000, '\0') + text_bytes(40000, 9);
    const std::pair<const char *, Bytes> files[] = {
        {"TEXT.TXT", text_bytes(200000, 1)},   // several pieces
        {"NOISE.BIN", noise_bytes(70000, 2)},  // stored: LZE gains nothing
        {"EXACT.TXT", text_bytes(130800, 3)},  // two full pieces and a closing block
        {"EMPTY", ""},
        {"ONE.TXT", "x"},
        {"MIXED.DAT", mixed},
    };
    for (const auto &f : files) {
        put_file(d / f.first, f.second);
        fs::permissions(d / f.first, fs::perms(0644));   // the names table holds the mode
        set_mtime(d / f.first, 2023, 11, 12, 13, 14, 16);
    }
    struct Case {
        const char *command;
        size_t size;
        uint64_t sum;
    };
    const Case cases[] = {
        {"a", 306561, 0x846397f64bdb85e5ull},
        {"a0", 701477, 0x0c376486042f88a9ull},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        fs::remove(d / "arch.zrx");
        Result r = run(d.path, {c.command, "arch", "*.*"});
        ASSERT_EQ(r.code, 0) << r.err;
        Bytes a = get_file(d / "arch.zrx");
        EXPECT_EQ(a.size(), c.size);
        EXPECT_EQ(checksum(a), c.sum) << std::hex << "0x" << checksum(a);
    }
}

} // namespace
