// The directory search of the hosted builds, over the target's folder
// listing. Each folder named by the patterns is listed once; a name is
// selected by the core's prepared pattern list (base/match.h), so the search
// selects exactly what the reading commands would select among stored names,
// and a long list of names (as a shell expands them) costs one look-up per
// entry, not one comparison per pattern. Names are ordered and given aliases
// by the shared rules of names.cpp; every step is a hash look-up or the sort,
// so the cost grows with the number of entries times the log of it, however
// many names share a prefix.
#include "contract/platform.h"
#include "platform/hosted/hosted.h"

#include "contract/dos_forms.h"
#include "base/match.h"
#include "base/names.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace hosted {

bool walk_folders = false;

namespace {

struct Found {
    std::string name;      // on-disk name
    Described d;
};

// The patterns that name one folder.
struct Group {
    std::string folder;                 // as the first pattern spells it
    std::vector<uint32_t> members;      // indexes into the list given
    std::vector<const char *> leaves;   // their last parts, in the same order
};

// The group's patterns prepared for the listing, freed however it ends.
struct PreparedSet {
    PatternSet set;
    explicit PreparedSet(const Group &g) {
        if (!pattern_set_build(&set, Patterns{g.leaves.data(), uint32_t(g.leaves.size())}))
            throw std::bad_alloc();
    }
    ~PreparedSet() { pattern_set_free(&set); }
    PreparedSet(const PreparedSet &) = delete;
    PreparedSet &operator=(const PreparedSet &) = delete;
};

struct Search {
    std::vector<FindData> results;
    std::vector<std::string> paths;   // results[i].path points into paths[i]
    std::vector<std::string> rels;    // the names table's path of results[i]
    std::vector<FileDetail> details;  // their detail (path filled in by find_detail)
    std::vector<std::string> found_names;   // results[i]'s name as it was found
    // The record names of the files stored as several entries, by id, made
    // as the add asks for them.
    std::unordered_map<uint32_t, std::vector<std::string>> part_names;
    std::vector<std::string> folder_rels;       // the folders walked into, in the order walked
    std::vector<FileDetail> folder_details;     //   and their detail (path filled in by find_folder)
    size_t next = 0;
    std::vector<const char *> missing;
    std::vector<bool> missing_folder;   // missing[i] names a folder, not walked
    SearchFailure failure = SEARCH_DONE;
    Aliases aliases;
};
Search search;

// The selected names of one folder, described on the workers where there
// are many: a description asks the system about each file (POSIX: a stat),
// which many threads do at once.
struct Describing {
    const std::string *folder;
    std::vector<Found> *found;   // name set, d to fill
    std::vector<size_t> *index;  // each one's index in the listing
    std::vector<uint8_t> ok;     // described (a regular file)
    std::atomic<bool> no_memory{false};
};

// Names described by one job.
constexpr size_t DESCRIBE_CHUNK = 256;

void describe_chunk(void *ctx, uint32_t job) {
    Describing &w = *static_cast<Describing *>(ctx);
    size_t end = std::min(w.found->size(), (size_t(job) + 1) * DESCRIBE_CHUNK);
    for (size_t i = size_t(job) * DESCRIBE_CHUNK; i < end; ++i) {
        Found &f = (*w.found)[i];
        try {
            w.ok[i] = describe(*w.folder, (*w.index)[i], f.name, f.d);
        } catch (const std::bad_alloc &) {
            w.no_memory = true;
        }
    }
}

void describe_all(const std::string &folder, std::vector<Found> &found, std::vector<size_t> &index,
                  std::vector<uint8_t> &ok) {
    Describing w{&folder, &found, &index, std::vector<uint8_t>(found.size(), 0)};
    uint32_t jobs = uint32_t((found.size() + DESCRIBE_CHUNK - 1) / DESCRIBE_CHUNK);
    if (jobs > 1 && work_threads() > 1 && pool_idle()) {
        work_start(describe_chunk, &w, jobs);
        work_wait();
    } else {
        for (uint32_t j = 0; j < jobs; ++j) describe_chunk(&w, j);
    }
    if (w.no_memory) throw std::bad_alloc();
    ok = std::move(w.ok);
}

// Puts v[first..] in name order (name_less). The names are sorted by their
// places, each compared by its key made once (its letters in lower case,
// then the name itself where two keys are equal; the key's first eight
// bytes as one number first), and each file is moved once after: a file's
// description is large, and the sort would move it many times.
void sort_by_name(std::vector<Found> &v, size_t first) {
    struct Place {
        uint64_t head;   // the key's first eight bytes, the first the highest
        size_t at;
    };
    std::vector<Place> order(v.size() - first);
    std::vector<std::string> key(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        key[i] = v[first + i].name;
        uint64_t head = 0;
        for (size_t k = 0; k < key[i].size(); ++k) {
            char &c = key[i][k];
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            if (k < 8) head |= uint64_t(uint8_t(c)) << (56 - 8 * k);
        }
        order[i] = Place{head, i};
    }
    std::sort(order.begin(), order.end(), [&](const Place &a, const Place &b) {
        if (a.head != b.head) return a.head < b.head;
        int c = key[a.at].compare(key[b.at]);
        return c != 0 ? c < 0 : v[first + a.at].name < v[first + b.at].name;
    });
    // Each cycle of the order moved round in place: no second copy of the
    // files is made.
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i].at == i) continue;
        Found held = std::move(v[first + i]);
        size_t j = i;
        while (order[j].at != i) {
            size_t from = order[j].at;
            v[first + j] = std::move(v[first + from]);
            order[j].at = j;
            j = from;
        }
        v[first + j] = std::move(held);
        order[j].at = j;
    }
}

// Lists a folder and appends its regular files that filter selects (every
// one without a filter), in name order, to found, and its folders (no links
// to them) that filter selects to subs, in name order. Names hidden or
// system against mask are passed over. Every name of the folder is taken,
// so that no alias equals a name that is there, added or not.
Listing take_folder(const std::string &folder, PatternSet *filter, uint8_t mask, std::vector<Found> &found,
                    std::vector<Found> &subs) {
    std::vector<std::string> names;
    Listing st = list_folder(folder, names);
    if (st != Listing::LISTED) return st;
    std::vector<Found> picked;
    std::vector<size_t> index;
    picked.reserve(names.size());
    index.reserve(names.size());
    search.aliases.reserve(names.size());
    for (size_t k = 0; k < names.size(); ++k) {
        const std::string &n = names[k];
        if (n == "." || n == "..") continue;
        search.aliases.take(n);
        if (filter && !pattern_set_matches(*filter, n.c_str())) continue;
        picked.push_back(Found{n, {}});
        index.push_back(k);
    }
    std::vector<uint8_t> ok;
    describe_all(folder, picked, index, ok);
    size_t first = found.size();
    for (size_t i = 0; i < picked.size(); ++i) {
        Found &f = picked[i];
        if (f.d.attr & (ATTR_HIDDEN | ATTR_SYSTEM) & ~mask) continue;
        if (ok[i]) {
            // Only a file that is added counts as found for a name given.
            if (filter) pattern_set_note(*filter, f.name.c_str());
            found.push_back(std::move(f));
        } else if (f.d.folder) {
            subs.push_back(std::move(f));
        }
    }
    sort_by_name(found, first);
    sort_by_name(subs, 0);
    return Listing::LISTED;
}

// Walks into the folder sub of folder (its separator included): notes sub
// for the names table, then appends every file below it, each folder's
// files in name order, then its folders in name order, depth first. False
// with search.failure set when a folder cannot be read; a folder gone since
// it was seen is passed over, and not noted.
bool walk(const std::string &folder, const Found &sub, uint8_t mask, std::vector<Found> &found) {
    std::vector<Found> subs;
    const std::string path = folder + sub.name + "/";
    Listing st = take_folder(path, nullptr, mask, found, subs);
    if (st == Listing::NO_FOLDER) return true;
    if (st != Listing::LISTED) {
        search.failure = st == Listing::NO_MEMORY ? SEARCH_NO_MEMORY : SEARCH_UNREADABLE;
        return false;
    }
    // A folder whose path the table cannot hold (none is left, as the
    // current one) is walked but not noted.
    std::string rel = table_path(sub.d.rel);
    if (!rel.empty()) {
        FileDetail det = {};
        det.mode_kind = sub.d.mode_kind;
        det.mode = sub.d.mode;
        det.mtime_ns = sub.d.mtime_ns;
        search.folder_rels.push_back(std::move(rel));
        search.folder_details.push_back(det);
    }
    for (const Found &s : subs)
        if (!walk(path, s, mask, found)) return false;
    return true;
}

// Collects, orders and names the files; false with search.failure set when a
// folder cannot be read.
bool collect(const char *const *patterns, uint32_t count, uint8_t mask) {
    std::vector<Group> groups;
    std::unordered_map<std::string, size_t> group_of;
    std::vector<bool> literal_hit(count, false), folder_named(count, false);
    // A folder given with its separator at the end (as a shell completes
    // it) names that folder.
    std::vector<std::string> trimmed(count);
    for (uint32_t i = 0; i < count; ++i) {
        std::string &p = trimmed[i];
        p = patterns[i];
        while (p.size() > 1 && folder_part(p) == p.size() && p.back() != ':') p.pop_back();
    }
    for (uint32_t i = 0; i < count; ++i) {
        const std::string &p = trimmed[i];
        size_t cut = folder_part(p);
        std::string folder = p.substr(0, cut);
        auto [it, fresh] = group_of.try_emplace(folder_key(folder), groups.size());
        if (fresh) groups.push_back(Group{folder, {}, {}});
        Group &g = groups[it->second];
        g.members.push_back(i);
        g.leaves.push_back(p.c_str() + cut);
    }

    std::vector<Found> found;
    std::vector<Found> subs;
    for (Group &g : groups) {
        PreparedSet prepared(g);
        subs.clear();
        Listing st = take_folder(g.folder, &prepared.set, mask, found, subs);
        if (st == Listing::NO_FOLDER) continue;
        if (st != Listing::LISTED) {
            search.failure = st == Listing::NO_MEMORY ? SEARCH_NO_MEMORY : SEARCH_UNREADABLE;
            return false;
        }
        std::unordered_set<std::string> folders;
        for (const Found &s : subs) {
            if (!walk_folders) {
                folders.insert(fold(s.name));
                continue;
            }
            pattern_set_note(prepared.set, s.name.c_str());
            if (!walk(g.folder, s, mask, found)) return false;
        }
        for (size_t j = 0; j < g.members.size(); ++j) {
            literal_hit[g.members[j]] = pattern_set_hit(prepared.set, uint32_t(j));
            folder_named[g.members[j]] = folders.count(fold(g.leaves[j])) != 0;
        }
    }
    for (uint32_t i = 0; i < count; ++i)
        if (!pattern_has_wildcard(trimmed[i].c_str() + folder_part(trimmed[i])) && !literal_hit[i]) {
            search.missing.push_back(patterns[i]);
            search.missing_folder.push_back(folder_named[i]);
        }

    search.results.reserve(found.size());
    search.paths.reserve(found.size());
    for (Found &f : found) {
        // A name that is already a DOS name keeps its bytes, unless a record
        // holds it already in some case (a case twin, a name in another
        // folder, an earlier alias).
        std::string shown = f.name;
        if (!name_storable(shown.c_str()) || search.aliases.stored(shown)) {
            shown = search.aliases.make(f.name);
            if (shown.empty()) continue;   // ten million aliases of one stem
        }
        search.aliases.store(shown);
        FindData fd = {};
        shown.copy(fd.name, sizeof fd.name - 1);
        fd.attr = f.d.attr;
        fd.size = uint32_t(f.d.size);
        fd.big = f.d.size > 0xFFFFFFFFull;
        fd.date = f.d.date;
        fd.time = f.d.time;
        fd.id = uint32_t(search.results.size());
        fd.dev = f.d.dev;
        fd.node = f.d.node;
        search.results.push_back(fd);
        search.paths.push_back(std::move(f.d.path));
        search.rels.push_back(table_path(f.d.rel));
        search.found_names.push_back(f.name);
        FileDetail det = {};
        det.mode_kind = f.d.mode_kind;
        det.mode = f.d.mode;
        det.mtime_ns = f.d.mtime_ns;
        det.size = f.d.size;
        search.details.push_back(det);
    }
    for (size_t i = 0; i < search.results.size(); ++i) search.results[i].path = search.paths[i].c_str();
    return true;
}

void clear() {
    search.results.clear();
    search.paths.clear();
    search.rels.clear();
    search.details.clear();
    search.found_names.clear();
    search.part_names.clear();
    search.folder_rels.clear();
    search.folder_details.clear();
    search.missing.clear();
    search.missing_folder.clear();
    search.next = 0;
    search.failure = SEARCH_DONE;
}

} // namespace
} // namespace hosted

using hosted::search;

bool find_detail(uint32_t id, FileDetail *out) {
    if (id >= search.details.size()) return false;
    *out = search.details[id];
    out->path = search.rels[id].c_str();
    return true;
}

// Every part gets an alias, the first one too: no record holds the file's
// own name with only a part of its bytes, so a reader that knows no names
// table gives back no part under the whole file's name.
bool find_part_name(uint32_t id, uint32_t part, char *out) {
    if (id >= search.found_names.size()) return false;
    try {
        std::vector<std::string> &names = search.part_names[id];
        while (names.size() <= part) {
            std::string a = search.aliases.make(search.found_names[id]);
            if (a.empty()) return false;
            search.aliases.store(a);
            names.push_back(a);
        }
        names[part].copy(out, 12);
        out[names[part].size()] = 0;
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

bool find_folder(uint32_t index, FileDetail *out) {
    if (index >= search.folder_details.size()) return false;
    *out = search.folder_details[index];
    out->path = search.folder_rels[index].c_str();
    return true;
}

void find_taken(const char *name) {
    try {
        search.aliases.store(name);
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
        // No file's record takes the names table's name.
        search.aliases.store("ZRXNAMES");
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

bool find_missing_folder(uint32_t index) {
    return index < search.missing_folder.size() && search.missing_folder[index];
}

void find_close() {
    hosted::clear();
    search.aliases.clear();
}
