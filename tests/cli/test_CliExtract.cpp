// "kvarn-cli extract" and "kvarn-cli test" as a user runs them: archives made
// by Info-ZIP zip come back byte for byte; existing files, -j and entry
// patterns; passwords with -p, without a terminal and typed at one; damaged
// entries and unsupported methods, unreadable archives and hostile names,
// with their exit statuses.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "support/TestSupport.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;

// Runs the built kvarn-cli through a shell in a scratch folder and checks its exit status, its two
// output streams and the files it leaves. SetUp first builds src/ and t.zip; the tests then make
// further archives with zip, tar or Python, so the program is measured against archives it did not
// write itself. Cli() is the usual way in and returns an Outcome, while Sh() beneath it runs any
// shell line. Status 0 stands for success, 1 for a failed entry or no match, 2 for an unreadable
// archive or wrong arguments. The terminal test goes around Cli(), which offers no terminal to ask
// at.
struct Outcome {
    int status;
    std::string out, err;
};

bool Contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Goes through bytes, so line ends and zero bytes reach the comparison unchanged.
std::string Text(const std::string &path) {
    const auto b = ReadBytes(path);
    return std::string(b.begin(), b.end());
}

// gtest builds a new fixture object for each TEST_F, so a test may change src/ or t.zip without
// disturbing another.
class CliExtractTest : public ::testing::Test {
protected:
    // src/ holds a text file in two folders, one without extension, a longer
    // text, a binary file of every byte value and an empty folder; t.zip is
    // made from it.
    void SetUp() override {
        // A fatal failure in SetUp keeps gtest from running the test body, so a machine without
        // zip reports this one cause.
        ASSERT_TRUE(HaveTool("zip"));
        // The seconds of the touched time are even because the DOS time in a ZIP counts in steps
        // of two; an odd value could come back changed. top.bin is 256 * 40 = 10240 bytes.
        ASSERT_EQ(Sh("mkdir -p src/d/e src/d/empty && printf hello > src/d/e/f.txt"
                     " && printf 'no extension' > src/d/e/README"
                     " && seq 1 3000 > src/d/g.txt"
                     " && python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 40)'"
                     " > src/top.bin"
                     " && touch -d '2021-03-04 05:06:08' src/d/e/f.txt src/d/g.txt src/top.bin"),
                  0);
        ASSERT_EQ(Zip("t.zip", "-r"), 0);
    }
    // The cd holds for this one call only, so relative names in the command start at the scratch
    // folder again next time. The steps are joined with &&, so a failed cd stops the command and
    // shows in the status.
    int Sh(const std::string &command, std::string *out = nullptr) {
        return testsupport::Run("cd " + ShellQuote(dir_.path()) + " && TZ=UTC0 " + command, out);
    }
    // Zips from inside src/, so entries are named d/g.txt and not src/d/g.txt, and writes the
    // archive one level up, where it cannot pack itself. The options go to the shell as they
    // stand; a value with a space must bring its own quotes.
    int Zip(const std::string &archive, const std::string &options) {
        return Sh("cd src && zip -q " + options + " ../" + archive + " .");
    }
    // Runs kvarn-cli in the scratch folder with no terminal: standard input is /dev/null.
    Outcome Cli(const std::string &args) {
        // Standard error goes to a file of its own because Run hands back one stream. The file
        // lies beside src/, outside the trees that are compared, and the redirection empties it on
        // each call.
        const std::string errFile = dir_.file(".stderr");
        Outcome o;
        // args is not quoted, so the shell splits it and would expand a bare pattern; callers
        // quote '*.bin' themselves. The TZ setting from Sh stands directly before the program and
        // so applies to it.
        o.status = Sh(ShellQuote(BinDir() + "/kvarn-cli") + " " + args + " </dev/null 2>" +
                          ShellQuote(errFile),
                      &o.out);
        o.err = Text(errFile);
        return o;
    }
    // symlink_status looks at the name itself and does not follow it, so a link with a missing
    // target still counts as existing. With the error code given, a failed lookup does not throw.
    bool Exists(const std::string &name) {
        std::error_code ec;
        return fs::exists(fs::symlink_status(dir_.file(name), ec));
    }
    // diff -r compares contents and reports names found on one side only, empty folders too, but
    // not file times; those need a check of their own. Relative names start at the scratch folder,
    // absolute ones work as well.
    bool SameTree(const std::string &a, const std::string &b) {
        return Sh("diff -r " + ShellQuote(a) + " " + ShellQuote(b) + " >/dev/null") == 0;
    }
    // Offset of the data of the named entry (after its local header).
    static std::size_t DataOffset(const std::vector<std::uint8_t> &zip, const std::string &name) {
        // ZIP numbers are little-endian: the bytes 07 00 give 7.
        auto le16 = [&](std::size_t i) { return static_cast<std::size_t>(zip[i] | zip[i + 1] << 8); };
        for (std::size_t i = 0; i + 30 <= zip.size(); ++i) {
            if (zip[i] != 'P' || zip[i + 1] != 'K' || zip[i + 2] != 3 || zip[i + 3] != 4) continue;
            const std::size_t nameLen = le16(i + 26), extraLen = le16(i + 28);
            if (std::string(zip.begin() + static_cast<long>(i) + 30,
                            zip.begin() + static_cast<long>(i + 30 + nameLen)) == name)
                return i + 30 + nameLen + extraLen;
        }
        return 0;
    }

    TempDir dir_;
};

TEST_F(CliExtractTest, ArchivesOfInfoZipComeBackByteForByte) {
    struct Case {
        const char *zipOptions, *cliOptions;
    } cases[] = {
        {"-r -6", ""},
        {"-r -0", ""},                                     // stored
        {"-r -9 -e -P sesame", "-p sesame"},               // encrypted, deflated
        {"-r -0 -e -P 'pass word'", "-p 'pass word'"},     // encrypted, stored
        {"-r -6 -fd", ""},                                 // data descriptors
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zipOptions);
        // The number in the name matters: zip adds to an archive that already exists, so a shared
        // name would mix entries from earlier options. n goes up only on the next line, so c0.zip
        // belongs to out0.
        const std::string archive = "c" + std::to_string(n) + ".zip";
        const std::string out = "out" + std::to_string(n++);
        ASSERT_EQ(Zip(archive, c.zipOptions), 0);
        const Outcome o = Cli(std::string("extract ") + c.cliOptions + " -d " + out + " " + archive);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_TRUE(SameTree(dir_.file("src"), dir_.file(out)));
        EXPECT_TRUE(fs::is_directory(dir_.file(out + "/d/empty")));
        EXPECT_TRUE(Contains(o.out, "extracted  d/e/f.txt\n")) << o.out;
        // The tree comparison does not see times, so the modification time is checked here.
        struct stat a {}, b {};
        ASSERT_EQ(stat(dir_.file("src/d/g.txt").c_str(), &a), 0);
        ASSERT_EQ(stat(dir_.file(out + "/d/g.txt").c_str(), &b), 0);
        EXPECT_EQ(a.st_mtime, b.st_mtime);
    }
    // Without -d the current folder is the destination; -q keeps it quiet.
    std::string out;
    // Uses Sh directly because Cli always runs in the scratch folder, and here the current folder
    // itself is under test.
    EXPECT_EQ(Sh("mkdir here && cd here && " + ShellQuote(BinDir() + "/kvarn-cli") +
                     " extract -q ../t.zip d/e/f.txt </dev/null",
                 &out),
              0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(Text(dir_.file("here/d/e/f.txt")), "hello");
}

TEST_F(CliExtractTest, ExistingFiles) {
    struct Case {
        const char *option;
        bool replaced;
    } cases[] = {{"-o", true}, {"-n", false}, {"", false}};   // "": no terminal, kept
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("option '") + c.option + "'");
        // Starts from a fresh out/ in which only d/g.txt exists; files left by the previous option
        // would otherwise count as existing too.
        ASSERT_EQ(Sh("rm -rf out && mkdir -p out/d && printf old > out/d/g.txt"), 0);
        const Outcome o = Cli(std::string("extract ") + c.option + " -d out t.zip");
        // Keeping an existing file is no failure: the status is 0 in all three cases.
        EXPECT_EQ(o.status, 0) << o.err;
        // Compares two truths: the old text must still be there exactly when the option does not
        // replace.
        EXPECT_EQ(Text(dir_.file("out/d/g.txt")) == "old", !c.replaced);
        EXPECT_EQ(Text(dir_.file("out/d/e/f.txt")), "hello");   // the others are extracted
        EXPECT_EQ(Contains(o.out, "skipped    d/g.txt (exists)"), !c.replaced) << o.out;
    }
    // Asking for both replacing and keeping is a usage error, hence 2.
    EXPECT_EQ(Cli("extract -o -n -d out t.zip").status, 2);
}

TEST_F(CliExtractTest, JunkPathsAndEntryPatterns) {
    const Outcome flat = Cli("extract -j -d flat t.zip");
    ASSERT_EQ(flat.status, 0) << flat.err;
    EXPECT_EQ(Text(dir_.file("flat/f.txt")), "hello");
    EXPECT_TRUE(Exists("flat/g.txt"));
    EXPECT_TRUE(Exists("flat/top.bin"));
    // No folder d may appear, although t.zip also has entries for the folders themselves.
    EXPECT_FALSE(Exists("flat/d"));

    struct Case {
        const char *specs;
        std::vector<std::string> present, absent;
    } cases[] = {
        {"d/e/f.txt", {"d/e/f.txt"}, {"d/g.txt", "top.bin"}},
        {"d/e/ top.bin", {"d/e/f.txt", "d/e/README", "top.bin"}, {"d/g.txt"}},   // a folder with '/'
        {"'*.bin'", {"top.bin"}, {"d/e/f.txt", "d/e/README", "d/g.txt"}},
        {"'d/*'", {"d/e/f.txt", "d/e/README", "d/g.txt"}, {"top.bin"}},          // with what lies below
        {"'t*'", {"top.bin"}, {"d/g.txt"}},                        // '*' takes the extension
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.specs);
        // A new destination for each pattern, or files from an earlier case would break the checks
        // for absent ones.
        const std::string out = "sel" + std::to_string(n++);
        const Outcome o = Cli("extract -d " + out + " t.zip " + c.specs);
        EXPECT_EQ(o.status, 0) << o.err;
        for (const std::string &p : c.present) EXPECT_TRUE(Exists(out + "/" + p)) << p;
        for (const std::string &p : c.absent) EXPECT_FALSE(Exists(out + "/" + p)) << p;
    }
    const Outcome none = Cli("extract -d none t.zip nothing.txt");
    // The archive could be read, so a pattern without a match gives 1 and not 2.
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(Contains(none.err, "t.zip: no entry matches")) << none.err;
}

TEST_F(CliExtractTest, EntriesWithoutTheirPasswordFailAndLeaveNothing) {
    // secret.txt is encrypted, plain.txt (added later without -e) is not.
    ASSERT_EQ(Sh("printf 'top secret' > secret.txt && printf open > plain.txt"
                 " && zip -q -e -P sesame m.zip secret.txt && zip -q m.zip plain.txt"),
              0);
    // The empty option gives no password at all. With standard input at /dev/null nobody can be
    // asked, so the entry must fail with the same message as for a wrong password.
    for (const char *option : {"-p wrong", ""}) {
        SCOPED_TRACE(std::string("option '") + option + "'");
        // Without this the second round would find plain.txt already there, and its check would
        // prove nothing.
        ASSERT_EQ(Sh("rm -rf out"), 0);
        const Outcome o = Cli(std::string("extract ") + option + " -d out m.zip");
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(Contains(o.err, "kvarn-cli: secret.txt: Invalid password (26517)")) << o.err;
        EXPECT_FALSE(Exists("out/secret.txt"));
        EXPECT_EQ(Text(dir_.file("out/plain.txt")), "open");   // the rest is done

        // test writes its failures to standard output as part of the report, while extract sends
        // them to standard error.
        const Outcome t = Cli(std::string("test ") + option + " m.zip");
        EXPECT_EQ(t.status, 1);
        EXPECT_TRUE(Contains(t.out, "FAIL  secret.txt: Invalid password (26517)\n")) << t.out;
        EXPECT_TRUE(Contains(t.out, "OK    plain.txt\n")) << t.out;
        EXPECT_TRUE(Contains(t.out, "2 entries tested, 1 failed\n")) << t.out;
    }
    const Outcome right = Cli("test -p sesame m.zip");
    // A password given for the whole archive must not harm plain.txt, which is not encrypted.
    EXPECT_EQ(right.status, 0) << right.out << right.err;
    EXPECT_TRUE(Contains(right.out, "OK    secret.txt\n")) << right.out;
}

TEST_F(CliExtractTest, QuestionsAreAskedAtATerminal) {
    // A pseudo-terminal plays the user: it answers each prompt it sees once;
    // a prompt that never comes, or a question not expected, fails the run
    // (status 99).
    ASSERT_EQ(Sh("printf 'top secret' > secret.txt && zip -q -e -P sesame m.zip secret.txt"
                 " && mkdir -p out/d && printf old > out/d/g.txt && printf old > out/top.bin"),
              0);
    // Each answer is cut at its first '=', so a prompt cannot hold one. After a reply, seen drops
    // the text up to and including the prompt, so a repeated prompt must really be printed again,
    // and equal prompts are answered in list order. Twenty seconds of silence kill the program;
    // that, or an answer left over, gives 99. A read error ends the loop because Linux reports the
    // closed terminal that way. The script must not contain a closing parenthesis followed by a
    // double quote, which would end the raw string.
    WriteText(dir_.file("terminal_user.py"), R"(import os, pty, select, signal, sys
argv = sys.argv[1:2] + sys.argv[2].split()
answers = [a.split("=", 1) for a in sys.argv[3:]]   # "prompt=reply", in any order
pid, fd = pty.fork()
if pid == 0:
    os.execv(argv[0], argv)
seen, transcript = b"", b""
while True:
    if not select.select([fd], [], [], 20)[0]:
        os.kill(pid, signal.SIGKILL)   # waits for an answer nobody gives
        break
    try:
        data = os.read(fd, 4096)
    except OSError:
        break
    if not data:
        break
    seen += data
    transcript += data
    for answer in answers:
        if answer[0].encode() in seen:
            seen = seen.split(answer[0].encode(), 1)[1]
            os.write(fd, answer[1].encode() + b"\n")
            answers.remove(answer)
            break
_, status = os.waitpid(pid, 0)
sys.stdout.write(transcript.decode(errors="replace"))
sys.exit(99 if answers or not os.WIFEXITED(status) else os.WEXITSTATUS(status))
)");
    // args travels as one quoted word and the script splits it at white space, so no single
    // argument may contain a space. answers is passed unquoted: each pair brings its own quotes.
    auto play = [&](const std::string &args, const std::string &answers, std::string &log) {
        return Sh("python3 terminal_user.py " + ShellQuote(BinDir() + "/kvarn-cli") + " " +
                      ShellQuote(args) + " " + answers,
                  &log);
    };
    std::string log;
    EXPECT_EQ(play("extract -d pw m.zip", "'Password for secret.txt: =sesame'", log), 0) << log;
    EXPECT_EQ(Text(dir_.file("pw/secret.txt")), "top secret");

    // A wrong password is said and asked again.
    EXPECT_EQ(play("test m.zip", "'Password for secret.txt: =nope' 'Password for secret.txt: =sesame'",
                   log),
              0)
        << log;

    // [n]o keeps d/g.txt, [r]ename puts top.bin under a new name.
    EXPECT_EQ(play("extract -d out t.zip",
                   "'g.txt exists. Replace it?=n' 'top.bin exists. Replace it?=r' 'New name: =new.bin'",
                   log),
              0)
        << log;
    // Both old files must survive: one by the answer no, the other because the new content went to
    // new.bin.
    EXPECT_EQ(Text(dir_.file("out/d/g.txt")), "old");
    EXPECT_EQ(Text(dir_.file("out/top.bin")), "old");
    EXPECT_EQ(ReadBytes(dir_.file("out/new.bin")), ReadBytes(dir_.file("src/top.bin")));
}

TEST_F(CliExtractTest, ABadEntryFailsAloneAndTheRestIsDone) {
    // bad.zip: a byte of d/g.txt's deflated data flipped; bz.zip: an entry
    // in a method the engine does not decode (bzip2) beside a deflated one.
    auto zip = ReadBytes(dir_.file("t.zip"));
    const std::size_t data = DataOffset(zip, "d/g.txt");
    ASSERT_GT(data, 0u);
    // Offset 40 lies well inside the compressed data of the 13893-byte text, so the headers stay
    // intact and the entry is still listed. XOR with a value other than zero always changes the
    // byte.
    zip[data + 40] ^= 0x55;
    WriteBytes(dir_.file("bad.zip"), zip);
    ASSERT_EQ(Sh("python3 -c 'import zipfile\n"
                 "with zipfile.ZipFile(\"bz.zip\", \"w\") as z:\n"
                 "    z.writestr(\"top.bin\", open(\"src/top.bin\", \"rb\").read(), zipfile.ZIP_DEFLATED)\n"
                 "    z.writestr(\"d/e/f.txt\", \"hello\", zipfile.ZIP_BZIP2)'"),
              0);
    struct Case {
        const char *archive, *entry, *cause;
    } cases[] = {
        {"bad.zip", "d/g.txt", ""},   // a decoder error or the CRC, whichever comes first
        {"bz.zip", "d/e/f.txt", "Unsupported compression method (25326)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.archive);
        const Outcome t = Cli(std::string("test ") + c.archive);
        EXPECT_EQ(t.status, 1) << t.err;
        EXPECT_TRUE(Contains(t.out, std::string("FAIL  ") + c.entry + ": " + c.cause)) << t.out;
        EXPECT_TRUE(Contains(t.out, "OK    top.bin\n")) << t.out;
        // The search is case-sensitive, so "1 failed" in the closing line is not counted, only the
        // FAIL at an entry.
        std::size_t fails = 0;
        for (std::size_t at = t.out.find("FAIL"); at != std::string::npos; at = t.out.find("FAIL", at + 1))
            ++fails;
        EXPECT_EQ(fails, 1u) << t.out;
        EXPECT_TRUE(Contains(t.out, " tested, 1 failed\n")) << t.out;

        const std::string out = std::string("out-") + c.archive;
        const Outcome x = Cli("extract -d " + out + " " + c.archive);
        EXPECT_EQ(x.status, 1);
        EXPECT_TRUE(Contains(x.err, std::string("kvarn-cli: ") + c.entry + ": " + c.cause)) << x.err;
        EXPECT_EQ(ReadBytes(dir_.file(out + "/top.bin")), ReadBytes(dir_.file("src/top.bin")));
    }

    // The cross-check: only a copy in memory was altered, so t.zip itself must still pass.
    const Outcome good = Cli("test t.zip");
    EXPECT_EQ(good.status, 0) << good.out << good.err;
    EXPECT_FALSE(Contains(good.out, "FAIL")) << good.out;
    EXPECT_TRUE(Contains(good.out, "OK    d/g.txt\n")) << good.out;
    EXPECT_TRUE(Contains(good.out, " tested, 0 failed\n")) << good.out;
}

TEST_F(CliExtractTest, ArchivesThatCannotBeRead) {
    WriteText(dir_.file("text.txt"), "no archive at all, just some words\n");
    struct Case {
        const char *archive, *message;
    } cases[] = {
        {"nope.zip", "kvarn-cli: nope.zip: File not found (25172)\n"},
        {"text.txt", "kvarn-cli: text.txt: Unknown file type (25327)\n"},
    };
    for (const Case &c : cases) {
        for (const char *command : {"extract -d out ", "test "}) {
            SCOPED_TRACE(std::string(command) + c.archive);
            const Outcome o = Cli(command + std::string(c.archive));
            EXPECT_EQ(o.status, 2);
            // The whole of standard error is compared, so a second message or a different error
            // number fails too.
            EXPECT_EQ(o.err, c.message);
            EXPECT_EQ(o.out, "");
        }
    }
    // An unreadable archive must not leave even an empty destination folder behind.
    EXPECT_FALSE(Exists("out"));
    // Missing arguments, -d without its value and unknown options share status 2 with unreadable
    // archives.
    for (const char *args : {"extract", "test", "extract -d", "extract --bogus t.zip", "test -x t.zip"})
        EXPECT_EQ(Cli(args).status, 2) << args;
}

TEST_F(CliExtractTest, HostileNamesStayInsideTheDestination) {
    // Names that point outside out/, one of them through a symbolic link
    // that is already in out/, beside an ordinary entry.
    ASSERT_EQ(Sh("mkdir -p out outside && ln -s ../outside out/link"), 0);
    // The absolute name points into the scratch folder, beside out/, so an escape would show up
    // where the test can look.
    const std::string absolute = dir_.file("abs-outside.txt");
    // The quoted 'EOF' keeps the shell from expanding anything in the script, and the path arrives
    // as sys.argv[1]. The upper 16 bits of external_attr hold the Unix mode, here an ordinary file
    // with 644.
    ASSERT_EQ(Sh("python3 - " + ShellQuote(absolute) + R"( <<'EOF'
import sys, zipfile
with zipfile.ZipFile("evil.zip", "w") as z:
    for name in ("../evil.txt", "d/../../evil2.txt", sys.argv[1], "link/pwned.txt", "ok.txt"):
        info = zipfile.ZipInfo(name)
        info.external_attr = 0o644 << 16
        z.writestr(info, "payload " + name)
EOF)"),
              0);
    const Outcome o = Cli("extract -d out evil.zip");
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    // Followed literally from out/, ../evil.txt and d/../../evil2.txt would both land in the
    // scratch folder itself, and link/pwned.txt in outside/.
    EXPECT_FALSE(Exists("evil.txt"));
    EXPECT_FALSE(Exists("evil2.txt"));
    EXPECT_FALSE(Exists("abs-outside.txt"));
    EXPECT_FALSE(Exists("outside/pwned.txt"));
    EXPECT_EQ(Text(dir_.file("out/ok.txt")), "payload ok.txt");
    // Only the two names with .. must be reported by name; for the absolute one and the link it is
    // enough that nothing lands outside.
    EXPECT_TRUE(Contains(o.err, "../evil.txt: ")) << o.err;
    EXPECT_TRUE(Contains(o.err, "d/../../evil2.txt: ")) << o.err;
}

TEST_F(CliExtractTest, CompressedTarGivesItsFilesAndKKeepsTheTar) {
    ASSERT_TRUE(HaveTool("tar"));
    ASSERT_TRUE(HaveTool("compress"));
    ASSERT_EQ(Sh("cd src && tar cf ../t.tar . && tar czf ../t.tgz . && tar cf - . | gzip -9 > ../t.tar.gz"
                 " && tar cf - . | compress -c > ../t.tar.Z"),
              0);
    for (const char *archive : {"t.tar", "t.tgz", "t.tar.gz", "t.tar.Z"}) {
        SCOPED_TRACE(archive);
        const std::string out = std::string("out-") + archive;
        const Outcome o = Cli("extract -q -d " + out + " " + archive);
        EXPECT_EQ(o.status, 0) << o.out << o.err;
        EXPECT_TRUE(SameTree("src", out));   // the TAR's files and nothing else, as tar -xf gives
        const Outcome t = Cli(std::string("test ") + archive);
        EXPECT_EQ(t.status, 0) << t.out << t.err;
        // tar was given ".", so its names begin with ./, yet the report must show d/g.txt without
        // it.
        EXPECT_TRUE(Contains(t.out, "OK    d/g.txt\n")) << t.out;
    }
    // -k: the .tar itself instead of its files; entry names select within the TAR.
    const Outcome k = Cli("extract -k -d kept t.tgz");
    EXPECT_EQ(k.status, 0) << k.out << k.err;
    EXPECT_TRUE(Exists("kept/t.tar"));
    EXPECT_FALSE(Exists("kept/d"));
    // t.tar and t.tgz come from separate tar runs over the same unchanged src/, so the unpacked
    // bytes must be equal.
    EXPECT_EQ(ReadBytes(dir_.file("kept/t.tar")), ReadBytes(dir_.file("t.tar")));
    const Outcome some = Cli("extract -d some t.tgz 'd/e/*'");
    EXPECT_EQ(some.status, 0) << some.out << some.err;
    EXPECT_TRUE(Exists("some/d/e/f.txt"));
    EXPECT_FALSE(Exists("some/top.bin"));
    EXPECT_FALSE(Exists("some/t.tar"));
}

// Help that was asked for is no error: it goes to standard output, and for the two commands the
// status is 0.
TEST_F(CliExtractTest, Help) {
    const Outcome main = Cli("--help");
    EXPECT_TRUE(Contains(main.out, "extract [-d DIR] [-p PASSWORD] [-o | -n] [-j]")) << main.out;
    EXPECT_TRUE(Contains(main.out, "test [-p PASSWORD]")) << main.out;
    for (const char *command : {"extract --help", "test --help"}) {
        const Outcome o = Cli(command);
        EXPECT_EQ(o.status, 0);
        EXPECT_TRUE(Contains(o.out, "Exit status: 0 when every selected entry")) << o.out;
    }
}

} // namespace
