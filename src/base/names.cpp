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
    // Windows reads the superscript digits one to three (here in UTF-8) as
    // digits of a port's name too.
    if (len == 5 && uint8_t(name[3]) == 0xC2 &&
        (uint8_t(name[4]) == 0xB9 || uint8_t(name[4]) == 0xB2 || uint8_t(name[4]) == 0xB3))
        return word_is(name, 3, "COM") || word_is(name, 3, "LPT");
    return false;
}

bool name_storable(const char *name) {
    uint32_t stem = 0;
    while (name_char_dos(name[stem])) ++stem;
    if (stem == 0 || stem > 8) return false;
    if (name[stem] == 0) return !name_is_device(name);
    if (name[stem] != '.') return false;
    uint32_t ext = 0;
    while (name_char_dos(name[stem + 1 + ext])) ++ext;
    if (ext == 0 || ext > 3 || name[stem + 1 + ext] != 0) return false;
    return !name_is_device(name);
}
