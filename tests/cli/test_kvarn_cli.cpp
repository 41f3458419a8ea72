// kvarn-cli as a user runs it: the output of "type", exit statuses, error
// messages and help.
#include <gtest/gtest.h>

#include "support/TestSupport.h"

using namespace testsupport;

namespace {

// Checks what kvarn-cli prints and returns for "type", for wrong usage and for help, using tiny
// archives written byte by byte so that no other archiver is needed. Each test puts its files into
// the scratch folder dir_, runs the program there through Cli, and compares the Outcome, mostly as
// whole strings, so a change of wording, tabs or line ends in the program has to be matched here.
struct Outcome {
    int status;
    std::string out, err;
};

class CliTest : public ::testing::Test {
protected:
    // Runs kvarn-cli with the arguments (already quoted) in the scratch folder.
    Outcome Cli(const std::string &args) {
        const std::string errFile = dir_.file(".stderr");
        Outcome o;
        o.status = testsupport::Run("cd " + ShellQuote(dir_.path()) + " && " + ShellQuote(BinDir() + "/kvarn-cli") +
                           " " + args + " 2>" + ShellQuote(errFile),
                       &o.out);
        // The vector from the first ReadBytes lives until the end of the full statement, so its
        // pointer is still valid while the string copies from it.
        o.err = std::string(reinterpret_cast<const char *>(ReadBytes(errFile).data()),
                            ReadBytes(errFile).size());
        return o;
    }

    // Needs the folder of name to exist already. The entry takes 32 bytes, a 30-byte local header
    // plus one byte of name and one of data, so the central record starts at offset 32, the number
    // the tests expect from "type".
    void MakeZip(const std::string &name) {
        // A stored entry "a" holding "x": local header, central record, end record.
        const std::vector<std::uint8_t> zip = {
            'P', 'K', 3, 4, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x83, 0x16, 0xDC, 0x8C, 1, 0, 0, 0, 1,
            0, 0, 0, 1, 0, 0, 0, 'a', 'x',
            'P', 'K', 1, 2, 10, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x83, 0x16, 0xDC, 0x8C, 1, 0,
            0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a',
            'P', 'K', 5, 6, 0, 0, 0, 0, 1, 0, 1, 0, 47, 0, 0, 0, 32, 0, 0, 0, 0, 0};
        WriteBytes(dir_.file(name), zip);
    }

    TempDir dir_;
};

} // namespace

TEST_F(CliTest, TypePrintsOneLinePerFile) {
    MakeZip("a.zip");
    ASSERT_EQ(testsupport::Run("mkdir -p " + ShellQuote(dir_.file("sub"))), 0);
    MakeZip("sub/b.jar");
    WriteBytes(dir_.file("c.arj"), {0x60, 0xEA, 0x28, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                    14, 15, 16, 17, 18, 19, 20});
    // a.zip and sub/b.jar hold the same bytes, so the differing type can only come from the name.
    // Paths are printed as they were given, relative or absolute.
    const Outcome o = Cli("type a.zip sub/b.jar " + ShellQuote(dir_.file("c.arj")));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "a.zip\tZIP\t32\n"
                     "sub/b.jar\tJava JAR\t32\n" +
                         dir_.file("c.arj") + "\tARJ\t1\n");
    EXPECT_EQ(o.err, "");
}

TEST_F(CliTest, ExitOneWhenAFileIsNoArchive) {
    MakeZip("a.zip");
    WriteText(dir_.file("notes.txt"), "just some text, nothing to extract here\n");
    Outcome o = Cli("type a.zip notes.txt");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "a.zip\tZIP\t32\nnotes.txt\tUnknown\t0\n");

    // The missing file comes first to show that the run goes on to a.zip after an error. It still
    // gets its line on standard output, with the reason on standard error.
    o = Cli("type missing.zip a.zip");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "missing.zip\tFile Error\t0\na.zip\tZIP\t32\n");
    EXPECT_EQ(o.err, "kvarn-cli: missing.zip: Error opening file (25235)\n");
}

TEST_F(CliTest, UsageErrorsExitTwo) {
    struct Case {
        const char *args, *message;
    } cases[] = {
        {"", "kvarn-cli: no command given\n"},
        {"type", "kvarn-cli: type: no file given\n"},
        {"frobnicate a.zip", "kvarn-cli: unknown command 'frobnicate'\n"},
        {"type -x a.zip", "kvarn-cli: type: unknown option '-x'\n"},
        {"--frobnicate", "kvarn-cli: unknown command '--frobnicate'\n"},
    };
    for (const Case &c : cases) {
        const Outcome o = Cli(c.args);
        EXPECT_EQ(o.status, 2) << c.args;
        EXPECT_EQ(o.out, "") << c.args;
        // rfind with position 0 matches only at the very start, so the message has to come first;
        // the hint at --help may follow anywhere after it.
        EXPECT_EQ(o.err.rfind(c.message, 0), 0u) << c.args << ": " << o.err;
        EXPECT_NE(o.err.find("--help"), std::string::npos) << c.args;
    }
}

TEST_F(CliTest, DoubleDashEndsOptions) {
    MakeZip("-x.zip");
    // Without "--" the leading dash would make this an option, as "-x" is in the usage errors
    // above.
    const Outcome o = Cli("type -- -x.zip");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "-x.zip\tZIP\t32\n");
}

TEST_F(CliTest, Help) {
    Outcome o = Cli("--help");
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("Usage: kvarn-cli COMMAND"), std::string::npos);
    EXPECT_NE(o.out.find("type FILE..."), std::string::npos);
    // Help that was asked for goes to standard output with status 0, unlike usage errors, which
    // leave standard output empty.
    EXPECT_EQ(o.err, "");

    o = Cli("type --help");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind("Usage: kvarn-cli type FILE...", 0), 0u);
    EXPECT_NE(o.out.find("start offset"), std::string::npos);
    EXPECT_NE(o.out.find("Exit status"), std::string::npos);
}
