// The POSIX file layer's rules for names in the way of a new file, for names
// typed in another case, for files that are not regular, for running out of
// handles, for the writer's lock, and for the attributes the search gives.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "contract/dos_forms.h"
#include "contract/platform.h"

namespace {

struct TempCwd {
    std::string dir, old;
    TempCwd() {
        dir = testing::TempDir() + "files-XXXXXX";
        EXPECT_TRUE(mkdtemp(dir.data()));
        char buf[4096];
        old = getcwd(buf, sizeof buf);
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~TempCwd() { EXPECT_EQ(chdir(old.c_str()), 0); }
};

std::string slurp(const std::string &p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(PosixFiles, CreateNeverWritesThroughALinkInTheWay) {
    TempCwd t;
    ASSERT_EQ(mkdir("elsewhere", 0755), 0);
    std::ofstream("elsewhere/hard") << "keep";
    std::ofstream("elsewhere/soft") << "keep";
    ASSERT_EQ(link("elsewhere/hard", "HARD.TXT"), 0);
    ASSERT_EQ(symlink("elsewhere/soft", "SOFT.TXT"), 0);
    for (const char *name : {"HARD.TXT", "SOFT.TXT"}) {
        pfile f = file_create(name, 32);
        ASSERT_NE(f, PF_BAD) << name;
        EXPECT_EQ(file_write(f, "new", 3), 3);
        file_close(f);
        EXPECT_EQ(slurp(name), "new") << name;
    }
    EXPECT_EQ(slurp("elsewhere/hard"), "keep");
    EXPECT_EQ(slurp("elsewhere/soft"), "keep");
    struct stat st;
    ASSERT_EQ(lstat("SOFT.TXT", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(PosixFiles, ReadOnlyFileIsNotReplacedAndNewOneGetsTheAttribute) {
    TempCwd t;
    pfile f = file_create("ro.txt", 1 | 32);
    ASSERT_NE(f, PF_BAD);
    EXPECT_EQ(file_write(f, "x", 1), 1);   // the handle writes although the file is read-only
    file_close(f);
    struct stat st;
    ASSERT_EQ(stat("ro.txt", &st), 0);
    EXPECT_FALSE(st.st_mode & S_IWUSR);
    EXPECT_EQ(file_create("ro.txt", 32), PF_BAD);
    EXPECT_EQ(slurp("ro.txt"), "x");
}

TEST(PosixFiles, AppendFollowsTheNameTheUserGave) {
    TempCwd t;
    std::ofstream("real.zrx") << "AB";
    ASSERT_EQ(symlink("real.zrx", "LINK.ZRX"), 0);
    pfile f = file_open_append("link.zrx");
    ASSERT_NE(f, PF_BAD);
    EXPECT_EQ(file_write(f, "C", 1), 1);
    file_close(f);
    EXPECT_EQ(slurp("real.zrx"), "ABC");
}

TEST(PosixFiles, NamesResolveWithoutRegardToCaseExactFirst) {
    TempCwd t;
    ASSERT_EQ(mkdir("Docs", 0755), 0);
    std::ofstream("Docs/Read.Me") << "1";
    std::ofstream("Docs/READ.ME") << "2";
    pfile a = file_open_read("DOCS/READ.ME");
    pfile b = file_open_read("docs/read.me");
    ASSERT_NE(a, PF_BAD);
    ASSERT_NE(b, PF_BAD);
    char c = 0;
    EXPECT_EQ(file_read(a, &c, 1), 1);
    EXPECT_EQ(c, '2');   // the exact spelling wins
    EXPECT_TRUE(file_same(b, "Docs/Read.Me") || file_same(b, "Docs/READ.ME"));
    file_close(a);
    file_close(b);
}

TEST(PosixFiles, NamesStayFoundAsTheFolderChanges) {
    TempCwd t;
    std::ofstream("Old.Txt") << "1";
    pfile f = file_open_read("OLD.TXT");   // the folder's names are read now
    ASSERT_NE(f, PF_BAD);
    file_close(f);
    // A file this process creates is found by its own name only, so names
    // that differ in case stay apart, also once the folder is read again.
    f = file_create("Made.Txt", 32);
    ASSERT_NE(f, PF_BAD);
    file_close(f);
    EXPECT_EQ(file_open_read("MADE.TXT"), PF_BAD);
    f = file_open_read("Made.Txt");
    EXPECT_NE(f, PF_BAD);
    file_close(f);
    // A name changed behind the process's back is found again.
    ASSERT_EQ(rename("Old.Txt", "oLD.tXT"), 0);
    f = file_open_read("OLD.TXT");
    EXPECT_NE(f, PF_BAD);
    file_close(f);
    EXPECT_EQ(file_open_read("MADE.TXT"), PF_BAD);
    // A deleted name is gone, and a new file takes the name as typed.
    EXPECT_EQ(file_delete("Made.Txt"), 0);
    EXPECT_EQ(file_open_read("MADE.TXT"), PF_BAD);
    f = file_create("MADE.TXT", 32);
    file_close(f);
    struct stat st;
    EXPECT_EQ(stat("MADE.TXT", &st), 0);
}

// Every kind of name in the way of an exclusive create, or of a replace:
// the name of a plain file, of a symbolic link (to a file, dangling, to a
// folder) and of a second hard link, each to a file outside the folder.
struct InTheWay {
    const char *name;
    void (*make)(const char *name);
};

const InTheWay in_the_way[] = {
    {"PLAIN.TXT", [](const char *n) { std::ofstream(n) << "plain"; }},
    {"SOFT.TXT", [](const char *n) { EXPECT_EQ(symlink("elsewhere/soft", n), 0); }},
    {"DANGLING.TXT", [](const char *n) { EXPECT_EQ(symlink("elsewhere/none", n), 0); }},
    {"FOLDER.TXT", [](const char *n) { EXPECT_EQ(symlink("elsewhere", n), 0); }},
    {"HARD.TXT", [](const char *n) { EXPECT_EQ(link("elsewhere/hard", n), 0); }},
};

void make_elsewhere() {
    ASSERT_EQ(mkdir("elsewhere", 0755), 0);
    std::ofstream("elsewhere/hard") << "keep";
    std::ofstream("elsewhere/soft") << "keep";
}

void expect_elsewhere_untouched() {
    EXPECT_EQ(slurp("elsewhere/hard"), "keep");
    EXPECT_EQ(slurp("elsewhere/soft"), "keep");
    struct stat st;
    EXPECT_NE(lstat("elsewhere/none", &st), 0) << "a dangling link was followed";
    EXPECT_NE(lstat("elsewhere/NEW", &st), 0);
}

// The names are all made before the layer first reads the folder: names
// that others add during a run are found in their own case only.
void make_all_in_the_way() {
    for (const InTheWay &w : in_the_way) w.make(w.name);
}

TEST(PosixFiles, CreateNewRefusesEveryNameInUse) {
    TempCwd t;
    make_elsewhere();
    make_all_in_the_way();
    for (const InTheWay &w : in_the_way) {
        struct stat before, after;
        ASSERT_EQ(lstat(w.name, &before), 0);
        EXPECT_EQ(file_create_new(w.name, 32), PF_BAD) << w.name;
        EXPECT_EQ(file_last_failure(), FILE_TAKEN) << w.name;
        // In another case, too: the name is taken whatever case spells it.
        std::string lower(w.name);
        for (char &c : lower) c = char(tolower(c));
        EXPECT_EQ(file_create_new(lower.c_str(), 32), PF_BAD) << lower;
        ASSERT_EQ(lstat(w.name, &after), 0);
        EXPECT_EQ(before.st_ino, after.st_ino) << w.name;
    }
    expect_elsewhere_untouched();
    EXPECT_EQ(slurp("PLAIN.TXT"), "plain");
    // A free name is made, with the read-only attribute where asked.
    pfile f = file_create_new("Fresh.Txt", 1 | 32);
    ASSERT_NE(f, PF_BAD);
    EXPECT_EQ(file_write(f, "new", 3), 3);
    file_close(f);
    EXPECT_EQ(slurp("Fresh.Txt"), "new");
    struct stat st;
    ASSERT_EQ(stat("Fresh.Txt", &st), 0);
    EXPECT_FALSE(st.st_mode & S_IWUSR);
    // Its own name is taken; names this run made are not folded, so a twin
    // in another case is a file of its own.
    EXPECT_EQ(file_create_new("Fresh.Txt", 32), PF_BAD);
}

TEST(PosixFiles, ReplaceTakesTheNameAndLeavesWhatItLedTo) {
    TempCwd t;
    make_elsewhere();
    make_all_in_the_way();
    for (const InTheWay &w : in_the_way) {
        SCOPED_TRACE(w.name);
        pfile made = file_create_new("done.tmp", 32);
        ASSERT_NE(made, PF_BAD);
        EXPECT_EQ(file_write(made, "complete", 8), 8);
        file_close(made);
        std::string lower(w.name);
        for (char &c : lower) c = char(tolower(c));
        // Named in another case, the existing name is the one replaced.
        ASSERT_EQ(file_replace("done.tmp", lower.c_str()), 0);
        struct stat st;
        EXPECT_NE(lstat("done.tmp", &st), 0) << "the temporary name stays";
        ASSERT_EQ(lstat(w.name, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(slurp(w.name), "complete");
        EXPECT_NE(lstat(lower.c_str(), &st), 0) << "a second name appeared";
    }
    expect_elsewhere_untouched();
    // A read-only file or a folder is not replaced, and the new file stays
    // where it was.
    std::ofstream("ro.txt") << "ro";
    ASSERT_EQ(chmod("ro.txt", 0444), 0);
    ASSERT_EQ(mkdir("dir.txt", 0755), 0);
    pfile made = file_create_new("done.tmp", 32);
    EXPECT_EQ(file_write(made, "complete", 8), 8);
    file_close(made);
    EXPECT_EQ(file_replace("done.tmp", "ro.txt"), -1);
    EXPECT_EQ(file_last_failure(), FILE_REFUSED);
    EXPECT_EQ(file_replace("done.tmp", "dir.txt"), -1);
    EXPECT_EQ(file_last_failure(), FILE_NOT_REGULAR);
    EXPECT_EQ(slurp("ro.txt"), "ro");
    EXPECT_EQ(slurp("done.tmp"), "complete");
    // A new name is simply taken.
    ASSERT_EQ(file_replace("done.tmp", "New.Txt"), 0);
    pfile f = file_open_read("New.Txt");
    EXPECT_NE(f, PF_BAD);
    file_close(f);
}

TEST(PosixFiles, CreateReplacesWhatIsInTheWay) {
    TempCwd t;
    make_elsewhere();
    for (const InTheWay &w : in_the_way) {
        w.make(w.name);
        pfile f = file_create(w.name, 32);
        ASSERT_NE(f, PF_BAD) << w.name;
        EXPECT_EQ(file_write(f, "new", 3), 3);
        file_close(f);
        struct stat st;
        ASSERT_EQ(lstat(w.name, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1) << w.name;
        EXPECT_EQ(slurp(w.name), "new") << w.name;
    }
    expect_elsewhere_untouched();
    // A plain file in the way is replaced by a new one as well.
    std::ofstream("sole.txt") << "old contents";
    struct stat before, after;
    ASSERT_EQ(stat("sole.txt", &before), 0);
    pfile f = file_create("sole.txt", 32);
    ASSERT_NE(f, PF_BAD);
    EXPECT_EQ(file_write(f, "new", 3), 3);
    file_close(f);
    EXPECT_EQ(slurp("sole.txt"), "new");
    ASSERT_EQ(stat("sole.txt", &after), 0);
    EXPECT_EQ(after.st_nlink, 1u);
}

// A folder, a FIFO (with no writer or reader at the other end), a device and
// a link to a FIFO are refused at once by every open and by create, and
// are left as they were. A hang here is the fault: the alarm ends the test.
TEST(PosixFiles, WhatIsNoRegularFileIsRefusedAtOnce) {
    TempCwd t;
    ASSERT_EQ(mkdir("folder", 0755), 0);
    ASSERT_EQ(mkfifo("fifo", 0644), 0);
    ASSERT_EQ(symlink("fifo", "tofifo"), 0);
    alarm(20);
    for (const char *name : {"folder", "FIFO", "tofifo", "/dev/null"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(file_open_read(name), PF_BAD);
        EXPECT_EQ(file_last_failure(), FILE_NOT_REGULAR);
        EXPECT_EQ(file_open_append(name), PF_BAD);
        EXPECT_EQ(file_last_failure(), FILE_NOT_REGULAR);
        if (std::string(name) == "tofifo") continue;   // a link is replaced, not followed
        EXPECT_EQ(file_create(name, 32), PF_BAD);
        EXPECT_EQ(file_last_failure(), FILE_NOT_REGULAR);
    }
    alarm(0);
    struct stat st;
    ASSERT_EQ(stat("fifo", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // The failures that are not about the kind of file.
    EXPECT_EQ(file_open_read("absent.txt"), PF_BAD);
    EXPECT_EQ(file_last_failure(), FILE_ABSENT);
    EXPECT_EQ(file_create("nofolder/new.txt", 32), PF_BAD);
    EXPECT_EQ(file_last_failure(), FILE_ABSENT);
}

// With every descriptor in use, a name that needs its folder read (another
// case) and a name that needs none fail as a want of handles, not as a
// missing or refused file; once handles are back, the folder's names are
// found again (the failed read was not taken for an empty folder).
TEST(PosixFiles, NoHandlesLeftIsToldApart) {
    TempCwd t;
    std::ofstream("Mixed.Txt") << "m";
    ASSERT_EQ(mkdir("Sub", 0755), 0);
    std::ofstream("Sub/Inner.Txt") << "i";
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    int lowest = open("/dev/null", O_RDONLY);
    ASSERT_GE(lowest, 0);
    close(lowest);
    struct rlimit tight = {rlim_t(lowest), old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    pfile (*const calls[])() = {
        [] { return file_open_read("MIXED.TXT"); },        // found by reading the folder
        [] { return file_open_read("Mixed.Txt"); },        // the exact name
        [] { return file_create("MIXED.TXT", 32); },
        [] { return file_create("sub/new.txt", 32); },
        [] { return file_open_append("SUB/INNER.TXT"); },
    };
    const int n = int(sizeof calls / sizeof calls[0]);
    pfile got[n];
    FileFailure why[n];
    for (int i = 0; i < n; ++i) {
        got[i] = calls[i]();
        why[i] = file_last_failure();
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(got[i], PF_BAD) << i;
        EXPECT_EQ(why[i], FILE_NO_HANDLES) << i;
    }
    EXPECT_EQ(slurp("Mixed.Txt"), "m");
    struct stat st;
    EXPECT_NE(stat("Sub/new.txt", &st), 0);
    EXPECT_NE(stat("MIXED.TXT", &st), 0) << "a second file under another case";
    pfile f = file_open_read("SUB/INNER.TXT");
    EXPECT_NE(f, PF_BAD);
    file_close(f);
    f = file_open_read("mixed.txt");
    EXPECT_NE(f, PF_BAD);
    file_close(f);
}

// The writer's lock: a second writer (another open of the same file) waits
// for the first and gets the lock when it closes; while the first keeps it,
// the second is refused. Reading needs no lock.
TEST(PosixFiles, OneWriterAtATime) {
    TempCwd t;
    std::ofstream("arc.zrx") << "AB";
    pfile first = file_open_append("arc.zrx");
    ASSERT_NE(first, PF_BAD);
    ASSERT_EQ(file_lock(first), 0);
    pfile reader = file_open_read("ARC.ZRX");
    EXPECT_NE(reader, PF_BAD);
    file_close(reader);
    pfile second = file_open_append("ARC.ZRX");
    ASSERT_NE(second, PF_BAD);
    EXPECT_EQ(file_lock(second), -1);
    std::thread done([first] {
        usleep(300 * 1000);
        file_close(first);
    });
    EXPECT_EQ(file_lock(second), 0);
    done.join();
    file_close(second);
}

// A dot-file is hidden, a file its owner cannot write is read-only, and
// every file has the archive bit; a mask without the hidden bit passes the
// dot-files over. Names and modes come from a seeded generator.
TEST(PosixFiles, SearchGivesDotFilesTheHiddenAttribute) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        TempCwd t;
        std::mt19937 rng(seed);
        std::map<std::string, uint8_t> want;   // by name
        for (int i = 0; i < 12; ++i) {
            std::string name = rng() % 2 ? "." : "";
            int len = 1 + int(rng() % 6);
            for (int k = 0; k < len; ++k) name += "ab.c_1"[rng() % 6];
            if (name == "." || name == ".." || want.count(name)) continue;
            bool read_only = rng() % 3 == 0;
            { std::ofstream(name) << name; }
            ASSERT_EQ(chmod(name.c_str(), read_only ? 0444 : 0644), 0);
            want[name] = uint8_t(ATTR_ARCHIVE | (read_only ? ATTR_READONLY : 0) | (name[0] == '.' ? ATTR_HIDDEN : 0));
        }
        for (uint8_t mask : {uint8_t(39), uint8_t(39 & ~ATTR_HIDDEN)}) {
            std::map<std::string, uint8_t> got, expected;
            for (const auto &[name, attr] : want)
                if (!(attr & ATTR_HIDDEN & ~mask)) expected[name] = attr;
            const char *all[] = {"*.*"};
            FindData fd;
            for (bool more = find_first(all, 1, mask, &fd); more; more = find_next(&fd)) got[fd.path] = fd.attr;
            find_close();
            EXPECT_EQ(got, expected) << "seed " << seed << ", mask " << int(mask);
        }
    }
}

} // namespace
