// The directory search of the hosted builds, over the target's folder
// listing. Each folder named by the patterns is listed once; a name is
// selected by the core's matcher, so the search selects exactly what the
// reading commands would select among stored names. A pattern without
// wildcards is looked up by its name, so a long list of names (as a shell
// expands them) costs one look-up per entry, not one comparison per pattern.
// Names are ordered and given aliases by the shared rules of names.cpp; every
// step is a hash look-up or the sort, so the cost grows with the number of
// entries times the log of it, however many names share a prefix.
#include "platform/platform.h"
#include "targets/hosted/hosted.h"

#include "platform/dos_forms.h"
#include "base/match.h"
#include "base/names.h"

#include <algorithm>
#include <new>

namespace hosted {
namespace {

struct Found {
    std::string name;      // on-disk name
    Described d;
};

// The patterns that name one folder.
struct Group {
    std::string folder;                                         // as the first pattern spells it
    std::unordered_map<std::string, std::vector<uint32_t>> literal;   // by literal_key
    std::vector<uint32_t> wild;                                 // patterns with wildcards
};

struct Search {
    std::vector<FindData> results;
    std::vector<std::string> paths;   // results[i].path points into paths[i]
    size_t next = 0;
    std::vector<const char *> missing;
    SearchFailure failure = SEARCH_DONE;
    Aliases aliases;
};
Search search;

bool has_wildcard(const char *p) {
    for (; *p; ++p)
        if (*p == '*' || *p == '?') return true;
    return false;
}

// A literal pattern selects only names equal to it without regard to case,
// but for points at its end (README. selects README): both sides are looked
// up without them, and the matcher then decides.
std::string literal_key(const std::string &s) {
    size_t end = s.size();
    while (end && s[end - 1] == '.') --end;
    return fold(s.substr(0, end));
}

// Collects, orders and names the files; false with search.failure set when a
// folder cannot be read.
bool collect(const char *const *patterns, uint32_t count, uint8_t mask) {
    std::vector<Group> groups;
    std::unordered_map<std::string, size_t> group_of;
    std::vector<const char *> leaves(count);
    std::vector<bool> literal_hit(count, false);
    for (uint32_t i = 0; i < count; ++i) {
        std::string p(patterns[i]);
        size_t cut = folder_part(p);
        std::string folder = p.substr(0, cut);
        leaves[i] = patterns[i] + cut;
        auto [it, fresh] = group_of.try_emplace(folder_key(folder), groups.size());
        if (fresh) groups.push_back(Group{folder, {}, {}});
        Group &g = groups[it->second];
        if (has_wildcard(leaves[i])) g.wild.push_back(i);
        else g.literal[literal_key(leaves[i])].push_back(i);
    }

    std::vector<Found> found;
    std::vector<std::string> names;
    for (Group &g : groups) {
        names.clear();
        Listing st = list_folder(g.folder, names);
        if (st == Listing::NO_FOLDER) continue;
        if (st != Listing::LISTED) {
            search.failure = st == Listing::NO_MEMORY ? SEARCH_NO_MEMORY : SEARCH_UNREADABLE;
            return false;
        }
        size_t first = found.size();
        for (size_t k = 0; k < names.size(); ++k) {
            const std::string &n = names[k];
            if (n == "." || n == "..") continue;
            // Every name of the folder, so that no alias equals a name that
            // is there, added or not.
            search.aliases.take(n);
            std::vector<uint32_t> hits;
            if (auto it = g.literal.find(literal_key(n)); it != g.literal.end())
                for (uint32_t i : it->second)
                    if (name_matches(leaves[i], n.c_str())) hits.push_back(i);
            bool selected = !hits.empty();
            for (size_t w = 0; !selected && w < g.wild.size(); ++w)
                selected = name_matches(leaves[g.wild[w]], n.c_str());
            if (!selected) continue;
            Found f{n, {}};
            if (!describe(g.folder, k, n, f.d)) continue;
            if (f.d.attr & (ATTR_HIDDEN | ATTR_SYSTEM) & ~mask) continue;
            for (uint32_t i : hits) literal_hit[i] = true;
            found.push_back(std::move(f));
        }
        std::sort(found.begin() + std::ptrdiff_t(first), found.end(),
                  [](const Found &a, const Found &b) { return name_less(a.name, b.name); });
    }
    for (uint32_t i = 0; i < count; ++i)
        if (!has_wildcard(leaves[i]) && !literal_hit[i]) search.missing.push_back(patterns[i]);

    search.results.reserve(found.size());
    search.paths.reserve(found.size());
    for (Found &f : found) {
        std::string shown = f.name;
        if (!name_storable(shown.c_str())) {
            shown = search.aliases.make(f.name);
            if (shown.empty()) continue;   // ten million aliases of one stem
        }
        FindData fd = {};
        shown.copy(fd.name, sizeof fd.name - 1);
        fd.attr = f.d.attr;
        fd.size = uint32_t(f.d.size);
        fd.big = f.d.size > 0xFFFFFFFFull;
        fd.date = f.d.date;
        fd.time = f.d.time;
        search.results.push_back(fd);
        search.paths.push_back(std::move(f.d.path));
    }
    for (size_t i = 0; i < search.results.size(); ++i) search.results[i].path = search.paths[i].c_str();
    return true;
}

void clear() {
    search.results.clear();
    search.paths.clear();
    search.missing.clear();
    search.next = 0;
    search.failure = SEARCH_DONE;
}

} // namespace
} // namespace hosted

using hosted::search;

void find_taken(const char *name) {
    try {
        search.aliases.take(name);
    } catch (const std::bad_alloc &) {
        search.failure = SEARCH_NO_MEMORY;
    }
}

bool find_first(const char *const *patterns, uint32_t count, uint8_t mask, FindData *out) {
    SearchFailure earlier = search.failure;   // find_taken ran out of memory
    hosted::clear();
    if (earlier != SEARCH_DONE) {
        search.failure = earlier;
        return false;
    }
    try {
        if (!hosted::collect(patterns, count, mask)) {
            SearchFailure st = search.failure;
            hosted::clear();
            search.failure = st;
            return false;
        }
    } catch (const std::bad_alloc &) {
        hosted::clear();
        search.failure = SEARCH_NO_MEMORY;
        return false;
    }
    return find_next(out);
}

bool find_next(FindData *out) {
    if (search.next >= search.results.size()) return false;
    *out = search.results[search.next++];
    return true;
}

SearchFailure find_failure() { return search.failure; }

const char *find_missing(uint32_t index) {
    return index < search.missing.size() ? search.missing[index] : nullptr;
}

void find_close() {
    hosted::clear();
    search.aliases.clear();
}
