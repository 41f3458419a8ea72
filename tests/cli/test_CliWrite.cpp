// "kvarn-cli add", "delete", "comment" and "sfx" as a user runs them: stored
// names as zip -r stores them, levels, passwords, moves and exclusions
// checked with Info-ZIP and 7-Zip; updates that leave unchanged entries
// alone; deletes down to an empty archive; comments; self-extracting
// programs; exit statuses.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/TestSupport.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;

// Runs kvarn-cli's writing commands in a scratch folder and lets independent tools judge the
// archives they leave. Cli goes through Sh, which enters the folder first, and gathers exit
// status, standard output and standard error in one Outcome; Names and Tested then ask unzip and
// 7zz what the archive holds and whether it is intact. Googletest builds a new fixture, and so a
// new dir_ and source tree, for each test, but the steps inside one test build on each other, so
// their order matters.
struct Outcome {
    int status;
    std::string out, err;
};

class CliWriteTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running. The tree has a file at its top, a
    // subfolder with two extensions for wildcards and exclusions, and an empty folder, which can
    // only be stored as an entry of its own.
    void SetUp() override {
        ASSERT_TRUE(HaveTool("unzip"));
        ASSERT_TRUE(HaveTool("7zz"));
        ASSERT_EQ(Sh("mkdir -p tree/sub tree/empty && printf hello > tree/a.txt"
                     " && seq 1 20000 > tree/sub/n.txt && printf obj > tree/sub/b.o"
                     " && touch -d '2021-03-04 05:06:08' tree/a.txt tree/sub/n.txt tree/sub/b.o"),
                  0);
    }
    int Sh(const std::string &command, std::string *out = nullptr) {
        return testsupport::Run("cd " + ShellQuote(dir_.path()) + " && TZ=UTC0 " + command, out);
    }
    // The arguments reach the shell as they stand, so callers quote wildcards and empty strings
    // themselves. Input from /dev/null gives a prompt an end of file instead of a wait; standard
    // error takes the way over a file because Sh hands back standard output only.
    Outcome Cli(const std::string &args) {
        const std::string errFile = dir_.file(".stderr");
        Outcome o;
        o.status = Sh("KVARN_SFX_DIR=" + ShellQuote(dir_.file("stubs")) + " " +
                          ShellQuote(BinDir() + "/kvarn-cli") + " " + args + " </dev/null 2>" +
                          ShellQuote(errFile),
                      &o.out);
        const auto b = ReadBytes(errFile);
        o.err.assign(b.begin(), b.end());
        return o;
    }
    // The stored names, in order, as Info-ZIP lists them.
    std::string Names(const std::string &archive) {
        std::string out;
        // Sorting makes the result independent of the order inside the archive. Each newline
        // becomes a space, so an expected list ends in a space too.
        Sh("unzip -Z1 " + archive + " | sort | tr '\\n' ' '", &out);
        return out;
    }
    // True only if both tools accept the archive. Without a password neither gets a password
    // option; the password goes unquoted into the command, so it must be a plain shell word.
    bool Tested(const std::string &archive, const std::string &password = "") {
        const std::string p = password.empty() ? "" : " -P" + password, p7 = password.empty() ? "" : " -p" + password;
        return Sh("unzip -tq" + p + " " + archive + " >/dev/null") == 0 &&
               Sh("7zz t" + p7 + " " + archive + " >/dev/null") == 0;
    }
    TempDir dir_;
};

TEST_F(CliWriteTest, StoredNamesFollowTheArguments) {
    struct Case {
        const char *args;
        const char *names;
    } cases[] = {
        // Folders get entries of their own when they are empty.
        {"-r t.zip tree", "tree/a.txt tree/empty/ tree/sub/b.o tree/sub/n.txt "},
        {"t.zip tree", "tree/a.txt "},
        {"t.zip tree/sub/n.txt tree/a.txt", "tree/a.txt tree/sub/n.txt "},
        {"t.zip 'tree/sub/*.txt'", "tree/sub/n.txt "},
        {"-r -x '*.o' t.zip tree/sub", "tree/sub/n.txt "},
        {"-r t.zip DIR/tree/sub", "sub/b.o sub/n.txt "},
        {"t.zip DIR/tree/a.txt", "a.txt "},
        // Leading ".." steps are dropped from the names, as zip does.
        {"-r t.zip ../HERE/tree/sub", "HERE/tree/sub/b.o HERE/tree/sub/n.txt "},
    };
    // Puts the scratch folder's path for DIR and its last component for HERE, in the arguments and
    // the expected names alike. With a folder /tmp/x, "../HERE/tree/sub" becomes "../x/tree/sub"
    // and the names start with "x/tree/sub/".
    const auto fill = [this](std::string text) {
        const std::string here = fs::path(dir_.path()).filename().string();
        for (const auto &[key, value] : {std::pair{std::string("DIR"), dir_.path()}, std::pair{std::string("HERE"), here}})
            for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
        return text;
    };
    for (const Case &c : cases) {
        const std::string args = fill(c.args);
        SCOPED_TRACE(args);
        // add updates an archive that exists, so entries of the previous case would otherwise show
        // up in this one.
        fs::remove(dir_.file("t.zip"));
        const Outcome o = Cli("add -q " + args);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(Names("t.zip"), fill(c.names));
        EXPECT_TRUE(Tested("t.zip"));
    }
}

TEST_F(CliWriteTest, LevelsPasswordsAndMovesComeBackByteForByte) {
    struct Case {
        const char *options, *password;
    } cases[] = {{"-l 0", ""}, {"-l 1", ""}, {"-l 6", ""}, {"-l 9", ""}, {"-l 9 -p s3cret", "s3cret"}, {"-l 0 -p pw", "pw"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        // A leftover t.zip would turn the add into an update, and a leftover out would have unzip
        // ask about overwriting.
        Sh("rm -rf t.zip out");
        const Outcome o = Cli(std::string("add -r ") + c.options + " t.zip tree");
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find("added  tree/sub/n.txt"), std::string::npos) << o.out;
        EXPECT_TRUE(Tested("t.zip", c.password));
        const std::string p = *c.password ? std::string(" -P") + c.password : "";
        ASSERT_EQ(Sh("unzip -q" + p + " t.zip -d out"), 0);
        // Comparing whole folders also covers tree/empty: diff -r reports a folder found on one
        // side only.
        EXPECT_EQ(Sh("diff -r tree out/tree"), 0);
        std::string stamp;
        Sh("stat -c %Y out/tree/sub/n.txt", &stamp);
        // 1614834368 is 2021-03-04 05:06:08 UTC, the time set in SetUp. Its seconds are even
        // because the DOS time in a ZIP entry counts in steps of two.
        EXPECT_EQ(stamp, "1614834368\n");
    }
    // A move deletes the sources only once the archive is written.
    ASSERT_EQ(Cli("add -m moved.zip tree/sub/b.o").status, 0);
    EXPECT_FALSE(fs::exists(dir_.file("tree/sub/b.o")));
    EXPECT_EQ(Names("moved.zip"), "tree/sub/b.o ");
}

// Levels 5 and 6 sit on either side of the switch from -lh5- to -lh6-, and no level at all gives
// -lh6-. lhasa extracts into the current folder, hence the cd into a fresh out before comparing.
TEST_F(CliWriteTest, LhaLevelsPickTheMethodAndLhasaReadsBoth) {
    ASSERT_TRUE(HaveTool("lhasa"));
    const struct {
        const char *options, *method;
    } cases[] = {{"", "-lh6-"}, {"-l 1", "-lh5-"}, {"-l 5", "-lh5-"}, {"-l 6", "-lh6-"}, {"-l 9", "-lh6-"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        Sh("rm -rf t.lzh out && mkdir out");
        ASSERT_EQ(Cli(std::string("add -q -t lha ") + c.options + " t.lzh tree/sub/n.txt").status, 0);
        std::string listing;
        Sh("lhasa v t.lzh", &listing);
        EXPECT_NE(listing.find(std::string(c.method) + " "), std::string::npos) << listing;
        ASSERT_EQ(Sh("cd out && lhasa xq ../t.lzh"), 0);
        EXPECT_EQ(Sh("cmp tree/sub/n.txt out/tree/sub/n.txt"), 0);
    }
}

TEST_F(CliWriteTest, UpdatesReplaceChangedFilesOnly) {
    ASSERT_EQ(Cli("add -r t.zip tree").status, 0);
    Outcome o = Cli("add -r t.zip tree");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.find("added"), std::string::npos) << o.out;
    Sh("printf 'hello again' > tree/a.txt");
    o = Cli("add -r t.zip tree");
    EXPECT_EQ(o.status, 0);
    // Comparing the whole output, not searching it, shows that no other entry was added again.
    EXPECT_EQ(o.out, "added  tree/a.txt\n");
    std::string text;
    Sh("unzip -p t.zip tree/a.txt", &text);
    EXPECT_EQ(text, "hello again");
    EXPECT_TRUE(Tested("t.zip"));
    // Some files missing: the others are added and the status says so.
    o = Cli("add t.zip nothere tree/sub/b.o");
    // The three outcomes differ: 0 when all names could be used, 1 when some could, 2 when none
    // could.
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("nothere: File not found (25172)"), std::string::npos) << o.err;
    // Nothing usable: 2, and an archive of another type is not taken for a ZIP.
    EXPECT_EQ(Cli("add t.zip nothere").status, 2);
    EXPECT_EQ(Cli("add -t tar t.zip tree/a.txt").status, 2);
    EXPECT_EQ(Cli("add -l 12 t.zip tree/a.txt").status, 2);
    // A read-only archive stays as it is.
    Sh("chmod a-w t.zip");
    const auto before = ReadBytes(dir_.file("t.zip"));
    // The source has to change first: with an unchanged file the archive would stay the same even
    // if it were writable.
    Sh("printf changed > tree/a.txt");
    o = Cli("add t.zip tree/a.txt");
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("read-only"), std::string::npos) << o.err;
    EXPECT_EQ(ReadBytes(dir_.file("t.zip")), before);
}

TEST_F(CliWriteTest, DeleteDownToAnEmptyArchive) {
    ASSERT_EQ(Cli("add -r t.zip tree").status, 0);
    // The trailing slash names a folder, and both entries below it go with one argument.
    Outcome o = Cli("delete t.zip tree/sub/");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Names("t.zip"), "tree/a.txt tree/empty/ ");
    EXPECT_TRUE(Tested("t.zip"));
    EXPECT_EQ(Cli("delete t.zip nothing.txt").status, 1);
    o = Cli("delete t.zip '*'");
    EXPECT_EQ(o.status, 0) << o.err;
    // 22 bytes is a ZIP end record without a comment, all that an empty archive needs. Only 7zz
    // tests it, since unzip returns a nonzero status for an empty archive.
    EXPECT_EQ(fs::file_size(dir_.file("t.zip")), 22u);
    EXPECT_EQ(Sh("7zz t t.zip >/dev/null"), 0);
    // The only entry of an archive: the archive goes.
    ASSERT_EQ(Cli("add one.zip tree/a.txt").status, 0);
    // Here the sole entry is named and the file itself disappears, whereas '*' over two entries
    // above left an empty archive. The delete after it then finds no archive and ends with 2.
    EXPECT_EQ(Cli("delete one.zip tree/a.txt").status, 0);
    EXPECT_FALSE(fs::exists(dir_.file("one.zip")));
    EXPECT_EQ(Cli("delete one.zip x").status, 2);
}

TEST_F(CliWriteTest, CommentsAreShownAndSetInPlace) {
    ASSERT_EQ(Cli("add -c 'first words' t.zip tree/a.txt").status, 0);
    // The exact comparison also shows that no newline is added to the comment.
    EXPECT_EQ(Cli("comment t.zip").out, "first words");
    Sh("printf 'from\\na file\\n' > c.txt");
    ASSERT_EQ(Cli("comment t.zip --from c.txt").status, 0);
    std::string z;
    Sh("unzip -z t.zip", &z);
    EXPECT_NE(z.find("from\na file"), std::string::npos) << z;
    ASSERT_EQ(Cli("comment t.zip --set ''").status, 0);
    EXPECT_EQ(Cli("comment t.zip").out, "");
    EXPECT_TRUE(Tested("t.zip"));
    Sh("tar cf t.tar tree");
    EXPECT_EQ(Cli("comment t.tar --set x").status, 2);
}

TEST_F(CliWriteTest, SelfExtractingProgram) {
    ASSERT_EQ(Cli("add -r t.zip tree").status, 0);
    // No stub: nothing is written.
    Outcome o = Cli("sfx t.zip");
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("KvarnZip.SFX: File not found (25172)"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(dir_.file("t.exe")));
    // Any program serves as the stub here; the archive behind it stays readable.
    Sh("mkdir stubs && cp /bin/true stubs/KvarnZip.SFX");
    o = Cli("sfx t.zip");
    EXPECT_EQ(o.status, 0) << o.err;
    // unzip warns and returns nonzero when offsets ignore bytes put in front, so passing means
    // they count from the start of the program.
    EXPECT_TRUE(Tested("t.exe"));
    EXPECT_EQ(Sh("./t.exe"), 0);   // it runs: the stub's permissions came along
    EXPECT_EQ(Cli("sfx t.zip").status, 2);   // exists
    EXPECT_EQ(Cli("sfx -o t.zip other.bin").status, 0);
    EXPECT_TRUE(Tested("other.bin"));
}

} // namespace
