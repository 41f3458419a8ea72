// kvarn-cli as a new user meets it: the gzipped TAR under the name asked
// for, a folder given without -r, totals past 4 GiB, control characters from
// archives, and updates that keep the archive's mode, its link, its bytes on
// a full disk, and leave no temporary file behind; add -r over FIFOs and
// link loops. The real tools (tar, gzip, unzip) are the reference.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>

#include "support/TestSupport.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string out, err;
};

bool Contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

class CliMendsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Sh("mkdir -p tree/sub && printf hello > f.txt && printf one > tree/a.txt"
                     " && printf two > tree/sub/b.txt"),
                  0);
    }
    int Sh(const std::string &command, std::string *out = nullptr) {
        return testsupport::Run("cd " + ShellQuote(dir_.path()) + " && " + command, out);
    }
    std::string CliPath() const { return ShellQuote(BinDir() + "/kvarn-cli"); }
    // prefix: shell words run before kvarn-cli in the same shell (ulimit, trap).
    Outcome Cli(const std::string &args, const std::string &prefix = "") {
        Outcome o;
        o.status = Sh(prefix + CliPath() + " " + args + " </dev/null 2>.stderr", &o.out);
        const auto e = ReadBytes(dir_.file(".stderr"));
        o.err.assign(e.begin(), e.end());
        return o;
    }
    std::string Text(const std::string &name) {
        const auto b = ReadBytes(dir_.file(name));
        return std::string(b.begin(), b.end());
    }
    unsigned Mode(const std::string &name) {
        struct stat st {};
        EXPECT_EQ(stat(dir_.file(name).c_str(), &st), 0) << name;
        return st.st_mode & 07777;
    }
    // Temporary files of ours left in the folder.
    std::vector<std::string> Leftovers(const std::string &folder) {
        std::vector<std::string> left;
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(folder, ec)) {
            const std::string n = e.path().filename().string();
            if (n.ends_with(".tmp") || n.starts_with(".kvarn-move") || n.starts_with(".kvarn-gz"))
                left.push_back(n);
        }
        return left;
    }
    TempDir dir_;
};

TEST_F(CliMendsTest, GzippedTarIsWrittenUnderTheNameAskedFor) {
    ASSERT_TRUE(HaveTool("tar") && HaveTool("gzip"));
    const struct {
        const char *options, *archive;
    } cases[] = {{"-t tgz", "x.tgz"}, {"", "x.tar.gz"}, {"-t tgz", "x.taz"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.archive);
        const Outcome o = Cli(std::string("add ") + c.options + " " + c.archive + " f.txt");
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_FALSE(fs::exists(dir_.file(std::string(c.archive) + ".gz")));
        std::string listed;
        EXPECT_EQ(Sh(std::string("tar tzf ") + c.archive, &listed), 0);
        EXPECT_EQ(listed, "f.txt\n");
        EXPECT_TRUE(Leftovers(dir_.path()).empty());
        // Adding to it is refused in so many words, and it stays as it was.
        const Outcome again = Cli(std::string("add ") + c.archive + " tree/a.txt");
        EXPECT_EQ(again.status, 2);
        // (a name that does not say TAR meets the gzip file's own refusal)
        EXPECT_TRUE(Contains(again.err, "a compressed TAR cannot be added to") ||
                    Contains(again.err, "holds x.tar, not a.txt: a gzip file holds one file"))
            << again.err;
        EXPECT_EQ(Sh(std::string("tar tzf ") + c.archive, &listed), 0);
        EXPECT_EQ(listed, "f.txt\n");
    }
}

TEST_F(CliMendsTest, GzipIsWrittenUnderTheNameAskedForAndNothingElseIsTouched) {
    ASSERT_TRUE(HaveTool("gzip"));
    // A .gz named after the source is someone else's file: it stays as it was.
    ASSERT_EQ(Sh("printf theirs > f.txt.gz && cp f.txt kept.txt"), 0);
    const struct {
        const char *args, *archive;
    } cases[] = {{"-t gz mine.gz f.txt", "mine.gz"}, {"x.gz tree/a.txt", "x.gz"}, {"-m moved.gz kept.txt", "moved.gz"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome o = Cli(std::string("add -q ") + c.args);
        EXPECT_EQ(o.status, 0) << o.err;
        std::string back;
        EXPECT_EQ(Sh(std::string("gzip -dc ") + c.archive, &back), 0);
        EXPECT_EQ(back, c.archive == std::string("x.gz") ? "one" : "hello");
        EXPECT_TRUE(Leftovers(dir_.path()).empty());
    }
    EXPECT_EQ(Text("f.txt.gz"), "theirs");
    // The gzip file of a file takes that file again; another file, or a
    // gzipped TAR under any name, is not put in its place.
    ASSERT_EQ(Sh("printf changed > f.txt && tar czf t.taz tree"), 0);
    EXPECT_EQ(Cli("add -q mine.gz f.txt").status, 0);
    std::string back;
    EXPECT_EQ(Sh("gzip -dc mine.gz", &back), 0);
    EXPECT_EQ(back, "changed");
    for (const char *args : {"mine.gz tree/a.txt", "-t gz t.taz tree/a.txt"}) {
        SCOPED_TRACE(args);
        const Outcome o = Cli(std::string("add ") + args);
        EXPECT_EQ(o.status, 2);
        EXPECT_TRUE(Contains(o.err, "a gzip file holds one file")) << o.err;
    }
    EXPECT_EQ(Sh("gzip -dc mine.gz", &back), 0);
    EXPECT_EQ(back, "changed");
    EXPECT_EQ(Sh("tar tzf t.taz >/dev/null"), 0);
    EXPECT_FALSE(fs::exists(dir_.file("kept.txt")));
    EXPECT_FALSE(fs::exists(dir_.file("tree/a.txt.gz")));
    // Several files, a wildcard or a folder cannot go in one gzip file.
    for (const char *args : {"two.gz f.txt tree/a.txt", "two.gz '*.txt'", "two.gz tree"}) {
        SCOPED_TRACE(args);
        const Outcome o = Cli(std::string("add ") + args);
        EXPECT_EQ(o.status, 2);
        EXPECT_TRUE(Contains(o.err, "a gzip file holds one file")) << o.err;
        EXPECT_FALSE(fs::exists(dir_.file("two.gz")));
    }
    EXPECT_TRUE(Leftovers(dir_.path()).empty());
}

TEST_F(CliMendsTest, EmptyTarIsAnEmptyArchive) {
    // What tar writes for no files: its end-of-archive zeros alone.
    ASSERT_EQ(Sh("tar cf empty.tar -T /dev/null && tar tf empty.tar"), 0);
    ASSERT_EQ(ReadBytes(dir_.file("empty.tar")).size(), 10240u);
    for (const char *command : {"list", "test", "extract -d out"}) {
        SCOPED_TRACE(command);
        const Outcome o = Cli(std::string(command) + " empty.tar");
        EXPECT_EQ(o.status, 0) << o.out << o.err;
        EXPECT_FALSE(Contains(o.err, "Unknown file type")) << o.err;
    }
    EXPECT_TRUE(Contains(Cli("list empty.tar").out, "0 files, 0 bytes"));
}

TEST_F(CliMendsTest, SmallAndEmptyCompressFilesAreOneEntryUnderTheirOwnName) {
    // compress writes its 3-byte header alone for an empty file and a few
    // bytes more for a short one: uncompress accepts both.
    ASSERT_EQ(Sh("compress -f -c < /dev/null > empty.Z && printf 'tiny\\n' > t && "
                 "compress -c t > tiny.txt.Z && uncompress -c empty.Z < /dev/null"),
              0);
    ASSERT_EQ(ReadBytes(dir_.file("empty.Z")).size(), 3u);
    for (const char *command : {"list", "test", "extract -d out"}) {
        for (const char *file : {"empty.Z", "tiny.txt.Z"}) {
            SCOPED_TRACE(std::string(command) + " " + file);
            const Outcome o = Cli(std::string(command) + " " + file);
            EXPECT_EQ(o.status, 0) << o.out << o.err;
        }
    }
    EXPECT_TRUE(Contains(Cli("list tiny.txt.Z").out, "tiny.txt ")) << Cli("list tiny.txt.Z").out;
    EXPECT_TRUE(Contains(Cli("list tiny.txt.Z").out, "1 file, 5 bytes"));
    ASSERT_TRUE(fs::exists(dir_.file("out/empty")));
    EXPECT_EQ(ReadBytes(dir_.file("out/empty")).size(), 0u);
    EXPECT_EQ(ReadBytes(dir_.file("out/tiny.txt")), ReadBytes(dir_.file("t")));
}

TEST_F(CliMendsTest, TextWithSeveralEncodedFilesListsAndExtractsEach) {
    ASSERT_EQ(Sh("seq 1 300 > a && printf 'second\\n' > b && "
                 "(uuencode a one.txt; echo '-- next --'; uuencode b two.txt) > both.uue"),
              0);
    const Outcome list = Cli("list both.uue");
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(Contains(list.out, "one.txt ")) << list.out;
    EXPECT_TRUE(Contains(list.out, "two.txt ")) << list.out;
    EXPECT_TRUE(Contains(list.out, "2 files, " + std::to_string(ReadBytes(dir_.file("a")).size() + 7) +
                                       " bytes"))
        << list.out;
    EXPECT_EQ(Cli("extract -d all both.uue").status, 0);
    EXPECT_EQ(ReadBytes(dir_.file("all/one.txt")), ReadBytes(dir_.file("a")));
    EXPECT_EQ(ReadBytes(dir_.file("all/two.txt")), ReadBytes(dir_.file("b")));
    // Only the second asked for: the first is read through, not written.
    EXPECT_EQ(Cli("extract -d some both.uue two.txt").status, 0);
    EXPECT_FALSE(fs::exists(dir_.file("some/one.txt")));
    EXPECT_EQ(ReadBytes(dir_.file("some/two.txt")), ReadBytes(dir_.file("b")));
}

TEST_F(CliMendsTest, TarPermissionsComeBack) {
    // A script stays runnable and a read-only file read-only; set-id bits
    // are never restored. The test's umask is fixed for the check.
    ASSERT_EQ(Sh("mkdir -p p && printf '#!/bin/sh\\n' > p/run.sh && printf r > p/ro.txt && "
                 "printf s > p/suid && chmod 755 p/run.sh && chmod 444 p/ro.txt && chmod 4755 p/suid && "
                 "tar cf p.tar p && tar czf p.tgz p"),
              0);
    const mode_t old = umask(022);
    for (const char *archive : {"p.tar", "p.tgz"}) {
        SCOPED_TRACE(archive);
        const std::string out = std::string("out-") + archive;
        EXPECT_EQ(Cli("extract -d " + out + " " + archive).status, 0);
        const auto perms = [&](const char *name) {
            return fs::status(dir_.file(out + "/p/" + name)).permissions();
        };
        EXPECT_EQ(perms("run.sh"), static_cast<fs::perms>(0755));
        EXPECT_EQ(perms("ro.txt"), static_cast<fs::perms>(0444));
        EXPECT_EQ(perms("suid"), static_cast<fs::perms>(0755));
    }
    umask(old);
}

TEST_F(CliMendsTest, FolderWithoutRecurseIsSaidAndNothingIsWritten) {
    // Without -r only a folder's own files are added; one that holds only
    // subfolders gives nothing, and the user is told why.
    ASSERT_EQ(Sh("mkdir -p deep/inner && printf x > deep/inner/f.txt"), 0);
    const Outcome o = Cli("add new.zip deep");
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(Contains(o.err, "deep is a folder: use -r to add what it holds")) << o.err;
    EXPECT_FALSE(Contains(o.out, "nothing to add")) << o.out;
    EXPECT_FALSE(fs::exists(dir_.file("new.zip")));
    EXPECT_EQ(Cli("add -r new.zip deep").status, 0);
}

TEST_F(CliMendsTest, TotalsPastFourGigabytes) {
    ASSERT_EQ(Sh("python3 " + ShellQuote(TestDataDir() + "/make_hostile.py") + " ."), 0);
    const Outcome table = Cli("list big5.zip");
    EXPECT_TRUE(Contains(table.out, "5 files, 5368709120 bytes")) << table.out;
    const Outcome json = Cli("list --json big5.zip");
    EXPECT_TRUE(Contains(json.out, "\"size\": 5368709120")) << json.out;
    std::string reference;
    Sh("unzip -l big5.zip | tail -1", &reference);
    EXPECT_TRUE(Contains(reference, "5368709120"));
}

TEST_F(CliMendsTest, ControlCharactersFromArchivesNeverReachTheTerminal) {
    ASSERT_EQ(Sh("python3 " + ShellQuote(TestDataDir() + "/make_hostile.py") + " ."), 0);
    for (const char *command : {"list", "test", "extract -d out", "comment"}) {
        SCOPED_TRACE(command);
        const Outcome o = Cli(std::string(command) + " controls.zip");
        const std::string all = o.out + o.err;
        EXPECT_FALSE(Contains(all, "\xc2\x9b")) << "C1 CSI passed";
        EXPECT_FALSE(Contains(all, "\x1b")) << "ESC passed";
        EXPECT_FALSE(Contains(all, "\x07")) << "BEL passed";
    }
    EXPECT_TRUE(Contains(Cli("comment controls.zip").out, "line one\n?[2J?]0;owned?end"));
    const Outcome json = Cli("list --json controls.zip");
    EXPECT_TRUE(Contains(json.out, "a\\u009b2Jb.txt")) << json.out;
    EXPECT_TRUE(Contains(json.out, "\\u001b[2J")) << json.out;
}

TEST_F(CliMendsTest, UpdatesKeepModeAndFollowTheLink) {
    // Every writer: the archive keeps its mode, a link to it stays a link and
    // the file it leads to is the one updated.
    const struct {
        const char *archive, *create, *update, *check;
    } cases[] = {
        {"a.zip", "add a.zip f.txt", "add a.zip tree/a.txt", "unzip -l real.a.zip"},
        {"a.lzh", "add a.lzh f.txt", "add a.lzh tree/a.txt", "lhasa l real.a.lzh"},
        {"a.tar", "add a.tar f.txt", "add a.tar tree/a.txt", "tar tf real.a.tar"},
        {"c.zip", "add c.zip f.txt", "comment c.zip --set new", "unzip -z real.c.zip"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.update);
        ASSERT_EQ(Cli(c.create).status, 0);
        const std::string real = std::string("real.") + c.archive;
        ASSERT_EQ(Sh(std::string("mv ") + c.archive + " " + real + " && chmod 600 " + real +
                     " && ln -s " + real + " " + c.archive),
                  0);
        const Outcome o = Cli(c.update);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(fs::is_symlink(dir_.file(c.archive)));
        EXPECT_EQ(Mode(real), 0600u);
        std::string listed;
        EXPECT_EQ(Sh(c.check, &listed), 0);
        EXPECT_TRUE(Contains(listed, c.update[0] == 'c' ? "new" : "a.txt")) << listed;
        EXPECT_TRUE(Leftovers(dir_.path()).empty());
    }
}

TEST_F(CliMendsTest, CommentOnAFullDiskLeavesTheArchiveAsItWas) {
    // A file-size limit stands in for a full disk: the rewrite cannot grow
    // the archive past 64 KiB, and writing fails with the system's reason.
    ASSERT_EQ(Sh("head -c 50000 /dev/urandom > noise.bin && python3 -c "
                 "\"print('c' * 30000)\" > long.txt"),
              0);
    ASSERT_EQ(Cli("add -l 0 a.zip noise.bin -c old").status, 0);
    const auto before = ReadBytes(dir_.file("a.zip"));
    // sh counts the limit in 512-byte blocks: 128 of them are 64 KiB.
    const Outcome o = Cli("comment a.zip --from long.txt", "trap '' XFSZ; ulimit -f 128; ");
    EXPECT_NE(o.status, 0);
    EXPECT_TRUE(Contains(o.err, "File too large")) << o.err;
    EXPECT_EQ(ReadBytes(dir_.file("a.zip")), before);
    EXPECT_EQ(Sh("unzip -tqq a.zip >/dev/null"), 0);
    EXPECT_TRUE(Leftovers(dir_.path()).empty());
}

TEST_F(CliMendsTest, InterruptedAddLeavesNoTemporaryFile) {
    // A sparse 2 GiB file takes seconds to compress: the signal comes first.
    ASSERT_EQ(Sh("mkdir tmp && truncate -s 2G big.bin"), 0);
    for (const char *sig : {"INT", "TERM"}) {
        SCOPED_TRACE(sig);
        const Outcome o = Cli("add -l 9 a.zip big.bin",
                              std::string("TMPDIR=") + ShellQuote(dir_.file("tmp")) +
                                  " timeout -s " + sig + " 1 ");
        EXPECT_EQ(o.status, 124) << "not interrupted: " << o.err;   // timeout's own status
        EXPECT_TRUE(Leftovers(dir_.path()).empty());
        EXPECT_TRUE(Leftovers(dir_.file("tmp")).empty());
        EXPECT_FALSE(fs::exists(dir_.file("a.zip")));
    }
}

TEST_F(CliMendsTest, RecursiveAddSkipsFifosAndLinkLoopsAndItself) {
    ASSERT_EQ(Sh("mkfifo tree/pipe && ln -s . tree/self && ln -s .. tree/sub/up"), 0);
    const Outcome o = Cli("add -r tree/t.zip tree", "timeout 60 ");
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_TRUE(Contains(o.err, "tree/pipe: Error opening file (not a regular file")) << o.err;
    EXPECT_TRUE(Contains(o.err, "a link back to a folder above it")) << o.err;
    std::string listed;
    ASSERT_EQ(Sh("unzip -Z1 tree/t.zip | sort", &listed), 0);
    EXPECT_EQ(listed, "tree/a.txt\ntree/sub/b.txt\n");   // not the pipe, the loops or t.zip
}

} // namespace
