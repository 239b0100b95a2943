// Helpers for the archive scenarios: fixture folders in temp dirs, the zorax
// binary run without a terminal (its screen text then arrives on standard
// output as plain lines, a failure's closing message on standard error too,
// and its keys come from standard input), and archives built by hand.
#pragma once

#include "harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace scen {

namespace fs = std::filesystem;
using Bytes = std::string;

// ------------------------------------------------------------------ files

struct TempDir {
    fs::path path;
    TempDir() {
        std::string p = testing::TempDir() + "zarc-XXXXXX";
        if (!mkdtemp(p.data())) ADD_FAILURE() << "mkdtemp";
        path = p;
    }
    ~TempDir() {
        std::error_code ec;
        // Read-only files and folders made by the tests must not stop the clean-up.
        for (auto &e : fs::recursive_directory_iterator(path, ec))
            if (!e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    fs::path operator/(const std::string &n) const { return path / n; }
    std::string str() const { return path.string(); }
};

inline void put_file(const fs::path &p, const Bytes &data) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(data.data(), std::streamsize(data.size()));
}

inline Bytes get_file(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Every entry of the folder (recursively) with its contents, for comparing
// folders before and after a run.
inline std::map<std::string, Bytes> tree(const fs::path &dir) {
    std::map<std::string, Bytes> out;
    std::error_code ec;
    for (auto &e : fs::recursive_directory_iterator(dir, ec)) {
        std::string rel = fs::relative(e.path(), dir).string();
        if (e.is_symlink()) out[rel] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file()) out[rel] = get_file(e.path());
        else out[rel] = "<dir>";
    }
    return out;
}

// Two folder listings agree; a failure names the entries that differ.
inline ::testing::AssertionResult same_tree(const std::map<std::string, Bytes> &got,
                                            const std::map<std::string, Bytes> &want) {
    std::string diff;
    for (auto &[n, d] : want) {
        auto it = got.find(n);
        if (it == got.end()) diff += " missing " + n + ";";
        else if (it->second != d)
            diff += " " + n + " differs (" + std::to_string(it->second.size()) + " bytes, want " +
                    std::to_string(d.size()) + ");";
    }
    for (auto &[n, d] : got)
        if (!want.count(n)) diff += " unexpected " + n + ";";
    if (diff.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << diff;
}

// Names of the regular files directly in dir, sorted.
inline std::vector<std::string> names_in(const fs::path &dir) {
    std::vector<std::string> out;
    for (auto &e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Deterministic contents: text that LZE shrinks, or noise that it cannot.
inline Bytes text_bytes(size_t n, int seed = 1) {
    static const char *words[] = {"alpha ", "beta ", "gamma ", "delta ", "archive ", "block ", "\r\n"};
    std::mt19937 rng(seed);
    Bytes s;
    while (s.size() < n) s += words[rng() % 7];
    s.resize(n);
    return s;
}
inline Bytes noise_bytes(size_t n, int seed = 1) {
    std::mt19937 rng(seed);
    Bytes s(n, 0);
    for (char &c : s) c = char(rng());
    return s;
}

// Sets the modification time from local calendar fields (TZ=UTC in runs).
inline void set_mtime(const fs::path &p, int y, int mo, int d, int h, int mi, int s) {
    struct tm tm = {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    time_t t = timegm(&tm);
    struct timespec ts[2] = {{t, 0}, {t, 0}};
    utimensat(AT_FDCWD, p.c_str(), ts, 0);
}

// ------------------------------------------------------------------ runs

struct Result {
    int code = -1;        // exit code, or 128 + signal
    // The screen's text as the program's own bytes: its standard output (UTF-8
    // lines) turned back into code page 437 with CR LF line ends, so that the
    // tests compare it with the program's byte strings.
    Bytes err;
    Bytes out;            // standard output as it came
    Bytes stderr_bytes;   // standard error as it came
    bool hung = false;
};

// Code page 437 bytes of UTF-8 text as the console writes it: the code page's
// glyphs, the glyphs of the control bytes, "\n" as CR LF.
inline Bytes screen_bytes(const Bytes &utf8) {
    static const uint16_t low[32] = {
        0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
        0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
        0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
    Bytes out;
    for (size_t i = 0; i < utf8.size();) {
        uint8_t b = uint8_t(utf8[i]);
        uint32_t cp = b;
        size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (n > 1) {
            cp = b & (0x3F >> (n - 1));
            for (size_t k = 1; k < n && i + k < utf8.size(); ++k) cp = cp << 6 | (uint8_t(utf8[i + k]) & 0x3F);
        }
        i += n;
        if (cp == '\n') { out += "\r\n"; continue; }
        int c = harness::unicode_to_cp437(cp);
        if (c < 0) {
            c = cp == 0x2302 ? 0x7F : '?';
            for (int k = 1; k < 32; ++k)
                if (low[k] == cp) c = k;
        }
        out += char(c);
    }
    return out;
}

struct RunOpts {
    Bytes keys;                 // standard input: the answers to prompts
    long file_size_limit = -1;  // RLIMIT_FSIZE for the child, with SIGXFSZ ignored
    uid_t uid = 0;              // drop to this user (and group) when not 0
    int timeout_ms = 20000;
    std::vector<std::string> env;   // NAME=VALUE after the defaults (a later one wins)
    const char *exe = nullptr;      // another build of the program (the tests' own); nullptr: zorax
    bool one_cpu = false;           // the child runs on one processor: its files are written one after another
};

inline RunOpts with_keys(const Bytes &k) { RunOpts o; o.keys = k; return o; }
inline RunOpts as_user(uid_t uid) { RunOpts o; o.uid = uid; return o; }
inline RunOpts size_limit(long n) { RunOpts o; o.file_size_limit = n; return o; }

inline const char *zorax_exe() { return ZORAX_EXE; }

// The argument and environment vectors of a zorax child: the defaults every
// run has (a UTF-8 locale unless overridden, UTC, the sanitizers' exit codes,
// PATH), then `extra` (NAME=VALUE; a later one replaces a default of that
// name). The pointers stay valid while the Exec lives.
struct Exec {
    std::vector<std::string> env;
    std::vector<char *> argv, envp;
};

inline Exec exec_line(const std::vector<std::string> &args, const std::vector<std::string> &extra,
                      const char *exe = zorax_exe()) {
    Exec x;
    x.env = {"LANG=C.UTF-8", "TZ=UTC", "ASAN_OPTIONS=exitcode=199:detect_leaks=0", "UBSAN_OPTIONS=exitcode=198",
             std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")};
    for (const std::string &e : extra) {
        const std::string key = e.substr(0, e.find('=') + 1);
        std::erase_if(x.env, [&](const std::string &d) { return d.compare(0, key.size(), key) == 0; });
        x.env.push_back(e);
    }
    x.argv.push_back(const_cast<char *>(exe));
    for (const std::string &a : args) x.argv.push_back(const_cast<char *>(a.c_str()));
    x.argv.push_back(nullptr);
    for (std::string &e : x.env) x.envp.push_back(e.data());
    x.envp.push_back(nullptr);
    return x;
}

// Runs zorax in dir with args, with no controlling terminal.
inline Result run(const fs::path &dir, const std::vector<std::string> &args, const RunOpts &o = {}) {
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) ADD_FAILURE() << "pipe";
    pid_t pid = fork();
    if (pid == 0) {
        setsid();   // no controlling terminal: /dev/tty cannot be opened
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (o.file_size_limit >= 0) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl = {rlim_t(o.file_size_limit), rlim_t(o.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        if (o.one_cpu) {
            cpu_set_t set;
            CPU_ZERO(&set);
            if (sched_getaffinity(0, sizeof set, &set) == 0)
                for (int c = 0; c < CPU_SETSIZE; ++c)
                    if (CPU_ISSET(c, &set)) {
                        CPU_ZERO(&set);
                        CPU_SET(c, &set);
                        sched_setaffinity(0, sizeof set, &set);
                        break;
                    }
        }
        if (o.uid && (setgid(o.uid) != 0 || setuid(o.uid) != 0)) _exit(125);
        const char *exe = o.exe ? o.exe : zorax_exe();
        Exec x = exec_line(args, o.env, exe);
        execve(exe, x.argv.data(), x.envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (!o.keys.empty() && write(in[1], o.keys.data(), o.keys.size()) < 0) ADD_FAILURE() << "keys";
    close(in[1]);
    Result r;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(o.timeout_ms);
    struct pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds) {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) { r.hung = true; kill(pid, SIGKILL); break; }
        if (poll(p, 2, left) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[65536];
            ssize_t n = read(p[i].fd, buf, sizeof buf);
            if (n <= 0) { close(p[i].fd); p[i].fd = -1; --open_fds; continue; }
            (i ? r.stderr_bytes : r.out).append(buf, size_t(n));
        }
    }
    for (auto &q : p) if (q.fd >= 0) close(q.fd);
    int st = 0;
    waitpid(pid, &st, 0);
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.err = screen_bytes(r.out);
    return r;
}

// The run ended on its own, without a sanitizer report, and wrote nothing to
// standard error but its closing message when it failed: the numbered line
// and the line naming the file and the reason, blank lines left out.
inline ::testing::AssertionResult sane(const Result &r) {
    if (r.hung) return ::testing::AssertionFailure() << "hung; screen:\n" << r.err;
    // 128 + a signal, or the sanitizers' own codes; 200 is the screens' status.
    if ((r.code >= 128 && r.code <= 199) || r.stderr_bytes.find("Sanitizer") != Bytes::npos ||
        r.stderr_bytes.find("runtime error") != Bytes::npos)
        return ::testing::AssertionFailure() << "crashed (" << r.code << "):\n" << r.stderr_bytes << r.err;
    Bytes want;
    if (r.code != 0) {
        size_t at = r.out.find("Error(");
        while (at != Bytes::npos && at < r.out.size()) {
            size_t end = r.out.find('\n', at);
            end = end == Bytes::npos ? r.out.size() : end + 1;
            if (end - at > 1) want += r.out.substr(at, end - at);
            at = end;
        }
    }
    // A quiet run's error goes to standard error alone.
    if (want.empty() && r.code != 0 && r.stderr_bytes.rfind("Error(", 0) == 0) want = r.stderr_bytes;
    if (r.stderr_bytes != want)
        return ::testing::AssertionFailure() << "standard error holds " << r.stderr_bytes << ", want " << want;
    return ::testing::AssertionSuccess();
}

// The command's own output: from its heading line to the end.
inline Bytes command_text(const Bytes &err) {
    size_t best = Bytes::npos;
    for (const char *h : {"\r\nPacking ", "\r\nUnpacking ", "\r\nTesting ", "\r\nDisplaying "}) {
        size_t at = err.find(h);
        if (at < best) best = at;
    }
    return best == Bytes::npos ? Bytes() : err.substr(best);
}

// The command's lines as they stand on the screen once each carriage return
// has let the next text overwrite its line; trailing blanks cut.
inline std::vector<std::string> screen_lines(const Bytes &err) {
    std::vector<std::string> lines(1);
    size_t col = 0;
    for (char c : command_text(err)) {
        if (c == '\r') { col = 0; continue; }
        if (c == '\n') { lines.emplace_back(std::string(col, ' ')); continue; }
        std::string &l = lines.back();
        if (l.size() <= col) l.resize(col + 1, ' ');
        l[col++] = c;
    }
    for (std::string &l : lines) l.erase(l.find_last_not_of(' ') + 1);
    return lines;
}

// The lines of the screen that begin with prefix.
inline std::vector<std::string> lines_with(const Bytes &err, const std::string &prefix) {
    std::vector<std::string> out;
    for (const std::string &l : screen_lines(err))
        if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
}

// Decimal with a comma between groups of three digits.
inline std::string thousands(uint64_t v) {
    std::string d = std::to_string(v), out;
    for (size_t i = 0; i < d.size(); ++i) {
        if (i && (d.size() - i) % 3 == 0) out += ',';
        out += d[i];
    }
    return out;
}

// The body rows of the view table (stub, files, totals), without the titles.
inline std::vector<std::string> view_rows(const Bytes &err) {
    std::vector<std::string> out = lines_with(err, "\xB3");
    if (!out.empty() && out[0].find("Name") != std::string::npos) out.erase(out.begin());
    return out;
}

// ------------------------------------------------------------------ archives

inline Bytes le16(uint16_t v) { return Bytes{char(v & 255), char(v >> 8)}; }
inline Bytes le32(uint32_t v) { return le16(uint16_t(v)) + le16(uint16_t(v >> 16)); }

inline Bytes arc_header(uint16_t version = 251) { return Bytes("Zorax by Q.W.S.\0", 16) + le16(version); }

inline uint16_t dos_date(int y, int m, int d) { return uint16_t(((y - 1980) << 9) | (m << 5) | d); }
inline uint16_t dos_time(int h, int m, int s) { return uint16_t((h << 11) | (m << 5) | (s / 2)); }

inline Bytes arc_record(const Bytes &name, uint32_t size, uint8_t attr = 32,
                        uint16_t date = dos_date(2024, 5, 6), uint16_t time = dos_time(7, 8, 10)) {
    Bytes field = name.substr(0, 13);
    field.resize(13, '\0');
    return field + char(attr) + le32(size) + le16(date) + le16(time);
}

inline Bytes arc_block(uint8_t method, const Bytes &payload) {
    return Bytes(1, char(method)) + le16(uint16_t(payload.size())) + payload;
}

// A stored entry, cut into pieces of 65400 bytes as the add command cuts them.
inline Bytes arc_stored(const Bytes &name, const Bytes &data, uint8_t attr = 32) {
    Bytes e = arc_record(name, uint32_t(data.size()), attr);
    size_t at = 0, n;
    do {
        n = std::min<size_t>(65400, data.size() - at);
        e += arc_block(0, data.substr(at, n));
        at += n;
    } while (n == 65400);
    return e;
}

// Bytes an entry of n bytes takes when stored.
inline uint64_t stored_size(uint64_t n) { return 22 + n + 3 * (n / 65400 + 1); }

// One entry as the walk meets it.
struct Entry {
    std::string name;
    uint8_t attr;
    uint32_t size;
    uint16_t date, time;
    std::vector<uint8_t> methods;
    std::vector<uint16_t> lengths;
};

// Parses an archive made by the add command (header at offset prefix),
// following each chain by its recorded size; fails the test on bad bytes.
inline std::vector<Entry> parse(const Bytes &a, size_t prefix = 0) {
    std::vector<Entry> out;
    if (a.size() < prefix + 18 || a.compare(prefix, 16, Bytes("Zorax by Q.W.S.\0", 16)) != 0) {
        ADD_FAILURE() << "no archive header at " << prefix;
        return out;
    }
    auto u8 = [&](size_t at) { return uint8_t(a[at]); };
    auto u16 = [&](size_t at) { return uint16_t(u8(at) | u8(at + 1) << 8); };
    size_t at = prefix + 18;
    while (at < a.size()) {
        if (at + 22 > a.size()) { ADD_FAILURE() << "record cut at " << at; break; }
        Entry e;
        e.name = a.substr(at, 13).c_str();
        e.attr = u8(at + 13);
        e.size = uint32_t(u16(at + 14) | uint32_t(u16(at + 16)) << 16);
        e.date = u16(at + 18);
        e.time = u16(at + 20);
        at += 22;
        uint64_t pieces = e.size / 65400 + 1;
        for (uint64_t i = 0; i < pieces; ++i) {
            if (at + 3 > a.size()) { ADD_FAILURE() << "block cut at " << at; return out; }
            e.methods.push_back(u8(at));
            e.lengths.push_back(u16(at + 1));
            at += 3 + u16(at + 1);
        }
        if (at > a.size()) ADD_FAILURE() << "payload runs past the end";
        out.push_back(e);
    }
    return out;
}

// The names table that ends each hosted add run: an entry of this name,
// stored, of this size for the paths of its files (60 bytes of fields per
// file besides its path and a NUL, 8 of head and 32 of trailer).
constexpr const char *TABLE = "ZRXNAMES";
inline uint64_t table_data_size(const std::vector<std::string> &paths) {
    uint64_t n = 8 + 32;
    for (const std::string &p : paths) n += 60 + p.size() + 1;
    return n;
}
inline uint64_t table_size(const std::vector<std::string> &paths) { return stored_size(table_data_size(paths)); }

// An item of a names table as the documented bytes give it: its kind, the
// record it is for, its path and its fields by tag.
struct TableItem {
    uint8_t kind;
    uint64_t rec_at;
    std::string path;
    std::map<uint8_t, Bytes> fields;
    // A field read as a little-endian number (0 where it is missing).
    uint64_t number(uint8_t tag) const {
        auto f = fields.find(tag);
        uint64_t v = 0;
        if (f != fields.end())
            for (size_t i = f->second.size(); i-- > 0;) v = v << 8 | uint8_t(f->second[i]);
        return v;
    }
    uint64_t size() const { return number(5); }
    uint64_t sum() const { return number(6); }
    uint64_t part_at() const { return number(7); }
};

// The items of every names table of an archive (its header at offset 0), in
// order; each table's trailer must name the table's own record.
inline std::vector<TableItem> table_items(const Bytes &a) {
    auto le = [](const Bytes &b, size_t at, int n) {
        uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
        return v;
    };
    std::vector<TableItem> out;
    size_t at = 18;
    for (const Entry &e : parse(a)) {
        size_t start = at;
        at += 22;
        Bytes data;
        for (uint16_t l : e.lengths) {
            data += a.substr(at + 3, l);
            at += 3 + l;
        }
        if (e.name != TABLE || data.compare(0, 4, "ZRXN") != 0) continue;
        EXPECT_EQ(le(data, data.size() - 32, 8), start) << "the trailer names its record";
        for (size_t p = 8, end = data.size() - 32; p < end;) {
            TableItem it{uint8_t(data[p]), le(data, p + 5, 8), "", {}};
            size_t stop = p + 5 + le(data, p + 1, 4);
            for (size_t q = p + 17; q < stop;) {
                size_t n = le(data, q + 1, 2);
                it.fields[uint8_t(data[q])] = data.substr(q + 3, n);
                q += 3 + n;
            }
            it.path = it.fields[1].c_str();
            out.push_back(it);
            p = stop;
        }
    }
    return out;
}

// The entries that are files: every names table left out.
inline std::vector<Entry> files_of(const std::vector<Entry> &es) {
    std::vector<Entry> out;
    for (const Entry &e : es)
        if (e.name != TABLE) out.push_back(e);
    return out;
}

// The archive without the names table it ends with: as another writer, or a
// run cut short before its table, leaves it.
inline Bytes without_table(const Bytes &a, size_t prefix = 0) {
    std::vector<Entry> es = parse(a, prefix);
    if (es.empty() || es.back().name != TABLE) return a;
    size_t n = 22;
    for (uint16_t l : es.back().lengths) n += 3 + l;
    return a.substr(0, a.size() - n);
}

inline std::vector<std::string> entry_names(const std::vector<Entry> &es) {
    std::vector<std::string> n;
    for (const Entry &e : es) n.push_back(e.name);
    return n;
}

} // namespace scen
