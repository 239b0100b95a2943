// The corruption sweep: a small self-extracting archive made by the add
// command (LZE and stored blocks, several files, one read-only, one without
// a point, one empty) is damaged in every way a single byte can damage it
// and cut at every length, and each damaged copy goes through test, view and
// extract. Every run must end by itself, without a sanitizer report, with a
// status of the closing table and its message, write nothing but regular
// files into its own scratch folder, and leave the folder around it as it
// was. Inside the stub only a sample of positions is damaged: its bytes mean
// nothing to the readers except where they would form the signature.
#include "spawn_run.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <thread>

using namespace scen;

namespace {

const char *message(int code) {
    switch (code) {
    case 0: return "Everything went O.k.";
    case 3: return "Error(03): Cannot create file.";
    case 5: return "Error(05): Unknown format or damaged file.";
    case 6: return "Error(06): No files found.";
    }
    return nullptr;
}

struct Case {
    std::string what;
    Bytes archive;
    // Exact statuses (test, view, extract) where the damage decides them; -1
    // where any status of the table will do.
    int want[3] = {-1, -1, -1};
};

struct Outcome {
    int code[3] = {-1, -1, -1};
    std::string problem;   // empty when the case held
};

const char *const commands[3] = {"t", "v", "x"};

// One worker's scratch space: root/ holds the archive and the folder work/
// that the commands run in; logs/ (beside root) takes their output.
struct Slot {
    TempDir base;
    fs::path root, work, logs, archive;
    Slot() : root(base / "root"), work(root / "work"), logs(base / "logs"), archive(root / "SFX.EXE") {
        fs::create_directories(work);
        fs::create_directories(logs);
    }
};

void clear(const fs::path &dir) {
    for (auto &e : fs::directory_iterator(dir)) fs::remove_all(e.path());
}

// What is wrong with the folders after a run, or "".
std::string check_folders(const Slot &s, const Bytes &archive) {
    std::string bad;
    for (auto &e : fs::directory_iterator(s.root)) {
        std::string n = e.path().filename().string();
        if (n != "work" && n != "SFX.EXE") bad += " wrote " + n + " beside the scratch folder;";
    }
    if (get_file(s.archive) != archive) bad += " changed the archive;";
    for (auto &e : fs::directory_iterator(s.work))
        if (e.is_symlink() || !e.is_regular_file()) bad += " made " + e.path().filename().string() + ", not a file;";
    return bad;
}

Outcome run_case(Slot &s, const Case &c) {
    Outcome o;
    put_file(s.archive, c.archive);
    clear(s.work);
    SpawnOpts opts;
    opts.logs = s.logs;
    for (int k = 0; k < 3; ++k) {
        Result r = spawn_run(s.work, {commands[k], "../SFX.EXE", "*.*"}, opts);
        o.code[k] = r.code;
        std::string tag = std::string(" ") + commands[k] + ": ";
        ::testing::AssertionResult ok = sane(r);
        if (!ok) {
            o.problem += tag + ok.message();
            continue;
        }
        const char *msg = message(r.code);
        bool allowed = r.code == 0 || r.code == 5 || r.code == 6 || (k == 2 && r.code == 3);
        if (!allowed || !msg) o.problem += tag + "status " + std::to_string(r.code) + ";";
        else if (r.err.find(msg) == Bytes::npos) o.problem += tag + "no closing message;";
        if (c.want[k] >= 0 && r.code != c.want[k])
            o.problem += tag + "status " + std::to_string(r.code) + ", want " + std::to_string(c.want[k]) + ";";
        if (k == 2 && r.code == 3) {
            // Only a name in the way explains it: the last file begun is one
            // that this run extracted before, read-only.
            std::vector<std::string> begun = lines_with(r.err, "Decompressing ");
            std::string name = begun.empty() ? "" : begun.back().substr(14, 12);
            name.erase(name.find_last_not_of(' ') + 1);
            struct stat st;
            if (name.empty() || lstat((s.work / name).c_str(), &st) != 0 || (st.st_mode & 0200))
                o.problem += tag + "status 3 without a read-only file in the way ('" + name + "');";
        }
        if (k < 2 && !fs::is_empty(s.work)) o.problem += tag + "wrote into the folder;";
        o.problem += check_folders(s, c.archive);
    }
    return o;
}

TEST(CorruptionSweep, EveryByteAndEveryCut) {
    // The reference archive, as the add command makes it.
    TempDir src;
    Bytes text;
    for (int i = 0; text.size() < 120; ++i) text += "packed text " + std::to_string(i % 3) + " ";
    // A read-only file first: a name turned into a later one's ('A' + 1)
    // puts it in that file's way.
    put_file(src / "A.TXT", "read");
    chmod((src / "A.TXT").c_str(), 0444);
    put_file(src / "B.TXT", text);
    put_file(src / "C.BIN", Bytes("\x01\xfe\x7f\x80\x00\x10", 6));
    put_file(src / "EMPTY", "");
    const std::vector<std::string> names = {"A.TXT", "B.TXT", "C.BIN", "EMPTY"};
    for (const std::string &n : names) set_mtime(src / n, 2024, 5, 6, 7, 8, 10);
    Result made = run(src.path, {"a", "SFX.EXE", "A.TXT", "B.TXT", "C.BIN", "EMPTY"});
    ASSERT_EQ(made.code, 0) << made.err;
    Bytes ref = get_file(src / "SFX.EXE");
    const size_t sig = ref.find("Zorax by Q.W.S.");
    ASSERT_NE(sig, Bytes::npos);
    ASSERT_GE(sig, 129u);
    std::vector<Entry> es = parse(ref, sig);
    std::vector<std::string> with_table = names;
    with_table.push_back(TABLE);
    ASSERT_EQ(entry_names(es), with_table);
    // The sweep is of the records and chains: the archive as another writer
    // (or a run cut short before its names table) leaves it, which every
    // reader takes as it is. Damaged tables are the fuzz target's.
    ref.resize(ref.size() - (22 + es.back().lengths[0] + 3));
    es.pop_back();
    ASSERT_EQ(es[0].attr & 1, 1);
    ASSERT_EQ(es[1].methods, std::vector<uint8_t>{1});
    ASSERT_EQ(es[2].methods, std::vector<uint8_t>{0});
    ASSERT_LT(ref.size() - sig, 300u) << "keep the archive small: the sweep runs every byte of it";

    // Where a whole number of entries ends: cuts there leave a sound archive.
    std::vector<size_t> ends = {sig + 18};
    for (const Entry &e : es) {
        size_t at = ends.back() + 22;
        for (uint16_t l : e.lengths) at += 3 + l;
        ends.push_back(at);
    }
    ASSERT_EQ(ends.back(), ref.size());

    // Every position from a little before the signature on; in the stub, a
    // sample.
    auto swept = [&](size_t i) { return i + 16 >= sig || i % 256 == 0; };
    std::vector<Case> cases;
    Case whole{"unchanged", ref, {0, 0, 0}};
    cases.push_back(whole);
    for (size_t i = 0; i < ref.size(); ++i) {
        if (!swept(i)) continue;
        const uint8_t orig = uint8_t(ref[i]);
        std::vector<uint8_t> values;
        for (uint8_t v : {uint8_t(orig + 1), uint8_t(0x00), uint8_t(0xFF), uint8_t(0x02)})
            if (v != orig && std::find(values.begin(), values.end(), v) == values.end()) values.push_back(v);
        for (uint8_t v : values) {
            Case c{"byte " + std::to_string(i) + " = " + std::to_string(v), ref};
            c.archive[i] = char(v);
            cases.push_back(c);
        }
    }
    for (size_t n = 0; n < ref.size(); ++n) {
        if (!swept(n)) continue;
        Case c{"cut at " + std::to_string(n), ref.substr(0, n)};
        auto at = std::find(ends.begin(), ends.end(), n);
        if (at == ends.end()) {
            c.want[0] = c.want[1] = c.want[2] = 5;
        } else if (at == ends.begin()) {
            // The header alone: nothing to test or extract; the view still
            // has its stub row.
            c.want[0] = 6, c.want[1] = 0, c.want[2] = 6;
        } else {
            c.want[0] = c.want[1] = c.want[2] = 0;
        }
        cases.push_back(c);
    }

    std::vector<Outcome> outcomes(cases.size());
    std::atomic<size_t> next{0};
    unsigned workers = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w)
        pool.emplace_back([&] {
            Slot slot;
            for (size_t i; (i = next++) < cases.size();) outcomes[i] = run_case(slot, cases[i]);
        });
    for (std::thread &t : pool) t.join();

    std::map<int, int> seen[3];
    int failures = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        for (int k = 0; k < 3; ++k) ++seen[k][outcomes[i].code[k]];
        if (!outcomes[i].problem.empty() && ++failures <= 20)
            ADD_FAILURE() << cases[i].what << ":" << outcomes[i].problem;
    }
    EXPECT_EQ(failures, 0);
    std::string summary = std::to_string(cases.size()) + " archives (" + std::to_string(ref.size()) +
                          " bytes, stub " + std::to_string(sig) + "), " + std::to_string(3 * cases.size()) +
                          " runs; statuses";
    for (int k = 0; k < 3; ++k) {
        summary += std::string(" ") + commands[k] + ":";
        for (auto &[code, n] : seen[k]) summary += " " + std::to_string(code) + "x" + std::to_string(n);
    }
    std::cout << "[ sweep    ] " << summary << "\n";
    RecordProperty("sweep", summary);
}

} // namespace
