// The signature search on any window and any pattern: it reads nothing
// outside either (both are allocated to the byte) and finds the first
// occurrence that lies wholly in the bytes searched, as a plain scan does.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "archive/format.h"

namespace {

uint16_t first_at(const std::vector<uint8_t> &buf, const std::vector<uint8_t> &pat) {
    if (pat.empty() || pat.size() > buf.size()) return arc::NOT_FOUND;
    for (size_t i = 0; i + pat.size() <= buf.size(); ++i)
        if (memcmp(buf.data() + i, pat.data(), pat.size()) == 0) return uint16_t(i);
    return arc::NOT_FOUND;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    // The first byte: below 128, the archive signature is the pattern;
    // otherwise its low 5 bits give the length of a pattern taken from the
    // input. The rest is the window, at most 65535 bytes.
    std::vector<uint8_t> pat;
    size_t at = 1;
    if (data[0] < 128) {
        pat.assign(arc::SIGNATURE, arc::SIGNATURE + arc::SIGNATURE_LEN);
    } else {
        size_t len = data[0] & 31;
        if (len > size - at) len = size - at;
        pat.assign(data + at, data + at + len);
        at += len;
    }
    size_t n = size - at > 65535 ? 65535 : size - at;
    std::vector<uint8_t> buf(data + at, data + at + n);
    std::vector<char> p(pat.begin(), pat.end());
    uint16_t got = arc::find_signature(buf.data(), uint16_t(n), p.data(), uint16_t(p.size()));
    if (got != first_at(buf, pat)) abort();
    return 0;
}
