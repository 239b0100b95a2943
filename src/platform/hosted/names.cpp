// The name order, the alias rule and the time stamp packing of the hosted
// builds: one rule, so one folder gives one archive from zorax and zoraxw.
#include "platform/hosted/hosted.h"

#include "base/names.h"
#include "contract/dos_forms.h"

namespace hosted {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// What an alias holds: DOS's name characters as they are, '_' for any other.
// Blanks and points never reach here.
char alias_char(char c) { return name_char_dos(c) ? c : '_'; }

std::string clean(const std::string &s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '.') out += alias_char(c);
    return out;
}

} // namespace

std::string fold(const std::string &s) {
    std::string f(s);
    for (char &c : f)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return f;
}

bool name_less(const std::string &a, const std::string &b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        uint8_t x = uint8_t(lower(a[i])), y = uint8_t(lower(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

std::string Aliases::make(const std::string &name) {
    size_t dot = name.rfind('.');
    bool has_ext = dot != std::string::npos && dot != 0;
    std::string stem = clean(name.substr(0, has_ext ? dot : name.size()));
    std::string ext = has_ext ? clean(name.substr(dot + 1)).substr(0, 3) : std::string();
    // At most six letters of the stem ever reach an alias, so they and the
    // extension decide every candidate (up to case).
    uint32_t &next = next_.try_emplace(fold(stem.substr(0, 6)) + "." + fold(ext), 1).first->second;
    for (uint32_t n = next; n <= 9999999; ++n) {
        std::string num(1, '~');
        num += std::to_string(n);
        std::string a = stem.substr(0, 8 - num.size()) + num;
        if (!ext.empty()) a += "." + ext;
        if (taken_.insert(fold(a)).second) {
            next = n + 1;
            return a;
        }
    }
    return std::string();
}

std::string table_path(const std::string &rel) {
    std::string out;
    size_t pos = 0;
    while (pos <= rel.size()) {
        size_t slash = rel.find('/', pos);
        if (slash == std::string::npos) slash = rel.size();
        std::string part = rel.substr(pos, slash - pos);
        pos = slash + 1;
        if (part.empty() || part == "." || part == "..") continue;
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

void pack_stamp(int year, int month, int day, int hour, int minute, int second, uint16_t &date,
                uint16_t &time) {
    if (year < DOS_YEAR_BASE) {
        date = DOS_DATE_FIRST;
        time = 0;
        return;
    }
    if (year > DOS_YEAR_LAST) year = DOS_YEAR_LAST;
    date = dos_date(unsigned(year), unsigned(month), unsigned(day));
    time = dos_time(unsigned(hour), unsigned(minute), unsigned(second));
}

} // namespace hosted
