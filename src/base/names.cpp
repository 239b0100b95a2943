#include "base/names.h"

#include "base/text.h"

namespace {

// The device word ends at the first point; blanks before it count for
// nothing.
bool word_is(const char *w, uint32_t len, const char *device) {
    uint32_t i = 0;
    for (; i < len && device[i]; ++i)
        if (to_upper(w[i]) != device[i]) return false;
    return i == len && device[i] == 0;
}

bool forbidden(uint8_t c) {
    if (c < 32 || c == 127) return true;
    for (const char *f = "/\\:*?\"<>|"; *f; ++f)
        if (c == uint8_t(*f)) return true;
    return false;
}

} // namespace

bool name_is_device(const char *name) {
    uint32_t len = 0;
    while (name[len] && name[len] != '.') ++len;
    while (len && name[len - 1] == ' ') --len;
    static const char *const words[] = {"CON", "NUL", "PRN", "AUX", "CLOCK$", "CONIN$", "CONOUT$"};
    for (const char *w : words)
        if (word_is(name, len, w)) return true;
    if (len == 4 && name[3] >= '1' && name[3] <= '9')
        return word_is(name, 3, "COM") || word_is(name, 3, "LPT");
    return false;
}

bool name_storable(const char *name) {
    uint32_t len = str_len(name);
    if (len == 0 || len > 12 || str_eq(name, ".") || str_eq(name, "..")) return false;
    for (uint32_t i = 0; i < len; ++i)
        if (forbidden(uint8_t(name[i]))) return false;
    if (name[len - 1] == '.' || name[len - 1] == ' ') return false;
    return !name_is_device(name);
}
