// The POSIX file layer's rules for names in the way of a new file, and for
// names typed in another case.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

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

} // namespace
