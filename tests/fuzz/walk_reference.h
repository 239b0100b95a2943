// A plain model of what the extract, test and view commands do with the bytes
// of an archive: the status each run ends with and, for extract, the files it
// creates and the bytes it writes into each, in order. One step at a time
// over a byte string, with none of the commands' buffering or reading ahead,
// so the commands can be checked against it on any input.
#pragma once
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/match.h"
#include "lze_reference.h"

namespace walk_ref {

struct Created {
    std::string name;
    uint8_t attr;
    std::string data;
};

struct Outcome {
    int status = 0;
    std::vector<Created> created;   // extract only
};

namespace detail {

inline char up(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

inline bool same_ci(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (up(a[i]) != up(b[i])) return false;
    return true;
}

// A name that reaches a device on DOS or Windows: the word before the first
// point, blanks after it cut, is CON, NUL, PRN, AUX, CLOCK$, CONIN$, CONOUT$,
// or COM1 to COM9 or LPT1 to LPT9, in any case.
inline bool device(const std::string &n) {
    std::string word = n.substr(0, n.find('.'));
    while (!word.empty() && word.back() == ' ') word.pop_back();
    for (char &c : word) c = up(c);
    for (const char *d : {"CON", "NUL", "PRN", "AUX", "CLOCK$", "CONIN$", "CONOUT$"})
        if (word == d) return true;
    return word.size() == 4 && (word.compare(0, 3, "COM") == 0 || word.compare(0, 3, "LPT") == 0) &&
           word[3] >= '1' && word[3] <= '9';
}

// A file of the current folder that extract may create: no separator, no
// control byte, not a device.
inline bool bare(const std::string &n) {
    for (char c : n)
        if (uint8_t(c) < 32 || uint8_t(c) == 127) return false;
    return !n.empty() && n != "." && n != ".." && n.find_first_of("/\\:") == std::string::npos && !device(n);
}

inline uint32_t le16(const uint8_t *p) { return uint32_t(p[0] | p[1] << 8); }
inline uint32_t le32(const uint8_t *p) { return le16(p) | le16(p + 2) << 16; }

} // namespace detail

// cmd is 'x', 't' or 'v'; the archive is the file archive_name of a folder
// that holds nothing else at the start.
inline Outcome run(const uint8_t *a, size_t size, char cmd, const char *pattern,
                   const std::string &archive_name) {
    using namespace detail;
    const uint32_t piece = 65400, buffer = 65528;
    Outcome out;
    const size_t window = size < 20000 ? size : 20000;
    size_t sig = SIZE_MAX;
    for (size_t i = 0; i + 15 <= window && sig == SIZE_MAX; ++i)
        if (memcmp(a + i, "Zorax by Q.W.S.", 15) == 0) sig = i;
    if (sig == SIZE_MAX || size - sig < 18 || le16(a + sig + 16) > 299) {
        out.status = 5;
        return out;
    }
    size_t pos = sig + 18;
    uint32_t rows = (cmd == 'v' && sig >= 129) ? 1 : 0, matched = 0;
    // The folder's files as extract leaves them: name and attribute. The
    // archive was there before the run; every other file is the run's own.
    std::vector<std::pair<std::string, uint8_t>> folder = {{archive_name, 32}};

    // Passing over a chain, counting its blocks: false when the archive ends
    // inside it.
    uint32_t blocks = 0;
    auto skip = [&]() {
        blocks = 0;
        for (bool first = true;; first = false) {
            if (pos >= size) return !first;
            if (size - pos < 3) return false;
            if (a[pos] > 1) return true;   // the next record starts here
            uint32_t len = le16(a + pos + 1);
            pos += 3;
            if (len > size - pos) return false;
            pos += len;
            ++blocks;
        }
    };
    // The view: a listed file whose chain has another number of blocks than
    // its size needs.
    bool miscounted = false;

    while (pos < size) {
        if (size - pos < 22) return out.status = 5, out;
        const uint8_t *rec = a + pos;
        pos += 22;
        std::string name(reinterpret_cast<const char *>(rec), strnlen(reinterpret_cast<const char *>(rec), 12));
        const uint8_t attr = rec[13];
        const uint32_t rsize = le32(rec + 14);
        const bool selected = name_matches(pattern, name.c_str());
        if (cmd == 'v' || !selected) {
            if (!skip()) return out.status = 5, out;
            if (selected) ++rows;
            if (selected && blocks != rsize / piece + 1) miscounted = true;
            continue;
        }
        ++matched;
        // Test refuses what extract refuses as hostile.
        if (cmd == 't' && (!bare(name) || !memchr(rec, 0, 13))) return out.status = 5, out;
        Created *file = nullptr;
        bool replacing = false, replace_refused = false;
        if (cmd == 'x') {
            if (!bare(name) || !memchr(rec, 0, 13)) return out.status = 5, out;
            // The folder's name lookup: an exact match first, then a file
            // that was there before the run in any case; a file the run made
            // is found only under its exact name.
            int found = -1;
            for (size_t i = 0; i < folder.size() && found < 0; ++i)
                if (folder[i].first == name) found = int(i);
            if (found < 0 && same_ci(folder[0].first, name)) found = 0;
            if (found == 0) return out.status = 3, out;   // the archive itself
            // A file that exists is replaced once the entry is complete (a
            // read-only one is not); until then it stays as it was.
            replacing = found > 0;
            replace_refused = replacing && (folder[size_t(found)].second & 1);
            if (replacing) folder[size_t(found)].second = attr;
            else folder.push_back({name, attr});
            out.created.push_back({name, attr, {}});
            file = &out.created.back();
        }
        // A failed entry leaves no trace of a file it was to replace.
        auto failed = [&](int status) {
            if (replacing) out.created.pop_back();
            out.status = status;
            return out;
        };
        // The chain, block by block, up to the recorded size and then the
        // closing empty block of a size that is a non-zero multiple of a piece.
        uint64_t total = 0;
        bool closing = false;
        for (;;) {
            if (size - pos < 3) return failed(5);
            const uint8_t method = a[pos];
            const uint32_t len = le16(a + pos + 1);
            pos += 3;
            if (method > 1 || len > buffer || len > size - pos) return failed(5);
            std::string piece_bytes;
            if (method == 0) {
                piece_bytes.assign(reinterpret_cast<const char *>(a + pos), len);
            } else {
                std::vector<uint8_t> d = lze_ref::decompress(a + pos, len, buffer);
                piece_bytes.assign(d.begin(), d.end());
            }
            pos += len;
            if (total + piece_bytes.size() > 0xFFFFFFFFull) return failed(5);
            total += piece_bytes.size();
            if (file) file->data += piece_bytes;
            if (closing) break;
            if (total >= rsize) {
                if (rsize != 0 && rsize % piece == 0) closing = true;
                else break;
            }
        }
        // A file whose blocks give more than its record is damage; a new one
        // stays as written, one that would replace another is given up.
        if (total != rsize) return failed(5);
        if (replace_refused) return failed(3);
    }
    if (miscounted) return out.status = 5, out;
    out.status = (cmd == 'v' ? rows : matched) == 0 ? 6 : 0;
    return out;
}

} // namespace walk_ref
